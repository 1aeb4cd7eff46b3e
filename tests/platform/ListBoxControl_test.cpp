/*
 * Checks the list box control by driving it with messages and injected mouse, key, wheel and text
 * input. The fixture's parent is a dialog-class window whose procedure logs everything and answers
 * the list's requests: measure and draw for owner-drawn items, an optional background colour, and
 * navigation keys, with a hook on WM_COMMAND. Lists are made at (10, 10) in the parent with id 5
 * and, unless owner-drawn, 20-pixel items, so a 100-pixel list shows five items. The helpers wrap
 * the LB_ messages and read the notification codes back from the log.
 */
#include "platform/ListBoxControl.h"

#include "platform/ControlSupport.h"
#include "platform/Controls.h"
#include "platform/Input.h"
#include "platform/Text.h"
#include "platform/Window.h"
#include "platform/WindowPaint.h"
#include "platform/WindowTestSupport.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <functional>
#include <optional>
#include <string>
#include <vector>

namespace {

using namespace plat;
using namespace plat::test;

constexpr int kListId = 5;
constexpr int kItemHeight = 20;
// Integral height is turned off so a list keeps the exact size it was made with.
constexpr uint32_t kPlain = LBS_NOINTEGRALHEIGHT;
constexpr uint32_t kOwnerDrawn = LBS_OWNERDRAWFIXED | LBS_NOINTEGRALHEIGHT;

class ListBoxTest : public ::testing::Test {
public:
    // The list class has to be registered once before any test can create a list.
    static void SetUpTestSuite() { registerListBoxClass(); }

    struct Drawn {
        DrawItem item;
        Rect clip;
    };

    MessageLog m_log;
    // Height the parent gives back for WM_MEASUREITEM; owner-drawn lists keep it as their item
    // height.
    uint32_t m_measureHeight = kItemHeight;
    std::vector<MeasureItem> m_measured;
    std::vector<Drawn> m_drawn;
    // Empty leaves WM_CTLCOLORLISTBOX to the default procedure; a colour makes the parent set it
    // as the list's background.
    std::optional<ColorRef> m_listBackground;
    // Called for every WM_COMMAND with the list's handle and the notification code.
    std::function<void(WindowHandle list, uint16_t code)> m_onCommand;
    // The parent is of the dialog class so that the list can hand it navigation keys.
    ScopedWindow m_top{makeParent()};

    void TearDown() override
    {
        releaseCapture();
        setFocus({});
    }

    WindowHandle makeParent()
    {
        CreateParams p;
        p.className = kDialogClass;
        p.rect = {100, 100, 500, 400};
        p.style = WS_VISIBLE;
        p.proc = [this](WindowHandle w, uint32_t m, WParam wp, LParam lp) -> LResult {
            m_log.add(w, m, wp, lp);
            switch (m) {
            case WM_MEASUREITEM: {
                // The parent keeps a copy of what the list asked and answers with m_measureHeight;
                // returning 1 reports it as handled.
                auto* measure = reinterpret_cast<MeasureItem*>(lp);
                m_measured.push_back(*measure);
                measure->itemHeight = m_measureHeight;
                return 1;
            }
            case WM_DRAWITEM: {
                auto* draw = reinterpret_cast<DrawItem*>(lp);
                // The clip box is taken before drawing, to check how far the list lets its parent
                // paint.
                m_drawn.push_back({*draw, draw->canvas->clipBox()});
                // The green fill is what the tests later look for in the composed image to see
                // where item drawing reaches.
                draw->canvas->fillRect(draw->rect, rgb(0, 200, 0));
                return 1;
            }
            case WM_CTLCOLORLISTBOX:
                if (!m_listBackground)
                    break;
                reinterpret_cast<ControlColours*>(wp)->background = *m_listBackground;
                return 1;
            case WM_COMMAND:
                if (m_onCommand)
                    m_onCommand(WindowHandle{static_cast<uint32_t>(lp)}, hiWord(wp));
                return 0;
            case WM_TRV_DIALOG_KEY:
                // The list hands Tab, Escape and Enter to its dialog parent through this message;
                // answering 1 takes them.
                return 1;
            default:
                break;
            }
            return defWindowProc(w, m, wp, lp);
        };
        return createWindow(p);
    }

    // A list at (10, 10) in the parent, 200 x 100 unless asked otherwise: five items of 20 pixels in view.
    WindowHandle makeList(uint32_t style, Rect rect = {10, 10, 210, 110}, uint32_t exStyle = 0)
    {
        CreateParams p;
        p.className = kListBoxClass;
        p.parent = m_top;
        p.rect = rect;
        p.style = WS_CHILD | WS_VISIBLE | style;
        p.exStyle = exStyle;
        p.id = kListId;
        WindowHandle list = createWindow(p);
        if (!(style & LBS_OWNERDRAWFIXED))
            sendMessage(list, LB_SETITEMHEIGHT, 0, kItemHeight);
        return list;
    }

