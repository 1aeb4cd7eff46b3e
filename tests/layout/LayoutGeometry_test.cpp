#include "layout/LayoutGeometry.h"

#include <gtest/gtest.h>

#include <cmath>

namespace {

using namespace trv;
using plat::Rect;

int roundedRatio(int64_t v, int64_t e)
{
    return static_cast<int>(std::floor(static_cast<double>(v) * static_cast<double>(e) / 65535.0 + 0.5));
}

TEST(LayoutGeometry, ScaleIsFractionTimesExtentRoundedToNearest)
{
    struct Case {
        uint16_t v;
        int e;
        int px;
    };
    const Case cases[] = {
        {0, 640, 0},          {65535, 640, 640},     {32768, 640, 320},     {1000, 640, 10},
        {16383, 480, 120},    {16383, 481, 120},     {65535, 0, 0},         {1, 32767, 0},
        {2, 32767, 1},        {65535, 32767, 32767}, {49151, 100, 75},      {51, 1285, 1},
    };
    for (const Case& c : cases)
        EXPECT_EQ(fractionToPixels(c.v, c.e), c.px) << c.v << " of " << c.e;
    for (int e : {1, 7, 320, 479, 640, 1024, 1920, 4096})
        for (uint32_t v = 0; v <= 65535; v += 97)
            ASSERT_EQ(fractionToPixels(static_cast<uint16_t>(v), e), roundedRatio(v, e)) << v << " of " << e;
}

TEST(LayoutGeometry, FractionOfPixelsRoundsAndClampsToTheFractionRange)
{
    EXPECT_EQ(pixelsToFraction(0, 640), 0);
    EXPECT_EQ(pixelsToFraction(640, 640), 65535);
    EXPECT_EQ(pixelsToFraction(10, 640), 1024);  // 1023.98
    EXPECT_EQ(pixelsToFraction(1, 3), 21845);
    EXPECT_EQ(pixelsToFraction(2, 3), 43690);
    EXPECT_EQ(pixelsToFraction(5, 0), 0);         // no extent
    EXPECT_EQ(pixelsToFraction(-30, 400), 0);     // above or left of the area
    EXPECT_EQ(pixelsToFraction(900, 400), 65535);  // beyond it
    // F then S gives the pixel back for every pixel of an extent.
    for (int e : {1, 3, 200, 479, 1920})
        for (int p = 0; p <= e; ++p)
            ASSERT_EQ(fractionToPixels(pixelsToFraction(p, e), e), p) << p << " of " << e;
}

TEST(LayoutGeometry, TopBandIsAQuarterUnlessSuppressed)
{
    EXPECT_EQ(topBandPx(480, TopBand::Shown), 120);
    EXPECT_EQ(topBandPx(480, TopBand::Suppressed), 0);
    LayoutArea area = layoutArea(640, 480, TopBand::Shown);
    EXPECT_EQ(area.layoutHeightPx(), 360);
    // Top fraction 0 starts at the band; the bottom edge reaches the client bottom.
    Rect r = fractionsToRect({0, 65535, 0, 65535}, area);
    EXPECT_EQ(r, (Rect{0, 120, 640, 480}));
    EXPECT_EQ(fractionsToRect({0, 65535, 0, 65535}, layoutArea(640, 480, TopBand::Suppressed)),
              (Rect{0, 0, 640, 480}));
    // Vertical fractions refer to the height below the band.
    EXPECT_EQ(fractionsToRect({16384, 49151, 32768, 49151}, area), (Rect{160, 300, 480, 390}));
}

TEST(LayoutGeometry, RectangleMovedOnePixelAndBackKeepsItsFractions)
{
    for (TopBand band : {TopBand::Shown, TopBand::Suppressed}) {
        for (auto [w, h] : {std::pair{640, 480}, std::pair{333, 257}, std::pair{1920, 1080}}) {
            LayoutArea area = layoutArea(w, h, band);
            for (int x = 1; x + 41 <= w; x += 37) {
                Rect rect{x, area.bandPx + 1 + (x % (h - area.bandPx - 30)), x + 40, 0};
                rect.bottom = rect.top + 25;
                LayoutFractions start = rectToFractions(rect, area);
                for (auto [dx, dy] : {std::pair{1, 0}, std::pair{-1, 0}, std::pair{0, 1}, std::pair{0, -1}}) {
                    Rect moved{rect.left + dx, rect.top + dy, rect.right + dx, rect.bottom + dy};
                    LayoutFractions there = rectToFractions(moved, area, start);
                    EXPECT_EQ(fractionsToRect(there, area), moved);
                    EXPECT_EQ(rectToFractions(rect, area, there), start) << x << " " << dx << "," << dy;
                }
            }
        }
    }
}

TEST(LayoutGeometry, FractionsSurviveResizingWithoutDrift)
{
    // Fractions a preset gave, not ones computed from pixels: storing the rectangle back at any size keeps them.
    const LayoutFractions given{1000, 40000, 777, 65000};
    for (int w = 50; w < 2000; w += 61) {
        LayoutArea area = layoutArea(w, w * 3 / 4, TopBand::Shown);
        EXPECT_EQ(rectToFractions(fractionsToRect(given, area), area, given), given) << w;
    }
    // A fresh conversion of the same pixels would have lost them.
    LayoutArea small = layoutArea(64, 48, TopBand::Shown);
    EXPECT_NE(rectToFractions(fractionsToRect(given, small), small), given);
}

}  // namespace
