#include "net/RoundTripFloor.h"

#include <gtest/gtest.h>

namespace trv {
namespace {

TEST(RoundTripFloor, NothingUntilTheFirstSample)
{
    RoundTripFloor floor;
    EXPECT_FALSE(floor.floorMs());
    floor.add(0, 5);  // loopback: a round trip under a millisecond is a real figure
    ASSERT_TRUE(floor.floorMs());
    EXPECT_EQ(*floor.floorMs(), 0u);
}

TEST(RoundTripFloor, KeepsTheLowestOfTheLastOneToTwoWindows)
{
    constexpr uint32_t W = RoundTripFloor::kWindowMs;
    struct Sample {
        uint32_t sampleMs;
        uint32_t nowMs;
        uint32_t floorMs;
    };
    // Clock values start near the 32-bit wrap, which a tick count passes.
    constexpr uint32_t t0 = UINT32_MAX - W / 2;
    const Sample samples[] = {
        {120, t0, 120},
        {100, t0 + 10, 100},
        {300, t0 + W / 2, 100},      // late ACKs never raise it
        {180, t0 + W, 100},          // a new window: the old one's 100 still counts
        {190, t0 + 2 * W - 1, 100},  // still the window after it
        {200, t0 + 2 * W, 180},      // the window holding 100 has gone
        {250, t0 + 5 * W, 250},      // after a silence of more than two windows only the new sample counts
    };
    RoundTripFloor floor;
    for (const Sample& s : samples) {
        floor.add(s.sampleMs, s.nowMs);
        ASSERT_TRUE(floor.floorMs());
        EXPECT_EQ(*floor.floorMs(), s.floorMs) << "sample at +" << (s.nowMs - t0);
    }
}

}  // namespace
}  // namespace trv
