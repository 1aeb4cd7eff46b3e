/*
 * Tests timers against a manual clock: ScopedManualClock makes time move only when advance() is
 * called, and pumpPending delivers the WM_TIMER messages that are due, which loggingProc records
 * in m_log. ticks() pumps first and then counts the logged WM_TIMER entries for one id since the
 * log began, so its result is cumulative. The last test runs a real message loop on another thread
 * and uses awaitWaiters to step the clock only while that thread is blocked.
 */
#include "platform/Timer.h"

#include "platform/Window.h"
#include "platform/WindowTestSupport.h"

#include <gtest/gtest.h>

#include <atomic>
#include <future>
#include <thread>

namespace {

using namespace plat;
using namespace plat::test;

class TimerTest : public ::testing::Test {
protected:
    // Members are destroyed in reverse order, so the window goes before the log its procedure
    // writes to, and before the clock.
    ScopedManualClock m_clock;
    MessageLog m_log;
    ScopedWindow m_window{makeWindow({}, {0, 0, 10, 10}, 0, loggingProc(m_log))};

    size_t ticks(uintptr_t id = 1)
    {
        pumpPending();
        size_t n = 0;
        for (const Recorded& r : m_log.of(WM_TIMER))
            n += r.wParam == id;
        return n;
    }
};

TEST_F(TimerTest, FiresOncePerPeriodAndNeverEarly)
{
    ASSERT_TRUE(setTimer(m_window, 1, 20));
    EXPECT_EQ(ticks(), 0u);
    m_clock->advance(19);
    EXPECT_EQ(ticks(), 0u);
    m_clock->advance(1);
    EXPECT_EQ(ticks(), 1u);
    // Pumping again at the same clock time adds no tick.
    EXPECT_EQ(ticks(), 1u);  // nothing more at the same time
    for (int i = 2; i <= 5; ++i) {
        m_clock->advance(20);
        EXPECT_EQ(ticks(), static_cast<size_t>(i));
    }
}

TEST_F(TimerTest, OverdueByManyPeriodsFiresOnceAndRestartsItsPeriod)
{
    setTimer(m_window, 1, 20);
    // Ten periods overdue still yield one tick, and the next one is due a full period after it (at
    // 220).
    m_clock->advance(200);
    EXPECT_EQ(ticks(), 1u);
    m_clock->advance(19);
    EXPECT_EQ(ticks(), 1u);
    m_clock->advance(1);
    EXPECT_EQ(ticks(), 2u);
}

TEST_F(TimerTest, KillStopsAndSetAgainRestarts)
{
    setTimer(m_window, 1, 20);
    setTimer(m_window, 2, 30);
    m_clock->advance(15);
    // Timeline: at 0, timer 1 is due at 20 and timer 2 at 30; the reset at 15 moves timer 1 to 35,
    // so at 30 only timer 2 has fired.
    setTimer(m_window, 1, 20);  // replaces: due 20 ms from now
    m_clock->advance(15);
    EXPECT_EQ(ticks(1), 0u);
    EXPECT_EQ(ticks(2), 1u);
    EXPECT_TRUE(killTimer(m_window, 2));
    EXPECT_FALSE(killTimer(m_window, 2));
    // After 100 ms, timer 1 fires once (overdue ticks coalesce) and the killed timer 2 stays at
    // one.
    m_clock->advance(100);
    EXPECT_EQ(ticks(1), 1u);
    EXPECT_EQ(ticks(2), 1u);
}

TEST_F(TimerTest, DestroyingTheWindowKillsItsTimers)
{
    WindowHandle child = makeWindow(m_window, {0, 0, 5, 5}, WS_CHILD, loggingProc(m_log));
    setTimer(child, 7, 10);
    destroyWindow(child);
    m_clock->advance(50);
    EXPECT_EQ(ticks(7), 0u);
    // The timer went with the window, so there is nothing left to kill.
    EXPECT_FALSE(killTimer(child, 7));
}

TEST_F(TimerTest, TimerComesAfterPostedMessagesAndPaint)
{
    showWindow(m_window, Show::Show);
    setTimer(m_window, 1, 20);
    m_clock->advance(20);
    postMessage(m_window, WM_USER, 0, 0);
    m_log.clear();
    pumpPending();
    std::vector<uint32_t> order;
    for (const Recorded& r : m_log.entries())
        order.push_back(r.message);
    // With a posted message, a pending paint of the shown window and a due timer all waiting, they
    // arrive in exactly this order.
    EXPECT_EQ(order, (std::vector<uint32_t>{WM_USER, WM_PAINT, WM_TIMER}));
}

TEST(Timer, BlockedLoopWakesWhenTheClockReachesTheTimer)
{
    ScopedManualClock clock;
    std::atomic<int> ticks{0};
    std::promise<void> started;
    std::thread view([&] {
        WindowHandle w = makeWindow({}, {0, 0, 10, 10}, 0, [&](WindowHandle h, uint32_t m, WParam, LParam) -> LResult {
            if (m == WM_TIMER && ++ticks == 2)
                postQuit(0);
            return 0;
        });
        setTimer(w, 1, 20);
        started.set_value();
        runMessageLoop();
        destroyWindow(w);
    });
    started.get_future().wait();
    // Waits until the view thread is blocked on the clock, so each advance lands while it sleeps
    // and the tick counts are read only after it has handled what was due.
    ASSERT_TRUE(clock->awaitWaiters(1));
    clock->advance(19);
    ASSERT_TRUE(clock->awaitWaiters(1));
    EXPECT_EQ(ticks, 0);
    clock->advance(1);
    ASSERT_TRUE(clock->awaitWaiters(1));  // handled the tick, waits for the next
    EXPECT_EQ(ticks, 1);
    clock->advance(20);
    // The second tick posts quit, so this join returns once the loop has ended.
    view.join();
    EXPECT_EQ(ticks, 2);
}

}  // namespace
