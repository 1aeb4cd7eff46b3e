/*
 * Checks how the platform's injected input is routed to windows: mouse presses go to the topmost
 * enabled, visible window under the point, or to the capture window; key and text input go to the
 * focus window. The fixture builds a 200 by 200 top-level window with two overlapping children and
 * a grandchild, all logging into one MessageLog. Each test injects input, pumps the queue and then
 * reads the log. Capture and focus are process-wide, so TearDown resets both to keep one test from
 * steering the next.
 */
#include "platform/Input.h"

#include "platform/Controls.h"

#include "platform/Window.h"
#include "platform/WindowTestSupport.h"

#include <gtest/gtest.h>

namespace {

using namespace plat;
using namespace plat::test;

constexpr uint32_t kChild = WS_CHILD | WS_VISIBLE;

class InputTest : public ::testing::Test {
public:
    // Declared before the windows so it is still alive when their logging procedures run while the
    // windows are torn down, since members are destroyed in reverse order.
    MessageLog m_log;
    // The top level sits at screen (300, 200) to (500, 400); the children below are placed in its
    // client coordinates.
    ScopedWindow m_top{makeWindow({}, {300, 200, 500, 400}, WS_VISIBLE, loggingProc(m_log))};
    WindowHandle m_low = makeWindow(m_top, {10, 10, 110, 110}, kChild, loggingProc(m_log));
    // Created after m_low and overlapping it over 50..110 on both axes; the cases below expect the
    // later sibling to take that overlap.
    WindowHandle m_high = makeWindow(m_top, {50, 50, 150, 150}, kChild, loggingProc(m_log));
    // In top-level coordinates this grandchild covers (50, 50) to (70, 70), the corner of m_high.
    WindowHandle m_inner = makeWindow(m_high, {0, 0, 20, 20}, kChild, loggingProc(m_log));

    // Delivers whatever creating the windows left queued, so it does not turn up in a test's log.
    void SetUp() override { pumpPending(); }
    void TearDown() override
    {
        // Capture and focus outlive the windows' handles, so they are cleared here rather than
        // left to leak into the next test.
        releaseCapture();
        setFocus({});
    }

