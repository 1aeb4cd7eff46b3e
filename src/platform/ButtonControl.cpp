/*
 * Implements the BUTTON window class: classProc gives each window one ButtonControl, which turns
 * mouse, keyboard and BM_* messages into a pushed look, a check state and BN_CLICKED for the
 * parent, and paints itself by its BS_* type. The press is tracked in m_mouseDown or m_spaceDown,
 * and what is drawn is m_pushed and m_check. Those two change only through setPushed and setCheck,
 * which repaint only on a real change. Moving the focus or notifying the parent can run other
 * windows' code, so handlers recheck destroyed() and takesInput() after such calls. controlGroupOf
 * supplies the sibling group whose auto radio buttons a click unchecks.
 */
#include "platform/ButtonControl.h"

#include "platform/Canvas.h"
#include "platform/Controls.h"
#include "platform/MessageQueue.h"
#include "platform/Messages.h"
#include "platform/Region.h"
#include "platform/WindowPaint.h"

#include <cairo.h>

#include <algorithm>
#include <cmath>
#include <memory>
#include <string>

namespace plat {

namespace {

// Short enough for the string's inline buffer: every message looks it up.
constexpr const char* kObjectProp = "plat.button";

// Indicator sizes in pixels: a 13-pixel square box for check boxes, a 12-pixel circle for radio
// buttons.
constexpr int kCheckBoxSidePx = 13;
constexpr int kRadioSidePx = 12;
constexpr int kIndicatorGapPx = 4;  // between a check box's box (or a radio's circle) and its text
// Group box text starts 8 pixels from the left edge. The frame gap cut around it is 2 pixels wider
// on each side.
constexpr int kGroupTextLeftPx = 8;
constexpr int kGroupTextPaddingPx = 2;
// The default push button's outer frame: always dark, whatever colours the parent hands out.
constexpr ColorRef kDefaultFrame = controls::kText;

// Shrinks a rectangle by `by` on all four sides: deflated({0, 0, 75, 23}, 2) is {2, 2, 73, 21}.
Rect deflated(const Rect& r, int by)
{
    return {r.left + by, r.top + by, r.right - by, r.bottom - by};
}

Rect offsetBy(const Rect& r, int dx, int dy)
{
    return {r.left + dx, r.top + dy, r.right + dx, r.bottom + dy};
}

// The check mark as the classic look draws it: 7 columns, each 3 pixels tall, a short stroke down to the
// lowest point at the third column and a long one up to the right.
void paintCheckMark(Canvas& canvas, Point origin, ColorRef colour)
{
    constexpr int kColumnTop[] = {2, 3, 4, 3, 2, 1, 0};
    for (int x = 0; x < 7; ++x) {
        const int top = origin.y + kColumnTop[x];
        // Each column is 1 pixel wide and 3 tall, so the mark covers a 7 by 7 square. Drawn at
        // box.left + 3 in a 13-pixel box, it spans pixels 3 to 9, inside the 2-pixel sunken edge.
        canvas.fillRect({origin.x + x, top, origin.x + x + 1, top + 3}, colour);
    }
}

void setSource(cairo_t* cr, ColorRef c)
{
    // cairo wants channels as 0..1 doubles, so each 0..255 byte is divided by 255.
    cairo_set_source_rgb(cr, redOf(c) / 255.0, greenOf(c) / 255.0, blueOf(c) / 255.0);
}

bool isAutoRadio(WindowHandle window)
{
    // The class is checked as well as the style, so a sibling of another class with the same low
    // style bits is never sent BM_SETCHECK.
    return className(window) == kButtonClass && (windowStyle(window) & BS_TYPEMASK) == BS_AUTORADIOBUTTON;
}

}  // namespace

void registerButtonClass()
{
    WindowClass windowClass;
    windowClass.name = kButtonClass;
    windowClass.proc = &ButtonControl::classProc;
    // CS_DBLCLKS makes a quick second click arrive as WM_LBUTTONDBLCLK, which windowProc treats as
    // a plain press.
    windowClass.style = CS_DBLCLKS;
    registerClass(windowClass);
}

std::vector<WindowHandle> controlGroupOf(WindowHandle control)
{
    if (!isWindow(control))
        return {};
    WindowHandle parent = parentOf(control);
    if (!parent)
        return {control};
    // New windows go on top of the z-order, so creation order is the z-order read from the bottom.
    std::vector<WindowHandle> siblings = childrenOf(parent);
    // After the reverse, the vector is in creation order, the direction groups are read in.
    std::reverse(siblings.begin(), siblings.end());
    const auto at = std::find(siblings.begin(), siblings.end(), control);
    if (at == siblings.end())
        return {control};
    auto first = at;
    // Walks back to the nearest sibling with WS_GROUP, stopping on `control` itself if it has it.
    // With siblings A(group) B C D(group) E, control C gives first = A and last = D, so the group
    // is {A, B, C}. Control D gives {D, E}.
    while (first != siblings.begin() && !(windowStyle(*first) & WS_GROUP))
        --first;
    auto last = at + 1;
    while (last != siblings.end() && !(windowStyle(*last) & WS_GROUP))
        ++last;
    return {first, last};
}

LResult ButtonControl::classProc(WindowHandle window, uint32_t message, WParam wParam, LParam lParam)
{
    // The factory lambda makes the ButtonControl the first time runControlObject needs one for
    // this window, keyed by kObjectProp.
    return controls::runControlObject<ButtonControl>(kObjectProp, window, message, wParam, lParam,
        [window](const CreateParams*) { return std::make_unique<ButtonControl>(window); });
}

LResult ButtonControl::windowProc(WindowHandle window, uint32_t message, WParam wParam, LParam lParam)
{
    LResult result = 0;
    // Font messages are answered by m_font first and never reach the switch.
    if (m_font.handle(window, message, wParam, lParam, result))
        return result;
    switch (message) {
    case WM_CREATE:
        // A group box frames what lies around it and leaves its inside to its parent: it must not clip the
        // parent's painting, or the inside shows whatever was there before.
        if ((windowStyle(window) & BS_TYPEMASK) == BS_GROUPBOX)
            setWindowExStyle(window, windowExStyle(window) | WS_EX_TRANSPARENT);
        return 0;
    case WM_PAINT:
        onPaint();
        return 0;
    case WM_SETTEXT:
        return onSetText(lParam);
    case WM_LBUTTONDOWN:
    case WM_LBUTTONDBLCLK:
        onButtonDown();
        return 0;
    case WM_MOUSEMOVE:
        onMouseMove(pointFromLParam(lParam));
        return 0;
    case WM_LBUTTONUP:
        onButtonUp(pointFromLParam(lParam));
        return 0;
    case WM_CAPTURECHANGED:
        onCaptureChanged();
        return 0;
    case WM_KEYDOWN:
        onKeyDown(static_cast<uint32_t>(wParam));
        return 0;
    case WM_KEYUP:
        onKeyUp(static_cast<uint32_t>(wParam));
        return 0;
    case WM_SETFOCUS:
        repaint();
        return 0;
    case WM_KILLFOCUS:
        onFocusLost();
        return 0;
    case WM_ENABLE:
        // Disabling drops any press in progress, as losing the focus does, so a disabled button
        // never clicks.
        if (!wParam)
            onFocusLost();
        repaint();
        return 0;
    case WM_GETDLGCODE:
        return onGetDlgCode();
    case BM_GETCHECK:
        return m_check;
    case BM_SETCHECK:
        setCheck(wParam ? BST_CHECKED : BST_UNCHECKED);
        return 0;
    case BM_GETSTATE:
        return onGetState();
    case BM_SETSTATE:
        setPushed(wParam != 0);
        return 0;
    case BM_SETSTYLE:
        onSetStyle(wParam, lParam);
        return 0;
    case BM_CLICK:
        onClickMessage();
        return 0;
    default:
        return defWindowProc(window, message, wParam, lParam);
    }
}

ButtonControl::Kind ButtonControl::kind() const
{
    // Any type not listed, including BS_PUSHBUTTON and BS_DEFPUSHBUTTON, is drawn and handled as a
    // push button.
    switch (windowStyle(m_window) & BS_TYPEMASK) {
    case BS_CHECKBOX:
    case BS_AUTOCHECKBOX:
        return Kind::CheckBox;
    case BS_RADIOBUTTON:
    case BS_AUTORADIOBUTTON:
        return Kind::Radio;
    case BS_GROUPBOX:
        return Kind::GroupBox;
    case BS_OWNERDRAW:
        return Kind::OwnerDraw;
    default:
        return Kind::Push;
    }
}

bool ButtonControl::takesInput() const
{
    return kind() != Kind::GroupBox && isEnabled(m_window);
}

bool ButtonControl::hasFocus() const
{
    return focusWindow() == m_window;
}

bool ButtonControl::destroyed() const
{
    return controls::controlObjectGone(kObjectProp, m_window);
}

LResult ButtonControl::onGetDlgCode() const
{
    switch (windowStyle(m_window) & BS_TYPEMASK) {
    case BS_PUSHBUTTON:
        // These codes tell the dialog which push button is the default and which controls are
        // radio buttons for arrow-key movement. A group box reports itself as static, so it is
        // skipped as an input control.
        return DLGC_BUTTON | DLGC_UNDEFPUSHBUTTON;
    case BS_DEFPUSHBUTTON:
        return DLGC_BUTTON | DLGC_DEFPUSHBUTTON;
    case BS_RADIOBUTTON:
    case BS_AUTORADIOBUTTON:
        return DLGC_BUTTON | DLGC_RADIOBUTTON;
    case BS_GROUPBOX:
        return DLGC_STATIC;
    default:
        return DLGC_BUTTON;
    }
}

LResult ButtonControl::onGetState() const
{
    return m_check | (m_pushed ? BST_PUSHED : 0) | (hasFocus() ? BST_FOCUS : 0);
}

LResult ButtonControl::onSetText(LParam text)
{
    const std::string before = windowText(m_window);
    const LResult result = defWindowProc(m_window, WM_SETTEXT, 0, text);
    // Repaints only when the text really changed. repaint() also covers the parent's area when the
    // background is transparent.
    if (windowText(m_window) != before)
        repaint();
    return result;
}

void ButtonControl::onSetStyle(WParam style, LParam redraw)
{
    const uint32_t current = windowStyle(m_window);
    // Keeps the high 16 bits (the WS_* part) and replaces only the low word: current 0x50010000
    // with style 0x0001 gives 0x50010001.
    const uint32_t next = (current & 0xFFFF0000u) | loWord(style);
    if (next != current)
        setWindowStyle(m_window, next);
    if (redraw)
        repaint();
}

void ButtonControl::onButtonDown()
{
    if (!takesInput())
        return;
    if (!hasFocus())
        setFocus(m_window);
    // Whoever lost the focus may have closed or disabled this button meanwhile.
    if (destroyed() || !takesInput())
        return;
    // The capture makes the release arrive here even when the pointer is outside the button.
    setCapture(m_window);
    m_mouseDown = true;
    setPushed(true);
}

void ButtonControl::onMouseMove(Point at)
{
    // The pushed look follows the pointer: out of the client rectangle it pops up, and back in it
    // goes down again.
    if (m_mouseDown)
        setPushed(clientRect(m_window).contains(at));
}

void ButtonControl::onButtonUp(Point at)
{
    if (!m_mouseDown)
        return;
    // Inside-ness is taken before endMouseTracking, and click() runs after it, so the parent's
    // BN_CLICKED handler sees a released button with the capture freed.
    const bool inside = clientRect(m_window).contains(at);
    endMouseTracking();
    if (inside)
        click();
}

void ButtonControl::onClickMessage()
{
    onButtonDown();
    // onButtonDown refuses group boxes, disabled or destroyed buttons, and then leaves m_mouseDown
    // false. In that case BM_CLICK does nothing.
    if (!m_mouseDown)
        return;
    endMouseTracking();
    click();
}

void ButtonControl::onKeyDown(uint32_t vk)
{
    switch (vk) {
    case VK_SPACE:
        // Space is ignored while a mouse press is active. Auto-repeated WM_KEYDOWNs only call
        // setPushed(true) again, which does nothing.
        if (takesInput() && !m_mouseDown) {
            m_spaceDown = true;
            setPushed(true);
        }
        return;
    case VK_TAB:
    case VK_ESCAPE:
    case VK_RETURN:
        controls::forwardDialogKey(m_window, vk);
        return;
    case VK_LEFT:
    case VK_UP:
    case VK_RIGHT:
    case VK_DOWN:
        if (kind() == Kind::Radio)
            controls::forwardDialogKey(m_window, vk);
        return;
    default:
        return;
    }
}

void ButtonControl::onKeyUp(uint32_t vk)
{
    // Only a Space release that follows this button's own Space press clicks. A release with focus
    // newly arrived from elsewhere does not.
    if (vk != VK_SPACE || !m_spaceDown)
        return;
    m_spaceDown = false;
    setPushed(false);
    // The button is shown released before BN_CLICKED goes out.
    click();
}

void ButtonControl::onFocusLost()
{
    // Losing the focus cancels either kind of press without clicking.
    if (m_spaceDown) {
        m_spaceDown = false;
        setPushed(false);
    }
    if (m_mouseDown)
        endMouseTracking();
    repaint();
}

void ButtonControl::onCaptureChanged()
{
    // The capture was taken by someone else mid-press: the press is dropped without a click. When
    // endMouseTracking releases the capture itself, m_mouseDown is already false, so this returns
    // at once.
    if (!m_mouseDown)
        return;
    m_mouseDown = false;
    setPushed(false);
}

void ButtonControl::endMouseTracking()
{
    // Cleared first: releasing the capture sends WM_CAPTURECHANGED here.
    m_mouseDown = false;
    setPushed(false);
    if (captureWindow() == m_window)
        releaseCapture();
}

void ButtonControl::click()
{
    // Checks again because the calls that led here can have disabled or destroyed the button.
    // notifyParent comes last, so no member is touched after the parent's handler may have
    // destroyed this object.
    if (destroyed() || !takesInput())
        return;
    const uint32_t type = windowStyle(m_window) & BS_TYPEMASK;
    if (type == BS_AUTOCHECKBOX)
        setCheck(m_check == BST_CHECKED ? BST_UNCHECKED : BST_CHECKED);
    else if (type == BS_AUTORADIOBUTTON)
        checkInGroup();
    controls::notifyParent(m_window, BN_CLICKED);
}

void ButtonControl::checkInGroup()
{
    for (WindowHandle other : controlGroupOf(m_window)) {
        if (other != m_window && isAutoRadio(other))
            sendMessage(other, BM_SETCHECK, BST_UNCHECKED, 0);
    }
    setCheck(BST_CHECKED);
}

void ButtonControl::setCheck(uint32_t check)
{
    const Kind k = kind();
    if (k != Kind::CheckBox && k != Kind::Radio)
        return;
    // The tab stop is set before the equality check, so even a repeated BM_SETCHECK brings the
    // style in line with the check state.
    if (k == Kind::Radio) {
        // The checked radio button is its group's tab stop.
        const uint32_t style = windowStyle(m_window);
        const uint32_t next = check == BST_CHECKED ? style | WS_TABSTOP : style & ~WS_TABSTOP;
        if (next != style)
            setWindowStyle(m_window, next);
    }
    // Only BST_CHECKED and BST_UNCHECKED reach here from this file, so m_check never holds another
    // value.
    if (check == m_check)
        return;
    m_check = check;
    repaint();
}

void ButtonControl::setPushed(bool pushed)
{
    if (pushed == m_pushed)
        return;
    m_pushed = pushed;
    repaint();
}

void ButtonControl::repaint()
{
    if (m_paintedTransparent) {
        // When the last paint left the background to the parent, the parent is invalidated over
        // the button's window rectangle too, so stale text under it is redrawn.
        if (WindowHandle parent = parentOf(m_window))
            invalidateRect(parent, windowRect(m_window));
    }
    invalidateRect(m_window);
}

// --- painting ---

void ButtonControl::onPaint()
{
    // beginPaint and endPaint bracket all drawing, and every kind paints into the same canvas.
    PaintContext paint = beginPaint(m_window);
    Canvas& canvas = paint.canvas();
    const Rect client = clientRect(m_window);
    switch (kind()) {
    case Kind::Push:
        paintPushButton(canvas, client);
        break;
    case Kind::CheckBox:
    case Kind::Radio:
        paintCheckOrRadio(canvas, client);
        break;
    case Kind::GroupBox:
        paintGroupBox(canvas, client);
        break;
    case Kind::OwnerDraw:
        paintOwnerDrawn(canvas, client);
        break;
    }
    endPaint(paint);
}

void ButtonControl::paintPushButton(Canvas& canvas, const Rect& client)
{
    const ControlColours colours =
        controls::askColours(m_window, WM_CTLCOLORBTN, {controls::kText, controls::kFace, false});
    m_paintedTransparent = colours.transparent;
    // A transparent answer leaves the parent's pixels under the button unpainted.
    if (!colours.transparent)
        canvas.fillRect(client, colours.background);
    Rect body = client;
    // The default push button gets a 1-pixel dark frame and a body shrunk to fit. For client {0,
    // 0, 75, 23}: body {1, 1, 74, 22}, text area {3, 3, 72, 20}, focus rectangle {4, 4, 71, 19}.
    if ((windowStyle(m_window) & BS_TYPEMASK) == BS_DEFPUSHBUTTON) {
        canvas.frameRect(body, kDefaultFrame);
        body = deflated(body, 1);
    }
    Rect textArea = deflated(body, 2);
    if (m_pushed) {
        controls::drawSunkenEdge(canvas, body);
        // While pushed, the text moves 1 pixel down and right to look pressed in.
        textArea = offsetBy(textArea, 1, 1);
    } else {
        controls::drawRaisedEdge(canvas, body);
    }
    const ColorRef textColour = isEnabled(m_window) ? colours.text : controls::kGrayText;
    canvas.drawText(windowText(m_window), textArea, m_font.font(), textColour,
                    TextFlags::Centre | TextFlags::VCentre | TextFlags::SingleLine);
    if (hasFocus())
        controls::drawFocusRect(canvas, deflated(body, 3));
}

void ButtonControl::paintCheckOrRadio(Canvas& canvas, const Rect& client)
{
    const ControlColours colours =
        controls::askColours(m_window, WM_CTLCOLORSTATIC, {controls::kText, controls::kFace, false});
    m_paintedTransparent = colours.transparent;
    if (!colours.transparent)
        canvas.fillRect(client, colours.background);
    const int side = kind() == Kind::CheckBox ? kCheckBoxSidePx : kRadioSidePx;
    // Centres the indicator vertically with integer division: client height 20 and side 13 give
    // boxTop 3. The text then starts at 13 + 4 = 17.
    const int boxTop = (client.height() - side) / 2;
    paintIndicator(canvas, {0, boxTop, side, boxTop + side});

    const std::string text = windowText(m_window);
    if (text.empty())
        return;
    const Rect textArea{side + kIndicatorGapPx, 0, client.right, client.bottom};
    const ColorRef textColour = isEnabled(m_window) ? colours.text : controls::kGrayText;
    canvas.drawText(text, textArea, m_font.font(), textColour,
                    TextFlags::Left | TextFlags::VCentre | TextFlags::SingleLine);
    if (hasFocus()) {
        const TextExtent extent = Canvas::measureText(text, m_font.font());
        // The focus rectangle hugs the text with 1 to 2 pixels of margin, and is kept inside the
        // client area on every side.
        const int top = std::max(0, (client.height() - extent.height) / 2 - 1);
        const Rect around{textArea.left - 2, top, std::min(client.right, textArea.left + extent.width + 2),
                          std::min(client.bottom, top + extent.height + 2)};
        controls::drawFocusRect(canvas, around);
    }
}

void ButtonControl::paintIndicator(Canvas& canvas, const Rect& box) const
{
    const bool enabled = isEnabled(m_window);
    // Pressed or disabled, the inside shows the face colour, as the classic look does.
    const ColorRef inside = m_pushed || !enabled ? controls::kFace : controls::kWindowBack;
    const ColorRef mark = enabled ? controls::kText : controls::kGrayText;
    const bool checked = m_check == BST_CHECKED;
    if (kind() == Kind::CheckBox) {
        // The sunken edge takes 2 pixels on each side, so only the inner area is filled before it
        // is drawn.
        canvas.fillRect(deflated(box, 2), inside);
        controls::drawSunkenEdge(canvas, box);
        if (checked)
            paintCheckMark(canvas, {box.left + 3, box.top + 3}, mark);
        return;
    }
    cairo_t* cr = canvas.cairo();
    if (!cr)
        return;
    const double cx = box.left + box.width() / 2.0;
    const double cy = box.top + box.height() / 2.0;
    // Saving and restoring the cairo state keeps the operator, source and path from leaking into
    // the canvas's later drawing. OVER is set so the circle blends whatever operator the canvas
    // was left with.
    cairo_save(cr);
    cairo_set_operator(cr, CAIRO_OPERATOR_OVER);
    cairo_new_path(cr);
    // A radius of half the side minus 0.5 keeps the 1-pixel outline inside the box: side 12 puts
    // the centre 6 pixels in and the stroke between 5 and 6 pixels out.
    cairo_arc(cr, cx, cy, box.width() / 2.0 - 0.5, 0, 2 * M_PI);
    setSource(cr, inside);
    cairo_fill_preserve(cr);
    setSource(cr, controls::kShadow);
    cairo_set_line_width(cr, 1);
    cairo_stroke(cr);
    if (checked) {
        // The dot is a 2.5-pixel-radius disc at the same centre, filled in the mark colour.
        cairo_arc(cr, cx, cy, 2.5, 0, 2 * M_PI);
        setSource(cr, mark);
        cairo_fill(cr);
    }
    cairo_restore(cr);
}

void ButtonControl::paintGroupBox(Canvas& canvas, const Rect& client)
{
    const ControlColours colours =
        controls::askColours(m_window, WM_CTLCOLORSTATIC, {controls::kText, controls::kFace, false});
    // Whatever the colours, most of a group box is what lies beneath it: a shorter text must uncover it.
    m_paintedTransparent = true;
    const std::string text = windowText(m_window);
    const int lineHeight = Canvas::fontMetrics(m_font.font()).heightPx;
    Rect gap;
    if (!text.empty()) {
        const int width = Canvas::measureText(text, m_font.font()).width;
        // For an 8-pixel start, 2 pixels of padding and a 40-pixel text, the gap runs from 6 to 50
        // (cut at the client's right edge), one line high.
        gap = {kGroupTextLeftPx - kGroupTextPaddingPx, 0,
               std::min(client.right, kGroupTextLeftPx + width + kGroupTextPaddingPx), lineHeight};
    }
    // The inside is left alone, as on Windows: the group's controls are siblings painted over it.
    const int frameTop = lineHeight / 2;
    Region frameArea(client);
    // The frame is clipped away under the gap, so the text sits in a break in the line rather than
    // on top of it.
    frameArea.subtract(gap);
    canvas.save();
    canvas.intersectClip(frameArea);
    // A shadow frame and a light frame offset by one pixel make the etched line.
    canvas.frameRect({0, frameTop, client.right - 1, client.bottom - 1}, controls::kShadow);
    canvas.frameRect({1, frameTop + 1, client.right, client.bottom}, controls::kLight);
    canvas.restore();
    if (gap.empty())
        return;
    // Only the text gap gets a background. The frame line and the inside are left as they are.
    if (!colours.transparent)
        canvas.fillRect(gap, colours.background);
    const ColorRef textColour = isEnabled(m_window) ? colours.text : controls::kGrayText;
    canvas.drawText(text, {kGroupTextLeftPx, 0, gap.right, lineHeight}, m_font.font(), textColour,
                    TextFlags::Left | TextFlags::SingleLine);
}

void ButtonControl::paintOwnerDrawn(Canvas& canvas, const Rect& client)
{
    WindowHandle parent = parentOf(m_window);
    if (!parent)
        return;
    DrawItem item;
    item.ctlType = ODT_BUTTON;
    item.ctlId = static_cast<uint32_t>(windowId(m_window));
    item.itemAction = ODA_DRAWENTIRE;
    // The parent learns the drawn state through these flags: selected while pushed, plus focus and
    // disabled.
    item.itemState = (m_pushed ? ODS_SELECTED : 0) | (hasFocus() ? ODS_FOCUS : 0) |
                     (isEnabled(m_window) ? 0 : ODS_DISABLED);
    item.item = m_window;
    item.canvas = &canvas;
    item.rect = client;
    // The parent draws synchronously into this canvas during sendMessage and is clipped to the
    // button's client area. The pointer in item is meaningful only for that call.
    canvas.save();
    canvas.intersectClip(client);
    sendMessage(parent, WM_DRAWITEM, item.ctlId, reinterpret_cast<LParam>(&item));
    canvas.restore();
}

}  // namespace plat
