#include "platform/Input.h"

#include "platform/Window.h"
#include "platform/WindowTestSupport.h"

#include <gtest/gtest.h>

namespace {

using namespace plat;
using namespace plat::test;

constexpr uint32_t kChild = WS_CHILD | WS_VISIBLE;

class InputTest : public ::testing::Test {
public:
    MessageLog m_log;
    ScopedWindow m_top{makeWindow({}, {300, 200, 500, 400}, WS_VISIBLE, loggingProc(m_log))};
    WindowHandle m_low = makeWindow(m_top, {10, 10, 110, 110}, kChild, loggingProc(m_log));
    WindowHandle m_high = makeWindow(m_top, {50, 50, 150, 150}, kChild, loggingProc(m_log));
    WindowHandle m_inner = makeWindow(m_high, {0, 0, 20, 20}, kChild, loggingProc(m_log));

    void SetUp() override { pumpPending(); }
    void TearDown() override
    {
        releaseCapture();
        setFocus({});
    }

    // Injects a button press and returns who got it, with the point it carried.
    std::pair<WindowHandle, Point> press(Point at)
    {
        m_log.clear();
        if (!injectMouse(m_top, at, WM_LBUTTONDOWN, MK_LBUTTON))
            return {};
        pumpPending();
        auto got = m_log.of(WM_LBUTTONDOWN);
        EXPECT_EQ(got.size(), 1u);
        if (got.empty())
            return {};
        EXPECT_EQ(got[0].wParam, MK_LBUTTON);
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
        WindowHandle expected = c.expected ? this->*c.expected : m_top.get();
        auto [window, local] = press(c.at);
        EXPECT_EQ(window, expected) << c.at.x << "," << c.at.y;
        EXPECT_EQ(local, c.local) << c.at.x << "," << c.at.y;
    }

    // A disabled or hidden window is passed over for what lies beneath it.
    enableWindow(m_high, Enable::Disable);
    EXPECT_EQ(press({100, 100}).first, m_low);
    enableWindow(m_high, Enable::Enable);
    showWindow(m_high, Show::Hide);
    EXPECT_EQ(press({100, 100}).first, m_low);
    EXPECT_EQ(press({140, 140}).first, m_top.get());
    EXPECT_FALSE(injectMouse(m_top, {250, 10}, WM_LBUTTONDOWN, 0));  // outside
}

TEST_F(InputTest, CaptureWindowGetsEverythingWhileCaptured)
{
    setCapture(m_low);
    auto [window, local] = press({140, 140});  // over the upper child
    EXPECT_EQ(window, m_low);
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
    ASSERT_TRUE(injectMouse(m_top, {100, 100}, WM_MOUSEMOVE, 0));
    EXPECT_EQ(m_log.count(WM_SETCURSOR, m_high), 1u);
    EXPECT_EQ(currentCursor(), 106);
    pumpPending();
    EXPECT_EQ(m_log.count(WM_MOUSEMOVE, m_high), 1u);
    injectMouse(m_top, {20, 20}, WM_MOUSEMOVE, 0);
    EXPECT_EQ(currentCursor(), 0);
}

TEST_F(InputTest, KeysGoToTheFocusWindow)
{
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

}  // namespace
