/*
 * Tests plat::Canvas by painting into small plat::Bitmap images and reading back either the raw
 * bytes of single pixels or whole sets of pixels as a Region. bytesAt and opaqueBytes compare
 * exact memory, including alpha. pixelsOf turns "every pixel of this colour" into a Region, so one
 * equality check proves both what was painted and what was left alone. Each test builds its
 * bitmaps, paints through b.canvas() or a Canvas constructed over a bitmap or surface, then
 * checks. The clip test runs a table of operations under one origin and clip.
 */
#include "platform/Bitmap.h"
#include "platform/Canvas.h"

#include <gtest/gtest.h>

#include <array>
#include <cairo.h>
#include <vector>

namespace {

using plat::Bitmap;
using plat::Canvas;
using plat::ColorRef;
using plat::Point;
using plat::Rect;
using plat::Region;
using plat::rgb;

// The four bytes of a pixel as they lie in memory: ARGB32 words on a little-endian machine.
std::array<uint8_t, 4> bytesAt(const Bitmap& b, int x, int y)
{
    // The stride is bytes per row and may exceed width * 4, so rows are stepped by stride. The
    // cast to size_t makes the product wide before multiplying. With stride 32, pixel (2, 1)
    // starts at byte 32 + 8 = 40.
    const uint8_t* p = b.data() + static_cast<size_t>(b.stride()) * y + static_cast<size_t>(x) * 4;
    return {p[0], p[1], p[2], p[3]};
}

std::array<uint8_t, 4> opaqueBytes(ColorRef c)
{
    // Blue comes first and alpha last, always 0xFF, so every byte comparison also checks that the
    // painted pixel is opaque.
    return {plat::blueOf(c), plat::greenOf(c), plat::redOf(c), 0xFF};
}

// Every pixel of `b` whose colour is `c`, as a region.
Region pixelsOf(const Bitmap& b, ColorRef c)
{
    Region r;
    // This makes one union per matching pixel, width * height checks in all, which is affordable
    // only because the test bitmaps are small.
    for (int y = 0; y < b.height(); ++y)
        for (int x = 0; x < b.width(); ++x)
            if (b.pixel(x, y) == c)
                r.unite(Rect{x, y, x + 1, y + 1});
    return r;
}

TEST(Canvas, FillWritesExactOpaqueBytes)
{
    Bitmap b(8, 8);
    b.canvas().fillRect(Rect{2, 2, 6, 6}, rgb(200, 100, 50));
    EXPECT_EQ(bytesAt(b, 2, 2), opaqueBytes(rgb(200, 100, 50)));
    EXPECT_EQ(bytesAt(b, 5, 5), opaqueBytes(rgb(200, 100, 50)));
    // Rect right and bottom edges are exclusive, so {2, 2, 6, 6} covers x 2 to 5. Pixel (6, 5)
    // keeps the opaque black that a new Bitmap reads as.
    EXPECT_EQ(bytesAt(b, 6, 5), opaqueBytes(rgb(0, 0, 0)));
    EXPECT_EQ(pixelsOf(b, rgb(200, 100, 50)), Region(Rect{2, 2, 6, 6}));

    // Every channel value survives: a grey ramp through all 256 levels.
    Bitmap ramp(256, 1);
    Canvas c(ramp);
    for (int v = 0; v < 256; ++v)
        c.fillRect(Rect{v, 0, v + 1, 1}, rgb(v, 255 - v, v ^ 0x5A));
    for (int v = 0; v < 256; ++v)
        ASSERT_EQ(bytesAt(ramp, v, 0), opaqueBytes(rgb(v, 255 - v, v ^ 0x5A))) << v;
}

TEST(Canvas, ClipAndOriginConfineEveryOperation)
{
    Bitmap target(40, 40);
    target.fill(rgb(10, 10, 10));
    Bitmap source(40, 40);
    source.fill(rgb(0, 255, 255));

    // A child at (10, 10) whose visible part is its own (0,0)-(5,20) and (10,0)-(20,5).
    Region clip(Rect{0, 0, 5, 20});
    clip.unite(Rect{10, 0, 20, 5});
    Region expected = clip;
    // The clip is in the child's coordinates, and the canvas origin (10, 10) moves it on the
    // target. For example, (0, 0)-(5, 20) lands on (10, 10)-(15, 30).
    expected.offset(10, 10);

    struct Case {
        const char* name;
        void (*paint)(Canvas&, const Bitmap&);
        ColorRef inside;  // what every pixel of the visible part becomes
    };
    // Every case paints far beyond the visible part, so only the clip and origin limit what
    // changes. Invert turns each 10 into 245. andBlt of cyan (0, 255, 255) with (10, 10, 10) gives
    // (0, 10, 10).
    const Case cases[] = {
        {"fill", [](Canvas& c, const Bitmap&) { c.fillRect(Rect{-100, -100, 100, 100}, rgb(0, 255, 255)); },
         rgb(0, 255, 255)},
        {"stretch", [](Canvas& c, const Bitmap& s) {
             // Twenty source pixels stretched over forty give every destination pixel the same
             // flat cyan, even with smoothing.
             c.stretchBlt(Rect{-10, -10, 30, 30}, s, Rect{0, 0, 20, 20}, plat::StretchFilter::Smooth);
         }, rgb(0, 255, 255)},
        {"key", [](Canvas& c, const Bitmap& s) { c.transparentBlt(Rect{-10, -10, 30, 30}, s, s.rect(), 0); },
         rgb(0, 255, 255)},
        {"blend", [](Canvas& c, const Bitmap& s) { c.alphaBlend(Rect{-10, -10, 30, 30}, s, s.rect(), 255); },
         rgb(0, 255, 255)},
        {"line", [](Canvas& c, const Bitmap&) {
             const Point pts[] = {{-10, 2}, {30, 2}, {2, 30}};
             // The pen is 40 wide, so the first segment alone reaches 20 either side of y = 2.
             // That covers every visible row, 0 to 19.
             c.polyline(pts, plat::Pen{rgb(0, 255, 255), 40});
         }, rgb(0, 255, 255)},
        {"invert", [](Canvas& c, const Bitmap&) { c.invertRect(Rect{-100, -100, 100, 100}); }, rgb(245, 245, 245)},
        {"and", [](Canvas& c, const Bitmap& s) { c.andBlt(Rect{-10, -10, 30, 30}, s, Point{0, 0}); },
         rgb(0, 10, 10)},
    };
    for (const Case& k : cases) {
        SCOPED_TRACE(k.name);
        // Each case starts from an untouched copy of the target.
        Bitmap t = target.clone();
        Canvas c(t.surface(), Point{10, 10}, clip);
        k.paint(c, source);
        EXPECT_EQ(pixelsOf(t, k.inside), expected);
        // Any pixel changed outside the visible part would drop out of this region.
        EXPECT_EQ(pixelsOf(t, rgb(10, 10, 10)), plat::subtracted(Region(t.rect()), expected));
    }
}

TEST(Canvas, SaveRestoreIntersectAndTranslate)
{
    Bitmap b(20, 20);
    Canvas c(b);
    c.save();
    c.translate(5, 5);
    c.intersectClip(Rect{0, 0, 4, 4});
    // After translate, clipBox is reported in the moved coordinates: device (5, 5)-(9, 9) reads as
    // (0, 0)-(4, 4).
    EXPECT_EQ(c.clipBox(), (Rect{0, 0, 4, 4}));
    c.fillRect(Rect{-5, -5, 20, 20}, rgb(1, 2, 3));
    // restore brings back both the origin and the full clip saved before translate and
    // intersectClip.
    c.restore();
    EXPECT_EQ(c.origin(), (Point{0, 0}));
    EXPECT_EQ(c.clipBox(), (Rect{0, 0, 20, 20}));
    EXPECT_EQ(pixelsOf(b, rgb(1, 2, 3)), Region(Rect{5, 5, 9, 9}));
    c.restore();  // unbalanced: nothing happens
    // The single pixel (19, 19) shows the clip is back to the whole bitmap and the unbalanced
    // restore left it so.
    c.fillRect(Rect{19, 19, 25, 25}, rgb(4, 5, 6));
    EXPECT_EQ(pixelsOf(b, rgb(4, 5, 6)), Region(Rect{19, 19, 20, 20}));
}

TEST(Canvas, InvertAndAndCombine)
{
    Bitmap b(4, 1);
    b.setPixel(0, 0, rgb(0, 0, 0));
    b.setPixel(1, 0, rgb(255, 255, 255));
    b.setPixel(2, 0, rgb(12, 200, 129));
    b.setPixel(3, 0, rgb(7, 7, 7));
    // Only x 0 to 2 are inverted. Pixel 3 must keep its colour.
    b.canvas().invertRect(Rect{0, 0, 3, 1});
    EXPECT_EQ(bytesAt(b, 0, 0), opaqueBytes(rgb(255, 255, 255)));
    EXPECT_EQ(bytesAt(b, 1, 0), opaqueBytes(rgb(0, 0, 0)));
    // Each channel becomes 255 minus itself: 255 - 12 = 243, 255 - 200 = 55, 255 - 129 = 126.
    EXPECT_EQ(bytesAt(b, 2, 0), opaqueBytes(rgb(243, 55, 126)));
    EXPECT_EQ(bytesAt(b, 3, 0), opaqueBytes(rgb(7, 7, 7)));

    // White leaves the destination as it is; other colours mask bits per channel.
    Bitmap dest(3, 1);
    dest.fill(rgb(0xF0, 0x3C, 0xAA));
    Bitmap mask(4, 1);
    mask.setPixel(1, 0, rgb(255, 255, 255));
    mask.setPixel(2, 0, rgb(0x0F, 0xFF, 0x55));
    mask.setPixel(3, 0, rgb(0, 0, 0));
    // Source point (1, 0) aligns destination x 0, 1 and 2 with mask x 1, 2 and 3.
    dest.canvas().andBlt(Rect{0, 0, 3, 1}, mask, Point{1, 0});
    EXPECT_EQ(bytesAt(dest, 0, 0), opaqueBytes(rgb(0xF0, 0x3C, 0xAA)));
    // Per channel: 0xF0 & 0x0F = 0, 0x3C & 0xFF = 0x3C, 0xAA & 0x55 = 0.
    EXPECT_EQ(bytesAt(dest, 1, 0), opaqueBytes(rgb(0x00, 0x3C, 0x00)));
    EXPECT_EQ(bytesAt(dest, 2, 0), opaqueBytes(rgb(0, 0, 0)));
}

TEST(Canvas, ColourKeyKeepsDestinationUnderKeyPixels)
{
    const ColorRef key = rgb(255, 0, 255);
    Bitmap sprite(2, 2);
    sprite.setPixel(0, 0, key);
    sprite.setPixel(1, 0, rgb(1, 2, 3));
    sprite.setPixel(0, 1, rgb(254, 0, 255));  // near the key is not the key
    sprite.setPixel(1, 1, key);

    Bitmap dest(4, 4);
    dest.fill(rgb(9, 9, 9));
    dest.canvas().transparentBlt(Rect{0, 0, 4, 4}, sprite, sprite.rect(), key);  // 2x, nearest
    // Each sprite pixel becomes a 2x2 block. Blocks from the key pixels (0, 0) and (1, 1) keep the
    // destination's (9, 9, 9).
    const ColorRef expected[4][4] = {
        {rgb(9, 9, 9), rgb(9, 9, 9), rgb(1, 2, 3), rgb(1, 2, 3)},
        {rgb(9, 9, 9), rgb(9, 9, 9), rgb(1, 2, 3), rgb(1, 2, 3)},
        {rgb(254, 0, 255), rgb(254, 0, 255), rgb(9, 9, 9), rgb(9, 9, 9)},
        {rgb(254, 0, 255), rgb(254, 0, 255), rgb(9, 9, 9), rgb(9, 9, 9)},
    };
    for (int y = 0; y < 4; ++y)
        for (int x = 0; x < 4; ++x)
            EXPECT_EQ(bytesAt(dest, x, y), opaqueBytes(expected[y][x])) << x << "," << y;
}

TEST(Canvas, ConstantAlphaFollowsTheFormula)
{
    const uint8_t alphas[] = {1, 64, 128, 200, 254};
    for (uint8_t a : alphas) {
        Bitmap src(1, 1);
        src.setPixel(0, 0, rgb(250, 0, 100));
        Bitmap dest(1, 1);
        dest.setPixel(0, 0, rgb(10, 200, 100));
        dest.canvas().alphaBlend(Rect{0, 0, 1, 1}, src, src.rect(), a);
        const std::array<uint8_t, 4> got = bytesAt(dest, 0, 0);
        // For a = 128, red is (250 * 128 + 10 * 127) / 255 = 130. The tolerance of 1 allows a
        // different rounding.
        const int want[3] = {(100 * a + 100 * (255 - a)) / 255, (0 * a + 200 * (255 - a)) / 255,
                             (250 * a + 10 * (255 - a)) / 255};  // blue, green, red
        for (int i = 0; i < 3; ++i)
            EXPECT_NEAR(got[i], want[i], 1) << "alpha " << int(a) << " channel " << i;
        EXPECT_EQ(got[3], 0xFF);
    }
}

TEST(Canvas, NearestStretchByTwoMakesBlocksAndSmoothStaysInRange)
{
    Bitmap src(3, 2);
    const ColorRef colours[2][3] = {{rgb(255, 0, 0), rgb(0, 255, 0), rgb(0, 0, 255)},
                                    {rgb(1, 2, 3), rgb(200, 200, 200), rgb(255, 255, 255)}};
    for (int y = 0; y < 2; ++y)
        for (int x = 0; x < 3; ++x)
            src.setPixel(x, y, colours[y][x]);

    Bitmap dest(8, 6);
    // Destination (1, 1)-(7, 5) is 6x4, twice the 3x2 source. So offset (x, y) reads colours[y /
    // 2][x / 2], and offset (3, 2) gives (200, 200, 200).
    dest.canvas().stretchBlt(Rect{1, 1, 7, 5}, src, src.rect(), plat::StretchFilter::Nearest);
    for (int y = 0; y < 4; ++y)
        for (int x = 0; x < 6; ++x)
            EXPECT_EQ(bytesAt(dest, 1 + x, 1 + y), opaqueBytes(colours[y / 2][x / 2])) << x << "," << y;
    // Pixels outside the destination rectangle stay untouched black.
    EXPECT_EQ(dest.pixel(0, 0), rgb(0, 0, 0));
    EXPECT_EQ(dest.pixel(7, 5), rgb(0, 0, 0));

    // A flat source stays flat through smoothing, right to the edges.
    Bitmap flat(5, 5);
    flat.fill(rgb(90, 160, 30));
    Bitmap big(17, 13);
    // The sub-rectangle lies inside a flat image, so any colour other than the flat one at an edge
    // would mean smoothing mixed in something from outside.
    big.canvas().stretchBlt(big.rect(), flat, Rect{1, 1, 4, 4}, plat::StretchFilter::Smooth);
    EXPECT_EQ(pixelsOf(big, rgb(90, 160, 30)), Region(big.rect()));
}

TEST(Canvas, BitBltCopiesAndClipsToTheSource)
{
    Bitmap src(4, 4);
    src.setPixel(3, 3, rgb(5, 6, 7));
    src.setPixel(2, 3, rgb(8, 9, 10));
    Bitmap dest(6, 6);
    dest.fill(rgb(50, 50, 50));
    // Only the source's (2,2)-(4,4) exists; the rest of the destination rectangle is untouched.
    dest.canvas().bitBlt(Rect{0, 0, 6, 6}, src, Point{2, 2});
    EXPECT_EQ(dest.pixel(1, 1), rgb(5, 6, 7));
    EXPECT_EQ(dest.pixel(0, 1), rgb(8, 9, 10));
    // Source (2, 2) was never set, and its black is copied like any other pixel.
    EXPECT_EQ(dest.pixel(0, 0), rgb(0, 0, 0));
    EXPECT_EQ(pixelsOf(dest, rgb(50, 50, 50)), plat::subtracted(Region(dest.rect()), Region(Rect{0, 0, 2, 2})));
}

TEST(Canvas, PolylineWidthCoversTheExpectedPixels)
{
    Bitmap b(30, 30);
    const Point pts[] = {{5, 10}, {20, 10}, {20, 25}};
    b.canvas().polyline(pts, plat::Pen{rgb(255, 0, 0), 5});
    const Region red = pixelsOf(b, rgb(255, 0, 0));
    // Both segments, full width, with the pen's exact colour and nothing but it.
    EXPECT_TRUE(red.containsRect(Rect{5, 8, 21, 13}));
    EXPECT_TRUE(red.containsRect(Rect{18, 10, 23, 26}));
    // Red and black together fill the bitmap, so no blended edge colours may appear.
    EXPECT_EQ(pixelsOf(b, rgb(0, 0, 0)), plat::subtracted(Region(b.rect()), red));
    // Round caps and joins reach no further than half the width beyond the points.
    EXPECT_TRUE((Rect{2, 7, 24, 28}).contains(Point{red.bounds().left, red.bounds().top}));
    EXPECT_LE(red.bounds().right, 24);
    EXPECT_LE(red.bounds().bottom, 28);
    // (5, 14) lies beyond the start point's cap radius. (16, 20) lies inside the corner, away from
    // both segments.
    EXPECT_FALSE(red.contains(Point{5, 14}));
    EXPECT_FALSE(red.contains(Point{16, 20}));

    Bitmap thin(10, 3);
    thin.canvas().drawLine(Point{1, 1}, Point{8, 1}, plat::Pen{rgb(0, 0, 255), 1});
    // A 1-wide line includes both end points: x 1 to 8 inclusive.
    EXPECT_EQ(pixelsOf(thin, rgb(0, 0, 255)), Region(Rect{1, 1, 9, 2}));
}

TEST(Canvas, FrameRectDrawsTheBorderOnly)
{
    Bitmap b(10, 10);
    b.canvas().frameRect(Rect{1, 1, 9, 9}, rgb(0, 128, 0), 2);
    // The 2-wide border lies inside the rectangle: the outer (1, 1)-(9, 9) minus the inner (3,
    // 3)-(7, 7).
    EXPECT_EQ(pixelsOf(b, rgb(0, 128, 0)), plat::subtracted(Region(Rect{1, 1, 9, 9}), Region(Rect{3, 3, 7, 7})));
}

TEST(Canvas, WorksOnAnRgb24Surface)
{
    cairo_surface_t* s = cairo_image_surface_create(CAIRO_FORMAT_RGB24, 4, 4);
    {
        Canvas c(s);
        c.fillRect(Rect{0, 0, 4, 4}, rgb(10, 20, 30));
        c.invertRect(Rect{0, 0, 2, 4});
    }
    Bitmap view = Bitmap::wrap(s);
    cairo_surface_destroy(s);
    ASSERT_FALSE(view.isNull());
    EXPECT_EQ(view.format(), plat::PixelFormat::Rgb24);
    // Inverting (10, 20, 30) gives (245, 235, 225). Column 3 was outside the inverted rectangle.
    EXPECT_EQ(view.pixel(0, 0), rgb(245, 235, 225));
    EXPECT_EQ(view.pixel(3, 3), rgb(10, 20, 30));
}

TEST(Canvas, NullBitmapGivesACanvasThatDrawsNothing)
{
    Bitmap none;
    Bitmap src(2, 2);
    Canvas c(none);
    // A canvas over a null bitmap has an empty clip. Every call below must then do nothing.
    EXPECT_TRUE(c.clipBox().empty());
    c.fillRect(Rect{0, 0, 10, 10}, rgb(1, 1, 1));
    c.invertRect(Rect{0, 0, 10, 10});
    c.transparentBlt(Rect{0, 0, 4, 4}, src, src.rect(), 0);
    c.drawText("text", Rect{0, 0, 50, 20}, plat::Font{}, 0);
    Bitmap dest(2, 2);
    // Stretching from a null source leaves the destination's black as it was.
    dest.canvas().stretchBlt(dest.rect(), none, Rect{0, 0, 5, 5}, plat::StretchFilter::Smooth);
    EXPECT_EQ(dest.pixel(1, 1), rgb(0, 0, 0));
}

}  // namespace
