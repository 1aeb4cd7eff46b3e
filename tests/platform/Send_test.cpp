#include "platform/MessageQueue.h"

#include "platform/Window.h"
#include "platform/WindowTestSupport.h"

#include <gtest/gtest.h>

#include <atomic>
#include <future>
#include <thread>

// Sends across threads. Waits that must be reached before a step are found through the manual clock: a
// thread blocked in a send waits on the process clock.
namespace {

using namespace plat;
using namespace plat::test;

constexpr uint32_t WM_TEST_DONE = WM_USER + 99;

// Sends to `target` from a new thread and waits for that thread without taking messages, as a window that
// stops the network thread in its WM_DESTROY does. True when the send blocked (it is then released by the
// clock running out its time-out).
bool sendBlocksWhileTheOwnerWaits(ManualClock& clock, WindowHandle target, std::optional<LResult>& result)
{
    std::atomic<bool> done{false};
    std::thread network([&] {
        result = trySendMessage(target, WM_USER, 0, 0, 1000);
        done = true;
    });
    bool blocked = false;
    while (!done && !blocked) {
        blocked = clock.waiterCount() > 0;
        std::this_thread::yield();
    }
    if (blocked)
        clock.advance(1000);
    network.join();
    return blocked;
}

TEST(Send, RunsOnTheWindowThreadAndReturnsItsResult)
{
    MessageLog log;
    ScopedWindow w(makeWindow({}, {0, 0, 10, 10}, 0, [&](WindowHandle h, uint32_t m, WParam wp, LParam lp) -> LResult {
        log.add(h, m, wp, lp);
        if (m == WM_APP_GET_STORED_PRESET) {
            *reinterpret_cast<int*>(wp) = 64;  // fills the sender's buffer
            return 42;
        }
        if (m == WM_TEST_DONE)
            postQuit(0);
        return 0;
    }));
    std::optional<LResult> result;
    int length = 0;
    uint32_t senderThread = 0;
    std::thread network([&] {
        senderThread = currentThreadId();
        result = trySendMessage(w, WM_APP_GET_STORED_PRESET, reinterpret_cast<WParam>(&length), 0);
        postMessage(w, WM_TEST_DONE, 0, 0);
    });
    runMessageLoop();
    network.join();

    EXPECT_EQ(result, std::optional<LResult>(42));
    EXPECT_EQ(length, 64);
    auto handled = log.of(WM_APP_GET_STORED_PRESET);
    ASSERT_EQ(handled.size(), 1u);
    EXPECT_EQ(handled[0].threadId, currentThreadId());
    EXPECT_NE(handled[0].threadId, senderThread);
}

TEST(Send, FailsWhenTheWindowDiesBeforeHandlingIt)
{
    ScopedManualClock clock;
    MessageLog log;
    WindowHandle w = makeWindow({}, {0, 0, 10, 10}, 0, loggingProc(log));
    std::optional<LResult> result{123};
    std::thread network([&] { result = trySendMessage(w, WM_USER, 0, 0); });
    ASSERT_TRUE(clock->awaitWaiters(1));  // the send is queued and its sender waits
    destroyWindow(w);
    network.join();
    EXPECT_FALSE(result.has_value());
    EXPECT_EQ(log.count(WM_USER), 0u);
    pumpPending();
    EXPECT_EQ(log.count(WM_USER), 0u);
}

TEST(Send, FailsAtOnceToAWindowWhoseDestructionBegan)
{
    for (uint32_t stage : {WM_DESTROY, WM_NCDESTROY}) {
        ScopedManualClock clock;
        std::optional<LResult> result{1};
        bool blocked = false;
        WindowHandle w = makeWindow({}, {0, 0, 10, 10}, 0, [&](WindowHandle h, uint32_t m, WParam, LParam) -> LResult {
            if (m == stage)
                blocked = sendBlocksWhileTheOwnerWaits(*clock, h, result);
            return 0;
        });
        destroyWindow(w);
        EXPECT_FALSE(blocked) << stage;
        EXPECT_FALSE(result.has_value()) << stage;
    }
}

TEST(Send, FailsAtOnceToAnyWindowOfAThreadThatIsEnding)
{
    ScopedManualClock clock;
    std::optional<LResult> result{1};
    bool blocked = false;
    WindowHandle windows[2];  // out here: the procedures run after the thread's function returned
    std::thread owner([&] {
        auto proc = [&](WindowHandle h, uint32_t m, WParam, LParam) -> LResult {
            WindowHandle other = windows[0] == h ? windows[1] : windows[0];
            if (m == WM_DESTROY && isWindow(other))  // the first of the two to go
                blocked = sendBlocksWhileTheOwnerWaits(*clock, other, result);
            return 0;
        };
        windows[0] = makeWindow({}, {0, 0, 10, 10}, 0, proc);
        windows[1] = makeWindow({}, {0, 0, 10, 10}, 0, proc);
        // Ends with both windows alive: the thread's end destroys them.
    });
    owner.join();
    EXPECT_FALSE(blocked);
    EXPECT_FALSE(result.has_value());
}

TEST(Send, FailsWhenTheOwnerThreadEnds)
{
    ScopedManualClock clock;
    MessageLog log;
    std::promise<WindowHandle> made;
    std::promise<void> finish;
    std::thread owner([&] {
        made.set_value(makeWindow({}, {0, 0, 10, 10}, 0, loggingProc(log)));
        finish.get_future().wait();  // ends without taking messages again
    });
    WindowHandle w = made.get_future().get();
    std::optional<LResult> result{1};
    std::thread network([&] { result = trySendMessage(w, WM_USER, 0, 0); });
    ASSERT_TRUE(clock->awaitWaiters(1));
    finish.set_value();
    owner.join();
    network.join();
    EXPECT_FALSE(result.has_value());
    EXPECT_EQ(log.count(WM_USER), 0u);
    EXPECT_EQ(log.count(WM_DESTROY), 1u);  // the thread's windows go with it
    EXPECT_FALSE(isWindow(w));
}

TEST(Send, FailsOnceTheOwnerEndedItsLoop)
{
    MessageLog log;
    std::promise<WindowHandle> made;
    std::promise<void> loopEnded;
    std::promise<void> finish;
    std::thread owner([&] {
        WindowHandle w = makeWindow({}, {0, 0, 10, 10}, 0, [&](WindowHandle h, uint32_t m, WParam wp, LParam lp) {
            log.add(h, m, wp, lp);
            if (m == WM_CLOSE)
                postQuit(0);
            return LResult{0};
        });
        made.set_value(w);
        runMessageLoop();
        loopEnded.set_value();
        finish.get_future().wait();
        destroyWindow(w);
    });
    WindowHandle w = made.get_future().get();
    EXPECT_EQ(trySendMessage(w, WM_USER, 0, 0), std::optional<LResult>(0));  // while the loop runs
    postMessage(w, WM_CLOSE, 0, 0);
    loopEnded.get_future().wait();
    EXPECT_FALSE(trySendMessage(w, WM_USER + 1, 0, 0).has_value());  // returns at once
    finish.set_value();
    owner.join();
    EXPECT_EQ(log.count(WM_USER + 1), 0u);
}

TEST(Send, TwoThreadsSendingToEachOtherDoNotDeadlock)
{
    ScopedWindow mine(makeWindow({}, {0, 0, 10, 10}, 0, [](WindowHandle, uint32_t m, WParam wp, LParam) -> LResult {
        return m == WM_USER ? static_cast<LResult>(wp) * 2 : 0;
    }));
    std::promise<WindowHandle> made;
    std::thread other([&] {
        WindowHandle theirs = makeWindow({}, {0, 0, 10, 10}, 0, [&](WindowHandle, uint32_t m, WParam wp, LParam) -> LResult {
            if (m == WM_USER)  // calls back into the thread that is waiting for this very answer
                return sendMessage(mine, WM_USER, wp + 1, 0) + 1;
            if (m == WM_TEST_DONE)
                postQuit(0);
            return 0;
        });
        made.set_value(theirs);
        runMessageLoop();
        destroyWindow(theirs);
    });
    WindowHandle theirs = made.get_future().get();
    EXPECT_EQ(trySendMessage(theirs, WM_USER, 10, 0), std::optional<LResult>(23));
    postMessage(theirs, WM_TEST_DONE, 0, 0);
    other.join();
}

TEST(Send, TimesOutOnTheClockAndIsWithdrawn)
{
    ScopedManualClock clock;
    MessageLog log;
    ScopedWindow w(makeWindow({}, {0, 0, 10, 10}, 0, loggingProc(log)));
    std::optional<LResult> result{5};
    std::thread network([&] { result = trySendMessage(w, WM_USER, 0, 0, 100); });
    ASSERT_TRUE(clock->awaitWaiters(1));
    clock->advance(100);
    network.join();
    EXPECT_FALSE(result.has_value());
    pumpPending();
    EXPECT_EQ(log.count(WM_USER), 0u);
}

TEST(Send, SameThreadCallsDirectly)
{
    int depth = 0;
    ScopedWindow w(makeWindow({}, {0, 0, 10, 10}, 0, [&](WindowHandle h, uint32_t m, WParam wp, LParam) -> LResult {
        if (m != WM_USER)
            return 0;
        ++depth;
        return wp == 0 ? depth : sendMessage(h, WM_USER, wp - 1, 0);
    }));
    EXPECT_EQ(sendMessage(w, WM_USER, 3, 0), 4);
}

}  // namespace
