/*
 * Tests JpegDecoder::decode on JPEG files built by makeJpeg from JpegTestSupport.h: whole, cut
 * short, with header sizes rewritten, or with single bytes damaged. meanError averages the
 * per-channel difference from the source function over the first rows, so lossy coding is judged
 * against a tolerance rather than exact values. A decoded picture is expected to hold one frame
 * with no duration and no transparency. Warnings come back through an optional out-pointer, and
 * CMYK, non-JPEG and over-limit inputs are expected to be refused.
 */
#include "media/JpegDecoder.h"

#include "media/JpegTestSupport.h"

#include <gtest/gtest.h>

#include <cmath>

namespace {

using trv::DecodedImage;
using trv::JpegDecoder;
using trvtest::JpegKind;
using trvtest::makeJpeg;

// A smooth colour picture: JPEG keeps it close.
uint32_t gradient(int x, int y)
{
    // For the sizes used here (up to 64×64) no channel wraps: x * 4 reaches 252 at x = 63, and
    // blue spans 65..191 at 64×64, so the picture has no sharp steps.
    return DecodedImage::rgbWord(static_cast<uint8_t>(x * 4), static_cast<uint8_t>(y * 4),
                                 static_cast<uint8_t>(128 + (x - y)));
}

// The mean difference per channel between the decoded picture and `source`, over the rows [0, rows).
double meanError(const DecodedImage& image, int rows, const std::function<uint32_t(int, int)>& source)
{
    double sum = 0;
    for (int y = 0; y < rows; ++y)
        for (int x = 0; x < image.width; ++x) {
            const plat::ColorRef got = image.pixel(0, x, y);
            const plat::ColorRef want = DecodedImage::fromRgbWord(source(x, y));
            sum += std::abs(plat::redOf(got) - plat::redOf(want)) + std::abs(plat::greenOf(got) - plat::greenOf(want)) +
                   std::abs(plat::blueOf(got) - plat::blueOf(want));
        }
    // Divides by three channels times rows times width, so the result is the mean difference of
    // one channel; with rows or width zero it is 0/0, NaN, and any EXPECT_LT on it fails.
    return sum / (3.0 * rows * image.width);
}

TEST(JpegDecoderTest, ColourPictureDecodesCloseToItsSource)
{
    for (bool progressive : {false, true}) {
        // Starts at a non-zero value so that expecting 0 afterwards proves decode wrote the count
        // rather than leaving it alone.
        unsigned warnings = 99;
        auto image = JpegDecoder::decode(makeJpeg(48, 40, JpegKind::Colour, 95, gradient, progressive), &warnings);
        ASSERT_TRUE(image) << progressive;
        EXPECT_EQ(warnings, 0u);
        EXPECT_EQ(image->width, 48);
        EXPECT_EQ(image->height, 40);
        ASSERT_EQ(image->frames.size(), 1u);
        EXPECT_EQ(image->frames[0].durationMs, 0u);
        EXPECT_FALSE(image->frames[0].transparent);
        // A mean of under 2 levels out of 255 per channel, checked for both the baseline and the
        // progressive file.
        EXPECT_LT(meanError(*image, 40, gradient), 2.0) << progressive;
    }
}

TEST(JpegDecoderTest, GreyPictureHasEqualRedGreenAndBlue)
{
    // Masked to the low byte, the only byte makeJpeg takes for grey; at (31, 23) it gives 155 + 69
    // = 224.
    auto grey = [](int x, int y) { return static_cast<uint32_t>((x * 5 + y * 3) & 0xFF); };
    auto image = JpegDecoder::decode(makeJpeg(32, 24, JpegKind::Grey, 90, grey));
    ASSERT_TRUE(image);
    for (int y = 0; y < 24; ++y)
        for (int x = 0; x < 32; ++x) {
            const plat::ColorRef c = image->pixel(0, x, y);
            ASSERT_EQ(plat::redOf(c), plat::greenOf(c)) << x << "," << y;
            ASSERT_EQ(plat::redOf(c), plat::blueOf(c)) << x << "," << y;
        }
    // Multiplying by 0x010101 copies the grey byte into all three channels of the word, e.g. 0x40
    // becomes 0x404040; the tolerance is looser than for colour.
    EXPECT_LT(meanError(*image, 24, [&](int x, int y) { return grey(x, y) * 0x010101u; }), 3.0);
}

TEST(JpegDecoderTest, CmykPictureIsRefused)
{
    EXPECT_FALSE(JpegDecoder::decode(makeJpeg(16, 16, JpegKind::Cmyk, 90, [](int, int) { return 0x10203040u; })));
}

// The library gets an end-of-image marker after the data: the rows it reached are there, with a warning.
TEST(JpegDecoderTest, PictureCutShortDecodesWhatItHolds)
{
    const std::vector<uint8_t> jpeg = makeJpeg(64, 64, JpegKind::Colour, 95, gradient);
    unsigned warnings = 0;
    // Keeps the first 3/5 of the bytes; only the top 16 of the 64 rows are compared, as those are
    // expected to lie wholly within the kept data.
    auto image = JpegDecoder::decode(std::span(jpeg).first(jpeg.size() * 3 / 5), &warnings);
    ASSERT_TRUE(image);
    EXPECT_GE(warnings, 1u);
    EXPECT_EQ(image->width, 64);
    EXPECT_EQ(image->height, 64);
    EXPECT_LT(meanError(*image, 16, gradient), 2.0);
}

// The SOF0 segment's height and width (big-endian) of a libjpeg file.
std::vector<uint8_t> withDimensions(std::vector<uint8_t> jpeg, unsigned width, unsigned height)
{
    // The bound i + 8 < size keeps the writes at i + 5 .. i + 8 inside the buffer; after the FF C0
    // marker come a 2-byte length and a 1-byte precision, then height and width. Progressive files
    // carry SOF2 instead, so only baseline output is patched here.
    for (size_t i = 0; i + 8 < jpeg.size(); ++i)
        if (jpeg[i] == 0xFF && jpeg[i + 1] == 0xC0) {
            jpeg[i + 5] = static_cast<uint8_t>(height >> 8);
            jpeg[i + 6] = static_cast<uint8_t>(height);
            jpeg[i + 7] = static_cast<uint8_t>(width >> 8);
            jpeg[i + 8] = static_cast<uint8_t>(width);
            return jpeg;
        }
    // With no marker found the test fails, but the bytes are returned unchanged.
    ADD_FAILURE() << "no SOF0";
    return jpeg;
}

TEST(JpegDecoderTest, PictureBeyondTheLimitsIsRefusedFromItsHeader)
{
    const std::vector<uint8_t> jpeg = makeJpeg(16, 16, JpegKind::Colour, 80, gradient);
    // Rewriting the true size must still decode, which shows the patch lands on the right bytes.
    EXPECT_TRUE(JpegDecoder::decode(withDimensions(jpeg, 16, 16)));
    EXPECT_FALSE(JpegDecoder::decode(withDimensions(jpeg, 16385, 8)));
    EXPECT_FALSE(JpegDecoder::decode(withDimensions(jpeg, 65500, 65500)));
    // Each side is 16384 yet it is refused, so the expected limit is not on a single side alone.
    EXPECT_FALSE(JpegDecoder::decode(withDimensions(jpeg, 16384, 16384)));
}

TEST(JpegDecoderTest, NotAJpegIsRefused)
{
    EXPECT_FALSE(JpegDecoder::decode({}));
    const std::vector<uint8_t> gif = {'G', 'I', 'F', '8', '9', 'a', 1, 0, 1, 0, 0, 0, 0, 0x3B};
    EXPECT_FALSE(JpegDecoder::decode(gif));
    EXPECT_FALSE(JpegDecoder::decode(std::vector<uint8_t>{0xFF, 0xD8}));
    // Start-of-image followed at once by end-of-image: markers but no frame header.
    EXPECT_FALSE(JpegDecoder::decode(std::vector<uint8_t>{0xFF, 0xD8, 0xFF, 0xD9}));
}

// Every prefix, and every byte of the header flipped, of small pictures: refused, or a picture of the size
// the header gives.
TEST(JpegDecoderTest, EveryTruncationOrDamagedHeaderByteIsRefusedOrSane)
{
    for (JpegKind kind : {JpegKind::Colour, JpegKind::Grey}) {
        for (bool progressive : {false, true}) {
            const std::vector<uint8_t> jpeg = makeJpeg(20, 12, kind, 75, gradient, progressive);
            for (size_t n = 0; n < jpeg.size(); ++n) {
                auto image = JpegDecoder::decode(std::span(jpeg).first(n));
                if (image) {
                    // A prefix may decode, but only at the size the header gives, with 20 × 12 =
                    // 240 pixels.
                    ASSERT_EQ(image->width, 20) << n;
                    ASSERT_EQ(image->height, 12) << n;
                    ASSERT_EQ(image->frames.at(0).pixels.size(), 240u) << n;
                }
            }
            for (size_t at = 0; at < std::min<size_t>(jpeg.size(), 700); ++at) {
                std::vector<uint8_t> damaged = jpeg;
                // XOR with 0xA5 changes every byte it is applied to, flipping four of its bits.
                damaged[at] ^= 0xA5;
                auto image = JpegDecoder::decode(damaged);
                if (image) {
                    // A damaged header may give other dimensions, so only the pixel buffer's
                    // agreement with them is checked.
                    ASSERT_EQ(image->frames.at(0).pixels.size(), image->pixelCount()) << at;
                }
            }
        }
    }
}

}  // namespace
