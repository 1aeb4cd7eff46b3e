/*
 * Tests the window layer. The tests cover handle lifetime, the order of destruction messages,
 * failed creation and thread ownership, z-order and moves, visibility and coordinate mapping.
 * Further tests cover reparenting, focus and capture, properties and classes, replaced procedures,
 * and the release of procedures outside WindowTable's lock. Each test builds small window trees
 * with makeWindow, often records their messages in a MessageLog, and then checks state and message
 * order. A window tree belongs to the thread that created it.
 */
#include "platform/Window.h"

#include "platform/Timer.h"
#include "platform/WindowPaint.h"
#include "platform/WindowTable.h"
#include "platform/WindowTestSupport.h"

#include <gtest/gtest.h>

#include <future>
#include <memory>
#include <mutex>
#include <thread>

namespace {

using namespace plat;
using namespace plat::test;

// A child with WS_VISIBLE shows only when all its ancestors are visible too.
constexpr uint32_t kVisibleChild = WS_CHILD | WS_VISIBLE;

TEST(Window, HandleOfDestroyedWindowFindsNothing)
{
    MessageLog log;
    WindowHandle w = makeWindow({}, {0, 0, 50, 40}, WS_VISIBLE, loggingProc(log));
    ASSERT_TRUE(w);
    int value = 7;
    ASSERT_TRUE(setProp(w, "FSS", &value));
    ASSERT_TRUE(destroyWindow(w));

    // Every call on the dead handle fails or gives an empty value, and none of them reaches the
    // procedure.
    EXPECT_FALSE(isWindow(w));
    EXPECT_EQ(getProp(w, "FSS"), nullptr);
    EXPECT_FALSE(setProp(w, "FSS", &value));
    EXPECT_FALSE(postMessage(w, WM_USER, 0, 0));
    EXPECT_FALSE(trySendMessage(w, WM_USER, 0, 0).has_value());
    EXPECT_EQ(sendMessage(w, WM_USER, 0, 0), 0);
    EXPECT_EQ(windowRect(w), Rect{});
    EXPECT_FALSE(destroyWindow(w));
    EXPECT_FALSE(setTimer(w, 1, 20));
    EXPECT_EQ(log.count(WM_USER), 0u);

    // The slot is taken again later, under another handle.
    std::vector<WindowHandle> made;
    // Enough new windows to take the freed slot again; each new handle must still differ from w,
    // so the stale handle never finds the new window.
    for (int i = 0; i < 300; ++i)
        made.push_back(makeWindow({}, {0, 0, 1, 1}, 0, defWindowProc));
    for (WindowHandle h : made) {
        EXPECT_NE(h, w);
        destroyWindow(h);
    }
    EXPECT_FALSE(isWindow(w));
}

TEST(Window, DestroyRunsParentsFirstThenNonClientChildrenFirst)
{
    MessageLog log;
    std::vector<std::pair<uint32_t, bool>> propSeenInDestroy;
    int tag = 1;
    // Logs only the two destruction messages and notes whether the property set below is still
    // readable at that moment.
    WindowProc proc = [&](WindowHandle w, uint32_t m, WParam wp, LParam lp) {
        if (m == WM_DESTROY || m == WM_NCDESTROY) {
            log.add(w, m, wp, lp);
            propSeenInDestroy.emplace_back(m, getProp(w, "OVLYCHILD") == &tag);
        }
        return defWindowProc(w, m, wp, lp);
    };
    WindowHandle p = makeWindow({}, {0, 0, 100, 100}, WS_VISIBLE, proc);
    WindowHandle a = makeWindow(p, {0, 0, 50, 50}, kVisibleChild, proc);
    WindowHandle a1 = makeWindow(a, {0, 0, 10, 10}, kVisibleChild, proc);
    WindowHandle b = makeWindow(p, {50, 50, 90, 90}, kVisibleChild, proc);
    for (WindowHandle h : {p, a, a1, b})
        setProp(h, "OVLYCHILD", &tag);

    ASSERT_TRUE(destroyWindow(p));

    auto position = [&](uint32_t m, WindowHandle w) {
        auto all = log.of(m);
        auto it = std::find_if(all.begin(), all.end(), [&](const Recorded& r) { return r.window == w; });
        EXPECT_NE(it, all.end());
        return it - all.begin();
    };
    ASSERT_EQ(log.count(WM_DESTROY), 4u);
    ASSERT_EQ(log.count(WM_NCDESTROY), 4u);
    // WM_DESTROY goes to parents before their children, starting with p.
    EXPECT_EQ(position(WM_DESTROY, p), 0);
    EXPECT_LT(position(WM_DESTROY, a), position(WM_DESTROY, a1));
    // WM_NCDESTROY goes to children first, so p, the root of four windows, gets it last at index
    // 3.
    EXPECT_EQ(position(WM_NCDESTROY, p), 3);
    EXPECT_LT(position(WM_NCDESTROY, a1), position(WM_NCDESTROY, a));
    // All messages of destruction come before the first WM_NCDESTROY.
    auto entries = log.entries();
    EXPECT_EQ(entries[0].message, WM_DESTROY);
    EXPECT_EQ(entries[3].message, WM_DESTROY);
    EXPECT_EQ(entries[4].message, WM_NCDESTROY);
    // The window is still whole while it hears of its destruction.
    for (auto [m, seen] : propSeenInDestroy)
        EXPECT_TRUE(seen) << m;
    for (WindowHandle h : {p, a, a1, b})
        EXPECT_FALSE(isWindow(h));
}

TEST(Window, DestroyingItselfInsideItsProcedureIsSafe)
{
    auto after = std::make_shared<int>(0);
    // The counter is shared through a shared_ptr, so the test can still read it after the window
    // and its procedure are gone.
    WindowHandle w = makeWindow({}, {0, 0, 10, 10}, 0, [after](WindowHandle self, uint32_t m, WParam, LParam) -> LResult {
        if (m == WM_USER) {
            destroyWindow(self);
            // Still running inside a destroyed window: its captured state is alive, its handle dead.
            *after = isWindow(self) ? -1 : 1;
            return 5;
        }
        return 0;
    });
    ASSERT_TRUE(w);
    // The value returned by the procedure still comes back although the window died during the
    // call.
    EXPECT_EQ(trySendMessage(w, WM_USER, 0, 0), std::optional<LResult>(5));
    EXPECT_EQ(*after, 1);
    EXPECT_FALSE(isWindow(w));
}

TEST(Window, CreateFailsWhenCreateSaysMinusOneOrParentIsBad)
{
    MessageLog log;
    WindowHandle refused = makeWindow({}, {0, 0, 10, 10}, 0, [&](WindowHandle w, uint32_t m, WParam wp, LParam lp) {
        log.add(w, m, wp, lp);
        // Returning -1 from WM_CREATE refuses the window; it still gets exactly one WM_NCDESTROY,
        // and its handle is dead afterwards.
        return m == WM_CREATE ? LResult{-1} : defWindowProc(w, m, wp, lp);
    });
    EXPECT_FALSE(refused);
    EXPECT_EQ(log.count(WM_NCDESTROY), 1u);
    EXPECT_FALSE(isWindow(log.entries().front().window));

    WindowHandle dead = makeWindow({}, {0, 0, 10, 10}, 0, defWindowProc);
    destroyWindow(dead);
    // A destroyed parent makes child creation fail.
    EXPECT_FALSE(makeWindow(dead, {0, 0, 5, 5}, WS_CHILD, defWindowProc));

    // A tree belongs to one thread.
    ScopedWindow parent(makeWindow({}, {0, 0, 10, 10}, 0, defWindowProc));
    // Another thread tries to add a child to a window owned by this thread; the test expects it to
    // be refused.
    WindowHandle foreign = std::async(std::launch::async, [&] {
        return makeWindow(parent, {0, 0, 5, 5}, WS_CHILD, defWindowProc);
    }).get();
    EXPECT_FALSE(foreign);
}

TEST(Window, NoWindowOutlivesItsThread)
{
    bool destroyedAtEnd = false;
    WindowHandle madeWhileEnding;
    // The thread creates a window and ends without destroying it; its end must destroy the window,
    // and a window made during that teardown must not survive either.
    std::thread owner([&] {
        makeWindow({}, {0, 0, 10, 10}, 0, [&](WindowHandle h, uint32_t m, WParam wp, LParam lp) {
            if (m == WM_DESTROY) {  // the thread's end destroys this window
                destroyedAtEnd = true;
                madeWhileEnding = makeWindow({}, {0, 0, 10, 10}, 0, defWindowProc);
            }
            return defWindowProc(h, m, wp, lp);
        });
    });
    owner.join();
    EXPECT_TRUE(destroyedAtEnd);
    EXPECT_FALSE(isWindow(madeWhileEnding));
}

TEST(Window, CreateSendsCreationMessagesAndShowsLast)
{
    MessageLog log;
    ScopedWindow w(makeWindow({}, {5, 6, 25, 36}, WS_VISIBLE, loggingProc(log)));
    std::vector<uint32_t> order;
    for (const Recorded& r : log.entries())
        order.push_back(r.message);
    std::vector<uint32_t> expected{WM_NCCREATE, WM_CREATE, WM_SIZE, WM_MOVE, WM_SHOWWINDOW};
    EXPECT_EQ(order, expected);
    // WM_SIZE carries width and height, 25 - 5 = 20 and 36 - 6 = 30; WM_MOVE carries left and top.
    EXPECT_EQ(log.of(WM_SIZE)[0].lParam, makeLParam(20, 30));
    EXPECT_EQ(log.of(WM_MOVE)[0].lParam, makeLParam(5, 6));
}

TEST(Window, ZOrderTopBottomAndInsertAfter)
{
    ScopedWindow p(makeWindow({}, {0, 0, 100, 100}, WS_VISIBLE, defWindowProc));
    WindowHandle a = makeWindow(p, {0, 0, 10, 10}, kVisibleChild, defWindowProc);
    WindowHandle b = makeWindow(p, {0, 0, 10, 10}, kVisibleChild, defWindowProc);
    WindowHandle c = makeWindow(p, {0, 0, 10, 10}, kVisibleChild, defWindowProc);
    using V = std::vector<WindowHandle>;
    // Children are listed from top to bottom, so the newest is first.
    EXPECT_EQ(childrenOf(p), (V{c, b, a}));  // a new window goes on top
    ASSERT_TRUE(setZOrder(a, ZOrder::Top));
    EXPECT_EQ(childrenOf(p), (V{a, c, b}));
    // insertAfter(a, b) places a just below b, giving c, b, a.
    ASSERT_TRUE(insertAfter(a, b));
    EXPECT_EQ(childrenOf(p), (V{c, b, a}));
    ASSERT_TRUE(insertAfter(c, b));
    EXPECT_EQ(childrenOf(p), (V{b, c, a}));
    ASSERT_TRUE(setZOrder(b, ZOrder::Bottom));
    EXPECT_EQ(childrenOf(p), (V{c, a, b}));
    // Only siblings can be ordered against each other; p is a's parent.
    EXPECT_FALSE(insertAfter(a, p));  // not a sibling
}

TEST(Window, MoveSendsOnlyWhatChanged)
{
    MessageLog log;
    ScopedWindow w(makeWindow({}, {0, 0, 20, 20}, 0, loggingProc(log)));
    log.clear();
    struct Case {
        Rect rect;
        size_t moves;
        size_t sizes;
    };
    // Same rect: nothing. Shift only: one WM_MOVE. Size only (20 by 20 to 25 by 35): one WM_SIZE.
    // Both changed: one of each.
    for (const Case& c : {Case{{0, 0, 20, 20}, 0, 0}, Case{{5, 5, 25, 25}, 1, 0}, Case{{5, 5, 30, 40}, 0, 1},
                          Case{{0, 0, 10, 10}, 1, 1}}) {
        log.clear();
        ASSERT_TRUE(moveWindow(w, c.rect));
        EXPECT_EQ(log.count(WM_MOVE), c.moves) << c.rect.left << "," << c.rect.right;
        EXPECT_EQ(log.count(WM_SIZE), c.sizes) << c.rect.left << "," << c.rect.right;
        EXPECT_EQ(windowRect(w), c.rect);
    }
    EXPECT_EQ(log.of(WM_SIZE).back().lParam, makeLParam(10, 10));
}

TEST(Window, VisibilityFollowsAncestorsAndShowReportsOnce)
{
    MessageLog log;
    ScopedWindow p(makeWindow({}, {0, 0, 100, 100}, 0, defWindowProc));
    WindowHandle c = makeWindow(p, {0, 0, 10, 10}, kVisibleChild, loggingProc(log));
    EXPECT_FALSE(isVisible(c));  // parent hidden
    // showWindow returns the earlier visibility of the window it is given: p was hidden.
    EXPECT_FALSE(showWindow(p, Show::Show));
    EXPECT_TRUE(isVisible(c));
    log.clear();
    EXPECT_TRUE(showWindow(c, Show::Show));  // already visible: no message
    EXPECT_EQ(log.count(WM_SHOWWINDOW), 0u);
    EXPECT_TRUE(showWindow(c, Show::Hide));
    EXPECT_EQ(log.count(WM_SHOWWINDOW), 1u);
    EXPECT_FALSE(isVisible(c));
    // Setting WS_VISIBLE through the style shows the window without sending WM_SHOWWINDOW.
    ASSERT_TRUE(setWindowStyle(c, windowStyle(c) | WS_VISIBLE));
    EXPECT_TRUE(isVisible(c));
    EXPECT_EQ(log.count(WM_SHOWWINDOW), 1u);
}

TEST(Window, CoordinatesMapThroughTheTree)
{
    ScopedWindow top(makeWindow({}, {100, 200, 400, 500}, WS_VISIBLE, defWindowProc));
    WindowHandle mid = makeWindow(top, {10, 20, 200, 200}, kVisibleChild, defWindowProc);
    WindowHandle leaf = makeWindow(mid, {5, 6, 50, 50}, kVisibleChild, defWindowProc);
    // The offsets add up the tree: top 100,200 plus mid 10,20 plus leaf 5,6 gives 115,226, and the
    // point 1,2 gives 116,228.
    EXPECT_EQ(clientToScreen(leaf, {1, 2}), (Point{116, 228}));
    EXPECT_EQ(screenToClient(leaf, {116, 228}), (Point{1, 2}));
    EXPECT_EQ(mapPoint(leaf, top, {0, 0}), (Point{15, 26}));
    EXPECT_EQ(screenRect(mid), (Rect{110, 220, 300, 400}));
    // The client rect starts at 0,0 and has the window's size: 50 - 5 = 45 wide and 50 - 6 = 44
    // high.
    EXPECT_EQ(clientRect(leaf), (Rect{0, 0, 45, 44}));
    EXPECT_EQ(topLevelOf(leaf), top.get());
    EXPECT_TRUE(isDescendant(leaf, top));
    EXPECT_FALSE(isDescendant(top, leaf));
}

TEST(Window, SetParentMovesTheWindowAndRefusesCycles)
{
    ScopedWindow a(makeWindow({}, {0, 0, 100, 100}, WS_VISIBLE, defWindowProc));
    ScopedWindow b(makeWindow({}, {0, 0, 100, 100}, WS_VISIBLE, defWindowProc));
    WindowHandle child = makeWindow(a, {1, 2, 10, 10}, kVisibleChild, defWindowProc);
    // setParent returns the old parent and moves the child from a's children to b's.
    EXPECT_EQ(setParent(child, b), a.get());
    EXPECT_EQ(parentOf(child), b.get());
    EXPECT_TRUE(childrenOf(a).empty());
    EXPECT_EQ(childrenOf(b), std::vector<WindowHandle>{child});
    EXPECT_FALSE(setParent(b, child));  // under its own child
    // With no parent the child becomes top-level, so it is outside both ScopedWindows and is
    // destroyed by hand.
    EXPECT_EQ(setParent(child, {}), b.get());
    EXPECT_EQ(topLevelOf(child), child);
    destroyWindow(child);
}

TEST(Window, FocusAndCaptureTellTheWindowsInvolved)
{
    MessageLog log;
    ScopedWindow p(makeWindow({}, {0, 0, 100, 100}, WS_VISIBLE, loggingProc(log)));
    WindowHandle a = makeWindow(p, {0, 0, 10, 10}, kVisibleChild, loggingProc(log));
    WindowHandle b = makeWindow(p, {20, 0, 30, 10}, kVisibleChild, loggingProc(log));
    log.clear();

    setFocus(a);
    // setFocus returns the window that had the focus before.
    EXPECT_EQ(setFocus(b), a);
    auto entries = log.entries();
    ASSERT_EQ(entries.size(), 3u);
    EXPECT_EQ(entries[0].message, WM_SETFOCUS);
    EXPECT_EQ(entries[1].message, WM_KILLFOCUS);
    EXPECT_EQ(entries[1].window, a);
    // WM_KILLFOCUS names the window gaining the focus, and the following WM_SETFOCUS names the one
    // losing it.
    EXPECT_EQ(entries[1].wParam, b.value);
    EXPECT_EQ(entries[2].window, b);
    EXPECT_EQ(entries[2].wParam, a.value);

    // The focus goes to the parent when its window is destroyed.
    destroyWindow(b);
    EXPECT_EQ(focusWindow(), p.get());

    log.clear();
    setCapture(a);
    EXPECT_EQ(captureWindow(), a);
    // Disabling sends WM_ENABLE and takes the capture away with WM_CAPTURECHANGED to a.
    enableWindow(a, Enable::Disable);  // a disabled window loses the capture
    EXPECT_EQ(captureWindow(), WindowHandle{});
    EXPECT_EQ(log.count(WM_CAPTURECHANGED, a), 1u);
    EXPECT_EQ(log.count(WM_ENABLE, a), 1u);
    // Leaves no window with the focus when the test ends.
    setFocus({});
}

TEST(Window, PropertiesAndClasses)
{
    int x = 1, y = 2;
    ScopedWindow w(makeWindow({}, {0, 0, 10, 10}, 0, defWindowProc));
    EXPECT_TRUE(setProp(w, "OVLYCHILD", &x));
    EXPECT_TRUE(setProp(w, "FSS", &y));
    EXPECT_EQ(getProp(w, "ovlychild"), &x);  // names compare without case
    // Setting an existing name replaces its value; removeProp returns the removed value, and a
    // second removal finds nothing.
    EXPECT_TRUE(setProp(w, "FSS", &x));
    EXPECT_EQ(getProp(w, "FSS"), &x);
    EXPECT_EQ(removeProp(w, "FSS"), &x);
    EXPECT_EQ(getProp(w, "FSS"), nullptr);
    EXPECT_EQ(removeProp(w, "FSS"), nullptr);

    int calls = 0;
    // The 106 given here comes back from windowCursor for windows of this class.
    WindowClass fss{"FSS", [&](WindowHandle h, uint32_t m, WParam wp, LParam lp) {
                        if (m == WM_USER)
                            ++calls;
                        return defWindowProc(h, m, wp, lp);
                    }, 0, 106};
    ASSERT_TRUE(registerClass(fss));
    // A name can be registered only once.
    EXPECT_FALSE(registerClass(fss));
    CreateParams params;
    params.className = "FSS";
    params.parent = w;
    params.style = WS_CHILD;
    WindowHandle element = createWindow(params);
    ASSERT_TRUE(element);
    sendMessage(element, WM_USER, 0, 0);
    EXPECT_EQ(calls, 1);
    EXPECT_EQ(windowCursor(element), 106);
    EXPECT_EQ(className(element), "FSS");
    // A class cannot be removed while one of its windows exists.
    EXPECT_FALSE(unregisterClass("FSS"));  // in use
    destroyWindow(element);
    EXPECT_TRUE(unregisterClass("FSS"));
    EXPECT_FALSE(isClassRegistered("FSS"));
    // The class is gone and the params give no procedure of their own, so creation fails.
    EXPECT_FALSE(createWindow(params));  // no class, no procedure
}

TEST(Window, WindowProcCanBeReplacedAndRestored)
{
    ScopedWindow w(makeWindow({}, {0, 0, 10, 10}, 0, [](WindowHandle, uint32_t m, WParam, LParam) -> LResult {
        return m == WM_USER ? 1 : 0;
    }));
    // previous is captured by reference and filled by setWindowProc's return value, so the new
    // procedure calls the old one: 10 + 1 = 11 for WM_USER.
    WindowProc previous = setWindowProc(w, [&previous](WindowHandle h, uint32_t m, WParam wp, LParam lp) -> LResult {
        return m == WM_USER ? 10 + previous(h, m, wp, lp) : previous(h, m, wp, lp);
    });
    EXPECT_EQ(sendMessage(w, WM_USER, 0, 0), 11);
    setWindowProc(w, previous);
    EXPECT_EQ(sendMessage(w, WM_USER, 0, 0), 1);
    // A null procedure falls back to defWindowProc, which gives 0 for WM_USER.
    setWindowProc(w, nullptr);  // the default procedure
    EXPECT_EQ(sendMessage(w, WM_USER, 0, 0), 0);
}

// What a procedure holds may call the window code when it goes; no copy of it may go under the table's lock.
TEST(Window, ProcedureIsReleasedOutsideTheTableLock)
{
    // Its destructor checks whether the table's mutex is free; every copy of the procedure holds a
    // Held, so each copy destroyed under the lock turns the flag false.
    struct Held {
        bool* alwaysFree;
        ~Held()
        {
            // Asked from another thread: trying a mutex that the calling thread holds is not allowed.
            bool free = std::async(std::launch::async, [] {
                // Runs on another thread because try_lock on a std::mutex that the calling thread
                // already owns is undefined.
                std::mutex& m = WindowTable::instance().mutex();
                if (!m.try_lock())
                    return false;
                m.unlock();
                return true;
            }).get();
            *alwaysFree = *alwaysFree && free;
        }
    };
    auto procHolding = [](bool& alwaysFree) -> WindowProc {
        // The procedure's captured Held ties the check to every destruction of a copy, including
        // temporaries made while creating the window.
        return [held = Held{&alwaysFree}](WindowHandle w, uint32_t m, WParam wp, LParam lp) {
            return defWindowProc(w, m, wp, lp);
        };
    };
    bool destroyFree = true;
    WindowHandle w = makeWindow({}, {0, 0, 10, 10}, 0, procHolding(destroyFree));
    // The three paths that drop a procedure follow: destroying the window, replacing its procedure
    // and unregistering its class.
    destroyWindow(w);
    EXPECT_TRUE(destroyFree);

    bool replaceFree = true;
    ScopedWindow other(makeWindow({}, {0, 0, 10, 10}, 0, procHolding(replaceFree)));
    setWindowProc(other, defWindowProc);
    EXPECT_TRUE(replaceFree);

    bool unregisterFree = true;
    ASSERT_TRUE(registerClass(WindowClass{"HELD", procHolding(unregisterFree)}));
    EXPECT_TRUE(unregisterClass("HELD"));
    EXPECT_TRUE(unregisterFree);
}

TEST(Window, ObjectProcedureAndUserData)
{
    // An object procedure; WM_CREATE's lParam points at the CreateParams, so seen picks up their
    // userData, 41.
    struct Element : WindowObject {
        int seen = 0;
        LResult windowProc(WindowHandle w, uint32_t m, WParam wp, LParam lp) override
        {
            if (m == WM_CREATE)
                seen += static_cast<int>(reinterpret_cast<const CreateParams*>(lp)->userData);
            return defWindowProc(w, m, wp, lp);
        }
    } element;
    CreateParams params;
    // No class is registered under this name in the test; the object supplies the procedure.
    params.className = "OWCN";
    params.object = &element;
    params.userData = 41;
    params.id = 1022;
    ScopedWindow w(createWindow(params));
    ASSERT_TRUE(w.get());
    EXPECT_EQ(element.seen, 41);
    EXPECT_EQ(userData(w), 41u);
    EXPECT_EQ(windowId(w), 1022);
    EXPECT_TRUE(setWindowText(w, "Trevolan"));
    EXPECT_EQ(windowText(w), "Trevolan");
    // A window belongs to the thread that created it.
    EXPECT_EQ(windowThreadId(w), currentThreadId());
}

}  // namespace
