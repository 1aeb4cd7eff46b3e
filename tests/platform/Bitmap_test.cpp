/*
 * Tests Bitmap's pixel access, its size limits, and fromPixels for several source formats, row
 * orders, strides and truncated inputs.
 */
#include "platform/Bitmap.h"

#include <gtest/gtest.h>

#include <vector>

namespace {

using plat::Bitmap;
using plat::RowOrder;
using plat::SourceFormat;
using plat::rgb;

TEST(Bitmap, NewBitmapIsOpaqueBlackAndPixelsRoundTrip)
{
    // At 4 bytes a pixel, 3 pixels need a stride of at least 12 bytes.
    Bitmap b(3, 2);
    ASSERT_FALSE(b.isNull());
    EXPECT_EQ(b.width(), 3);
    EXPECT_EQ(b.height(), 2);
    EXPECT_GE(b.stride(), 12);
    // Byte 3 is the last byte of the first pixel, set to 0xFF on a new bitmap.
    EXPECT_EQ(b.data()[3], 0xFF);  // alpha of pixel (0, 0)
    EXPECT_EQ(b.pixel(2, 1), rgb(0, 0, 0));
    b.setPixel(2, 1, rgb(1, 2, 3));
    EXPECT_EQ(b.pixel(2, 1), rgb(1, 2, 3));
    // x 3 is one past width 3, so the write is dropped and the read gives 0, the same as for x -1.
    b.setPixel(3, 1, rgb(9, 9, 9));  // outside: ignored
    EXPECT_EQ(b.pixel(3, 1), 0u);
    EXPECT_EQ(b.pixel(-1, 0), 0u);

    // The clone keeps its own pixels: a later write to b does not reach it.
    Bitmap copy = b.clone();
    b.setPixel(2, 1, rgb(4, 5, 6));
    EXPECT_EQ(copy.pixel(2, 1), rgb(1, 2, 3));
}

TEST(Bitmap, RefusesImpossibleSizes)
{
    EXPECT_TRUE(Bitmap(0, 5).isNull());
    EXPECT_TRUE(Bitmap(5, -1).isNull());
    // Zero or negative sides and sides above kMaxSidePx each give a null bitmap.
    EXPECT_TRUE(Bitmap(Bitmap::kMaxSidePx + 1, 1).isNull());
}

TEST(Bitmap, FromBottomUpBgr24WithRowPadding)
{
    // 2 x 2, rows of 6 bytes padded to 8; the first row in memory is the bottom row.
    const std::vector<uint8_t> dib = {
        3, 2, 1, 6, 5, 4, 0xEE, 0xEE,  // bottom: (1,2,3) (4,5,6) as blue, green, red
        9, 8, 7, 12, 11, 10,           // top: (7,8,9) (10,11,12); the last row's padding may be missing
    };
    // BottomUp maps the first row in memory to y 1 of this 2-row image, so the top-left pixel
    // comes from the second row.
    std::optional<Bitmap> b = Bitmap::fromPixels(dib, 2, 2, SourceFormat::Bgr24, RowOrder::BottomUp);
    ASSERT_TRUE(b);
    EXPECT_EQ(b->pixel(0, 0), rgb(7, 8, 9));
    EXPECT_EQ(b->pixel(1, 0), rgb(10, 11, 12));
    EXPECT_EQ(b->pixel(0, 1), rgb(1, 2, 3));
    EXPECT_EQ(b->pixel(1, 1), rgb(4, 5, 6));

    // The same bytes read TopDown put the first row in memory at y 0.
    std::optional<Bitmap> top = Bitmap::fromPixels(dib, 2, 2, SourceFormat::Bgr24, RowOrder::TopDown);
    ASSERT_TRUE(top);
    EXPECT_EQ(top->pixel(0, 0), rgb(1, 2, 3));
}

TEST(Bitmap, FromOtherSourceFormats)
{
    struct Case {
        SourceFormat format;
        std::vector<uint8_t> pixel;
        plat::ColorRef expected;
    };
    // Five-bit 31 and six-bit 63 both expect 255, and red 16 of 31 expects 132, that is 16 * 255 /
    // 31 rounded.
    const Case cases[] = {
        {SourceFormat::Bgrx32, {30, 20, 10, 0}, rgb(10, 20, 30)},     // the X byte does not make it clear
        {SourceFormat::Bgra32, {30, 20, 10, 255}, rgb(10, 20, 30)},
        {SourceFormat::Rgb555, {0x1F, 0x7C}, rgb(255, 0, 255)},       // 0x7C1F: red 31, blue 31
        {SourceFormat::Rgb555, {0xE0, 0x03}, rgb(0, 255, 0)},         // 0x03E0: green 31
        {SourceFormat::Rgb565, {0xE0, 0x07}, rgb(0, 255, 0)},         // 0x07E0: green 63
        {SourceFormat::Rgb565, {0x00, 0x80}, rgb(132, 0, 0)},         // 0x8000: red 16
    };
    for (const Case& c : cases) {
        // The stride given is the size of one pixel, so a single row fits exactly.
        std::optional<Bitmap> b = Bitmap::fromPixels(c.pixel, 1, 1, c.format, RowOrder::TopDown, static_cast<int>(c.pixel.size()));
        ASSERT_TRUE(b);
        EXPECT_EQ(b->pixel(0, 0), c.expected) << static_cast<int>(c.format);
    }
    // Half-transparent pixels read back as the colour they carry.
    const std::vector<uint8_t> half = {200, 100, 50, 128};
    std::optional<Bitmap> b = Bitmap::fromPixels(half, 1, 1, SourceFormat::Bgra32, RowOrder::TopDown);
    ASSERT_TRUE(b);
    // Allowed to be off by 1 for rounding, while the alpha byte itself must stay 128.
    EXPECT_NEAR(plat::redOf(b->pixel(0, 0)), 50, 1);
    EXPECT_NEAR(plat::blueOf(b->pixel(0, 0)), 200, 1);
    EXPECT_EQ(b->data()[3], 128);
}

TEST(Bitmap, FromPixelsRefusesShortOrInconsistentInput)
{
    const std::vector<uint8_t> six(6, 0);
    EXPECT_FALSE(Bitmap::fromPixels(six, 2, 2, SourceFormat::Bgr24, RowOrder::BottomUp));      // needs 8 + 6
    EXPECT_FALSE(Bitmap::fromPixels(six, 1, 1, SourceFormat::Bgr24, RowOrder::TopDown, 2));    // stride < row
    EXPECT_FALSE(Bitmap::fromPixels(six, 0, 1, SourceFormat::Bgr24, RowOrder::TopDown));
    EXPECT_FALSE(Bitmap::fromPixels({}, 1, 1, SourceFormat::Rgb565, RowOrder::TopDown));
    EXPECT_FALSE(Bitmap::fromPixels(six, 1, 1, SourceFormat::Bgr24, RowOrder::TopDown, -4));
    // Two pixels of Bgr24 are exactly 6 bytes; a single last row needs no padding.
    EXPECT_TRUE(Bitmap::fromPixels(six, 2, 1, SourceFormat::Bgr24, RowOrder::TopDown));
}

}  // namespace