    static LResult add(WindowHandle list, const char* text)
    {
        return sendMessage(list, LB_ADDSTRING, 0, reinterpret_cast<LParam>(text));
    }
    static LResult insert(WindowHandle list, int index, const char* text)
    {
        return sendMessage(list, LB_INSERTSTRING, static_cast<WParam>(index), reinterpret_cast<LParam>(text));
    }
    static void addNumbered(WindowHandle list, int n)
    {
        for (int i = 0; i < n; ++i)
            add(list, ("item " + std::to_string(i)).c_str());
    }
    static std::string text(WindowHandle list, int index)
    {
        LResult length = sendMessage(list, LB_GETTEXTLEN, static_cast<WParam>(index), 0);
        if (length == LB_ERR)
            return "<err>";
        // Pre-filled with a non-zero byte so the check on the last byte proves LB_GETTEXT wrote
        // the terminating nul itself.
        std::string buffer(static_cast<size_t>(length) + 1, '\x7f');
        EXPECT_EQ(
            sendMessage(list, LB_GETTEXT, static_cast<WParam>(index), reinterpret_cast<LParam>(buffer.data())), length);
        EXPECT_EQ(buffer.back(), '\0');
        buffer.pop_back();
        return buffer;
    }
    static std::vector<std::string> texts(WindowHandle list)
    {
        std::vector<std::string> out;
        for (int i = 0; i < sendMessage(list, LB_GETCOUNT, 0, 0); ++i)
            out.push_back(text(list, i));
        return out;
    }
    static int selected(WindowHandle list) { return static_cast<int>(sendMessage(list, LB_GETCURSEL, 0, 0)); }
    static int topIndex(WindowHandle list) { return static_cast<int>(sendMessage(list, LB_GETTOPINDEX, 0, 0)); }
    static Rect itemRect(WindowHandle list, int index)
    {
        Rect r{-1, -1, -1, -1};
        // The rectangle starts at -1 on every side so a failed call is visible in the result.
        sendMessage(list, LB_GETITEMRECT, static_cast<WParam>(index), reinterpret_cast<LParam>(&r));
        return r;
    }

    // The notification codes the list sent its parent, in order.
    std::vector<uint16_t> notifications(WindowHandle list) const
    {
        std::vector<uint16_t> out;
        for (const Recorded& r : m_log.of(WM_COMMAND)) {
            // The list sends its handle in lParam; commands from other windows are skipped.
            if (r.lParam != static_cast<LParam>(list.value))
                continue;
            // The control id (kListId) travels in the low word of each notification.
            EXPECT_EQ(loWord(r.wParam), kListId);
            out.push_back(hiWord(r.wParam));
        }
        return out;
    }

