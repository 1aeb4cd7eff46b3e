#include "platform/Clock.h"

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <future>
#include <mutex>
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

TEST(Clock, AdvanceWakesOnlyWaitersWhoseDeadlineItReached)
{
    plat::ScopedManualClock clock;
    std::mutex m;
    std::condition_variable cv;
    std::atomic<int> returns{0};
    std::thread waiter([&] {
        std::unique_lock lock(m);
        clock->waitUntil(lock, cv, clock->nowMs() + 50);
        ++returns;
    });
    ASSERT_TRUE(clock->awaitWaiters(1));
    clock->advance(49);
    EXPECT_EQ(clock->waiterCount(), 1u);
    {
        std::lock_guard guard(m);  // the waiter is inside wait() and was not woken
        EXPECT_EQ(returns, 0);
    }
    clock->advance(1);
    waiter.join();
    EXPECT_EQ(returns, 1);
}

// A waiter woken by someone else while advance() is about to notify it must not return, and so let its caller
// free the mutex and condition variable, before advance() is done with them.
TEST(Clock, WaiterOutlivesTheNotifyOfAnAdvanceInProgress)
{
    plat::ScopedManualClock clock;
    const uint64_t deadline = clock->nowMs() + 10;
    std::mutex firstMutex;
    std::condition_variable firstCv;
    std::thread first([&] {
        std::unique_lock lock(firstMutex);
        clock->waitUntil(lock, firstCv, deadline);
    });
    ASSERT_TRUE(clock->awaitWaiters(1));
    struct Wait {
        std::mutex mutex;
        std::condition_variable cv;
    };
    auto* second = new Wait;
    std::promise<void> secondReturned;
    std::thread secondThread([&] {
        {
            std::unique_lock lock(second->mutex);
            clock->waitUntil(lock, second->cv, deadline);
        }
        delete second;
        secondReturned.set_value();
    });
    ASSERT_TRUE(clock->awaitWaiters(2));

    // advance() notifies the first waiter first and blocks on its mutex, with the second one still to go.
    std::unique_lock holdFirst(firstMutex);
    std::thread advancer([&] { clock->advance(10); });
    while (clock->nowMs() < deadline)
        std::this_thread::yield();
    {
        std::lock_guard guard(second->mutex);  // the second waiter is inside wait()
        second->cv.notify_all();
    }
    // A faulty clock lets the second waiter go now (and advance() then locks freed memory); a sound one keeps
    // it until advance() has notified it.
    std::future<void> returned = secondReturned.get_future();
    EXPECT_TRUE(clock->awaitHeldWaiters(1));
    EXPECT_EQ(returned.wait_for(std::chrono::seconds(0)), std::future_status::timeout);
    holdFirst.unlock();
    advancer.join();
    first.join();
    secondThread.join();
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
