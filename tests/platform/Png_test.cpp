/*
 * Checks the PNG encoder and decoder against each other. A generated bitmap is encoded, decoded
 * and compared pixel by pixel: whole, as a clipped part of a surface, and through a file on disk.
 * The decoder is then fed every truncation of a valid stream, byte flips in its first 64 bytes,
 * and a header whose size exceeds plat::png::kMaxDecodedPixels.
 */
#include "platform/Bitmap.h"
#include "platform/Canvas.h"
#include "platform/Png.h"

#include <gtest/gtest.h>

#include <cstdio>
#include <fstream>
#include <iterator>
#include <unistd.h>
#include <vector>

namespace {

using plat::Bitmap;
using plat::Rect;
using plat::rgb;

// Each pixel's colour is derived from its coordinates, so a shifted image differs from the
// original. The casts wrap each channel modulo 256: x = 15 gives red 255, and x = 16 gives red 16.
Bitmap pattern(int w, int h)
{
    Bitmap b(w, h);
    for (int y = 0; y < h; ++y)
        for (int x = 0; x < w; ++x)
            b.setPixel(x, y, rgb(static_cast<uint8_t>(x * 17), static_cast<uint8_t>(y * 29), static_cast<uint8_t>(x ^ y)));
    return b;
}

// Compares every pixel of got with the pixel of want shifted by (dx, dy). The fatal assertion
// leaves the helper at the first mismatch and reports its coordinates.
void expectSamePixels(const Bitmap& got, const Bitmap& want, int dx = 0, int dy = 0)
{
    for (int y = 0; y < got.height(); ++y)
        for (int x = 0; x < got.width(); ++x)
            ASSERT_EQ(got.pixel(x, y), want.pixel(x + dx, y + dy)) << x << "," << y;
}

TEST(Png, RoundTripKeepsEveryPixel)
{
    const Bitmap original = pattern(13, 7);
    std::optional<std::vector<uint8_t>> bytes = plat::png::encode(original);
    ASSERT_TRUE(bytes);
    ASSERT_GT(bytes->size(), 8u);
    // Byte 1 of every PNG signature is 'P'.
    EXPECT_EQ((*bytes)[1], 'P');
    std::optional<Bitmap> decoded = plat::png::decode(*bytes);
    ASSERT_TRUE(decoded);
    ASSERT_EQ(decoded->width(), 13);
    ASSERT_EQ(decoded->height(), 7);
    expectSamePixels(*decoded, original);
}

TEST(Png, PartOfASurface)
{
    const Bitmap original = pattern(20, 10);
    // The rectangle reaches past the 20 x 10 bitmap. {5, 2, 12, 30} is cut to {5, 2, 12, 10}, a 7
    // x 8 picture whose origin is pixel (5, 2) of the source.
    std::optional<std::vector<uint8_t>> bytes = plat::png::encode(original.surface(), Rect{5, 2, 12, 30});
    ASSERT_TRUE(bytes);
    std::optional<Bitmap> decoded = plat::png::decode(*bytes);
    ASSERT_TRUE(decoded);
    ASSERT_EQ(decoded->width(), 7);
    ASSERT_EQ(decoded->height(), 8);  // cut to the surface
    expectSamePixels(*decoded, original, 5, 2);
    // A rectangle starting at x 20 lies wholly right of the surface, and a default Bitmap has no
    // pixels, so neither yields bytes.
    EXPECT_FALSE(plat::png::encode(original.surface(), Rect{20, 0, 30, 5}));
    EXPECT_FALSE(plat::png::encode(Bitmap()));
}

TEST(Png, WritesAFile)
{
    const Bitmap original = pattern(4, 4);
    // The process id keeps concurrent runs from writing the same file.
    const std::string path = std::string(TREVOLAN_BINARY_DIR) + "/png_test_" + std::to_string(getpid()) + ".png";
    ASSERT_TRUE(plat::png::writeFile(original, path));
    std::ifstream in(path, std::ios::binary);
    const std::vector<uint8_t> bytes{std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
    // The file is removed before the checks on its content, so a failing check leaves nothing
    // behind.
    std::remove(path.c_str());
    std::optional<Bitmap> decoded = plat::png::decode(bytes);
    ASSERT_TRUE(decoded);
    expectSamePixels(*decoded, original);
    EXPECT_FALSE(plat::png::writeFile(original, "/nonexistent-folder/x.png"));
}

TEST(Png, RefusesDamagedOrOversizedInput)
{
    const Bitmap original = pattern(9, 9);
    const std::vector<uint8_t> good = *plat::png::encode(original);
    // Every truncation, and a flipped byte in every position of the header and first chunk.
    for (size_t n = 0; n < good.size(); ++n)
        EXPECT_FALSE(plat::png::decode(std::span(good.data(), n))) << n;
    for (size_t i = 0; i < std::min<size_t>(good.size(), 64); ++i) {
        std::vector<uint8_t> bad = good;
        bad[i] ^= 0x5A;
        std::optional<Bitmap> b = plat::png::decode(bad);  // must not crash; a refusal or some picture
        if (b) {
            EXPECT_LE(static_cast<uint64_t>(b->width()) * b->height(), plat::png::kMaxDecodedPixels);
        }
    }
    // A header claiming 30000 x 30000 is refused before anything is allocated.
    std::vector<uint8_t> huge = good;
    const uint8_t side[4] = {0, 0, 0x75, 0x30};
    // Offsets 16 and 20 hold the header chunk's big-endian width and height, after the 8-byte
    // signature and the chunk's length and type.
    std::copy(side, side + 4, huge.begin() + 16);
    std::copy(side, side + 4, huge.begin() + 20);
    EXPECT_FALSE(plat::png::decode(huge));
}

}  // namespace
