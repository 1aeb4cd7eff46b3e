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

// Deadlines are given in nowMs() and waited for in nowNs(): both must count from one origin.
TEST(Clock, MillisecondsAreTheNanosecondsOfOneOrigin)
{
    plat::RealClock real;
    uint64_t before = real.nowNs();
    uint64_t ms = real.nowMs();
    uint64_t after = real.nowNs();
    EXPECT_LE(before, after);
    EXPECT_LE(before / 1'000'000, ms);
    EXPECT_LE(ms, after / 1'000'000);

    plat::ManualClock manual(5'000);
    manual.advance(7);
    EXPECT_EQ(manual.nowMs(), 5'007u);
    EXPECT_EQ(manual.nowNs(), 5'007'000'000u);
}

// A deadline read in the wrong unit, or a reached one not noticed before waiting, would wait for a notification
// that never comes.
TEST(Clock, AWaitForADeadlineAlreadyReachedReturnsWithoutANotification)
{
    plat::RealClock real;
    plat::ManualClock manual;
    for (plat::Clock* c : {static_cast<plat::Clock*>(&real), static_cast<plat::Clock*>(&manual)}) {
        for (uint64_t deadline : {c->nowMs(), c->nowMs() - 1, uint64_t{0}}) {
            std::mutex m;
            std::condition_variable cv;
            auto waited = std::async(std::launch::async, [&] {
                std::unique_lock lock(m);
                c->waitUntil(lock, cv, deadline);
            });
            // Real time only guards against a hang; the notification then frees the waiter.
            if (waited.wait_for(std::chrono::seconds(60)) != std::future_status::ready) {
                ADD_FAILURE() << "a wait for " << deadline << " at " << c->nowMs() << " did not return";
                std::lock_guard guard(m);
                cv.notify_all();
            }
            waited.get();
        }
    }
    EXPECT_EQ(manual.waiterCount(), 0u);
}

// advance() must leave a waiter without a deadline alone: it does not even take its mutex, which the test holds.
TEST(Clock, AWaitWithoutADeadlineIgnoresTimeAndEndsOnANotification)
{
    plat::ScopedManualClock clock;
    std::mutex m;
    std::condition_variable cv;
    std::thread waiter([&] {
        std::unique_lock lock(m);
        clock->waitUntil(lock, cv, plat::Clock::kNoDeadline);
    });
    ASSERT_TRUE(clock->awaitWaiters(1));
    {
        std::unique_lock hold(m);  // the waiter is inside wait()
        auto advanced = std::async(std::launch::async, [&] { clock->advance(uint64_t{1} << 40); });
        bool done = advanced.wait_for(std::chrono::seconds(60)) == std::future_status::ready;
        EXPECT_TRUE(done) << "advance() waits for the mutex of a waiter without a deadline";
        hold.unlock();
        advanced.get();
    }
    {
        std::lock_guard guard(m);
        cv.notify_all();
    }
    waiter.join();
    EXPECT_EQ(clock->waiterCount(), 0u);
}

}  // namespace
