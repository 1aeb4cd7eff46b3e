/*
 * Drives the platform message queue through windows whose procedures log or react to messages,
 * checking delivery order, paint merging, nested and cross-thread loops, thread messages, timed
 * waits and input translation. Most tests create a window, post messages or invalidate it, then
 * run pumpPending or runMessageLoop and compare what the procedure saw. pumpPending returns how
 * many messages it dispatched. The timed test installs a manual clock, so a timeout runs out only
 * when the test advances it.
 */
#include "platform/MessageQueue.h"

#include "platform/Window.h"
#include "platform/WindowPaint.h"
#include "platform/WindowTestSupport.h"

#include <gtest/gtest.h>

#include <atomic>
#include <thread>

namespace {

using namespace plat;
using namespace plat::test;

// Keeps the log's order and only the listed kinds; a WM_USER entry becomes WM_USER plus its
// wParam, so posts 1 and 2 can be told apart.
std::vector<uint32_t> messagesOf(const MessageLog& log, std::initializer_list<uint32_t> kinds)
{
    std::vector<uint32_t> out;
    for (const Recorded& r : log.entries())
        if (std::find(kinds.begin(), kinds.end(), r.message) != kinds.end())
            out.push_back(r.message == WM_USER ? WM_USER + static_cast<uint32_t>(r.wParam) : r.message);
    return out;
}

TEST(Message, PostedMessagesArriveInOrderThenOnePaint)
{
    MessageLog log;
    ScopedWindow w(makeWindow({}, {0, 0, 40, 40}, WS_VISIBLE, loggingProc(log)));
    // The visible window's first paint is pumped and forgotten so that only the messages below are
    // counted.
    pumpPending();
    log.clear();

    invalidateRect(w, {0, 0, 5, 5});
    postMessage(w, WM_USER, 1, 0);
    invalidateRect(w, {10, 10, 20, 20});
    postMessage(w, WM_USER, 2, 0);
    invalidateRect(w);

    // Three invalidations merge into one WM_PAINT, and it comes after both posted messages even
    // though the first invalidation preceded them.
    EXPECT_EQ(pumpPending(), 3u);
    std::vector<uint32_t> expected{WM_USER + 1, WM_USER + 2, WM_PAINT};
    EXPECT_EQ(messagesOf(log, {WM_USER, WM_PAINT}), expected);
    EXPECT_TRUE(getUpdateRect(w).empty());
    // The paint emptied the update region, so nothing is left to dispatch.
    EXPECT_EQ(pumpPending(), 0u);
}

TEST(Message, InvalidatingAHiddenWindowPaintsNothing)
{
    MessageLog log;
    ScopedWindow w(makeWindow({}, {0, 0, 40, 40}, 0, loggingProc(log)));
    invalidateRect(w);
    pumpPending();
    // Invalidating a hidden window queues no paint at all.
    EXPECT_EQ(log.count(WM_PAINT), 0u);
    showWindow(w, Show::Show);  // showing paints it whole
    EXPECT_EQ(getUpdateRect(w), (Rect{0, 0, 40, 40}));
    pumpPending();
    EXPECT_EQ(log.count(WM_PAINT), 1u);
}

TEST(Message, HandlerIgnoringPaintDoesNotKeepTheQueueBusy)
{
    int paints = 0;
    ScopedWindow w(makeWindow({}, {0, 0, 10, 10}, WS_VISIBLE, [&](WindowHandle, uint32_t m, WParam, LParam) -> LResult {
        paints += m == WM_PAINT;
        return 0;  // neither beginPaint nor the default handling
    }));
    // The single dispatch is the window's first paint; returning without painting still empties
    // the update region, so no second WM_PAINT follows.
    EXPECT_EQ(pumpPending(), 1u);
    EXPECT_EQ(paints, 1);
    EXPECT_TRUE(getUpdateRect(w).empty());
}

TEST(Message, NestedLoopInsideAHandler)
{
    MessageLog log;
    int nestedCode = 0;
    ScopedWindow w(makeWindow({}, {0, 0, 10, 10}, 0, [&](WindowHandle h, uint32_t m, WParam wp, LParam lp) -> LResult {
        log.add(h, m, wp, lp);
        if (m != WM_USER)
            return 0;
        // Trace: post 1 starts the inner loop, which dispatches 2 and 3; 3 posts quit 7 and ends
        // it. Back in 1, posts 4 and 5 go to the outer loop, and 5 ends it with 9. Logging on
        // entry keeps the order 1 to 5.
        if (wp == 1) {
            // A modal loop: runs until a handler inside it asks it to end, then the outer loop goes on.
            nestedCode = runMessageLoop();
            postMessage(h, WM_USER, 4, 0);
            postMessage(h, WM_USER, 5, 0);
        }
        if (wp == 3)
            postQuit(7);
        if (wp == 5)
            postQuit(9);
        return 0;
    }));
    for (WParam i = 1; i <= 3; ++i)
        postMessage(w, WM_USER, i, 0);
    EXPECT_EQ(runMessageLoop(), 9);
    EXPECT_EQ(nestedCode, 7);
    std::vector<uint32_t> expected{WM_USER + 1, WM_USER + 2, WM_USER + 3, WM_USER + 4, WM_USER + 5};
    EXPECT_EQ(messagesOf(log, {WM_USER}), expected);
}

TEST(Message, GetMessageWakesForAPostFromAnotherThread)
{
    std::atomic<int> got{0};
    ScopedWindow w(makeWindow({}, {0, 0, 10, 10}, 0, [&](WindowHandle, uint32_t m, WParam wp, LParam) -> LResult {
        if (m == WM_APP_RAISE_ERROR) {
            got = static_cast<int>(wp);
            postQuit(0);
        }
        return 0;
    }));
    // The post comes from another thread while runMessageLoop sleeps; the procedure still runs on
    // this thread, where its quit ends the loop.
    std::thread poster([&] { EXPECT_TRUE(postMessage(w, WM_APP_RAISE_ERROR, 24, 0)); });
    runMessageLoop();
    poster.join();
    EXPECT_EQ(got, 24);
}

TEST(Message, ThreadMessagesAndPeekWithoutRemoving)
{
    Message m;
    // A thread has a queue once it used one; before that a thread message has nowhere to go.
    std::thread fresh([] { EXPECT_FALSE(postThreadMessage(currentThreadId(), WM_USER, 0, 0)); });
    fresh.join();
    // This peek gives the main thread its queue, so the post below succeeds.
    peekMessage(m, PeekMode::NoRemove);
    ASSERT_TRUE(postThreadMessage(currentThreadId(), WM_USER + 5, 1, 2));
    ASSERT_TRUE(peekMessage(m, PeekMode::NoRemove));
    EXPECT_EQ(m.message, WM_USER + 5);
    // A thread message carries no window.
    EXPECT_FALSE(m.window);
    ASSERT_TRUE(peekMessage(m, PeekMode::Remove));
    EXPECT_EQ(m.lParam, 2);
    EXPECT_FALSE(peekMessage(m, PeekMode::Remove));
    // Posting to this id also fails.
    EXPECT_FALSE(postThreadMessage(0xFFFFFFF0u, WM_USER, 0, 0));
}

TEST(Message, WaitPumpingEndsWhenDoneOrOnTheClock)
{
    ScopedManualClock clock;
    bool flag = false;
    ScopedWindow w(makeWindow({}, {0, 0, 10, 10}, 0, [&](WindowHandle, uint32_t m, WParam, LParam) -> LResult {
        if (m == WM_USER)
            flag = true;
        return 0;
    }));
    std::thread poster([&] {
        // Posting only once the main thread is blocked on the manual clock makes this message the
        // one that wakes the infinite wait.
        ASSERT_TRUE(clock->awaitWaiters(1));
        postMessage(w, WM_USER, 0, 0);
    });
    EXPECT_TRUE(waitPumping([&] { return flag; }, kInfinite));
    poster.join();

    std::atomic<bool> result{true};
    std::thread waiter([&] {
        result = waitPumping([] { return false; }, 50);
    });
    // The timeout is 50 ms of manual time, so only the fiftieth millisecond can end the wait, and
    // it ends with false.
    ASSERT_TRUE(clock->awaitWaiters(1));
    clock->advance(49);
    ASSERT_TRUE(clock->awaitWaiters(1));  // still waiting
    clock->advance(1);
    waiter.join();
    EXPECT_FALSE(result);
}

TEST(Message, WaitPumpingStopsAtAQuit)
{
    postQuit(3);
    // A quit that is already pending ends even an infinite wait, with false.
    EXPECT_FALSE(waitPumping([] { return false; }, kInfinite));
    Message m;
    ASSERT_FALSE(getMessage(m));  // the quit is left for the outer loop
    EXPECT_EQ(m.wParam, 3u);
}

TEST(Message, KeyDownTranslatesToCharacter)
{
    MessageLog log;
    ScopedWindow w(makeWindow({}, {0, 0, 10, 10}, 0, loggingProc(log)));
    postMessage(w, WM_KEYDOWN, VK_ESCAPE, 1);
    postMessage(w, WM_KEYDOWN, VK_SHIFT, 1);  // types nothing
    pumpPending();
    // Only the escape key yields a WM_CHAR, and its wParam is 27.
    ASSERT_EQ(log.count(WM_CHAR), 1u);
    EXPECT_EQ(log.of(WM_CHAR)[0].wParam, 27u);
}

TEST(Message, RightButtonUpOpensTheContextMenuOfTheParent)
{
    MessageLog log;
    ScopedWindow top(makeWindow({}, {100, 100, 300, 300}, WS_VISIBLE, loggingProc(log)));
    WindowHandle child = makeWindow(top, {10, 10, 50, 50}, WS_CHILD | WS_VISIBLE, defWindowProc);
    // The child's default handling raises WM_CONTEXTMENU at the parent with the child in wParam;
    // the point becomes screen coordinates: 100 + 10 + 3 and 100 + 10 + 4 give 113, 114.
    sendMessage(child, WM_RBUTTONUP, 0, makeLParam(3, 4));
    auto menus = log.of(WM_CONTEXTMENU);
    ASSERT_EQ(menus.size(), 1u);
    EXPECT_EQ(menus[0].wParam, child.value);
    EXPECT_EQ(pointFromLParam(menus[0].lParam), (Point{113, 114}));  // screen position
}

TEST(Message, CoordinatesInLParamAreSigned)
{
    // x goes in the low word and y in the high one, and both are read back signed, so -5 survives
    // the packing.
    LParam l = makeLParam(-5, 300);
    EXPECT_EQ(xFromLParam(l), -5);
    EXPECT_EQ(yFromLParam(l), 300);
    EXPECT_EQ(loWord(static_cast<uintptr_t>(makeLParam(0x1234, 0x5678))), 0x1234);
    EXPECT_EQ(hiWord(static_cast<uintptr_t>(makeLParam(0x1234, 0x5678))), 0x5678);
    EXPECT_EQ(WM_APP_RAISE_ERROR, 32787u);
    EXPECT_EQ(WM_APP_GET_STORED_PRESET, 32782u);
}

}  // namespace
