#include "platform/Clock.h"

#include <gtest/gtest.h>

#include <atomic>
#include <thread>

namespace {

TEST(Clock, ManualClockWrapsTickCountAndKeepsHighResolutionConsistent)
{
    plat::ScopedManualClock clock(0xFFFFFFF0ull);
    EXPECT_EQ(plat::tickCount(), 0xFFFFFFF0u);
    clock->advance(0x20);
    EXPECT_EQ(plat::tickCount(), 0x10u);  // wrapped, as the 32-bit tick count does
    EXPECT_EQ(plat::timeGetTime(), 0x10u);
    EXPECT_EQ(plat::highResCounter() / (plat::highResFrequency() / 1000), 0x100000010ull);
}

TEST(Clock, SleeperWakesOnlyWhenVirtualTimeReachesItsDeadline)
{
    plat::ScopedManualClock clock;
    std::atomic<bool> woke{false};
    std::thread sleeper([&] {
        plat::sleepMs(50);
        woke = true;
    });
    ASSERT_TRUE(clock->awaitWaiters(1));
    clock->advance(49);
    ASSERT_TRUE(clock->awaitWaiters(1));  // back asleep
    EXPECT_FALSE(woke);
    clock->advance(1);
    sleeper.join();
    EXPECT_TRUE(woke);
    EXPECT_EQ(clock->waiterCount(), 0u);
}

TEST(Clock, RealClockIsMonotonic)
{
    plat::Clock& c = plat::clock();
    uint64_t a = c.nowNs();
    uint64_t b = c.nowNs();
    EXPECT_LE(a, b);
}

}  // namespace