    // Injects a button press and returns who got it, with the point it carried.
    std::pair<WindowHandle, Point> press(Point at)
    {
        m_log.clear();
        // injectMouse answers false when the point is outside the top-level window; the empty pair
        // then has a null window, which fails the caller's comparison.
        if (!injectMouse(m_top, at, WM_LBUTTONDOWN, MK_LBUTTON))
            return {};
        pumpPending();
        auto got = m_log.of(WM_LBUTTONDOWN);
        // Exactly one delivery is expected: a press must not reach both a child and the window
        // beneath it.
        EXPECT_EQ(got.size(), 1u);
        if (got.empty())
            return {};
        EXPECT_EQ(got[0].wParam, MK_LBUTTON);
        // The lParam point is in the receiving window's client coordinates, e.g. (60, 60) on the
        // top level is (10, 10) in m_inner, which starts at (50, 50).
        return {got[0].window, pointFromLParam(got[0].lParam)};
    }
};

TEST_F(InputTest, MouseGoesToTheTopmostVisibleEnabledWindowUnderThePoint)
{
    struct Case {
        Point at;
        WindowHandle InputTest::*expected;  // null member: the top-level window
        Point local;
    };
    const Case cases[] = {
        {{5, 5}, nullptr, {5, 5}},
        {{20, 20}, &InputTest::m_low, {10, 10}},
        {{60, 60}, &InputTest::m_inner, {10, 10}},  // inside the upper child's own child
        {{100, 100}, &InputTest::m_high, {50, 50}},  // the overlap belongs to the upper child
        {{140, 140}, &InputTest::m_high, {90, 90}},
    };
    for (const Case& c : cases) {
        // A pointer to member lets the table name fixture windows that exist only once the fixture
        // object is built; null stands for the top-level window itself.
        WindowHandle expected = c.expected ? this->*c.expected : m_top.get();
        auto [window, local] = press(c.at);
        EXPECT_EQ(window, expected) << c.at.x << "," << c.at.y;
        EXPECT_EQ(local, c.local) << c.at.x << "," << c.at.y;
    }

    // A disabled or hidden window is passed over for what lies beneath it.
    enableWindow(m_high, Enable::Disable);
    // With m_high disabled, (100, 100) still lies inside m_low (10..110), so the press goes there.
    EXPECT_EQ(press({100, 100}).first, m_low);
    enableWindow(m_high, Enable::Enable);
    showWindow(m_high, Show::Hide);
    EXPECT_EQ(press({100, 100}).first, m_low);
    // At (140, 140) nothing but the top level lies beneath the hidden child, since m_low ends at
    // 110.
    EXPECT_EQ(press({140, 140}).first, m_top.get());
    // x = 250 is past the top level's 200-pixel width, so the injection is refused rather than
    // delivered.
    EXPECT_FALSE(injectMouse(m_top, {250, 10}, WM_LBUTTONDOWN, 0));  // outside
}

TEST_F(InputTest, CaptureWindowGetsEverythingWhileCaptured)
{
    setCapture(m_low);
    auto [window, local] = press({140, 140});  // over the upper child
    EXPECT_EQ(window, m_low);
    // Coordinates are made relative to the capture window even when the point is over another one:
    // 140 - 10 = 130.
    EXPECT_EQ(local, (Point{130, 130}));
    std::tie(window, local) = press({2, 3});
    EXPECT_EQ(window, m_low);
    EXPECT_EQ(local, (Point{-8, -7}));  // left of and above the window: negative
    releaseCapture();
    EXPECT_EQ(press({140, 140}).first, m_high);
}

TEST_F(InputTest, MouseMoveSetsTheWindowCursor)
{
    setWindowCursor(m_high, 106);
    m_log.clear();
    // WM_SETCURSOR is counted before any pump, so it is sent during the injection, while
    // WM_MOUSEMOVE only shows up after pumpPending below.
    ASSERT_TRUE(injectMouse(m_top, {100, 100}, WM_MOUSEMOVE, 0));
    EXPECT_EQ(m_log.count(WM_SETCURSOR, m_high), 1u);
    EXPECT_EQ(currentCursor(), 106);
    pumpPending();
    EXPECT_EQ(m_log.count(WM_MOUSEMOVE, m_high), 1u);
    injectMouse(m_top, {20, 20}, WM_MOUSEMOVE, 0);
    // m_low has no cursor set, so moving over it brings the current cursor back to 0.
    EXPECT_EQ(currentCursor(), 0);
}

TEST_F(InputTest, KeysGoToTheFocusWindow)
{
    // With no focus window the key has nowhere to go and the injection is refused.
    EXPECT_FALSE(injectKey(WM_KEYDOWN, VK_ESCAPE));
    setFocus(m_inner);
    m_log.clear();
    ASSERT_TRUE(injectKey(WM_KEYDOWN, VK_ESCAPE));
    ASSERT_TRUE(injectKey(WM_KEYUP, VK_ESCAPE));
    pumpPending();
    ASSERT_EQ(m_log.count(WM_KEYDOWN, m_inner), 1u);
    EXPECT_EQ(m_log.of(WM_KEYDOWN)[0].wParam, VK_ESCAPE);
    EXPECT_EQ(m_log.count(WM_CHAR, m_inner), 1u);  // translated by the loop
    EXPECT_EQ(m_log.count(WM_KEYUP, m_inner), 1u);
}

TEST_F(InputTest, TypedTextArrivesAsOneCharacterPerCodePoint)
{
    setFocus(m_inner);
    m_log.clear();
    // "a", "é" (2 bytes), "€" (3 bytes), "😀" (4 bytes), a stray continuation byte, a truncated sequence.
    ASSERT_TRUE(injectText("a\xC3\xA9\xE2\x82\xAC\xF0\x9F\x98\x80\x80\xE2\x82"));
    pumpPending();
    std::vector<WParam> chars;
    for (const Recorded& r : m_log.of(WM_CHAR))
        chars.push_back(r.wParam);
    // Each multi-byte sequence becomes one code point; the three leftover bytes after the emoji
    // give three U+FFFD replacement characters.
    EXPECT_EQ(chars, (std::vector<WParam>{'a', 0xE9, 0x20AC, 0x1F600, 0xFFFD, 0xFFFD, 0xFFFD}));
    setFocus({});
    EXPECT_FALSE(injectText("x"));
}

TEST_F(InputTest, ModifierKeysAreHeldBetweenTheirDownAndUp)
{
    setFocus(m_inner);
    EXPECT_FALSE(isKeyDown(VK_SHIFT));
    injectKey(WM_KEYDOWN, VK_SHIFT);
    injectKey(WM_KEYDOWN, VK_CONTROL);
    EXPECT_TRUE(isKeyDown(VK_SHIFT));
    // modifierFlags reports the held modifiers in the same MK_ bits the mouse messages carry in
    // wParam.
    EXPECT_EQ(modifierFlags(), MK_SHIFT | MK_CONTROL);
    injectKey(WM_KEYUP, VK_SHIFT);
    EXPECT_EQ(modifierFlags(), MK_CONTROL);
    injectKey(WM_KEYUP, VK_CONTROL);
    EXPECT_EQ(modifierFlags(), 0u);
    EXPECT_FALSE(isKeyDown('A')) << "only the modifiers are kept";
    // Drains the key messages queued above so they do not reach the next test.
    pumpPending();
}

TEST_F(InputTest, TheWheelCarriesItsDeltaAndTheScreenPoint)
{
    m_log.clear();
    ASSERT_TRUE(injectWheel(m_top, {100, 100}, -240, MK_SHIFT));
    pumpPending();
    auto wheel = m_log.of(WM_MOUSEWHEEL);
    ASSERT_EQ(wheel.size(), 1u);
    // The wheel is routed like a click, to the window under the point, (100, 100) falling in
    // m_high.
    EXPECT_EQ(wheel[0].window, m_high);
    EXPECT_EQ(loWord(wheel[0].wParam), MK_SHIFT);
    // The delta sits in the high word as a signed 16-bit value, hence the cast before comparing
    // with -240.
    EXPECT_EQ(static_cast<int16_t>(hiWord(wheel[0].wParam)), -240);
    // Unlike a click, the wheel's point is on the screen: (300, 200) + (100, 100) = (400, 300).
    EXPECT_EQ(pointFromLParam(wheel[0].lParam), (Point{400, 300}));
}

TEST_F(InputTest, MouseLeaveComesOnceWhenThePointerMovesOntoAnotherWindow)
{
    ASSERT_TRUE(injectMouse(m_top, {20, 20}, WM_MOUSEMOVE, 0));
    // The pointer position is kept in screen coordinates: (300, 200) + (20, 20).
    EXPECT_EQ(pointerPosition(), (Point{320, 220}));
    ASSERT_TRUE(trackMouseLeave(m_low));
    pumpPending();
    m_log.clear();
    injectMouse(m_top, {25, 25}, WM_MOUSEMOVE, 0);  // still over the watched window
    injectMouse(m_top, {100, 100}, WM_MOUSEMOVE, 0);
    injectMouse(m_top, {20, 20}, WM_MOUSEMOVE, 0);
    injectMouse(m_top, {100, 100}, WM_MOUSEMOVE, 0);  // not re-armed: no second leave
    pumpPending();
    // Only the first move off m_low, to (100, 100) over m_high, sends a leave; tracking has to be
    // requested again for another.
    EXPECT_EQ(m_log.count(WM_MOUSELEAVE), 1u);
    EXPECT_EQ(m_log.count(WM_MOUSELEAVE, m_low), 1u);

    // Leaving the top-level window on the desktop ends the watch too.
    trackMouseLeave(m_high);
    // Leaving the top-level window ends tracking on a child too, even though the pointer was never
    // moved off m_high.
    mouseLeftTopLevel(m_top);
    pumpPending();
    EXPECT_EQ(m_log.count(WM_MOUSELEAVE, m_high), 1u);
}

}  // namespace
