/*
 * Tests the button window class inside a parent whose procedure logs every message, answers colour
 * requests from m_colours, records owner-draw requests and fills its background with kParentBack,
 * so pixels show who painted them. Tests drive buttons either with injected input followed by
 * pumpPending or with sent messages. They then check the parent's WM_COMMAND log, BM_GETSTATE and
 * BM_GETCHECK, capture, focus and composed images. The cases cover click rules, check and radio
 * toggling, control groups, dialog keys and codes, drawing in each state, parent colours, and
 * destroying a button from within its own notification.
 */
#include "platform/ButtonControl.h"

#include "platform/Canvas.h"
#include "platform/ControlSupport.h"
#include "platform/Controls.h"
#include "platform/Input.h"
#include "platform/Window.h"
#include "platform/WindowPaint.h"
#include "platform/WindowTestSupport.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <functional>
#include <map>
#include <string>
#include <vector>

namespace {

using namespace plat;
using namespace plat::test;

constexpr uint32_t kChild = WS_CHILD | WS_VISIBLE;
// Distinct colours for the parent background, owner ink and the answered background, so each can
// be told apart in pixels.
constexpr ColorRef kParentBack = rgb(0, 0, 200);
constexpr ColorRef kOwnerInk = rgb(200, 0, 100);
constexpr ColorRef kAnswered = rgb(220, 30, 30);


// The darkest pixel of `area` (by the sum of its channels): text ink shows there.
int darkestSum(const Bitmap& image, const Rect& area)
{
    // Starts at white's sum, 765; an empty area returns 765.
    int darkest = 3 * 255;
    for (int y = area.top; y < area.bottom; ++y)
        for (int x = area.left; x < area.right; ++x) {
            const ColorRef c = image.pixel(x, y);
            darkest = std::min(darkest, redOf(c) + greenOf(c) + blueOf(c));
        }
    return darkest;
}

class ButtonTest : public ::testing::Test {
public:
    // The button class is registered once for the whole suite.
    static void SetUpTestSuite() { registerButtonClass(); }

    MessageLog m_log;  // what the parent got
    std::vector<DrawnItem> m_drawn;
    std::map<uint32_t, ControlColours> m_colours;  // the parent's answers, by WM_CTLCOLOR* message
    std::function<void(WindowHandle control)> m_onClicked;
    ScopedWindow m_parent{makeWindow({}, {100, 100, 400, 300}, WS_VISIBLE,
                                     [this](WindowHandle w, uint32_t m, WParam wp, LParam lp) {
                                         return parentProc(w, m, wp, lp);
                                     })};

    // Delivers anything still queued before the test starts.
    void SetUp() override { pumpPending(); }
    void TearDown() override
    {
        // Capture and focus are reset so that no test inherits them from the previous one.
        releaseCapture();
        setFocus({});
    }

    LResult parentProc(WindowHandle w, uint32_t m, WParam wp, LParam lp)
    {
        m_log.add(w, m, wp, lp);
        switch (m) {
        case WM_PAINT: {
            PaintContext paint = beginPaint(w);
            paint.canvas().fillRect(clientRect(w), kParentBack);
            endPaint(paint);
            return 0;
        }
        case WM_CTLCOLORBTN:
        case WM_CTLCOLORSTATIC:
            // Only colour messages listed in m_colours get an answer, returning 1; otherwise 0
            // leaves the button's own colours.
            if (auto it = m_colours.find(m); it != m_colours.end()) {
                *reinterpret_cast<ControlColours*>(wp) = it->second;
                return 1;
            }
            return 0;
        case WM_DRAWITEM: {
            const auto* item = reinterpret_cast<const DrawItem*>(lp);
            // Keeps the fields of each draw request so tests can check type, id, action, state,
            // handle and rect.
            m_drawn.push_back({item->ctlType, item->ctlId, item->itemAction, item->itemState, item->item, item->rect});
            // Wider than the control: the canvas keeps it inside.
            item->canvas->fillRect({-50, -50, 500, 500}, kOwnerInk);
            return 1;
        }
        case WM_COMMAND:
            // The high word of wParam is the notification code; lParam carries the control's
            // handle value.
            if (hiWord(wp) == BN_CLICKED && m_onClicked)
                m_onClicked(WindowHandle{static_cast<uint32_t>(lp)});
            return 0;
        default:
            return defWindowProc(w, m, wp, lp);
        }
    }

    WindowHandle button(uint32_t style, Rect rect, int id, const std::string& text = "OK",
                        WindowHandle parent = {})
    {
        CreateParams p;
        p.className = kButtonClass;
        // Defaults to the fixture's parent; the dialog test passes its own.
        p.parent = parent ? parent : m_parent.get();
        p.style = kChild | style;
        p.rect = rect;
        p.id = id;
        p.text = text;
        return createWindow(p);
    }

