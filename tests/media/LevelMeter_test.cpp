/*
 * Tests LevelMeter: set turns a value on a linear or logarithmic scale into a level of 0..100, and
 * paint draws bars through a Canvas into a Bitmap, then lowers the peak hold by an amount that
 * depends on the meter's orientation. Colours are sampled at chosen columns or rows and compared
 * with the meter's table.
 */
#include "media/LevelMeter.h"

#include "platform/Bitmap.h"
#include "platform/Canvas.h"

#include <gtest/gtest.h>

namespace {

using trv::LevelMeter;

constexpr plat::ColorRef kWhite = plat::rgb(255, 255, 255);
// Colour values as the meter's table gives them, 0x00BBGGRR.
constexpr plat::ColorRef kGreenDark = 0x008000, kGreenLight = 0x80FF80, kGreenFull = 0x00FF00;
constexpr plat::ColorRef kYellowDark = 0x008080, kRedLight = 0x8080FF, kRedFull = 0x0000FF;
constexpr plat::ColorRef kSeparator = 0x004080, kUnlit = 0x000000, kUnlitGrey = 0xB4B4B4, kGreyFull = 0x808080;

TEST(LevelMeter, SetTakesLinearAndLogarithmicValues)
{
    struct Case {
        uint32_t value;
        LevelMeter::Scale scale;
        int level;
    };
    // On the logarithmic scale 0 and 1 both give 0 and 50 gives 84; on the linear scale 7000 is
    // capped at 100.
    const Case cases[] = {
        {0, LevelMeter::Scale::Logarithmic, 0},    {1, LevelMeter::Scale::Logarithmic, 0},
        {50, LevelMeter::Scale::Logarithmic, 84},  {99, LevelMeter::Scale::Logarithmic, 99},
        {100, LevelMeter::Scale::Logarithmic, 100}, {7000, LevelMeter::Scale::Linear, 100},
        {37, LevelMeter::Scale::Linear, 37},
    };
    for (const Case& c : cases) {
        LevelMeter meter;
        meter.set(c.value, c.scale);
        EXPECT_EQ(meter.level(), c.level) << c.value;
    }
    LevelMeter meter;
    EXPECT_EQ(meter.peakHold(), 95) << "the peak starts high and falls";
    meter.set(100, LevelMeter::Scale::Linear);
    EXPECT_EQ(meter.peakHold(), 100);
}

// A horizontal meter of 100 columns at half its level: each column is one line of the four-line groups.
TEST(LevelMeter, HorizontalBarsLightUpToTheLevelInTheirZones)
{
    plat::Bitmap image(100, 10);
    image.fill(kWhite);
    LevelMeter meter;
    meter.set(50, LevelMeter::Scale::Linear);
    plat::Canvas canvas(image);
    meter.paint(canvas, image.rect());
    struct Column {
        int x;
        plat::ColorRef colour;
    };
    // Columns repeat in groups of four (dark, light, full, separator): 49 mod 4 = 1 is a light
    // line, 60 mod 4 = 0 is the dark line of a group in the yellow zone.
    const Column columns[] = {
        {0, kGreenDark},   {1, kGreenLight}, {2, kGreenFull}, {3, kSeparator},
        {49, kGreenLight}, {50, kUnlit} /* past the level */,
        {60, kYellowDark}, {61, kUnlit},     {62, kUnlit},    {93, kRedLight} /* the peak hold at 95 */,
        {94, kUnlit},
    };
    for (const Column& c : columns)
        EXPECT_EQ(image.pixel(c.x, 5), c.colour) << "column " << c.x;
    // The peak was 95 before painting and is 90 after.
    EXPECT_EQ(meter.peakHold(), 90) << "a horizontal paint lowers the peak by 5";
}

TEST(LevelMeter, VerticalBarsRiseFromTheBottomWithRedOnTop)
{
    plat::Bitmap image(10, 100);
    image.fill(kWhite);
    LevelMeter meter;
    meter.set(100, LevelMeter::Scale::Linear);
    plat::Canvas canvas(image);
    meter.paint(canvas, image.rect());
    EXPECT_EQ(image.pixel(5, 99), kGreenDark) << "line 0 is the bottom row";
    EXPECT_EQ(image.pixel(5, 97), kGreenFull);
    EXPECT_EQ(image.pixel(5, 1), kRedFull) << "line 98, in the top 20 %";
    EXPECT_EQ(meter.peakHold(), 99) << "a vertical paint lowers the peak by 1";
}

TEST(LevelMeter, ThinStyleLeavesOutTwoLinesAndTheGreyScheme)
{
    plat::Bitmap image(100, 10);
    image.fill(kWhite);
    LevelMeter meter;
    meter.setThinStyle(true);
    meter.setColourFlag(false);
    meter.set(20, LevelMeter::Scale::Linear);
    plat::Canvas canvas(image);
    meter.paint(canvas, image.rect());
    // With the thin style, column 0 (a dark line) and column 3 (a separator) keep the white fill.
    EXPECT_EQ(image.pixel(0, 5), kWhite) << "dark lines are left out";
    EXPECT_EQ(image.pixel(3, 5), kWhite) << "separators are left out";
    EXPECT_EQ(image.pixel(2, 5), kGreyFull);
    EXPECT_EQ(image.pixel(30, 5), kUnlitGrey);
}

TEST(LevelMeter, ThePeakFallsToZeroOnceItIsTenOrLess)
{
    plat::Bitmap image(100, 10);
    LevelMeter meter;
    plat::Canvas canvas(image);
    int paints = 0;
    // The cap of 100 paints ends the loop even if the peak never reaches 0.
    while (meter.peakHold() > 0 && paints < 100) {
        meter.paint(canvas, image.rect());
        ++paints;
    }
    EXPECT_EQ(meter.peakHold(), 0);
    // Each paint takes 5 off: 17 paints go from 95 to 10, and the 18th drops 10 straight to 0.
    EXPECT_EQ(paints, 18) << "95, 90, ... 15, then 10 goes straight to 0";
}

}  // namespace
