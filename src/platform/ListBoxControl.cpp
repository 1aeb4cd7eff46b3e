/*
 * The LISTBOX control: listBoxProc attaches a ListBoxControl to each window of the class, and
 * handle routes every message to the member that answers it. Items live in m_items. m_selected,
 * m_caret and m_top index into that vector: insertString and deleteString shift m_selected, and
 * itemsChanged reclamps m_caret and m_top after each change to the items or their height.
 * Painting, hit testing and scrolling all place rows from m_top and m_itemHeight inside itemArea.
 * The selection moves through select, which is silent and serves LB_SETCURSEL, or through
 * selectByUser, which serves mouse and keys, scrolls and notifies. The optional scroll bar child
 * is made at WM_CREATE and kept in step by updateScrollBar and setTop.
 */
#include "platform/ListBoxControl.h"

#include "platform/ControlSupport.h"
#include "platform/Controls.h"
#include "platform/ScrollBarControl.h"
#include "platform/ScrollBarModel.h"
#include "platform/Text.h"
#include "platform/WindowPaint.h"

#include <algorithm>
#include <climits>
#include <cstring>
#include <memory>
#include <string_view>

namespace plat {

namespace {

// Handed to runControlObject with every message of this class.
constexpr const char* kControlProp = "trv.listbox";
// LB_SETITEMHEIGHT's limit, as Windows keeps it; the parent's WM_MEASUREITEM answer is held to it too.
constexpr int kMaxItemHeightPx = 255;

// The factory builds a control only when creation parameters come with the call, and gives null
// otherwise.
LResult listBoxProc(WindowHandle window, uint32_t message, WParam wParam, LParam lParam)
{
    return controls::runControlObject<ListBoxControl>(
        kControlProp, window, message, wParam, lParam, [window](const CreateParams* params) {
            return params ? std::make_unique<ListBoxControl>(window, *params) : nullptr;
        });
}

// An index in wParam: -1 whether it came as a pointer-wide or a 32-bit -1; INT_MIN for what fits no index.
int indexArg(WParam w)
{
    // Worked cases: wParam 5 gives 5, and a pointer-wide -1 (all bits set) gives -1. A 32-bit -1
    // on a 64-bit build reads as 4294967295, which is above INT_MAX, and the final test maps it to
    // -1. Any other out-of-range value gives INT_MIN, which validIndex rejects.
    auto v = static_cast<intptr_t>(w);
    if (v >= -1 && v <= INT_MAX)
        return static_cast<int>(v);
    return w == 0xFFFFFFFFu ? -1 : INT_MIN;
}

Rect intersection(const Rect& a, const Rect& b)
{
    // Rectangles that do not overlap give an inverted result, which is replaced by Rect{} so
    // callers can test empty().
    Rect r{std::max(a.left, b.left), std::max(a.top, b.top), std::min(a.right, b.right), std::min(a.bottom, b.bottom)};
    return r.empty() ? Rect{} : r;
}

char foldAscii(char c)
{
    // Only A to Z fold. Bytes of multibyte UTF-8 pass through unchanged.
    return (c >= 'A' && c <= 'Z') ? static_cast<char>(c - 'A' + 'a') : c;
}

// The order of a sorted list: ASCII letters without case, other bytes as they are.
bool lessNoCase(std::string_view a, std::string_view b)
{
    // Bytes compare as unsigned, so "apple" sorts before "Banana", and a UTF-8 lead byte such as
    // 0xC3 sorts after every ASCII letter.
    return std::lexicographical_compare(a.begin(), a.end(), b.begin(), b.end(), [](char x, char y) {
        return static_cast<unsigned char>(foldAscii(x)) < static_cast<unsigned char>(foldAscii(y));
    });
}

bool startsWithNoCase(std::string_view text, std::string_view prefix)
{
    // A prefix longer than the text never matches, and an empty prefix matches any text.
    if (text.size() < prefix.size())
        return false;
    for (size_t i = 0; i < prefix.size(); ++i)
        if (foldAscii(text[i]) != foldAscii(prefix[i]))
            return false;
    return true;
}

}  // namespace

void registerListBoxClass()
{
    // The scroll bar class is registered first so that WM_CREATE can create the inner bar.
    registerScrollBarClass();
    WindowClass windowClass;
    windowClass.name = kListBoxClass;
    // Only with CS_DBLCLKS does a second click arrive as WM_LBUTTONDBLCLK, which handle turns into
    // LBN_DBLCLK.
    windowClass.style = CS_DBLCLKS;
    windowClass.proc = listBoxProc;
    registerClass(windowClass);
}

ListBoxControl::ListBoxControl(WindowHandle window, const CreateParams& params)
    : m_window(window)
    , m_style(params.style)
{
}

LResult ListBoxControl::windowProc(WindowHandle, uint32_t message, WParam wParam, LParam lParam)
{
    // The window argument is ignored because the object is already bound to m_window.
    return handle(message, wParam, lParam);
}

LResult ListBoxControl::handle(uint32_t message, WParam wParam, LParam lParam)
{
    LResult result = 0;
    if (message == WM_SETFONT) {
        // The font is compared before and after, so the item height is recomputed only when
        // WM_SETFONT really changes the font.
        Font before = m_font.font();
        m_font.handle(m_window, message, wParam, lParam, result);
        if (!(before == m_font.font()))
            onFontChanged();
        return result;
    }
    // Any other message that m_font.handle claims ends here with its result.
    if (m_font.handle(m_window, message, wParam, lParam, result))
        return result;

    switch (message) {
    case WM_CREATE:
        onCreate();
        return 0;
    case WM_SIZE:
        onSize();
        return 0;
    case WM_PAINT:
        onPaint();
        return 0;
    case WM_LBUTTONDOWN:
    case WM_LBUTTONDBLCLK:
        onButtonDown(pointFromLParam(lParam), message == WM_LBUTTONDBLCLK);
        return 0;
    case WM_MOUSEMOVE:
        onMouseMove(pointFromLParam(lParam));
        return 0;
    case WM_LBUTTONUP:
        if (m_dragging) {
            // m_dragging is cleared before releaseCapture. WM_CAPTURECHANGED clears it too, so
            // losing capture in any other way also stops the drag selection.
            m_dragging = false;
            releaseCapture();
        }
        return 0;
    case WM_CAPTURECHANGED:
        m_dragging = false;
        return 0;
    case WM_KEYDOWN:
        onKeyDown(static_cast<uint32_t>(wParam));
        return 0;
    case WM_CHAR:
        onChar(static_cast<uint32_t>(wParam));
        return 0;
    case WM_MOUSEWHEEL:
        // The high word is read as signed, so 0xFF88 becomes -120, one notch toward the user.
        onWheel(static_cast<int16_t>(hiWord(wParam)));
        return 0;
    case WM_VSCROLL:
        onScroll(wParam);
        return 0;
    case WM_SETFOCUS:
    case WM_KILLFOCUS:
        onFocus(message == WM_SETFOCUS);
        return 0;
    case WM_ENABLE:
        // The bar follows the list's enabled state. The repaint is needed because plain items
        // switch to gray text while the list is disabled.
        enableWindow(m_scrollBar, wParam ? Enable::Enable : Enable::Disable);
        invalidateRect(m_window);
        return 0;
    case WM_GETDLGCODE:
        // This asks the dialog for arrows and characters. Tab, Escape and Return are passed back
        // to it by onKeyDown.
        return DLGC_WANTARROWS | DLGC_WANTCHARS;

    case LB_ADDSTRING:
        return addString(lParam);
    case LB_INSERTSTRING:
        return insertString(indexArg(wParam), lParam);
    case LB_DELETESTRING:
        return deleteString(indexArg(wParam));
    case LB_RESETCONTENT:
        resetContent();
        return 0;
    case LB_GETCOUNT:
        return count();
    case LB_SETCURSEL: {
        int index = indexArg(wParam);
        // Clearing the selection leaves the caret where it was.
        if (index == -1) {
            select(-1);
            return LB_ERR;  // as Windows answers a cleared selection
        }
        // An index out of range leaves the selection as it is.
        if (!validIndex(index))
            return LB_ERR;
        select(index);
        ensureVisible(index);
        return index;
    }
    case LB_GETCURSEL:
        return m_selected;
    case LB_GETTEXT:
        return getText(indexArg(wParam), reinterpret_cast<char*>(lParam));
    case LB_GETTEXTLEN:
        return getTextLength(indexArg(wParam));
    case LB_GETITEMDATA: {
        int index = indexArg(wParam);
        return validIndex(index) ? static_cast<LResult>(m_items[index].data) : LB_ERR;
    }
    case LB_SETITEMDATA: {
        int index = indexArg(wParam);
        if (!validIndex(index))
            return LB_ERR;
        // The repaint happens only on a real change and only when owner-drawn, since plain items
        // show their text and not their data.
        if (m_items[index].data != static_cast<uintptr_t>(lParam)) {
            m_items[index].data = static_cast<uintptr_t>(lParam);
            if (isOwnerDrawn())
                invalidateItem(index);
        }
        return 0;
    }
    case LB_SETITEMHEIGHT:
        // Only the low word is used: lParam 0x10005 asks for 5 px. setItemHeight rejects 0 and
        // anything above 255.
        return setItemHeight(loWord(static_cast<uintptr_t>(lParam)));
    case LB_GETITEMHEIGHT:
        return m_itemHeight;
    case LB_GETTOPINDEX:
        return m_top;
    case LB_SETTOPINDEX: {
        int index = indexArg(wParam);
        if (!validIndex(index))
            return LB_ERR;
        setTop(index);
        return 0;
    }
    case LB_GETITEMRECT: {
        int index = indexArg(wParam);
        auto* rect = reinterpret_cast<Rect*>(lParam);
        // The rect is filled even for items scrolled out of view. With m_top 3 and items 16 px
        // high, item 1's rect starts 32 px above the item area, and the call returns 0.
        if (!rect || !validIndex(index))
            return LB_ERR;
        *rect = itemRect(index);
        return intersection(*rect, itemArea()).empty() ? 0 : 1;
    }
    case LB_ITEMFROMPOINT:
        return itemFromPoint(pointFromLParam(lParam));
    default:
        break;
    }
    return defWindowProc(m_window, message, wParam, lParam);
}

// --- creation and layout ---

void ListBoxControl::onCreate()
{
    // The height is set before updateScrollBar and the parent's measurement, both of which work
    // from it. It is never 0, so the divisions by it stay defined.
    m_itemHeight = defaultItemHeight();
    if (m_style & WS_VSCROLL) {
        registerScrollBarClass();
        CreateParams bar;
        bar.className = kScrollBarClass;
        bar.parent = m_window;
        // No WS_TABSTOP: a click on the bar leaves the focus where it is.
        bar.style = WS_CHILD | SBS_VERT;
        // If creation fails, m_scrollBar stays null, and updateScrollBar then does nothing.
        m_scrollBar = createWindow(bar);
        // A bar shown from the start (LBS_DISABLENOSCROLL) narrows the items the parent measures.
        updateScrollBar();
    }
    if (isOwnerDrawn())
        measureOwnerDrawnItems();
}

void ListBoxControl::measureOwnerDrawnItems()
{
    WindowHandle parent = parentOf(m_window);
    // Without a parent the font-based height stays.
    if (!parent)
        return;
    MeasureItem measure;
    measure.ctlType = ODT_LISTBOX;
    measure.ctlId = static_cast<uint32_t>(windowId(m_window));
    measure.itemWidth = static_cast<uint32_t>(std::max(0, itemArea().width()));
    measure.itemHeight = static_cast<uint32_t>(m_itemHeight);
    // The parent may rewrite itemHeight. An answer of 0 or above 255 is ignored, so a parent that
    // answers 300 keeps the default height. The measurement happens once, at creation, because
    // every item shares one height.
    sendMessage(parent, WM_MEASUREITEM, measure.ctlId, reinterpret_cast<LParam>(&measure));
    if (measure.itemHeight >= 1 && measure.itemHeight <= kMaxItemHeightPx)
        m_itemHeight = static_cast<int>(measure.itemHeight);
}

int ListBoxControl::defaultItemHeight() const
{
    // Example: a font 16 px high gives 18 px rows.
    return std::clamp(text::metrics(m_font.font()).heightPx + 2, 1, kMaxItemHeightPx);
}

void ListBoxControl::onSize()
{
    // The cut comes first because it moves the window, and the size the rest of this method reads
    // must be the final one.
    keepIntegralHeight();
    Rect inner = innerRect();
    // The bar takes kScrollBarThicknessPx at the right of the inner rect. Both maxima keep the
    // rect from inverting in a window narrower or shorter than the bar.
    moveWindow(m_scrollBar,
        {std::max(inner.left, inner.right - kScrollBarThicknessPx), inner.top, inner.right,
            std::max(inner.top, inner.bottom)});
    // A taller window means a larger page, which lowers maxTop.
    m_top = std::clamp(m_top, 0, maxTop());
    updateScrollBar();
    invalidateRect(m_window);
}

void ListBoxControl::keepIntegralHeight()
{
    if ((m_style & LBS_NOINTEGRALHEIGHT) || m_resizing)
        return;
    int height = innerRect().height();
    int extra = height % m_itemHeight;
    // Example: an inner height of 100 with 18 px items leaves 10 px, and the window's bottom rises
    // by 10 to show 5 whole rows. A window no taller than one row is left alone.
    if (height <= m_itemHeight || extra == 0)
        return;
    Rect rect = windowRect(m_window);
    rect.bottom -= extra;
    // moveWindow brings a nested WM_SIZE, whose call into this method returns at once while
    // m_resizing is set.
    m_resizing = true;
    moveWindow(m_window, rect);
    m_resizing = false;
}

Rect ListBoxControl::innerRect() const
{
    Rect client = clientRect(m_window);
    if (!(windowExStyle(m_window) & WS_EX_CLIENTEDGE))
        return client;
    // WS_EX_CLIENTEDGE draws a 2 px sunken edge. A client area too small for it collapses to an
    // empty rect inside the edge rather than an inverted one.
    Rect inner{client.left + 2, client.top + 2, client.right - 2, client.bottom - 2};
    return inner.empty() ? Rect{client.left + 2, client.top + 2, client.left + 2, client.top + 2} : inner;
}

Rect ListBoxControl::itemArea() const
{
    Rect area = innerRect();
    if (m_scrollBarShown)
        area.right = std::max(area.left, area.right - kScrollBarThicknessPx);
    return area;
}

Rect ListBoxControl::itemRect(int index) const
{
    Rect area = itemArea();
    // Rows are placed relative to m_top, so items before m_top get rects above the area.
    int top = area.top + (index - m_top) * m_itemHeight;
    return {area.left, top, area.right, top + m_itemHeight};
}

int ListBoxControl::pageSize() const
{
    // Example: 90 px / 18 = 5. A window shorter than one row still counts as a page of 1, so
    // paging and maxTop always move.
    return std::max(1, innerRect().height() / m_itemHeight);
}

int ListBoxControl::maxTop() const
{
    // Example: 20 items with a page of 5 give a maxTop of 15, so the last page is full.
    return std::max(0, count() - pageSize());
}

int ListBoxControl::itemAt(Point p, bool& outside) const
{
    outside = true;
    if (m_items.empty())
        return -1;
    Rect area = itemArea();
    // Example: m_top 2, area.top 2, 18 px rows and p.y 40 give row 2, which is item 4. A point
    // above the area gives row -1, and a point below the last item gives an index of count() or
    // more. Both are flagged as outside and then clamped.
    int row = p.y < area.top ? -1 : (p.y - area.top) / m_itemHeight;
    int index = m_top + row;
    outside = row < 0 || index >= count() || !area.contains(p);
    return std::clamp(index, 0, count() - 1);
}

// Windows' packing: the nearest item in the low word (0xFFFF in an empty list), 1 in the high word when `p`
// hit none.
LResult ListBoxControl::itemFromPoint(Point p) const
{
    bool outside = true;
    int index = itemAt(p, outside);
    return makeLParam(index, outside ? 1 : 0);
}

// --- scrolling and selection ---

void ListBoxControl::setTop(int top)
{
    top = std::clamp(top, 0, maxTop());
    // An unchanged top returns early, which skips the repaint and the bar update.
    if (top == m_top)
        return;
    m_top = top;
    invalidateRect(m_window, itemArea());
    if (m_scrollBar)
        sendMessage(m_scrollBar, SBM_SETPOS, static_cast<WParam>(m_top), 1);
}

void ListBoxControl::ensureVisible(int index)
{
    if (!validIndex(index))
        return;
    int page = pageSize();
    // Example: with m_top 0 and a page of 5, item 7 sets the top to 3, which makes 7 the last row
    // in view.
    if (index < m_top)
        setTop(index);
    else if (index >= m_top + page)
        setTop(index - page + 1);
}

bool ListBoxControl::select(int index)
{
    // Index -1 clears the selection but keeps the caret. Both the old and the new item are
    // repainted, and invalidateItem ignores -1. The return value covers only the selection, not
    // the caret.
    int caret = index >= 0 ? index : m_caret;
    if (index == m_selected && caret == m_caret)
        return false;
    bool changed = index != m_selected;
    invalidateItem(m_selected);
    invalidateItem(m_caret);
    m_selected = index;
    m_caret = caret;
    invalidateItem(m_selected);
    invalidateItem(m_caret);
    return changed;
}

void ListBoxControl::selectByUser(int index)
{
    if (!validIndex(index))
        return;
    // The list scrolls even when the selection did not change, so pressing Down on the last item
    // still brings that item into view.
    bool changed = select(index);
    ensureVisible(index);
    if (changed && (m_style & LBS_NOTIFY))
        controls::notifyParent(m_window, LBN_SELCHANGE);
}

void ListBoxControl::invalidateItem(int index)
{
    if (!validIndex(index))
        return;
    // Only the part of the item inside the item area is repainted, and nothing at all when the
    // item is scrolled out.
    Rect visible = intersection(itemRect(index), itemArea());
    if (!visible.empty())
        invalidateRect(m_window, visible);
}

void ListBoxControl::itemsChanged()
{
    // In an empty list the caret is 0. m_selected is not touched here; the callers have already
    // adjusted it.
    m_caret = std::clamp(m_caret, 0, std::max(0, count() - 1));
    m_top = std::clamp(m_top, 0, maxTop());
    updateScrollBar();
    invalidateRect(m_window, itemArea());
}

void ListBoxControl::updateScrollBar()
{
    if (!m_scrollBar)
        return;
    bool keepShown = (m_style & LBS_DISABLENOSCROLL) != 0;
    // The range is 0 to count()-1 with a page of pageSize(). Example: 20 items and a page of 5
    // give max 19 and positions up to 15, matching maxTop.
    ScrollInfo info;
    info.mask = SIF_RANGE | SIF_PAGE | SIF_POS | (keepShown ? SIF_DISABLENOSCROLL : 0);
    info.min = 0;
    info.max = std::max(0, count() - 1);
    info.page = static_cast<uint32_t>(pageSize());
    info.pos = m_top;
    sendMessage(m_scrollBar, SBM_SETSCROLLINFO, 1, reinterpret_cast<LParam>(&info));
    // The bar shows only while the items overflow a page, or always under LBS_DISABLENOSCROLL.
    bool show = keepShown || count() > pageSize();
    if (show == m_scrollBarShown)
        return;
    m_scrollBarShown = show;
    showWindow(m_scrollBar, show ? Show::Show : Show::Hide);
    // The items' width changed.
    invalidateRect(m_window, innerRect());
}

// --- input ---

void ListBoxControl::onButtonDown(Point p, bool doubleClick)
{
    // Taking focus runs onFocus, which notifies the parent. The parent's handler may destroy the
    // window, which is why isWindow is checked afterwards.
    setFocus(m_window);
    if (!isWindow(m_window))
        return;
    // Capture and dragging start even when the press misses the items, so dragging onto them
    // selects.
    m_dragging = true;
    setCapture(m_window);
    bool outside = true;
    int index = itemAt(p, outside);
    if (outside)
        return;
    selectByUser(index);
    // A double click notifies even when the selection did not change. The window is checked again
    // because the LBN_SELCHANGE handler may have destroyed it.
    if (doubleClick && (m_style & LBS_NOTIFY) && isWindow(m_window))
        controls::notifyParent(m_window, LBN_DBLCLK);
}

void ListBoxControl::onMouseMove(Point p)
{
    if (!m_dragging || m_items.empty())
        return;
    bool outside = true;
    int index = itemAt(p, outside);
    // Above or below the items the selection steps one item out of view per move, scrolling with it.
    Rect area = itemArea();
    if (p.y < area.top)
        index = m_top - 1;
    // Example: with m_top 4 and a page of 5, a pointer below the items selects item 9 at most, and
    // ensureVisible scrolls to 5. Each further move reaches one item more. The bounds never cross,
    // because m_top is at most count()-1.
    index = std::clamp(index, std::max(0, m_top - 1), std::min(count() - 1, m_top + pageSize()));
    selectByUser(index);
}

void ListBoxControl::onKeyDown(uint32_t vk)
{
    // These keys go back to the dialog through forwardDialogKey.
    if (vk == VK_TAB || vk == VK_ESCAPE || vk == VK_RETURN) {
        controls::forwardDialogKey(m_window, vk);
        return;
    }
    if (m_items.empty())
        return;
    int from = m_selected >= 0 ? m_selected : m_caret;
    // Paging steps one row less than a page, so one row stays in view: a page of 5 moves by 4.
    int step = std::max(1, pageSize() - 1);
    int next;
    switch (vk) {
    case VK_UP:
        // With nothing selected, Up and Down select the caret item itself instead of its
        // neighbour.
        next = m_selected >= 0 ? from - 1 : from;
        break;
    case VK_DOWN:
        next = m_selected >= 0 ? from + 1 : from;
        break;
    case VK_PRIOR:
        next = from - step;
        break;
    case VK_NEXT:
        next = from + step;
        break;
    case VK_HOME:
        next = 0;
        break;
    case VK_END:
        next = count() - 1;
        break;
    default:
        return;
    }
    selectByUser(std::clamp(next, 0, count() - 1));
}

void ListBoxControl::onChar(uint32_t codePoint)
{
    // Typing a character selects the next item that starts with it.
    if (codePoint < 0x20 || codePoint == 0x7F || m_items.empty() || !keepsStrings())
        return;
    std::string prefix = controls::encodeUtf8(codePoint);
    int start = m_selected >= 0 ? m_selected : m_caret;
    // The search starts after the current item, wraps around, and ends on the current item itself.
    // Example: with Apple, Banana, Berry and Banana selected, 'b' picks Berry, and 'b' again wraps
    // past Apple back to Banana. Only ASCII letters match without case.
    for (int k = 1; k <= count(); ++k) {
        int index = (start + k) % count();
        if (startsWithNoCase(m_items[index].text, prefix)) {
            selectByUser(index);
            return;
        }
    }
}

void ListBoxControl::onWheel(int delta)
{
    // The remainder carries partial notches. 60 plus 60 makes one notch, and 200 makes one notch
    // with 80 left over. Division truncates toward zero, so -200 gives -1 notch and leaves -80.
    m_wheelRemainder += delta;
    int notches = m_wheelRemainder / 120;
    m_wheelRemainder -= notches * 120;
    // A positive delta, away from the user, moves the top up by three items per notch.
    if (notches != 0)
        setTop(m_top - notches * kWheelItems);
}

void ListBoxControl::onScroll(WParam wParam)
{
    // Unlike the page keys, the bar pages by a full page.
    int page = pageSize();
    switch (loWord(wParam)) {
    case SB_LINEUP:
        setTop(m_top - 1);
        break;
    case SB_LINEDOWN:
        setTop(m_top + 1);
        break;
    case SB_PAGEUP:
        setTop(m_top - page);
        break;
    case SB_PAGEDOWN:
        setTop(m_top + page);
        break;
    case SB_TOP:
        setTop(0);
        break;
    case SB_BOTTOM:
        setTop(maxTop());
        break;
    case SB_THUMBTRACK:
    case SB_THUMBPOSITION: {
        // The bar's own track position is not cut to 16 bits as the message's is.
        int position = hiWord(wParam);
        ScrollInfo info;
        info.mask = SIF_TRACKPOS;
        if (m_scrollBar && sendMessage(m_scrollBar, SBM_GETSCROLLINFO, 0, reinterpret_cast<LParam>(&info)))
            position = info.trackPos;
        setTop(position);
        break;
    }
    default:
        break;
    }
}

void ListBoxControl::onFocus(bool focused)
{
    m_focused = focused;
    // The caret item is repainted because the focus rect is drawn only while the list has focus.
    // The parent is notified without regard to LBS_NOTIFY.
    invalidateItem(m_caret);
    controls::notifyParent(m_window, focused ? LBN_SETFOCUS : LBN_KILLFOCUS);
}

void ListBoxControl::onFontChanged()
{
    // An owner-drawn list keeps the height its parent measured.
    if (isOwnerDrawn())
        return;
    m_itemHeight = defaultItemHeight();
    itemsChanged();
}

LResult ListBoxControl::setItemHeight(int height)
{
    if (height < 1 || height > kMaxItemHeightPx)
        return LB_ERR;
    if (height != m_itemHeight) {
        m_itemHeight = height;
        itemsChanged();
    }
    return 0;
}

// --- items ---

bool ListBoxControl::isOwnerDrawn() const
{
    // Only LBS_OWNERDRAWFIXED is tested.
    return (m_style & LBS_OWNERDRAWFIXED) != 0;
}

bool ListBoxControl::keepsStrings() const
{
    return !isOwnerDrawn() || (m_style & LBS_HASSTRINGS);
}

ListBoxControl::Item ListBoxControl::makeItem(LParam value) const
{
    Item item;
    if (keepsStrings()) {
        // For a string list, lParam is read as a C string and copied, and null gives an empty
        // text. For a list without strings, lParam itself becomes the data.
        if (const auto* text = reinterpret_cast<const char*>(value))
            item.text = text;
    } else {
        item.data = static_cast<uintptr_t>(value);
    }
    return item;
}

LResult ListBoxControl::addString(LParam value)
{
    Item item = makeItem(value);
    int index = count();
    // Without strings there is nothing to sort by: such items keep the order they came in.
    if ((m_style & LBS_SORT) && keepsStrings()) {
        // upper_bound places the new item after its equals. Example: adding "apple" to Apple,
        // banana gives index 1.
        auto at = std::upper_bound(m_items.begin(), m_items.end(), item.text,
            [](const std::string& text, const Item& other) { return lessNoCase(text, other.text); });
        index = static_cast<int>(at - m_items.begin());
    }
    return insertString(index, value);
}

LResult ListBoxControl::insertString(int index, LParam value)
{
    // Both -1 and count() append. Any other index outside 0 to count() fails without change.
    if (index == -1)
        index = count();
    if (index < 0 || index > count())
        return LB_ERR;
    bool wasEmpty = m_items.empty();
    m_items.insert(m_items.begin() + index, makeItem(value));
    // The selected and caret items shift when they sit at or after the insertion point. In an
    // empty list the caret stays 0, which is the new item.
    if (m_selected >= index)
        ++m_selected;
    if (!wasEmpty && m_caret >= index)
        ++m_caret;
    itemsChanged();
    return index;
}

LResult ListBoxControl::deleteString(int index)
{
    if (!validIndex(index))
        return LB_ERR;
    m_items.erase(m_items.begin() + index);
    // Deleting the selected item clears the selection. A caret on the deleted item stays where it
    // is, and itemsChanged pulls it back if it was the last item.
    if (m_selected == index)
        m_selected = -1;
    else if (m_selected > index)
        --m_selected;
    if (m_caret > index)
        --m_caret;
    itemsChanged();
    // The return value is the number of items left.
    return count();
}

void ListBoxControl::resetContent()
{
    // A list that is already empty returns early, which skips the repaint.
    if (m_items.empty() && m_selected == -1 && m_top == 0)
        return;
    m_items.clear();
    m_selected = -1;
    m_caret = 0;
    m_top = 0;
    itemsChanged();
}

LResult ListBoxControl::getText(int index, char* buffer) const
{
    // The buffer must hold LB_GETTEXTLEN bytes plus one for the terminator, because this code
    // never learns its size.
    if (!validIndex(index) || !buffer)
        return LB_ERR;
    const Item& item = m_items[index];
    if (!keepsStrings()) {
        // As Windows: a list without strings hands out the item's data.
        std::memcpy(buffer, &item.data, sizeof item.data);
        return sizeof item.data;
    }
    std::memcpy(buffer, item.text.data(), item.text.size());
    buffer[item.text.size()] = '\0';
    return static_cast<LResult>(item.text.size());
}

LResult ListBoxControl::getTextLength(int index) const
{
    if (!validIndex(index))
        return LB_ERR;
    // A list without strings reports the data's size in bytes.
    return keepsStrings() ? static_cast<LResult>(m_items[index].text.size()) : sizeof(uintptr_t);
}

// --- painting ---

void ListBoxControl::onPaint()
{
    PaintContext paint = beginPaint(m_window);
    Canvas& canvas = paint.canvas();
    ControlColours colours
        = controls::askColours(m_window, WM_CTLCOLORLISTBOX, {controls::kText, controls::kWindowBack, false});
    if (windowExStyle(m_window) & WS_EX_CLIENTEDGE)
        controls::drawSunkenEdge(canvas, clientRect(m_window));

    Rect area = itemArea();
    bool enabled = isEnabled(m_window);
    WindowHandle parent = parentOf(m_window);
    uint32_t id = static_cast<uint32_t>(windowId(m_window));
    int y = area.top;
    // Rows run from m_top until the area's bottom. A last row cut off at the bottom is clipped to
    // the area.
    for (int index = m_top; index < count() && y < area.bottom; ++index, y += m_itemHeight) {
        Rect rect{area.left, y, area.right, y + m_itemHeight};
        Rect shown = intersection(rect, area);
        // Rows outside the update region are skipped. Each drawn row gets its own clip inside save
        // and restore.
        if (!canvas.isVisible(shown))
            continue;
        bool selected = index == m_selected;
        bool caret = m_focused && index == m_caret;
        canvas.save();
        canvas.intersectClip(shown);
        if (isOwnerDrawn()) {
            DrawItem draw;
            draw.ctlType = ODT_LISTBOX;
            draw.ctlId = id;
            draw.itemId = static_cast<uint32_t>(index);
            draw.itemAction = ODA_DRAWENTIRE;
            draw.itemState = (selected ? ODS_SELECTED : 0) | (caret ? ODS_FOCUS : 0) | (enabled ? 0 : ODS_DISABLED);
            draw.item = m_window;
            draw.canvas = &canvas;
            // The owner gets the item's full rect, not the clipped one. It also gets ODS_FOCUS
            // only while the list has focus.
            draw.rect = rect;
            draw.itemData = m_items[index].data;
            sendMessage(parent, WM_DRAWITEM, id, reinterpret_cast<LParam>(&draw));
        } else {
            if (selected)
                canvas.fillRect(rect, controls::kHighlight);
            else if (!colours.transparent)
                canvas.fillRect(rect, colours.background);
            // Selected text keeps the highlight colour even while the list is disabled.
            ColorRef ink = selected ? controls::kHighlightText : enabled ? colours.text : controls::kGrayText;
            canvas.drawText(m_items[index].text, {rect.left + 2, rect.top, rect.right - 2, rect.bottom}, m_font.font(),
                ink, TextFlags::SingleLine | TextFlags::VCentre);
            if (caret)
                controls::drawFocusRect(canvas, rect);
        }
        canvas.restore();
    }
    // The strip below the last item is filled with the background unless the parent asked for
    // transparency.
    if (y < area.bottom && !colours.transparent)
        canvas.fillRect({area.left, y, area.right, area.bottom}, colours.background);
    endPaint(paint);
}

}  // namespace plat
