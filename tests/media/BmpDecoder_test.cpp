/*
 * Checks BmpDecoder::decode against bitmaps that makeBmp builds byte by byte. Parameterised layout
 * cases compare every decoded pixel with the colour the generator stored there. Single tests pin
 * down a short palette and a missing final pad byte. A table of patched or cut byte vectors must
 * each be refused; those cases start from two small valid bitmaps and overwrite little-endian
 * header fields through putLe32, patched and patched16. The last test decodes every prefix of
 * three bitmaps and accepts either no image or exactly the whole picture.
 */
#include "media/BmpDecoder.h"

#include "media/BmpTestSupport.h"

#include <gtest/gtest.h>

#include <functional>

namespace {

using trv::BmpDecoder;
using trv::DecodedImage;
using trvtest::makeBmp;

// Overwrites four bytes that must already exist at at, lowest byte first; the vector is never
// grown, so at + 3 has to lie inside it.
void putLe32(std::vector<uint8_t>& bytes, size_t at, uint32_t v)
{
    for (int i = 0; i < 4; ++i)
        bytes[at + static_cast<size_t>(i)] = static_cast<uint8_t>(v >> (8 * i));
}

// Sixteen distinct colours for the palettes.
std::vector<uint32_t> palette(size_t entries)
{
    std::vector<uint32_t> out;
    // Entry i gets red i*15, green 255-i*7 and blue i*3+1, so entry 2 is (30, 241, 7); the red
    // byte alone keeps entries apart for every i up to 16.
    for (size_t i = 0; i < entries; ++i)
        out.push_back(DecodedImage::rgbWord(static_cast<uint8_t>(i * 15), static_cast<uint8_t>(255 - i * 7),
                                            static_cast<uint8_t>(i * 3 + 1)));
    return out;
}

// bits is the bits per pixel; topDown is passed to makeBmp as a negative height.
struct LayoutCase {
    int bits;
    int width;  // odd widths give padded rows
    bool topDown;
};

class BmpLayoutTest : public testing::TestWithParam<LayoutCase> {};

// A pattern that tells every pixel's place: rows out of order or padding read as pixels show up.
TEST_P(BmpLayoutTest, PixelsLandWhereTheyWere)
{
    const LayoutCase& c = GetParam();
    const int height = 3;
    // Palette size: none for 24 bits, 2 entries for 1 bit, and min(16, 16) = 16 for 4 bits; for 8
    // bits min(16, 256) = 16, so those bitmaps also announce a short palette.
    const size_t entries = c.bits == 24 ? 0 : std::min<size_t>(16, size_t{1} << c.bits);
    const std::vector<uint32_t> colours = palette(entries);
    // For 24 bits this gives a colour word (red x*20, green y*60, blue fixed); otherwise a palette
    // index (x + 2y) mod entries, so swapped rows read differently; for 1 bit, (3, 1) gives 5 % 2
    // = 1.
    auto value = [&](int x, int y) -> uint32_t {
        if (c.bits == 24)
            return DecodedImage::rgbWord(static_cast<uint8_t>(x * 20), static_cast<uint8_t>(y * 60), 0x5A);
        return static_cast<uint32_t>(x + 2 * y) % entries;
    };
    auto image = BmpDecoder::decode(makeBmp(c.width, c.topDown ? -height : height, c.bits, colours, value));
    ASSERT_TRUE(image);
    EXPECT_EQ(image->width, c.width);
    // The reported height is positive for top-down input as well.
    EXPECT_EQ(image->height, height);
    ASSERT_EQ(image->frames.size(), 1u);
    // A bitmap decodes to one frame with no duration and no transparent colour.
    EXPECT_EQ(image->frames[0].durationMs, 0u);
    EXPECT_FALSE(image->frames[0].transparent);
    for (int y = 0; y < height; ++y)
        for (int x = 0; x < c.width; ++x) {
            // Indexed cases expect the palette colour their index names.
            const uint32_t expected = c.bits == 24 ? value(x, y) : colours[value(x, y)];
            ASSERT_EQ(image->pixel(0, x, y), DecodedImage::fromRgbWord(expected)) << x << "," << y;
        }
}

// Widths force padding: 13 one-bit pixels fill 2 bytes of a 4-byte row, 5 four-bit pixels 3 of 4,
// 7 eight-bit pixels 7 of 8, and 5 24-bit pixels 15 of 16; the 24-bit width 4 case fills its
// 12-byte row exactly.
INSTANTIATE_TEST_SUITE_P(Cases, BmpLayoutTest,
                         testing::Values(LayoutCase{1, 13, false}, LayoutCase{1, 13, true}, LayoutCase{4, 5, false},
                                         LayoutCase{4, 5, true}, LayoutCase{8, 7, false}, LayoutCase{8, 7, true},
                                         LayoutCase{24, 5, false}, LayoutCase{24, 5, true}, LayoutCase{24, 4, false}),
                         [](const auto& info) {
                             // Gives names such as 24Bits5WideTopDown.
                             return std::to_string(info.param.bits) + "Bits" + std::to_string(info.param.width) +
                                    "Wide" + (info.param.topDown ? "TopDown" : "BottomUp");
                         });

TEST(BmpDecoderTest, ShortPaletteLeavesLaterIndexesBlack)
{
    const std::vector<uint32_t> colours = {0x123456, 0xABCDEF};  // 8 bits, "colours used" 2
    // Indexes x*100 give 0, 100 and 200, and only index 0 falls inside the two-entry palette.
    auto image = BmpDecoder::decode(makeBmp(3, 1, 8, colours, [](int x, int) { return static_cast<uint32_t>(x * 100); }));
    ASSERT_TRUE(image);
    EXPECT_EQ(image->pixel(0, 0, 0), DecodedImage::fromRgbWord(0x123456));
    EXPECT_EQ(image->pixel(0, 1, 0), plat::rgb(0, 0, 0));
    EXPECT_EQ(image->pixel(0, 2, 0), plat::rgb(0, 0, 0));
}

TEST(BmpDecoderTest, LastRowNeedsNoPadding)
{
    std::vector<uint8_t> bmp = makeBmp(5, 2, 24, {}, [](int, int) { return 0x808080u; });
    bmp.resize(bmp.size() - 1);  // 15 bytes a row, padded to 16
    EXPECT_TRUE(BmpDecoder::decode(bmp));
    // The second byte removed is a pixel byte, so the data no longer covers both rows.
    bmp.resize(bmp.size() - 1);
    EXPECT_FALSE(BmpDecoder::decode(bmp));
}

// 4x4 at 8 bits with four palette entries: pixel data begins at 54 + 4*4 = 70, which is why
// offsets 54 + 8 and sizes 54 + 10 fall inside the palette.
std::vector<uint8_t> small8Bit()
{
    return makeBmp(4, 4, 8, palette(4), [](int x, int y) { return static_cast<uint32_t>((x + y) % 4); });
}

// 4x4 at 24 bits with no palette: pixel data at 54, four unpadded 12-byte rows, 102 bytes in all;
// 53 bytes cuts the headers, 13 fewer bytes cuts into a row, and height 5 would need 60 data
// bytes.
std::vector<uint8_t> small24Bit()
{
    return makeBmp(4, 4, 24, {}, [](int x, int y) { return static_cast<uint32_t>(x * 0x10203 + y); });
}

// The factory builds the bytes only when its case runs.
struct RefusedCase {
    const char* name;
    std::function<std::vector<uint8_t>()> bytes;
};

class BmpRefusedTest : public testing::TestWithParam<RefusedCase> {};

TEST_P(BmpRefusedTest, Refused)
{
    EXPECT_FALSE(BmpDecoder::decode(GetParam().bytes()));
}

// Takes the bytes by value, so each case patches its own copy.
std::vector<uint8_t> patched(std::vector<uint8_t> bytes, size_t at, uint32_t v)
{
    putLe32(bytes, at, v);
    return bytes;
}

std::vector<uint8_t> patched16(std::vector<uint8_t> bytes, size_t at, uint16_t v)
{
    bytes[at] = static_cast<uint8_t>(v);
    bytes[at + 1] = static_cast<uint8_t>(v >> 8);
    return bytes;
}

// Offsets: 10 pixel offset, 14 header size, 18 width, 22 height, 28 bits, 30 compression.
INSTANTIATE_TEST_SUITE_P(
    Cases, BmpRefusedTest,
    testing::Values(
        RefusedCase{"Empty", [] { return std::vector<uint8_t>{}; }},
        RefusedCase{"ShorterThanTheHeaders", [] { auto b = small24Bit(); b.resize(53); return b; }},
        RefusedCase{"NotBM", [] { auto b = small24Bit(); b[1] = 'A'; return b; }},
        RefusedCase{"RunLength8", [] { return patched(small8Bit(), 30, 1); }},
        RefusedCase{"RunLength4", [] { return patched(small8Bit(), 30, 2); }},
        RefusedCase{"BitFields", [] { return patched(small24Bit(), 30, 3); }},
        RefusedCase{"V4Header", [] { return patched(small24Bit(), 14, 108); }},
        RefusedCase{"CoreHeader", [] { return patched(small24Bit(), 14, 12); }},
        RefusedCase{"SixteenBits", [] { return patched16(small24Bit(), 28, 16); }},
        RefusedCase{"ThirtyTwoBits", [] { return patched16(small24Bit(), 28, 32); }},
        RefusedCase{"ZeroBits", [] { return patched16(small24Bit(), 28, 0); }},
        RefusedCase{"ZeroWidth", [] { return patched(small24Bit(), 18, 0); }},
        RefusedCase{"NegativeWidth", [] { return patched(small24Bit(), 18, static_cast<uint32_t>(-4)); }},
        RefusedCase{"ZeroHeight", [] { return patched(small24Bit(), 22, 0); }},
        RefusedCase{"MostNegativeHeight", [] { return patched(small24Bit(), 22, 0x80000000u); }},
        RefusedCase{"WiderThanTheLimit", [] { return patched(small24Bit(), 18, 16385); }},
        RefusedCase{"OverThePixelLimit", [] { return patched(patched(small24Bit(), 18, 16384), 22, 16384); }},
        RefusedCase{"HugeWidthAndHeight", [] { return patched(patched(small24Bit(), 18, 0x7FFFFFFF), 22, 0x7FFFFFFF); }},
        RefusedCase{"PixelOffsetPastTheEnd", [] { return patched(small24Bit(), 10, 0xFFFFFFF0u); }},
        RefusedCase{"PixelOffsetInsideTheHeaders", [] { return patched(small24Bit(), 10, 20); }},
        RefusedCase{"PixelOffsetInsideThePalette", [] { return patched(small8Bit(), 10, 54 + 8); }},
        RefusedCase{"PaletteCutShort", [] { auto b = small8Bit(); b.resize(54 + 10); return b; }},
        RefusedCase{"RowsCutShort", [] { auto b = small24Bit(); b.resize(b.size() - 13); return b; }},
        RefusedCase{"TallerThanItsData", [] { return patched(small24Bit(), 22, 5); }}),
    [](const auto& info) { return info.param.name; });

// Every prefix of a small bitmap: refused, or the whole picture (the last row's padding may be missing).
TEST(BmpDecoderTest, EveryTruncationIsRefusedOrWhole)
{
    // The third bitmap is 1-bit, top-down and 9 pixels wide: 2 data bytes in a 4-byte row, so its
    // final row has two pad bytes to lose.
    for (const auto& bmp : {small8Bit(), small24Bit(), makeBmp(9, -3, 1, palette(2), [](int x, int y) {
                                return static_cast<uint32_t>((x ^ y) & 1);
                            })}) {
        const auto whole = BmpDecoder::decode(bmp);
        ASSERT_TRUE(whole);
        // n stops before bmp.size(), so the whole file is not retried here; a prefix lacking only
        // final pad bytes may still decode.
        for (size_t n = 0; n < bmp.size(); ++n) {
            auto image = BmpDecoder::decode(std::span(bmp).first(n));
            if (image) {
                // Only the pixels are compared, and they must match exactly.
                ASSERT_EQ(image->frames[0].pixels, whole->frames[0].pixels) << n;
            }
        }
    }
}

}  // namespace
