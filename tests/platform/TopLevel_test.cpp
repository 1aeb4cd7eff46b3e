/*
 * Tests top-level window management with a StateRecorder backend installed around each test, which
 * keeps the last TopLevelState the platform reports for every window. The tests cover ownership
 * chains and their destruction order, fullscreen entry and exit, and activation messages. They
 * also check that role, enabled state and title reach the backend, that desktop events raised on
 * another thread are handled on the window's thread, and that a disabled owner refuses close and
 * passes activation on. SetUp installs the backend before any window exists; TearDown clears
 * activation and then removes it.
 */
#include "platform/TopLevel.h"

#include "platform/Backend.h"
#include "platform/DesktopEvents.h"
#include "platform/HeadlessBackend.h"
#include "platform/Window.h"
#include "platform/WindowTestSupport.h"

#include <gtest/gtest.h>

#include <thread>

namespace {

using namespace plat;
using namespace plat::test;

// Keeps what a desktop backend is told about top-level windows.
class StateRecorder final : public HeadlessBackend {
public:
    // The screen rectangle that fullscreen windows are sized to.
    StateRecorder() : HeadlessBackend({0, 0, 1280, 1024}) {}
    // Reports can come from threads other than the test's, so the map is guarded by the mutex.
    void topLevelChanged(WindowHandle w, const TopLevelState& state) override
    {
        std::lock_guard guard(m_mutex);
        m_last[w.value] = state;
    }
    TopLevelState last(WindowHandle w)
    {
        std::lock_guard guard(m_mutex);
        // operator[] yields a default-constructed state for a window that was never reported.
        return m_last[w.value];
    }

private:
    std::mutex m_mutex;
    std::map<uint32_t, TopLevelState> m_last;
};

class TopLevelTest : public ::testing::Test {
public:
    void SetUp() override
    {
        auto owned = std::make_unique<StateRecorder>();
        // Keeps a raw pointer after ownership moves to setBackend; it stays valid until TearDown
        // replaces the backend.
        m_backend = owned.get();
        setBackend(std::move(owned));
    }
    void TearDown() override
    {
        setActiveWindow({});
        setBackend(nullptr);
    }
    StateRecorder* m_backend = nullptr;
    MessageLog m_log;
};

TEST_F(TopLevelTest, OwnedWindowsGoBeforeTheirOwnerAndOwnershipNeverLoops)
{
    WindowHandle main = makeWindow({}, {0, 0, 100, 100}, WS_VISIBLE, loggingProc(m_log));
    WindowHandle child = makeWindow(main, {0, 0, 10, 10}, WS_CHILD | WS_VISIBLE, loggingProc(m_log));
    WindowHandle dialog = makeWindow({}, {0, 0, 50, 50}, WS_VISIBLE, loggingProc(m_log));
    WindowHandle nested = makeWindow({}, {0, 0, 20, 20}, WS_VISIBLE, loggingProc(m_log));

    // Naming a child as owner makes its top-level window, main, the owner.
    EXPECT_TRUE(setWindowOwner(dialog, child)) << "a child stands for its top-level window";
    EXPECT_EQ(windowOwner(dialog), main);
    EXPECT_TRUE(setWindowOwner(nested, dialog));
    // Each refused call returns false and leaves ownership unchanged, as the later ownedWindows
    // check shows.
    EXPECT_FALSE(setWindowOwner(main, nested)) << "main -> nested -> dialog -> main would loop";
    EXPECT_FALSE(setWindowOwner(dialog, dialog));
    EXPECT_FALSE(setWindowOwner(child, main)) << "only top-level windows have owners";
    EXPECT_EQ(ownedWindows(main), (std::vector<WindowHandle>{dialog}));
    EXPECT_EQ(m_backend->last(dialog).owner, main);

    destroyWindow(main);
    std::vector<WindowHandle> destroyed;
    for (const Recorded& r : m_log.of(WM_DESTROY))
        destroyed.push_back(r.window);
    // Owned windows are destroyed before their owner, the deepest first: nested (owned by dialog),
    // then dialog, then main, and main's child after main.
    EXPECT_EQ(destroyed, (std::vector<WindowHandle>{nested, dialog, main, child}));
    EXPECT_FALSE(isWindow(nested));
}

TEST_F(TopLevelTest, FullscreenCoversTheScreenAndLeavingPutsTheWindowBack)
{
    ScopedWindow w{makeWindow({}, {30, 40, 330, 280}, WS_VISIBLE, loggingProc(m_log))};
    setWindowRole(w, WindowRole::Main);
    EXPECT_TRUE(setFullscreen(w, true));
    EXPECT_TRUE(isFullscreen(w));
    EXPECT_EQ(windowRect(w), (Rect{0, 0, 1280, 1024}));
    EXPECT_TRUE(m_backend->last(w).fullscreen);
    ASSERT_FALSE(m_log.of(WM_SIZE).empty());
    // lParam packs the new width and height of the screen.
    EXPECT_EQ(m_log.of(WM_SIZE).back().lParam, makeLParam(1280, 1024));

    EXPECT_TRUE(setFullscreen(w, true)) << "asking twice changes nothing";
    EXPECT_TRUE(setFullscreen(w, false));
    // Leaving fullscreen restores the rectangle the window had before.
    EXPECT_EQ(windowRect(w), (Rect{30, 40, 330, 280}));
    EXPECT_FALSE(m_backend->last(w).fullscreen);

    WindowHandle child = makeWindow(w, {0, 0, 5, 5}, WS_CHILD, defWindowProc);
    EXPECT_FALSE(setFullscreen(child, true));
}

TEST_F(TopLevelTest, ActivationTellsBothWindowsAndTheBackendSeesRoleAndEnabledState)
{
    ScopedWindow a{makeWindow({}, {0, 0, 10, 10}, WS_VISIBLE, loggingProc(m_log))};
    ScopedWindow b{makeWindow({}, {0, 0, 10, 10}, WS_VISIBLE, loggingProc(m_log))};
    WindowHandle inner = makeWindow(b, {0, 0, 5, 5}, WS_CHILD | WS_VISIBLE, defWindowProc);
    setActiveWindow(a);
    m_log.clear();
    // Activating a child activates its top-level window b, and the previous active window a is
    // returned.
    EXPECT_EQ(setActiveWindow(inner), a.get());
    EXPECT_EQ(activeWindow(), b.get());
    auto activations = m_log.of(WM_ACTIVATE);
    ASSERT_EQ(activations.size(), 2u);
    EXPECT_EQ(activations[0].window, a.get());
    EXPECT_EQ(loWord(activations[0].wParam), WA_INACTIVE);
    // Each WM_ACTIVATE carries the other window's handle in lParam: a is told it lost to b, and b
    // is told it took over from a.
    EXPECT_EQ(activations[0].lParam, static_cast<LParam>(b.get().value));
    EXPECT_EQ(activations[1].window, b.get());
    EXPECT_EQ(loWord(activations[1].wParam), WA_ACTIVE);
    EXPECT_EQ(activations[1].lParam, static_cast<LParam>(a.get().value));

    setWindowRole(b, WindowRole::Dialog);
    enableWindow(a, Enable::Disable);
    EXPECT_EQ(m_backend->last(b).role, WindowRole::Dialog);
    EXPECT_FALSE(m_backend->last(a).enabled);
    setWindowText(b, "Stream Info");
    EXPECT_EQ(m_backend->last(b).title, "Stream Info");
}

// What the user does on the desktop arrives from the backend's thread and is handled on the window's.
TEST_F(TopLevelTest, DesktopEventsReachTheOwnerThreadAsWindowMessages)
{
    WindowHandle w = makeWindow({}, {0, 0, 200, 100}, WS_VISIBLE, loggingProc(m_log));
    WindowHandle edit = makeWindow(w, {0, 0, 50, 20}, WS_CHILD | WS_VISIBLE, defWindowProc);
    const uint32_t windowThread = currentThreadId();
    m_log.clear();
    std::thread desktop([&] {
        desktopMoved(w, {10, 20, 410, 320});
        desktopActivated(w, true);
        desktopCloseRequested(w);
    });
    // The desktop thread has finished before anything is pumped here, so its events wait in the
    // queue and are handled by pumpPending on this thread.
    desktop.join();
    setFocus(edit);
    pumpPending();

    auto sizes = m_log.of(WM_SIZE);
    ASSERT_EQ(sizes.size(), 1u);
    // The 10,20 to 410,320 rectangle gives a client size of 400 by 300.
    EXPECT_EQ(sizes[0].lParam, makeLParam(400, 300));
    EXPECT_EQ(sizes[0].threadId, windowThread);
    EXPECT_EQ(m_log.count(WM_MOVE), 1u);
    ASSERT_EQ(m_log.count(WM_ACTIVATE), 1u);
    EXPECT_EQ(loWord(m_log.of(WM_ACTIVATE)[0].wParam), WA_ACTIVE);
    EXPECT_EQ(m_log.count(WM_CLOSE), 1u);
    EXPECT_FALSE(isWindow(w)) << "the default answer to a close request destroys the window";
    // Events for a destroyed window are refused and return false.
    EXPECT_FALSE(desktopMoved(w, {0, 0, 1, 1})) << "a dead window takes no events";
}

// While its modal dialog is open a window is disabled: the desktop neither closes it nor activates it; the
// dialog takes the activation.
TEST_F(TopLevelTest, ADisabledWindowIsNotClosedOrActivatedByTheDesktop)
{
    ScopedWindow owner{makeWindow({}, {0, 0, 200, 100}, WS_VISIBLE, loggingProc(m_log))};
    ScopedWindow dialog{makeWindow({}, {0, 0, 50, 50}, WS_VISIBLE, loggingProc(m_log))};
    setWindowOwner(dialog, owner);
    enableWindow(owner, Enable::Disable);
    setActiveWindow({});
    // The close request is refused, while the activation is accepted and passed on to the dialog.
    EXPECT_FALSE(desktopCloseRequested(owner));
    EXPECT_TRUE(desktopActivated(owner, true));
    pumpPending();
    EXPECT_TRUE(isWindow(owner));
    EXPECT_EQ(activeWindow(), dialog.get());
}

}  // namespace