    // Mouse at a point of the list (its client coordinates; the list lies at (10, 10)).
    void mouse(uint32_t message, Point inList)
    {
        // Adds the list's (10, 10) offset to make parent coordinates; the button flag is held for
        // everything but the release.
        injectMouse(m_top, {inList.x + 10, inList.y + 10}, message, message == WM_LBUTTONUP ? 0 : MK_LBUTTON);
        pumpPending();
    }
    void key(uint32_t vk)
    {
        injectKey(WM_KEYDOWN, vk);
        pumpPending();
    }
    static WindowHandle innerBar(WindowHandle list)
    {
        // The vertical bar is a child window of the scroll bar class; a null handle comes back
        // when there is none.
        for (WindowHandle child : childrenOf(list))
            if (className(child) == kScrollBarClass)
                return child;
        return {};
    }
};

TEST_F(ListBoxTest, AddInsertDeleteAndReset)
{
    ScopedWindow list{makeList(kPlain)};
    EXPECT_EQ(add(list, "beta"), 0);
    // Only LBS_SORT places by text; here LB_ADDSTRING always appends.
    EXPECT_EQ(add(list, "alpha"), 1);  // unsorted: at the end
    EXPECT_EQ(insert(list, 1, "mid"), 1);
    // Index -1 appends, here as index 3.
    EXPECT_EQ(insert(list, -1, "end"), 3);
    // With four items, index 5 is rejected and nothing is added.
    EXPECT_EQ(insert(list, 5, "past the end"), LB_ERR);
    EXPECT_EQ(insert(list, -2, "negative"), LB_ERR);
    EXPECT_EQ(sendMessage(list, LB_GETCOUNT, 0, 0), 4);
    EXPECT_EQ(texts(list), (std::vector<std::string>{"beta", "mid", "alpha", "end"}));
    EXPECT_EQ(sendMessage(list, LB_GETTEXTLEN, 1, 0), 3);

    EXPECT_EQ(sendMessage(list, LB_SETITEMDATA, 2, 77), 0);
    EXPECT_EQ(sendMessage(list, LB_GETITEMDATA, 2, 0), 77);
    EXPECT_EQ(sendMessage(list, LB_GETITEMDATA, 0, 0), 0);

    // LB_DELETESTRING answers the number of items left.
    EXPECT_EQ(sendMessage(list, LB_DELETESTRING, 1, 0), 3);
    EXPECT_EQ(texts(list), (std::vector<std::string>{"beta", "alpha", "end"}));
    EXPECT_EQ(sendMessage(list, LB_GETITEMDATA, 1, 0), 77);  // the data went with its item

    EXPECT_EQ(sendMessage(list, LB_ADDSTRING, 0, 0), 3);  // a null string is an empty one
    EXPECT_EQ(text(list, 3), "");

    sendMessage(list, LB_SETCURSEL, 2, 0);
    // Resetting also drops the selection and scrolls back to the top, as the three checks below
    // show.
    EXPECT_EQ(sendMessage(list, LB_RESETCONTENT, 0, 0), 0);
    EXPECT_EQ(sendMessage(list, LB_GETCOUNT, 0, 0), 0);
    EXPECT_EQ(selected(list), LB_ERR);
    EXPECT_EQ(topIndex(list), 0);
}

TEST_F(ListBoxTest, SortedListInsertsInOrderWithoutCase)
{
    ScopedWindow list{makeList(kPlain | LBS_SORT)};
    const std::pair<const char*, int> adds[] = {
        {"pear", 0},
        {"Apple", 0},
        {"banana", 1},
        {"apple", 1},
        {"Cherry", 3},
        {"", 0},
    };
    for (const auto& [item, index] : adds)
        EXPECT_EQ(add(list, item), index) << item;
    EXPECT_EQ(texts(list), (std::vector<std::string>{"", "Apple", "apple", "banana", "Cherry", "pear"}));
    // LB_INSERTSTRING puts an item where it is told, sorted or not.
    EXPECT_EQ(insert(list, 0, "zzz"), 0);
    EXPECT_EQ(text(list, 0), "zzz");

    // Owner-drawn without strings there is nothing to sort by: items keep their order.
    ScopedWindow drawn{makeList(kOwnerDrawn | LBS_SORT)};
    const LParam data[] = {30, 10, 20};
    for (LParam d : data)
        sendMessage(drawn, LB_ADDSTRING, 0, d);
    for (int i = 0; i < 3; ++i)
        EXPECT_EQ(sendMessage(drawn, LB_GETITEMDATA, static_cast<WParam>(i), 0), data[i]);
}

TEST_F(ListBoxTest, SelectionFollowsItsItemThroughInsertsAndDeletes)
{
    ScopedWindow list{makeList(kPlain)};
    addNumbered(list, 5);
    EXPECT_EQ(sendMessage(list, LB_SETCURSEL, 2, 0), 2);
    insert(list, 0, "new");
    // Inserting before the selected item moves the selection with it, from 2 to 3.
    EXPECT_EQ(selected(list), 3);
    insert(list, 4, "after");
    // Inserting after it at index 4 leaves the selection at 3.
    EXPECT_EQ(selected(list), 3);
    sendMessage(list, LB_DELETESTRING, 0, 0);
    EXPECT_EQ(selected(list), 2);
    EXPECT_EQ(text(list, 2), "item 2");
    sendMessage(list, LB_DELETESTRING, 2, 0);
    // Deleting the selected item itself leaves nothing selected.
    EXPECT_EQ(selected(list), LB_ERR);
}

TEST_F(ListBoxTest, SetCurSelScrollsIntoViewWithoutNotifying)
{
    ScopedWindow list{makeList(kPlain | LBS_NOTIFY)};
    addNumbered(list, 20);
    m_log.clear();
    EXPECT_EQ(sendMessage(list, LB_SETCURSEL, 12, 0), 12);
    // With five items in view, item 12 is shown last when the top is 12 - 5 + 1 = 8.
    EXPECT_EQ(topIndex(list), 8);  // the item is the last one in view
    EXPECT_EQ(sendMessage(list, LB_SETCURSEL, 3, 0), 3);
    // An item above the view is brought in as the new top.
    EXPECT_EQ(topIndex(list), 3);
    EXPECT_EQ(sendMessage(list, LB_SETCURSEL, 20, 0), LB_ERR);
    EXPECT_EQ(sendMessage(list, LB_SETCURSEL, static_cast<WParam>(-7), 0), LB_ERR);
    EXPECT_EQ(selected(list), 3);
    // -1 clears; Windows answers LB_ERR for it all the same.
    EXPECT_EQ(sendMessage(list, LB_SETCURSEL, static_cast<WParam>(-1), 0), LB_ERR);
    EXPECT_EQ(selected(list), LB_ERR);
    // LB_SETCURSEL is a program change, so even under LBS_NOTIFY no LBN_SELCHANGE is sent.
    EXPECT_TRUE(notifications(list).empty());
}

TEST_F(ListBoxTest, BadIndexesAnswerLbErrAndChangeNothing)
{
    ScopedWindow list{makeList(kPlain)};
    addNumbered(list, 3);
    sendMessage(list, LB_SETCURSEL, 1, 0);
    char buffer[64] = {};
    Rect rect;
    // 1 << 40 has all of its low 32 bits zero: an index cut to 32 bits would read as 0, a valid
    // index, so this checks the whole width is compared.
    const WParam huge = static_cast<WParam>(1) << 40;
    struct Case {
        const char* what;
        uint32_t message;
        WParam wParam;
        LParam lParam;
    };
    const Case cases[] = {
        {"text past the end", LB_GETTEXT, 3, reinterpret_cast<LParam>(buffer)},
        {"text without a buffer", LB_GETTEXT, 0, 0},
        {"text length of -1", LB_GETTEXTLEN, static_cast<WParam>(-1), 0},
        {"text length of a huge index", LB_GETTEXTLEN, huge, 0},
        {"delete past the end", LB_DELETESTRING, 9, 0},
        {"delete -1", LB_DELETESTRING, static_cast<WParam>(-1), 0},
        {"data of -2", LB_GETITEMDATA, static_cast<WParam>(-2), 0},
        {"set data past the end", LB_SETITEMDATA, 3, 5},
        {"top index past the end", LB_SETTOPINDEX, 7, 0},
        {"top index huge", LB_SETTOPINDEX, huge, 0},
        {"rectangle past the end", LB_GETITEMRECT, 4, reinterpret_cast<LParam>(&rect)},
        {"rectangle without a pointer", LB_GETITEMRECT, 0, 0},
        {"selection past the end", LB_SETCURSEL, 3, 0},
        {"selection huge", LB_SETCURSEL, huge, 0},
        {"insert past the end", LB_INSERTSTRING, 4, reinterpret_cast<LParam>("x")},
        {"insert at -5", LB_INSERTSTRING, static_cast<WParam>(-5), reinterpret_cast<LParam>("x")},
        {"item height 0", LB_SETITEMHEIGHT, 0, 0},
        {"item height 256", LB_SETITEMHEIGHT, 0, 256},
    };
    for (const Case& c : cases) {
        // Each bad call must answer LB_ERR and leave count, selection and item height as they
        // were.
        EXPECT_EQ(sendMessage(list, c.message, c.wParam, c.lParam), LB_ERR) << c.what;
        EXPECT_EQ(sendMessage(list, LB_GETCOUNT, 0, 0), 3) << c.what;
        EXPECT_EQ(selected(list), 1) << c.what;
        EXPECT_EQ(sendMessage(list, LB_GETITEMHEIGHT, 0, 0), kItemHeight) << c.what;
    }
    // LB_GETTEXT past the end must not write into the caller's buffer.
    EXPECT_EQ(buffer[0], '\0');

    // Bytes that are not UTF-8 and a long text come back as given and paint without harm.
    const std::string invalid = "bad \xff\xfe utf-8 \xc3";
    const std::string longText(100000, 'w');
    sendMessage(list, LB_SETCURSEL, 0, 0);
    add(list, invalid.c_str());
    add(list, longText.c_str());
    EXPECT_EQ(text(list, 3), invalid);
    EXPECT_EQ(text(list, 4), longText);
    // The selection at 0 is set so painting runs over the odd texts.
    EXPECT_FALSE(composedImage(list).rect().empty());

    // A dead list answers nothing.
    WindowHandle dead = list.get();
    destroyWindow(list);
    // Messages sent to a destroyed window come back as 0, not LB_ERR.
    EXPECT_EQ(sendMessage(dead, LB_GETCOUNT, 0, 0), 0);
    EXPECT_EQ(add(dead, "x"), 0);
}

TEST_F(ListBoxTest, OwnerDrawnListMeasuresOnceAndDrawsTheVisibleItems)
{
    // 110 pixels: five whole items and half of a sixth.
    ScopedWindow list{makeList(kOwnerDrawn, {10, 10, 210, 120})};
    // WM_MEASUREITEM is sent once, at creation, with the list's full 200-pixel client width.
    ASSERT_EQ(m_measured.size(), 1u);
    EXPECT_EQ(m_measured[0].ctlType, ODT_LISTBOX);
    EXPECT_EQ(m_measured[0].ctlId, static_cast<uint32_t>(kListId));
    EXPECT_EQ(m_measured[0].itemWidth, 200u);
    EXPECT_EQ(sendMessage(list, LB_GETITEMHEIGHT, 0, 0), kItemHeight);

    // Without LBS_HASSTRINGS the added value is the item's data.
    for (int i = 0; i < 8; ++i)
        EXPECT_EQ(sendMessage(list, LB_ADDSTRING, 0, 100 + i), i);
    EXPECT_EQ(sendMessage(list, LB_GETITEMDATA, 4, 0), 104);
    // Without strings, the "text" of an item is its data, sizeof(uintptr_t) bytes long.
    EXPECT_EQ(sendMessage(list, LB_GETTEXTLEN, 4, 0), static_cast<LResult>(sizeof(uintptr_t)));
    uintptr_t data = 0;
    EXPECT_EQ(sendMessage(list, LB_GETTEXT, 4, reinterpret_cast<LParam>(&data)), static_cast<LResult>(sizeof data));
    EXPECT_EQ(data, 104u);
    // Adding items does not measure again: a fixed-height list measures once.
    EXPECT_EQ(m_measured.size(), 1u);

    sendMessage(list, LB_SETCURSEL, 2, 0);
    setFocus(list);
    m_drawn.clear();
    invalidateRect(list);
    updateWindow(list);
    // 110 / 20 = 5.5, so six items are drawn, the sixth cut at 110.
    ASSERT_EQ(m_drawn.size(), 6u);
    for (int i = 0; i < 6; ++i) {
        const DrawItem& d = m_drawn[i].item;
        EXPECT_EQ(d.itemId, static_cast<uint32_t>(i));
        EXPECT_EQ(d.ctlType, ODT_LISTBOX);
        EXPECT_EQ(d.ctlId, static_cast<uint32_t>(kListId));
        EXPECT_EQ(d.item, list.get());
        EXPECT_EQ(d.itemAction, ODA_DRAWENTIRE);
        // Item 2 is both selected and, as the list has the focus, marked focused.
        EXPECT_EQ(d.itemState, i == 2 ? ODS_SELECTED | ODS_FOCUS : 0u) << i;
        EXPECT_EQ(d.itemData, static_cast<uintptr_t>(100 + i));
        EXPECT_EQ(d.rect, (Rect{0, i * 20, 200, i * 20 + 20}));
        // Clipped to the item, and to the list for the one cut by its bottom.
        EXPECT_EQ(m_drawn[i].clip, (Rect{0, i * 20, 200, std::min(i * 20 + 20, 110)})) << i;
    }
    // What the parent drew shows, and nothing past its item.
    Bitmap image = composedImage(list);
    // (100, 105) is inside the half-shown sixth item, so the parent's green shows there.
    EXPECT_EQ(image.pixel(100, 105), rgb(0, 200, 0));

    // Scrolled to the end, the last five are the ones drawn; unfocused, the selected one has no focus state.
    setFocus({});
    // Eight items with five in view: 3 is the highest top, so it is kept.
    sendMessage(list, LB_SETTOPINDEX, 3, 0);
    EXPECT_EQ(topIndex(list), 3);
    m_drawn.clear();
    updateWindow(list);
    // Items 3 to 7 fill rows 0 to 100; nothing is left for a sixth row.
    ASSERT_EQ(m_drawn.size(), 5u);
    for (int i = 0; i < 5; ++i) {
        EXPECT_EQ(m_drawn[i].item.itemId, static_cast<uint32_t>(3 + i));
        EXPECT_EQ(m_drawn[i].item.rect, (Rect{0, i * 20, 200, i * 20 + 20}));
        EXPECT_EQ(m_drawn[i].item.itemState, 0u);
    }
    // The space under the last item is the list's background.
    EXPECT_EQ(composedImage(list).pixel(100, 105), controls::kWindowBack);
}

TEST_F(ListBoxTest, ClickSelectsTheItemAndNotifiesOnlyOnAChange)
{
    struct Case {
        uint32_t style;
        std::vector<uint16_t> expected;
    };
    const Case cases[] = {
        {LBS_NOTIFY, {LBN_SETFOCUS, LBN_SELCHANGE, LBN_SELCHANGE, LBN_SELCHANGE}},
        {0, {LBN_SETFOCUS}},  // focus is told always, the selection only under LBS_NOTIFY
    };
    for (const Case& c : cases) {
        ScopedWindow list{makeList(kPlain | c.style)};
        addNumbered(list, 10);
        m_log.clear();
        // y = 65 falls in row 3 (60..80); the press also takes focus and captures the mouse.
        mouse(WM_LBUTTONDOWN, {50, 3 * 20 + 5});
        EXPECT_EQ(selected(list), 3);
        EXPECT_EQ(focusWindow(), list.get());
        EXPECT_EQ(captureWindow(), list.get());
        // Dragging moves the selection; below the items it steps on by one, scrolling.
        mouse(WM_MOUSEMOVE, {50, 4 * 20 + 5});
        // y = 89 is still item 4, so no second change is sent.
        mouse(WM_MOUSEMOVE, {50, 4 * 20 + 9});
        EXPECT_EQ(selected(list), 4);
        // y = 150 is below the 100-pixel list: the selection steps one item on, to 5, and the list
        // scrolls so 5 is last in view (top 1).
        mouse(WM_MOUSEMOVE, {50, 150});
        EXPECT_EQ(selected(list), 5);
        EXPECT_EQ(topIndex(list), 1);
        mouse(WM_LBUTTONUP, {50, 150});
        EXPECT_EQ(captureWindow(), WindowHandle{});
        // The selected item again: nothing new.
        mouse(WM_LBUTTONDOWN, {50, 4 * 20 + 5});
        mouse(WM_LBUTTONUP, {50, 4 * 20 + 5});
        EXPECT_EQ(selected(list), 5);
        EXPECT_EQ(notifications(list), c.expected);
        setFocus({});
    }
}

TEST_F(ListBoxTest, DoubleClickOnAnItemNotifies)
{
    ScopedWindow list{makeList(kPlain | LBS_NOTIFY)};
    addNumbered(list, 2);
    m_log.clear();
    mouse(WM_LBUTTONDOWN, {50, 25});
    mouse(WM_LBUTTONUP, {50, 25});
    mouse(WM_LBUTTONDBLCLK, {50, 25});
    mouse(WM_LBUTTONUP, {50, 25});
    // The double click hits the selected item 1: LBN_DBLCLK, with no further LBN_SELCHANGE.
    EXPECT_EQ(notifications(list), (std::vector<uint16_t>{LBN_SETFOCUS, LBN_SELCHANGE, LBN_DBLCLK}));
    EXPECT_EQ(selected(list), 1);

    // Under the last item there is nothing to open.
    m_log.clear();
    // Two items fill only 0..40, so y = 70 is below them.
    mouse(WM_LBUTTONDBLCLK, {50, 70});
    mouse(WM_LBUTTONUP, {50, 70});
    EXPECT_TRUE(notifications(list).empty());
    EXPECT_EQ(selected(list), 1);
}

TEST_F(ListBoxTest, KeysMoveTheSelectionAndKeepItInView)
{
    ScopedWindow list{makeList(kPlain | LBS_NOTIFY)};
    addNumbered(list, 20);
    setFocus(list);
    struct Step {
        uint32_t vk;
        int selected;
        int top;
    };
    const Step steps[] = {
        {VK_DOWN, 0, 0},  // no selection yet: the caret item is taken
        {VK_DOWN, 1, 0},
        {VK_NEXT, 5, 1},
        {VK_NEXT, 9, 5},
        {VK_END, 19, 15},
        {VK_UP, 18, 15},
        {VK_PRIOR, 14, 14},
        {VK_HOME, 0, 0},
        {VK_UP, 0, 0},
        {VK_PRIOR, 0, 0},
    };
    int changes = 0;
    int previous = -1;
    for (const Step& s : steps) {
        key(s.vk);
        EXPECT_EQ(selected(list), s.selected) << s.vk;
        EXPECT_EQ(topIndex(list), s.top) << s.vk;
        // A step counts as a change only when the selection moved; previous starts at -1 so the
        // first Down counts, and the last two, still at 0, do not.
        changes += s.selected != previous ? 1 : 0;
        previous = s.selected;
    }
    auto codes = notifications(list);
    // LBN_SELCHANGE is expected only for real changes, never for a key that left the selection
    // where it was.
    EXPECT_EQ(std::count(codes.begin(), codes.end(), LBN_SELCHANGE), changes);

    // Typing a letter finds the next item starting with it.
    ScopedWindow fruit{makeList(kPlain | LBS_NOTIFY)};
    for (const char* t : {"apple", "Banana", "cherry", "blueberry"})
        add(fruit, t);
    setFocus(fruit);
    injectText("b");
    pumpPending();
    // Matching ignores case: "b" finds "Banana".
    EXPECT_EQ(selected(fruit), 1);
    injectText("B");
    pumpPending();
    // A second letter looks on from the selection, to "blueberry".
    EXPECT_EQ(selected(fruit), 3);
    injectText("b");
    pumpPending();
    // Past the last match the search wraps round to "Banana".
    EXPECT_EQ(selected(fruit), 1);
    injectText("z");
    pumpPending();
    // No item starts with "z", so the selection stays.
    EXPECT_EQ(selected(fruit), 1);
}

TEST_F(ListBoxTest, WheelScrollsThreeItemsPerNotch)
{
    ScopedWindow list{makeList(kPlain)};
    addNumbered(list, 20);
    const std::pair<int, int> turns[] = {
        {-120, 3},
        {-240, 9},
        {120, 6},
        {-60, 6},
        {-60, 9},
        {-1200, 15},
        {10000, 0},
    };
    for (const auto& [delta, top] : turns) {
        // (60, 60) in the parent is (50, 50) in the list.
        injectWheel(m_top, {60, 60}, delta, 0);
        pumpPending();
        EXPECT_EQ(topIndex(list), top) << delta;
    }
    EXPECT_EQ(selected(list), LB_ERR);  // scrolling leaves the selection alone
}

TEST_F(ListBoxTest, InnerScrollBarFollowsTheItemsAndScrollsTheList)
{
    ScopedWindow list{makeList(kPlain | WS_VSCROLL)};
    addNumbered(list, 3);
    WindowHandle bar = innerBar(list);
    ASSERT_TRUE(bar);
    // The bar exists before it is needed but stays hidden while three items fit.
    EXPECT_FALSE(isVisible(bar));  // everything fits
    EXPECT_EQ(itemRect(list, 0).right, 200);

    addNumbered(list, 17);
    EXPECT_TRUE(isVisible(bar));
    // Once shown, the bar takes 17 pixels at the right, leaving items 200 - 17 = 183 wide.
    EXPECT_EQ(windowRect(bar), (Rect{183, 0, 200, 100}));
    EXPECT_EQ(itemRect(list, 0).right, 183);
    ScrollInfo info;
    sendMessage(bar, SBM_GETSCROLLINFO, 0, reinterpret_cast<LParam>(&info));
    EXPECT_EQ(info.min, 0);
    EXPECT_EQ(info.max, 19);
    // Max is the last index and page the five items in view.
    EXPECT_EQ(info.page, 5u);
    EXPECT_EQ(info.pos, 0);

    setFocus(list);
    m_log.clear();
    // The bar's down arrow (at 183..200 across, 83..100 down), then the track under its thumb.
    mouse(WM_LBUTTONDOWN, {191, 90});
    mouse(WM_LBUTTONUP, {191, 90});
    EXPECT_EQ(topIndex(list), 1);
    EXPECT_EQ(sendMessage(bar, SBM_GETPOS, 0, 0), 1);
    // y = 70 on the track below the thumb scrolls by a page: 1 + 5 = 6.
    mouse(WM_LBUTTONDOWN, {191, 70});
    mouse(WM_LBUTTONUP, {191, 70});
    EXPECT_EQ(topIndex(list), 6);
    // The thumb (17 pixels, 49 free) at 6 lies at 37..54; dragged 29 pixels on it reaches the end.
    mouse(WM_LBUTTONDOWN, {191, 40});
    mouse(WM_MOUSEMOVE, {191, 69});
    // 29 of the 49 free pixels is roughly nine of the fifteen top positions, and 6 + 9 reaches the
    // end, 15.
    EXPECT_EQ(topIndex(list), 15);
    mouse(WM_LBUTTONUP, {191, 69});
    EXPECT_EQ(topIndex(list), 15);
    EXPECT_EQ(sendMessage(bar, SBM_GETPOS, 0, 0), 15);
    // The wheel over the bar scrolls the list too.
    injectWheel(m_top, {201, 50}, 120, 0);
    pumpPending();
    EXPECT_EQ(topIndex(list), 12);
    // The list kept the focus and its selection; its parent heard nothing of the bar.
    EXPECT_EQ(focusWindow(), list.get());
    EXPECT_EQ(selected(list), LB_ERR);
    // The bar's scrolling is handled inside the list; none of it reaches the parent.
    EXPECT_EQ(m_log.count(WM_VSCROLL), 0u);
    EXPECT_EQ(m_log.count(WM_MOUSEWHEEL), 0u);

    // Scrolling the list moves the bar; fewer items hide it again.
    sendMessage(list, LB_SETTOPINDEX, 4, 0);
    EXPECT_EQ(sendMessage(bar, SBM_GETPOS, 0, 0), 4);
    while (sendMessage(list, LB_GETCOUNT, 0, 0) > 4)
        sendMessage(list, LB_DELETESTRING, 0, 0);
    // Four items fit in five rows, so the bar hides and the top returns to 0.
    EXPECT_FALSE(isVisible(bar));
    EXPECT_EQ(topIndex(list), 0);
    EXPECT_EQ(itemRect(list, 0).right, 200);
}

TEST_F(ListBoxTest, DisableNoScrollShowsTheBarDisabledWhenEverythingFits)
{
    m_measured.clear();
    ScopedWindow drawn{makeList(kOwnerDrawn | WS_VSCROLL | LBS_DISABLENOSCROLL)};
    ASSERT_EQ(m_measured.size(), 1u);
    // With LBS_DISABLENOSCROLL the bar is shown from the start, so the measured width is already
    // 200 - 17.
    EXPECT_EQ(m_measured[0].itemWidth, 183u);  // the bar is there from the start

    ScopedWindow list{makeList(kPlain | WS_VSCROLL | LBS_DISABLENOSCROLL)};
    addNumbered(list, 3);
    WindowHandle bar = innerBar(list);
    ASSERT_TRUE(bar);
    EXPECT_TRUE(isVisible(bar));
    EXPECT_EQ(itemRect(list, 0).right, 183);
    Bitmap image = composedImage(bar);
    // With everything fitting the bar is drawn disabled: bare track and grey arrows.
    EXPECT_EQ(image.pixel(8, 25), controls::kScrollTrack);  // no thumb
    EXPECT_EQ(image.pixel(8, 8), controls::kGrayText);  // grey arrow

    addNumbered(list, 17);
    image = composedImage(bar);
    EXPECT_EQ(image.pixel(8, 25), controls::kFace);  // the thumb at the top
    EXPECT_EQ(image.pixel(8, 8), controls::kText);

    sendMessage(list, LB_RESETCONTENT, 0, 0);
    EXPECT_TRUE(isVisible(bar));
    // Emptying the list keeps the bar visible, disabled again.
    EXPECT_EQ(composedImage(bar).pixel(8, 25), controls::kScrollTrack);
}

TEST_F(ListBoxTest, TopIndexStaysValid)
{
    ScopedWindow list{makeList(kPlain)};
    addNumbered(list, 20);
    EXPECT_EQ(sendMessage(list, LB_SETTOPINDEX, 19, 0), 0);
    // Asking for 19 is cut to the last full page, 20 - 5 = 15.
    EXPECT_EQ(topIndex(list), 15);  // no further than the last page
    sendMessage(list, LB_SETTOPINDEX, 10, 0);
    sendMessage(list, LB_DELETESTRING, 19, 0);
    // 19 items with top 10 still fill rows 10..14, so the top stays.
    EXPECT_EQ(topIndex(list), 10);  // still room below
    for (int i = 0; i < 9; ++i)
        sendMessage(list, LB_DELETESTRING, 0, 0);
    EXPECT_EQ(sendMessage(list, LB_GETCOUNT, 0, 0), 10);
    // The top keeps its number, not its item: with ten items the highest top is 10 - 5 = 5.
    EXPECT_EQ(topIndex(list), 5);
    while (sendMessage(list, LB_GETCOUNT, 0, 0) > 3)
        sendMessage(list, LB_DELETESTRING, 0, 0);
    EXPECT_EQ(topIndex(list), 0);
    EXPECT_EQ(itemRect(list, 0), (Rect{0, 0, 200, 20}));

    // Smaller items show more at once: once all fit, the top goes back to the first.
    addNumbered(list, 7);
    sendMessage(list, LB_SETTOPINDEX, 5, 0);
    EXPECT_EQ(topIndex(list), 5);
    sendMessage(list, LB_SETITEMHEIGHT, 0, 10);
    // At 10 pixels, ten rows fit in 100, so all ten items show and the top goes to 0.
    EXPECT_EQ(topIndex(list), 0);
}

TEST_F(ListBoxTest, ItemFromPointAndItemRectangles)
{
    ScopedWindow list{makeList(kPlain)};
    addNumbered(list, 10);
    sendMessage(list, LB_SETTOPINDEX, 2, 0);
    struct Case {
        Point p;
        int index;
        int outside;
    };
    const Case cases[] = {
        {{5, 5}, 2, 0},
        {{199, 45}, 4, 0},
        {{5, 99}, 6, 0},
        {{5, 100}, 7, 1},
        {{-3, 10}, 2, 1},
        {{200, 10}, 2, 1},
    };
    for (const Case& c : cases) {
        LResult r = sendMessage(list, LB_ITEMFROMPOINT, 0, makeLParam(c.p.x, c.p.y));
        EXPECT_EQ(loWord(static_cast<uintptr_t>(r)), c.index) << c.p.x << "," << c.p.y;
        EXPECT_EQ(hiWord(static_cast<uintptr_t>(r)), c.outside) << c.p.x << "," << c.p.y;
    }
    LResult above = sendMessage(list, LB_ITEMFROMPOINT, 0, makeLParam(5, -5));
    EXPECT_EQ(hiWord(static_cast<uintptr_t>(above)), 1);

    Rect r;
    EXPECT_EQ(sendMessage(list, LB_GETITEMRECT, 2, reinterpret_cast<LParam>(&r)), 1);
    EXPECT_EQ(r, (Rect{0, 0, 200, 20}));
    // Item 0 is not in view, so the answer is 0, yet its rectangle is still filled in, two rows
    // above the top.
    EXPECT_EQ(sendMessage(list, LB_GETITEMRECT, 0, reinterpret_cast<LParam>(&r)), 0);  // scrolled out of view
    EXPECT_EQ(r, (Rect{0, -40, 200, -20}));

    // Below the last item, and in an empty list.
    ScopedWindow few{makeList(kPlain)};
    addNumbered(few, 3);
    LResult below = sendMessage(few, LB_ITEMFROMPOINT, 0, makeLParam(5, 70));
    // Below the last item the last index, 2, is given and flagged outside.
    EXPECT_EQ(loWord(static_cast<uintptr_t>(below)), 2);
    EXPECT_EQ(hiWord(static_cast<uintptr_t>(below)), 1);
    sendMessage(few, LB_RESETCONTENT, 0, 0);
    // In an empty list every point is outside.
    EXPECT_EQ(hiWord(static_cast<uintptr_t>(sendMessage(few, LB_ITEMFROMPOINT, 0, makeLParam(5, 5)))), 1);
}

TEST_F(ListBoxTest, PaintsItemsInsideTheEdgeInTheParentsColours)
{
    ScopedWindow list{makeList(kPlain, {10, 10, 210, 110}, WS_EX_CLIENTEDGE)};
    addNumbered(list, 3);
    sendMessage(list, LB_SETCURSEL, 1, 0);
    // WS_EX_CLIENTEDGE takes 2 pixels on each side, so item 0 spans 2..198 across and 2..22 down.
    EXPECT_EQ(itemRect(list, 0), (Rect{2, 2, 198, 22}));

    Bitmap image = composedImage(list);
    EXPECT_EQ(image.pixel(0, 0), controls::kShadow);  // the sunken edge
    EXPECT_EQ(image.pixel(199, 99), controls::kLight);
    EXPECT_EQ(image.pixel(150, 12), controls::kWindowBack);
    // y = 32 lies in item 1 (22..42), the selected one.
    EXPECT_EQ(image.pixel(150, 32), controls::kHighlight);
    // Three items end at 62, so y = 90 is empty background.
    EXPECT_EQ(image.pixel(150, 90), controls::kWindowBack);
    // The text of the first item is drawn in its rectangle.
    bool inked = false;
    for (int y = 2; y < 22; ++y)
        for (int x = 2; x < 60; ++x)
            inked = inked || redOf(image.pixel(x, y)) < 100;
    EXPECT_TRUE(inked);

    m_listBackground = rgb(250, 240, 10);
    invalidateRect(list);
    image = composedImage(list);
    EXPECT_EQ(image.pixel(150, 12), rgb(250, 240, 10));
    EXPECT_EQ(image.pixel(150, 90), rgb(250, 240, 10));  // the empty space under the items
    // The parent's background replaces the normal item and empty-space colour, but the selected
    // item keeps its highlight.
    EXPECT_EQ(image.pixel(150, 32), controls::kHighlight);
}

TEST_F(ListBoxTest, HeightIsCutToWholeItemsUnlessAskedNot)
{
    struct Case {
        uint32_t style;
        uint32_t exStyle;
        int height;
        int expected;
        int resizedExpected;  // after sizing to 30 pixels more than asked at first
    };
    const Case cases[] = {
        {LBS_OWNERDRAWFIXED, 0, 107, 100, 120},
        {LBS_OWNERDRAWFIXED, WS_EX_CLIENTEDGE, 117, 104, 144},  // whole items inside the 2-pixel edge
        {LBS_OWNERDRAWFIXED | LBS_NOINTEGRALHEIGHT, 0, 107, 107, 137},
        {LBS_OWNERDRAWFIXED, 0, 15, 15, 40},  // less than one item: left as it is
    };
    for (const Case& c : cases) {
        ScopedWindow list{makeList(c.style, {10, 10, 210, 10 + c.height}, c.exStyle)};
        EXPECT_EQ(windowRect(list).height(), c.expected) << c.height;
        moveWindow(list, {10, 10, 210, 10 + c.height + 30});
        EXPECT_EQ(windowRect(list).height(), c.resizedExpected) << c.height;
    }
}

TEST_F(ListBoxTest, FocusNotificationsAndDialogKeys)
{
    ScopedWindow list{makeList(kPlain)};
    addNumbered(list, 3);
    // The list asks for arrow keys and characters; Tab, Escape and Enter are left to the dialog.
    EXPECT_EQ(sendMessage(list, WM_GETDLGCODE, 0, 0), static_cast<LResult>(DLGC_WANTARROWS | DLGC_WANTCHARS));
    m_log.clear();
    setFocus(list);
    setFocus(m_top);
    // Both focus notifications are sent even without LBS_NOTIFY.
    EXPECT_EQ(notifications(list), (std::vector<uint16_t>{LBN_SETFOCUS, LBN_KILLFOCUS}));

    setFocus(list);
    sendMessage(list, LB_SETCURSEL, 1, 0);
    for (uint32_t vk : {VK_TAB, VK_ESCAPE, VK_RETURN}) {
        m_log.clear();
        key(vk);
        auto handed = m_log.of(WM_TRV_DIALOG_KEY);
        ASSERT_EQ(handed.size(), 1u) << vk;
        EXPECT_EQ(handed[0].wParam, vk);
        // The parent is told which key and, in lParam, which list handed it on; the selection
        // stays at 1.
        EXPECT_EQ(handed[0].lParam, static_cast<LParam>(list.get().value));
        EXPECT_EQ(selected(list), 1);
    }
}

TEST_F(ListBoxTest, ItemHeightComesFromTheFont)
{
    CreateParams p;
    p.className = kListBoxClass;
    p.parent = m_top;
    p.rect = {10, 10, 210, 110};
    p.style = WS_CHILD | WS_VISIBLE | kPlain;
    ScopedWindow list{createWindow(p)};
    // Without owner drawing the item height follows the font: its pixel height plus 2.
    EXPECT_EQ(sendMessage(list, LB_GETITEMHEIGHT, 0, 0), text::metrics(controls::defaultFont()).heightPx + 2);
    Font big;
    big.heightPx = 30;
    sendMessage(list, WM_SETFONT, reinterpret_cast<WParam>(&big), 1);
    EXPECT_EQ(sendMessage(list, LB_GETITEMHEIGHT, 0, 0), text::metrics(big).heightPx + 2);
    EXPECT_GT(sendMessage(list, LB_GETITEMHEIGHT, 0, 0), 25);

    // An owner-drawn list keeps what its parent measured.
    ScopedWindow drawn{makeList(kOwnerDrawn)};
    sendMessage(drawn, WM_SETFONT, reinterpret_cast<WParam>(&big), 1);
    // Changing the font does not re-measure an owner-drawn list; the 20 from WM_MEASUREITEM stays.
    EXPECT_EQ(sendMessage(drawn, LB_GETITEMHEIGHT, 0, 0), kItemHeight);
}

TEST_F(ListBoxTest, ParentDestroyingTheListInsideANotificationIsSafe)
{
    for (bool byKey : {false, true}) {
        // Kept as a plain handle, not a ScopedWindow, since the parent destroys the list during
        // the test.
        WindowHandle list = makeList(kPlain | LBS_NOTIFY | WS_VSCROLL);
        addNumbered(list, 20);
        setFocus(list);
        m_onCommand = [](WindowHandle from, uint16_t code) {
            if (code == LBN_SELCHANGE)
                destroyWindow(from);
        };
        if (byKey)
            key(VK_END);
        else
            mouse(WM_LBUTTONDOWN, {50, 25});
        EXPECT_FALSE(isWindow(list)) << byKey;
        // A list destroyed while holding the mouse must not leave the capture behind.
        EXPECT_EQ(captureWindow(), WindowHandle{});
        // The release goes where the list was, now the parent, so the press ends before the next
        // round.
        mouse(WM_LBUTTONUP, {50, 25});
        m_onCommand = nullptr;
    }
}

}  // namespace
