#pragma once

#include "platform/ControlSupport.h"
#include "platform/Window.h"

#include <cstdint>
#include <string>
#include <vector>

namespace plat {

// Registers kListBoxClass (CS_DBLCLKS), and the scroll bar class its WS_VSCROLL bar needs; classes already
// registered stay as they are.
void registerListBoxClass();

// The LISTBOX control, single selection. Items are a string (kept unless owner-drawn without LBS_HASSTRINGS)
// and a data value; all have one height. The selection moves by mouse and keys and notifies the parent with
// LBN_SELCHANGE / LBN_DBLCLK under LBS_NOTIFY, never when set by a message; LBN_SETFOCUS / LBN_KILLFOCUS
// always. With WS_VSCROLL an inner SCROLLBAR child at the right edge (no tab stop, so it leaves the focus
// here) scrolls the list by its WM_VSCROLL to the list; it is hidden while every item fits, or shown
// disabled under LBS_DISABLENOSCROLL. Without LBS_NOINTEGRALHEIGHT the window's height is cut to whole items.
class ListBoxControl final : public WindowObject {
public:
    static constexpr int kWheelItems = 3;  // per notch of 120

    ListBoxControl(WindowHandle window, const CreateParams& params);
    LResult windowProc(WindowHandle window, uint32_t message, WParam wParam, LParam lParam) override;

private:
    struct Item {
        std::string text;
        uintptr_t data = 0;
    };
    LResult handle(uint32_t message, WParam wParam, LParam lParam);
    void onCreate();
    void onSize();
    void onPaint();
    void onButtonDown(Point p, bool doubleClick);
    void onMouseMove(Point p);
    void onKeyDown(uint32_t vk);
    void onChar(uint32_t codePoint);
    void onWheel(int delta);
    void onScroll(WParam wParam);
    void onFocus(bool focused);
    void onFontChanged();

    LResult addString(LParam value);
    LResult insertString(int index, LParam value);
    LResult deleteString(int index);
    void resetContent();
    LResult getText(int index, char* buffer) const;
    LResult getTextLength(int index) const;
    LResult setItemHeight(int height);
    LResult itemFromPoint(Point p) const;

    bool keepsStrings() const;
    bool isOwnerDrawn() const;
    bool validIndex(int index) const { return index >= 0 && index < count(); }
    int count() const { return static_cast<int>(m_items.size()); }
    Item makeItem(LParam value) const;
    // The client area inside the edge; the items' area leaves out the scroll bar when it shows.
    Rect innerRect() const;
    Rect itemArea() const;
    Rect itemRect(int index) const;
    // Items wholly in view, at least one: the scroll bar's page.
    int pageSize() const;
    int maxTop() const;
    // The item under `p`, clamped to the items; `outside` tells whether `p` missed them.
    int itemAt(Point p, bool& outside) const;

    void setTop(int top);
    void ensureVisible(int index);
    // Moves the selection and the caret with it; returns whether the selection changed. Never notifies.
    bool select(int index);
    // The user's choice: selects, scrolls it into view and sends LBN_SELCHANGE (LBS_NOTIFY) on a change.
    void selectByUser(int index);
    void invalidateItem(int index);
    void itemsChanged();
    void updateScrollBar();
    void measureOwnerDrawnItems();
    void keepIntegralHeight();
    int defaultItemHeight() const;

    WindowHandle m_window;
    uint32_t m_style;
    std::vector<Item> m_items;
    int m_selected = -1;
    int m_caret = 0;  // the item with the keyboard focus
    int m_top = 0;
    int m_itemHeight = 1;
    int m_wheelRemainder = 0;  // wheel delta short of a notch
    bool m_focused = false;
    bool m_dragging = false;  // button held after a press on the items, under capture
    bool m_resizing = false;  // inside the height cut's own move
    controls::ControlFont m_font;
    WindowHandle m_scrollBar;  // the inner bar, with WS_VSCROLL
    bool m_scrollBarShown = false;
};

}  // namespace plat
