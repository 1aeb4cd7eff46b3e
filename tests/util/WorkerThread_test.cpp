#include "util/WorkerThread.h"

#include "platform/Clock.h"

#include <gtest/gtest.h>

#include <sys/resource.h>

#include <cerrno>

#include <atomic>
#include <condition_variable>
#include <mutex>
#include <thread>

namespace {

class CountingThread : public trv::WorkerThread {
public:
    ~CountingThread() override { stop(0); }
    std::atomic<int> begins{0}, ends{0}, steps{0};

protected:
    void onBegin() override { ++begins; }
    void onEnd() override { ++ends; }
    void step() override
    {
        ++steps;
        std::this_thread::yield();
    }
};

// A step that blocks until released, as a step stuck in a call would.
class StuckThread : public trv::WorkerThread {
public:
    ~StuckThread() override
    {
        release();
        stop(0);
    }
    void release()
    {
        std::lock_guard guard(m_mutex);
        m_release = true;
        m_released.notify_all();
    }
    std::atomic<bool> inStep{false};

protected:
    void step() override
    {
        inStep = true;
        std::unique_lock lock(m_mutex);
        m_released.wait(lock, [this] { return m_release; });
    }

private:
    std::mutex m_mutex;
    std::condition_variable m_released;
    bool m_release = false;  // guarded by m_mutex
};

TEST(WorkerThread, RunsBeginStepsEndAndStops)
{
    CountingThread t;
    EXPECT_TRUE(t.isStopped());
    EXPECT_TRUE(t.stopRequested());  // created set
    ASSERT_TRUE(t.start());
    while (t.steps < 3)
        std::this_thread::yield();
    EXPECT_FALSE(t.isStopped());
    EXPECT_TRUE(t.stop(0));
    EXPECT_TRUE(t.isStopped());
    EXPECT_EQ(t.begins, 1);
    EXPECT_EQ(t.ends, 1);
}

TEST(WorkerThread, StartOnRunningThreadFailsWithoutSecondThread)
{
    CountingThread t;
    ASSERT_TRUE(t.start());
    EXPECT_FALSE(t.start());
    EXPECT_TRUE(t.stop(0));
    EXPECT_EQ(t.begins, 1);
    // A stopped thread can be started again.
    ASSERT_TRUE(t.start());
    EXPECT_TRUE(t.stop(0));
    EXPECT_EQ(t.begins, 2);
    EXPECT_EQ(t.ends, 2);
}

TEST(WorkerThread, PrioritySetWhileTheThreadStartsReachesIt)
{
    for (int i = 0; i < 20; ++i) {
        CountingThread t;
        ASSERT_TRUE(t.start());
        t.setPriority(trv::ThreadPriority::Lowest);  // races with the thread applying the priority it started with
        while (t.steps == 0)
            std::this_thread::yield();
        errno = 0;
        EXPECT_EQ(getpriority(PRIO_PROCESS, static_cast<id_t>(t.threadId())), 10);
        EXPECT_TRUE(t.stop(0));
    }
}

TEST(WorkerThread, StopWithTimeoutReportsFailureOnStuckStepOnlyAfterTheTimeout)
{
    plat::ScopedManualClock clock;
    StuckThread t;
    ASSERT_TRUE(t.start());
    while (!t.inStep)
        std::this_thread::yield();

    std::atomic<int> result{-1};
    std::thread stopper([&] { result = t.stop(100) ? 1 : 0; });
    ASSERT_TRUE(clock->awaitWaiters(1));
    clock->advance(99);
    // Virtual time has not reached the time-out: the stopper must still be waiting.
    ASSERT_TRUE(clock->awaitWaiters(1));
    EXPECT_EQ(result, -1);
    clock->advance(1);
    // Past the deadline the stopper takes one 1 ms grace sleep on the clock, then gives up.
    ASSERT_TRUE(clock->awaitWaiters(1));
    clock->advance(1);
    stopper.join();
    EXPECT_EQ(result, 0);
    EXPECT_FALSE(t.isStopped());

    // Once the step returns, the thread sees the flag and ends; nothing was killed.
    t.release();
    EXPECT_TRUE(t.stop(0));
}

TEST(WorkerThread, StopZeroWaitsForAStepThatReturnsLate)
{
    plat::ScopedManualClock clock;
    StuckThread t;
    ASSERT_TRUE(t.start());
    while (!t.inStep)
        std::this_thread::yield();
    std::atomic<bool> done{false};
    std::thread stopper([&] { done = t.stop(0); });
    ASSERT_TRUE(clock->awaitWaiters(1));
    clock->advance(60'000);  // no time-out: a minute of virtual time changes nothing
    ASSERT_TRUE(clock->awaitWaiters(1));
    EXPECT_FALSE(done);
    t.release();
    stopper.join();
    EXPECT_TRUE(done);
}

}  // namespace