    // WM_COMMAND with `code` from `control`, as the parent saw them.
    size_t notifications(WindowHandle control, uint16_t code) const
    {
        size_t n = 0;
        // Counts only entries whose wParam pairs this control's id with `code` and whose lParam is
        // its handle, so other controls' notices are not counted.
        for (const Recorded& r : m_log.of(WM_COMMAND))
            if (r.wParam == makeWParam(windowId(control), code) && r.lParam == static_cast<LParam>(control.value))
                ++n;
        return n;
    }
    size_t clicks(WindowHandle control) const { return notifications(control, BN_CLICKED); }

    void mouse(uint32_t message, Point at)
    {
        // Every message but the release carries MK_LBUTTON, so moves count as drags with the
        // button held.
        injectMouse(m_parent, at, message, message == WM_LBUTTONUP ? 0 : MK_LBUTTON);
        pumpPending();
    }
    void key(uint32_t message, uint32_t vk)
    {
        injectKey(message, vk);
        pumpPending();
    }
    static uint32_t state(WindowHandle b) { return static_cast<uint32_t>(sendMessage(b, BM_GETSTATE, 0, 0)); }
    static uint32_t check(WindowHandle b) { return static_cast<uint32_t>(sendMessage(b, BM_GETCHECK, 0, 0)); }
};

// In the parent's coordinates: kInside lies in kButtonRect, while kOutside is in the parent but
// off the button.
constexpr Rect kButtonRect{10, 10, 90, 40};  // in the parent
constexpr Point kInside{20, 20};
constexpr Point kOutside{150, 150};

TEST_F(ButtonTest, ClickIsAPressAndAReleaseInside)
{
    struct Step {
        uint32_t message;
        Point at;
    };
    struct Case {
        const char* name;
        std::vector<Step> steps;
        size_t clicks;
    };
    // The double-click message counts as a second press, giving two clicks; a release with no
    // press before it gives none.
    const Case cases[] = {
        {"down and up inside", {{WM_LBUTTONDOWN, kInside}, {WM_LBUTTONUP, kInside}}, 1},
        {"up outside", {{WM_LBUTTONDOWN, kInside}, {WM_LBUTTONUP, kOutside}}, 0},
        {"out and back in",
         {{WM_LBUTTONDOWN, kInside}, {WM_MOUSEMOVE, kOutside}, {WM_MOUSEMOVE, kInside}, {WM_LBUTTONUP, kInside}},
         1},
        {"moved out", {{WM_LBUTTONDOWN, kInside}, {WM_MOUSEMOVE, kOutside}, {WM_LBUTTONUP, kOutside}}, 0},
        {"double-click",
         {{WM_LBUTTONDOWN, kInside}, {WM_LBUTTONUP, kInside}, {WM_LBUTTONDBLCLK, kInside}, {WM_LBUTTONUP, kInside}},
         2},
        {"release without a press", {{WM_LBUTTONUP, kInside}}, 0},
    };
    for (const Case& c : cases) {
        // A fresh button for each case; the log is cleared after creation so that only this case's
        // messages count.
        ScopedWindow b(button(BS_PUSHBUTTON, kButtonRect, 5));
        m_log.clear();
        for (const Step& s : c.steps)
            mouse(s.message, s.at);
        EXPECT_EQ(clicks(b), c.clicks) << c.name;
        // Whatever the steps, no case may leave the button pushed or holding the capture.
        EXPECT_EQ(state(b) & BST_PUSHED, 0u) << c.name;
        EXPECT_FALSE(captureWindow()) << c.name;
    }
}

TEST_F(ButtonTest, PressFollowsThePointerWhileTheButtonIsDown)
{
    ScopedWindow b(button(BS_PUSHBUTTON, kButtonRect, 5));
    mouse(WM_LBUTTONDOWN, kInside);
    EXPECT_EQ(captureWindow(), b.get());
    EXPECT_EQ(focusWindow(), b.get());
    // A press takes capture and focus and sets the pushed state.
    EXPECT_EQ(state(b), BST_PUSHED | BST_FOCUS);
    mouse(WM_MOUSEMOVE, kOutside);
    EXPECT_EQ(state(b) & BST_PUSHED, 0u);
    mouse(WM_MOUSEMOVE, kInside);
    EXPECT_EQ(state(b) & BST_PUSHED, BST_PUSHED);
    // Losing the capture to someone else ends the press without a click.
    setCapture(m_parent);
    EXPECT_EQ(state(b) & BST_PUSHED, 0u);
    mouse(WM_LBUTTONUP, kInside);
    EXPECT_EQ(clicks(b), 0u);
}

TEST_F(ButtonTest, AutoCheckBoxTogglesBeforeItNotifies)
{
    struct Case {
        uint32_t style;
        uint32_t afterFirst;
        uint32_t afterSecond;
    };
    const Case cases[] = {
        {BS_AUTOCHECKBOX, BST_CHECKED, BST_UNCHECKED},
        {BS_CHECKBOX, BST_UNCHECKED, BST_UNCHECKED},  // the parent decides
        {BS_PUSHBUTTON, BST_UNCHECKED, BST_UNCHECKED},
    };
    for (const Case& c : cases) {
        ScopedWindow b(button(c.style, kButtonRect, 6, "Loop"));
        std::vector<uint32_t> seen;
        // Records the check at the moment of BN_CLICKED, showing that an auto check box toggles
        // before it notifies.
        m_onClicked = [&](WindowHandle control) { seen.push_back(check(control)); };
        mouse(WM_LBUTTONDOWN, kInside);
        mouse(WM_LBUTTONUP, kInside);
        EXPECT_EQ(check(b), c.afterFirst) << c.style;
        mouse(WM_LBUTTONDOWN, kInside);
        mouse(WM_LBUTTONUP, kInside);
        EXPECT_EQ(check(b), c.afterSecond) << c.style;
        EXPECT_EQ(seen, (std::vector<uint32_t>{c.afterFirst, c.afterSecond})) << c.style;
    }
    m_onClicked = nullptr;

    // A plain check box follows BM_SETCHECK; a push button keeps no check.
    ScopedWindow plain(button(BS_CHECKBOX, kButtonRect, 7));
    sendMessage(plain, BM_SETCHECK, BST_CHECKED, 0);
    EXPECT_EQ(check(plain), BST_CHECKED);
    ScopedWindow push(button(BS_PUSHBUTTON, {100, 10, 180, 40}, 8));
    sendMessage(push, BM_SETCHECK, BST_CHECKED, 0);
    EXPECT_EQ(check(push), BST_UNCHECKED);
}

TEST_F(ButtonTest, AutoRadioButtonUnchecksOnlyItsOwnGroup)
{
    // Two groups, by WS_GROUP, in creation order: a b plain c | d e.
    const WindowHandle a = button(BS_AUTORADIOBUTTON | WS_GROUP, {10, 10, 100, 30}, 11, "a");
    const WindowHandle b = button(BS_AUTORADIOBUTTON, {10, 30, 100, 50}, 12, "b");
    const WindowHandle plain = button(BS_RADIOBUTTON, {10, 50, 100, 70}, 13, "plain");
    const WindowHandle c = button(BS_AUTORADIOBUTTON, {10, 70, 100, 90}, 14, "c");
    const WindowHandle d = button(BS_AUTORADIOBUTTON | WS_GROUP, {150, 10, 250, 30}, 15, "d");
    const WindowHandle e = button(BS_AUTORADIOBUTTON, {150, 30, 250, 50}, 16, "e");
    // a, plain and d start checked.
    for (WindowHandle w : {a, plain, d})
        sendMessage(w, BM_SETCHECK, BST_CHECKED, 0);

    // (20, 40) in the parent lies inside b's rect.
    mouse(WM_LBUTTONDOWN, {20, 40});
    mouse(WM_LBUTTONUP, {20, 40});  // b
    EXPECT_EQ(clicks(b), 1u);
    // Only auto radio buttons are unchecked by their neighbours.
    const std::pair<WindowHandle, uint32_t> afterB[] = {
        {a, BST_UNCHECKED}, {b, BST_CHECKED}, {plain, BST_CHECKED}, {c, BST_UNCHECKED},
        {d, BST_CHECKED}, {e, BST_UNCHECKED}};
    for (auto [w, expected] : afterB)
        EXPECT_EQ(check(w), expected) << windowText(w);

    // Clicking e unchecks d in its own group and leaves b in the other group checked.
    sendMessage(e, BM_CLICK, 0, 0);
    EXPECT_EQ(check(d), BST_UNCHECKED);
    EXPECT_EQ(check(e), BST_CHECKED);
    EXPECT_EQ(check(b), BST_CHECKED);
    // The checked one of each group is its tab stop.
    for (WindowHandle w : {a, c, d})
        EXPECT_FALSE(windowStyle(w) & WS_TABSTOP) << windowText(w);
    for (WindowHandle w : {b, e})
        EXPECT_TRUE(windowStyle(w) & WS_TABSTOP) << windowText(w);
    // These handles are not scoped, so they are destroyed here.
    for (WindowHandle w : {a, b, plain, c, d, e})
        destroyWindow(w);
}

TEST_F(ButtonTest, ControlGroupRunsBetweenGroupMarksInCreationOrder)
{
    // A separate host gives these windows a sibling list of their own.
    ScopedWindow host(makeWindow(m_parent, {0, 0, 200, 200}, kChild, defWindowProc));
    const uint32_t styles[] = {0, 0, WS_GROUP, 0, 0, WS_GROUP, WS_GROUP};
    std::vector<WindowHandle> w;
    for (uint32_t style : styles)
        w.push_back(makeWindow(host, {0, 0, 10, 10}, kChild | style, defWindowProc));
    using Group = std::vector<WindowHandle>;
    const Group first{w[0], w[1]};  // no mark before: starts at the first sibling
    const Group second{w[2], w[3], w[4]};
    // Indexes 0 and 1 have no mark before them, so they form the first group; each mark then opens
    // the next one.
    const Group expected[] = {first, first, second, second, second, {w[5]}, {w[6]}};
    for (size_t i = 0; i < w.size(); ++i)
        EXPECT_EQ(controlGroupOf(w[i]), expected[i]) << i;

    // The order is the z-order read from the bottom: a window sent to the bottom comes first, as in the
    // dialogs' tab order, and its mark now opens the first group.
    setZOrder(w[6], ZOrder::Bottom);
    EXPECT_EQ(controlGroupOf(w[0]), (Group{w[6], w[0], w[1]}));
    EXPECT_EQ(controlGroupOf(w[6]), (Group{w[6], w[0], w[1]}));
    EXPECT_EQ(controlGroupOf(w[5]), (Group{w[5]}));  // the last one now

    EXPECT_EQ(controlGroupOf(m_parent), (Group{m_parent.get()}));  // top-level: alone
    destroyWindow(w[1]);
    // A destroyed window has no group.
    EXPECT_TRUE(controlGroupOf(w[1]).empty());
}

TEST_F(ButtonTest, BmClickClicksAndTakesTheFocus)
{
    ScopedWindow b(button(BS_AUTOCHECKBOX, kButtonRect, 9));
    sendMessage(b, BM_CLICK, 0, 0);
    EXPECT_EQ(clicks(b), 1u);
    EXPECT_EQ(check(b), BST_CHECKED);
    EXPECT_EQ(focusWindow(), b.get());
    EXPECT_EQ(state(b), BST_CHECKED | BST_FOCUS);
    // BM_CLICK clicks without leaving the capture behind.
    EXPECT_FALSE(captureWindow());
}

TEST_F(ButtonTest, DisabledButtonIgnoresEveryKindOfClick)
{
    ScopedWindow b(button(BS_AUTOCHECKBOX | WS_DISABLED, kButtonRect, 9));
    mouse(WM_LBUTTONDOWN, kInside);  // reaches the parent: disabled windows take no mouse input
    mouse(WM_LBUTTONUP, kInside);
    // Messages sent straight to the button bypass input routing and are still ignored.
    sendMessage(b, WM_LBUTTONDOWN, MK_LBUTTON, makeLParam(5, 5));
    sendMessage(b, WM_LBUTTONUP, 0, makeLParam(5, 5));
    sendMessage(b, BM_CLICK, 0, 0);
    sendMessage(b, WM_KEYDOWN, VK_SPACE, 0);
    sendMessage(b, WM_KEYUP, VK_SPACE, 0);
    EXPECT_EQ(clicks(b), 0u);
    EXPECT_EQ(check(b), BST_UNCHECKED);
    EXPECT_NE(focusWindow(), b.get());

    // Disabled in the middle of a press: the release does nothing.
    enableWindow(b, Enable::Enable);
    mouse(WM_LBUTTONDOWN, kInside);
    ASSERT_EQ(state(b) & BST_PUSHED, BST_PUSHED);
    // Disabling during the press drops the pushed state at once.
    enableWindow(b, Enable::Disable);
    EXPECT_EQ(state(b) & BST_PUSHED, 0u);
    mouse(WM_LBUTTONUP, kInside);
    EXPECT_EQ(clicks(b), 0u);
}

TEST_F(ButtonTest, SpaceReleasedWhileFocusedClicks)
{
    ScopedWindow b(button(BS_AUTOCHECKBOX, kButtonRect, 9));
    // Space is only handled by the focused button.
    setFocus(b);
    key(WM_KEYDOWN, VK_SPACE);
    EXPECT_EQ(state(b) & BST_PUSHED, BST_PUSHED);
    EXPECT_EQ(clicks(b), 0u);
    key(WM_KEYUP, VK_SPACE);
    EXPECT_EQ(clicks(b), 1u);
    EXPECT_EQ(check(b), BST_CHECKED);
    EXPECT_EQ(state(b) & BST_PUSHED, 0u);

    // The focus leaving between the press and the release cancels the click.
    key(WM_KEYDOWN, VK_SPACE);
    setFocus(m_parent);
    EXPECT_EQ(state(b) & BST_PUSHED, 0u);
    // Sent directly, since the focus is now on the parent.
    sendMessage(b, WM_KEYUP, VK_SPACE, 0);
    EXPECT_EQ(clicks(b), 1u);
}

TEST_F(ButtonTest, NavigationKeysGoToTheDialogWithoutClicking)
{
    MessageLog dialogLog;
    CreateParams dp;
    dp.className = kDialogClass;
    dp.rect = {0, 0, 200, 100};
    dp.style = WS_VISIBLE;
    // The dialog answers WM_TRV_DIALOG_KEY with 1 and leaves everything else to the default
    // procedure.
    dp.proc = [&](WindowHandle w, uint32_t m, WParam wp, LParam lp) -> LResult {
        dialogLog.add(w, m, wp, lp);
        return m == WM_TRV_DIALOG_KEY ? 1 : defWindowProc(w, m, wp, lp);
    };
    ScopedWindow dialog(createWindow(dp));
    ASSERT_TRUE(dialog.get());

    struct Case {
        uint32_t style;
        uint32_t vk;
        bool forwarded;
    };
    // Push buttons forward Tab, Enter and Escape but not arrows; radio buttons also forward
    // arrows. A letter is never forwarded.
    const Case cases[] = {
        {BS_PUSHBUTTON, VK_TAB, true},          {BS_DEFPUSHBUTTON, VK_RETURN, true},
        {BS_PUSHBUTTON, VK_ESCAPE, true},       {BS_PUSHBUTTON, VK_DOWN, false},
        {BS_AUTOCHECKBOX, VK_TAB, true},        {BS_AUTOCHECKBOX, VK_UP, false},
        {BS_AUTORADIOBUTTON, VK_DOWN, true},    {BS_RADIOBUTTON, VK_LEFT, true},
        {BS_AUTORADIOBUTTON, VK_RETURN, true},  {BS_AUTORADIOBUTTON, 'A', false},
    };
    for (const Case& c : cases) {
        ScopedWindow b(button(c.style | WS_TABSTOP, {10, 10, 90, 40}, 21, "Key", dialog));
        setFocus(b);
        dialogLog.clear();
        key(WM_KEYDOWN, c.vk);
        key(WM_KEYUP, c.vk);
        const auto forwarded = dialogLog.of(WM_TRV_DIALOG_KEY);
        ASSERT_EQ(forwarded.size(), c.forwarded ? 1u : 0u) << c.style << " " << c.vk;
        if (c.forwarded) {
            // The key travels in wParam and the button's handle in lParam.
            EXPECT_EQ(forwarded[0].wParam, c.vk);
            EXPECT_EQ(forwarded[0].lParam, static_cast<LParam>(b.get().value));
        }
        // Forwarded or not, a key never clicks: the dialog gets no WM_COMMAND and the check stays
        // off.
        EXPECT_EQ(dialogLog.count(WM_COMMAND), 0u) << c.style << " " << c.vk;
        EXPECT_EQ(check(b), BST_UNCHECKED);
    }
}

TEST_F(ButtonTest, DialogCodeFollowsTheType)
{
    const std::pair<uint32_t, LResult> cases[] = {
        {BS_PUSHBUTTON, DLGC_BUTTON | DLGC_UNDEFPUSHBUTTON},
        {BS_DEFPUSHBUTTON, DLGC_BUTTON | DLGC_DEFPUSHBUTTON},
        {BS_CHECKBOX, DLGC_BUTTON},
        {BS_AUTOCHECKBOX, DLGC_BUTTON},
        {BS_RADIOBUTTON, DLGC_BUTTON | DLGC_RADIOBUTTON},
        {BS_AUTORADIOBUTTON, DLGC_BUTTON | DLGC_RADIOBUTTON},
        {BS_GROUPBOX, DLGC_STATIC},
        {BS_OWNERDRAW, DLGC_BUTTON},
    };
    for (auto [style, code] : cases) {
        ScopedWindow b(button(style, kButtonRect, 3));
        EXPECT_EQ(sendMessage(b, WM_GETDLGCODE, 0, 0), code) << style;
    }
}

TEST_F(ButtonTest, SetStyleMovesTheDefaultFrame)
{
    ScopedWindow b(button(BS_PUSHBUTTON | WS_TABSTOP, kButtonRect, IDOK));
    EXPECT_EQ(composedImage(b).pixel(0, 0), controls::kLight);  // the raised edge

    // Only the type bits change; WS_TABSTOP and the child bits stay, as the style check below
    // shows.
    sendMessage(b, BM_SETSTYLE, BS_DEFPUSHBUTTON, 1);
    EXPECT_EQ(windowStyle(b), kChild | WS_TABSTOP | BS_DEFPUSHBUTTON);
    EXPECT_EQ(sendMessage(b, WM_GETDLGCODE, 0, 0), DLGC_BUTTON | DLGC_DEFPUSHBUTTON);
    Bitmap image = composedImage(b);
    // On this 80 x 30 control the dark frame reaches both corners, (0, 0) and (79, 29).
    EXPECT_EQ(image.pixel(0, 0), controls::kText);  // the dark frame
    EXPECT_EQ(image.pixel(79, 29), controls::kText);
    EXPECT_EQ(image.pixel(1, 1), controls::kLight);  // the edge moved in by one

    sendMessage(b, BM_SETSTYLE, BS_PUSHBUTTON, 1);
    EXPECT_EQ(composedImage(b).pixel(0, 0), controls::kLight);
    EXPECT_EQ(sendMessage(b, WM_GETDLGCODE, 0, 0), DLGC_BUTTON | DLGC_UNDEFPUSHBUTTON);
}

TEST_F(ButtonTest, LookFollowsTheState)
{
    // 80 x 20 controls: the check box's box lies at (0, 3)-(13, 16), its mark from (3, 6); the radio's
    // circle at (0, 4)-(12, 16), centred on (6, 10).
    struct Case {
        const char* name;
        uint32_t style;
        std::function<void(WindowHandle)> setup;
        Point at;
        ColorRef expected;
    };
    auto checked = [](WindowHandle w) { sendMessage(w, BM_SETCHECK, BST_CHECKED, 0); };
    auto pushed = [](WindowHandle w) { sendMessage(w, BM_SETSTATE, 1, 0); };
    auto none = [](WindowHandle) {};
    auto disabledChecked = [](WindowHandle w) {
        sendMessage(w, BM_SETCHECK, BST_CHECKED, 0);
        enableWindow(w, Enable::Disable);
    };
    const Case cases[] = {
        {"push raised", BS_PUSHBUTTON, none, {0, 0}, controls::kLight},
        {"push raised, far corner", BS_PUSHBUTTON, none, {79, 19}, controls::kDarkShadow},
        {"push pushed", BS_PUSHBUTTON, pushed, {0, 0}, controls::kShadow},
        {"push pushed, far corner", BS_PUSHBUTTON, pushed, {79, 19}, controls::kLight},
        {"push unfocused", BS_PUSHBUTTON, none, {3, 3}, controls::kFace},
        {"push focused", BS_PUSHBUTTON, [](WindowHandle w) { setFocus(w); }, {3, 3}, controls::kText},
        {"check box unchecked", BS_AUTOCHECKBOX, none, {5, 10}, controls::kWindowBack},
        {"check box checked", BS_AUTOCHECKBOX, checked, {5, 10}, controls::kText},
        {"check box edge", BS_AUTOCHECKBOX, none, {0, 3}, controls::kShadow},
        {"check box pushed", BS_AUTOCHECKBOX, pushed, {9, 5}, controls::kFace},
        {"check box disabled", BS_AUTOCHECKBOX, disabledChecked, {5, 10}, controls::kGrayText},
        {"radio unchecked", BS_AUTORADIOBUTTON, none, {6, 10}, controls::kWindowBack},
        {"radio checked", BS_AUTORADIOBUTTON, checked, {6, 10}, controls::kText},
        {"radio checked, off the dot", BS_AUTORADIOBUTTON, checked, {3, 7}, controls::kWindowBack},
    };
    for (const Case& c : cases) {
        // An 80 x 20 control, matching the coordinates in the comment above.
        ScopedWindow b(button(c.style, {10, 10, 90, 30}, 4, "State"));
        c.setup(b);
        EXPECT_EQ(composedImage(b).pixel(c.at.x, c.at.y), c.expected) << c.name;
        // The focus is cleared so that "push focused" does not carry into later cases.
        setFocus({});
    }
}

TEST_F(ButtonTest, DisabledTextIsGray)
{
    for (uint32_t style : {BS_PUSHBUTTON, BS_AUTOCHECKBOX}) {
        ScopedWindow b(button(style, {10, 10, 110, 34}, 4, "MMMM"));
        // Text starts at x 3 on a push button and at x 17 on a check box, past its box.
        const Rect textArea{style == BS_PUSHBUTTON ? 3 : 17, 3, 97, 21};
        EXPECT_LT(darkestSum(composedImage(b), textArea), 3 * 60) << style;
        enableWindow(b, Enable::Disable);
        const int darkest = darkestSum(composedImage(b), textArea);
        // Compared through the red channel times three: the disabled text is grey yet still
        // clearly darker than the face.
        EXPECT_GE(darkest, 3 * redOf(controls::kGrayText) - 6) << style;
        EXPECT_LT(darkest, 3 * redOf(controls::kFace) - 30) << style;  // still drawn
    }
}

TEST_F(ButtonTest, ParentColoursPaintTheBackground)
{
    struct Case {
        uint32_t style;
        uint32_t answered;
        ControlColours colours;
        Point at;
        ColorRef expected;
    };
    // With its last field true, the parent's own paint shows through instead of the answered
    // colour.
    const ControlColours red{controls::kText, kAnswered, false};
    const ControlColours clear{controls::kText, kAnswered, true};
    const Case cases[] = {
        {BS_PUSHBUTTON, WM_CTLCOLORBTN, red, {4, 4}, kAnswered},
        {BS_PUSHBUTTON, WM_CTLCOLORSTATIC, red, {4, 4}, controls::kFace},  // asks WM_CTLCOLORBTN only
        {BS_AUTOCHECKBOX, WM_CTLCOLORSTATIC, red, {78, 2}, kAnswered},
        {BS_AUTOCHECKBOX, WM_CTLCOLORBTN, red, {78, 2}, controls::kFace},
        {BS_AUTOCHECKBOX, WM_CTLCOLORSTATIC, clear, {78, 2}, kParentBack},
        {BS_AUTORADIOBUTTON, WM_CTLCOLORSTATIC, red, {78, 2}, kAnswered},
        {BS_GROUPBOX, WM_CTLCOLORSTATIC, red, {7, 1}, kAnswered},  // behind the text in the top edge
    };
    for (const Case& c : cases) {
        // Set before creation, so the first paint already asks for the colours.
        m_colours = {{c.answered, c.colours}};
        ScopedWindow b(button(c.style, {10, 10, 90, 30}, 4, "Hue"));
        EXPECT_EQ(composedImage(b).pixel(c.at.x, c.at.y), c.expected) << c.style << " " << c.answered;
    }
    m_colours.clear();
}

TEST_F(ButtonTest, GroupBoxIsAFrameWithItsTextInTheTopEdgeAndTakesNoInput)
{
    ScopedWindow g(button(BS_GROUPBOX, {10, 10, 190, 110}, 30, "Group"));
    // The frame's line runs through the middle of the default font's height.
    const int lineMiddle = Canvas::fontMetrics(controls::defaultFont()).heightPx / 2;
    Bitmap image = composedImage(g);
    EXPECT_EQ(image.pixel(0, lineMiddle), controls::kShadow);
    EXPECT_EQ(image.pixel(1, lineMiddle + 1), controls::kLight);
    EXPECT_EQ(image.pixel(170, lineMiddle), controls::kShadow);
    EXPECT_EQ(image.pixel(7, lineMiddle), controls::kFace);  // the frame leaves room for the text
    EXPECT_EQ(image.pixel(90, 50), kParentBack);             // the inside is the parent's

    // (100, 60) in the parent lies inside the group box; no click, focus or capture may follow.
    mouse(WM_LBUTTONDOWN, {100, 60});
    mouse(WM_LBUTTONUP, {100, 60});
    sendMessage(g, BM_CLICK, 0, 0);
    EXPECT_EQ(m_log.count(WM_COMMAND), 0u);
    EXPECT_NE(focusWindow(), g.get());
    EXPECT_FALSE(captureWindow());
    sendMessage(g, BM_SETCHECK, BST_CHECKED, 0);
    EXPECT_EQ(check(g), BST_UNCHECKED);
}

TEST_F(ButtonTest, OwnerDrawnButtonAsksItsParentWithItsState)
{
    ScopedWindow b(button(BS_OWNERDRAW, {10, 10, 70, 40}, 42));
    // Composing the image paints the button, which sends the parent WM_DRAWITEM.
    composedImage(b);
    ASSERT_FALSE(m_drawn.empty());
    const DrawnItem first = m_drawn.back();
    EXPECT_EQ(first.ctlType, ODT_BUTTON);
    EXPECT_EQ(first.ctlId, 42u);
    EXPECT_EQ(first.itemAction, ODA_DRAWENTIRE);
    EXPECT_EQ(first.itemState, 0u);
    EXPECT_EQ(first.item, b.get());
    // The rect is in client coordinates: the whole 60 x 30 control.
    EXPECT_EQ(first.rect, (Rect{0, 0, 60, 30}));
    EXPECT_EQ(composedImage(b).pixel(59, 29), kOwnerInk);
    // Pixels just outside the button stay the parent's, although the owner's fill is larger.
    EXPECT_EQ(composedImage(m_parent).pixel(9, 9), kParentBack);  // clipped to the button
    EXPECT_EQ(composedImage(m_parent).pixel(70, 40), kParentBack);

    mouse(WM_LBUTTONDOWN, kInside);
    composedImage(b);
    // Pressed gives selected and focus, released gives focus only, and disabled gives disabled
    // alone.
    EXPECT_EQ(m_drawn.back().itemState, ODS_SELECTED | ODS_FOCUS);
    mouse(WM_LBUTTONUP, kInside);
    EXPECT_EQ(clicks(b), 1u);
    composedImage(b);
    EXPECT_EQ(m_drawn.back().itemState, ODS_FOCUS);
    enableWindow(b, Enable::Disable);
    composedImage(b);
    EXPECT_EQ(m_drawn.back().itemState, ODS_DISABLED);
}

TEST_F(ButtonTest, NewTextRepaintsAndTheSameTextDoesNot)
{
    for (uint32_t style : {BS_PUSHBUTTON, BS_AUTOCHECKBOX, BS_GROUPBOX}) {
        ScopedWindow b(button(style, {10, 10, 110, 60}, 4, "Start"));
        const Bitmap before = composedImage(b);
        sendMessage(b, WM_SETTEXT, 0, reinterpret_cast<LParam>("Start"));
        // Setting the same text leaves no update region.
        EXPECT_TRUE(getUpdateRect(b).empty()) << style;
        sendMessage(b, WM_SETTEXT, 0, reinterpret_cast<LParam>("Stop"));
        EXPECT_EQ(windowText(b), "Stop");
        const Bitmap after = composedImage(b);
        // Any changed pixel shows that the new text was drawn.
        bool changed = false;
        for (int y = 0; y < after.height() && !changed; ++y)
            for (int x = 0; x < after.width() && !changed; ++x)
                changed = after.pixel(x, y) != before.pixel(x, y);
        EXPECT_TRUE(changed) << style;
    }
}

TEST_F(ButtonTest, ParentMayDestroyTheButtonFromItsNotification)
{
    struct Case {
        const char* name;
        std::function<void(WindowHandle)> click;
    };
    const Case cases[] = {
        {"mouse",
         [this](WindowHandle) {
             mouse(WM_LBUTTONDOWN, kInside);
             mouse(WM_LBUTTONUP, kInside);
         }},
        {"BM_CLICK", [](WindowHandle b) { sendMessage(b, BM_CLICK, 0, 0); }},
        {"space",
         [this](WindowHandle b) {
             setFocus(b);
             key(WM_KEYDOWN, VK_SPACE);
             key(WM_KEYUP, VK_SPACE);
         }},
    };
    for (const Case& c : cases) {
        // Not scoped, since the notification destroys it.
        const WindowHandle b = button(BS_AUTORADIOBUTTON | WS_GROUP, kButtonRect, 50);
        m_onClicked = [](WindowHandle control) { destroyWindow(control); };
        c.click(b);
        EXPECT_FALSE(isWindow(b)) << c.name;
        EXPECT_FALSE(captureWindow()) << c.name;
        EXPECT_EQ(sendMessage(b, BM_GETCHECK, 0, 0), 0) << c.name;  // a dead handle answers nothing
    }
    m_onClicked = nullptr;
}

TEST_F(ButtonTest, BadTextPaintsWithoutHarm)
{
    // Raw high bytes, a 100000-character run, an embedded NUL and a line break.
    const std::string texts[] = {std::string("\xff\xfe\xc3", 3), std::string(100000, 'W'), std::string("a\0b", 3),
                                 "two\nlines"};
    for (const std::string& text : texts) {
        for (uint32_t style : {BS_PUSHBUTTON, BS_AUTOCHECKBOX, BS_GROUPBOX}) {
            ScopedWindow b(button(style, kButtonRect, 4, text));
            EXPECT_FALSE(composedImage(b).isNull());
            sendMessage(b, WM_SETTEXT, 0, 0);  // null: empty text
            EXPECT_EQ(windowText(b), "");
            EXPECT_FALSE(composedImage(b).isNull());
        }
    }
}

}  // namespace
