#pragma once

#include "platform/ControlSupport.h"
#include "platform/Window.h"

#include <cstdint>
#include <vector>

namespace plat {

// Registers kButtonClass ("BUTTON"). A second call does nothing.
void registerButtonClass();

// The controls of `control`'s group among its siblings, in creation order (the dialogs' tab order, the
// reverse of childrenOf): from the nearest sibling at or before it that has WS_GROUP (else the first
// sibling) up to the next one that has WS_GROUP. A window without a parent is a group of its own; a dead one
// has none.
std::vector<WindowHandle> controlGroupOf(WindowHandle control);

// The BUTTON control: push buttons, check boxes, radio buttons, group boxes and owner-drawn buttons, by the
// BS_* type in the style's low bits. One object per window, made in WM_NCCREATE and gone with WM_NCDESTROY.
//
// Messages: BM_GETCHECK / BM_SETCHECK (any non-zero value checks; push buttons and group boxes keep none; a
// radio button takes WS_TABSTOP while checked, so the dialog tabs to the checked one of its group),
// BM_GETSTATE (check bits, BST_PUSHED, BST_FOCUS), BM_SETSTATE (the pushed look), BM_SETSTYLE (wParam's low
// word replaces the style's, lParam non-zero repaints), BM_CLICK (a press and a release: focus, then
// BN_CLICKED), WM_SETTEXT, WM_SETFONT / WM_GETFONT, WM_GETDLGCODE.
//
// A click is the left button released over the control after it went down there (moving out and back in
// lets go of the press and takes it again), or Space pressed and released while focused. It checks an auto
// check box or toggles it, checks an auto radio button and unchecks the other auto radio buttons of its
// group, then sends BN_CLICKED. A double-click counts as a press. Tab, Esc and Return go to the dialog
// (arrows too for radio buttons, which move within the group); they never click. Group boxes take no input;
// disabled buttons take none either.
//
// Colours come from WM_CTLCOLORBTN for push buttons and WM_CTLCOLORSTATIC for the others; owner-drawn buttons
// get WM_DRAWITEM (ODT_BUTTON, ODA_DRAWENTIRE; ODS_SELECTED while pushed, ODS_FOCUS, ODS_DISABLED).
class ButtonControl : public WindowObject {
public:
    explicit ButtonControl(WindowHandle window) : m_window(window) {}

    LResult windowProc(WindowHandle window, uint32_t message, WParam wParam, LParam lParam) override;

private:
    friend void registerButtonClass();
    static LResult classProc(WindowHandle window, uint32_t message, WParam wParam, LParam lParam);

    enum class Kind { Push, CheckBox, Radio, GroupBox, OwnerDraw };
    Kind kind() const;
    bool takesInput() const;

    LResult onGetDlgCode() const;
    LResult onGetState() const;
    LResult onSetText(LParam text);
    void onSetStyle(WParam style, LParam redraw);
    void onButtonDown();
    void onMouseMove(Point at);
    void onButtonUp(Point at);
    void onKeyDown(uint32_t vk);
    void onKeyUp(uint32_t vk);
    void onClickMessage();
    void onFocusLost();
    void onCaptureChanged();
    void endMouseTracking();
    void click();
    void checkInGroup();
    void setCheck(uint32_t check);
    void setPushed(bool pushed);
    void repaint();

    void onPaint();
    void paintPushButton(Canvas& canvas, const Rect& client);
    void paintCheckOrRadio(Canvas& canvas, const Rect& client);
    void paintGroupBox(Canvas& canvas, const Rect& client);
    void paintOwnerDrawn(Canvas& canvas, const Rect& client);
    // A check box's box or a radio button's circle, `box` in client coordinates.
    void paintIndicator(Canvas& canvas, const Rect& box) const;
    bool hasFocus() const;
    // WM_NCDESTROY came while a handler was still running (a dialog closing from BN_CLICKED).
    bool destroyed() const;

    WindowHandle m_window;
    controls::ControlFont m_font;
    uint32_t m_check = BST_UNCHECKED;
    bool m_pushed = false;     // drawn pressed (BST_PUSHED)
    bool m_mouseDown = false;  // the left button went down here and the capture is held for its release
    bool m_spaceDown = false;  // Space went down while focused; its release clicks
    // The parent asked for a transparent background at the last paint: what lies beneath must repaint too
    // when the text changes, or the old one would show through.
    bool m_paintedTransparent = false;
};

}  // namespace plat
