/*
 * Draws a scroll bar child window from a ScrollBarModel and turns presses, thumb drags, timer
 * repeats and keys into WM_VSCROLL or WM_HSCROLL requests to the parent. The parent answers with
 * SBM_ messages that update the model, and those messages redraw only when something shown
 * changed. m_pressed holds the part under the press from button-down until button-up or loss of
 * capture; m_pointerOnPressed drives the pressed look and pauses repeats. Auto-repeat uses one
 * timer id: the first tick comes after kRepeatDelayMs, later ones every kRepeatIntervalMs. The
 * orientation comes from SBS_VERT at creation and does not change.
 */
#include "platform/ScrollBarControl.h"

#include "platform/ControlSupport.h"
#include "platform/Controls.h"
#include "platform/Timer.h"
#include "platform/WindowPaint.h"

#include <algorithm>
#include <memory>

namespace plat {

namespace {

constexpr const char* kControlProp = "trv.scrollbar";
// The one timer used for auto-repeat.
constexpr uintptr_t kRepeatTimerId = 1;

LResult scrollBarProc(WindowHandle window, uint32_t message, WParam wParam, LParam lParam)
{
    return controls::runControlObject<ScrollBarControl>(
        kControlProp, window, message, wParam, lParam, [window](const CreateParams* params) {
            // The style comes from CreateParams when there are any, else from the window itself.
            return std::make_unique<ScrollBarControl>(window, params ? params->style : windowStyle(window));
        });
}

enum class Pointing { Up, Down, Left, Right };

// A filled triangle of whole pixel rows, centred in `box`.
void drawTriangle(Canvas& canvas, const Rect& box, Pointing pointing, ColorRef colour, int shiftPx)
{
    // The triangle has a quarter of the box's shorter side in rows, at least 1; a 16×16 box gives
    // 4. shiftPx moves it down and right.
    int rows = std::max(1, std::min(box.width(), box.height()) / 4);
    int cx = box.left + box.width() / 2 + shiftPx;
    int cy = box.top + box.height() / 2 + shiftPx;
    for (int i = 0; i < rows; ++i) {
        bool towardsTip = pointing == Pointing::Up || pointing == Pointing::Left;
        // For Up and Left the rows widen away from the tip. Example, 4 rows pointing Up:
        // half-widths 0,1,2,3 give rows 1, 3, 5 and 7 pixels wide. Down and Right run the other
        // way.
        int half = towardsTip ? i : rows - 1 - i;
        // Rows step along the pointing axis, centred on the box.
        int line = (pointing == Pointing::Up || pointing == Pointing::Down ? cy : cx) - rows / 2 + i;
        if (pointing == Pointing::Up || pointing == Pointing::Down)
            canvas.fillRect({cx - half, line, cx + half + 1, line + 1}, colour);
        else
            canvas.fillRect({line, cy - half, line + 1, cy + half + 1}, colour);
    }
}

void drawArrow(Canvas& canvas, const Rect& box, Pointing pointing, bool pressed, bool active)
{
    if (box.empty())
        return;
    canvas.fillRect(box, controls::kFace);
    // Inactive or pressed arrows get a flat shadow frame. The triangle shifts one pixel when
    // pressed and is grey when inactive.
    if (!active || pressed)
        canvas.frameRect(box, controls::kShadow);
    else
        controls::drawRaisedEdge(canvas, box);
    drawTriangle(canvas, box, pointing, active ? controls::kText : controls::kGrayText, pressed ? 1 : 0);
}

}  // namespace

void registerScrollBarClass()
{
    WindowClass windowClass;
    windowClass.name = kScrollBarClass;
    windowClass.style = CS_DBLCLKS;
    windowClass.proc = scrollBarProc;
    registerClass(windowClass);
}

ScrollBarControl::ScrollBarControl(WindowHandle window, uint32_t style)
    : m_window(window)
    , m_orientation((style & SBS_VERT) ? ScrollBarOrientation::Vertical : ScrollBarOrientation::Horizontal)
{
}

LResult ScrollBarControl::windowProc(WindowHandle, uint32_t message, WParam wParam, LParam lParam)
{
    // The handle argument is ignored; m_window is used throughout.
    return handle(message, wParam, lParam);
}

LResult ScrollBarControl::handle(uint32_t message, WParam wParam, LParam lParam)
{
    switch (message) {
    case WM_PAINT:
        onPaint();
        return 0;
    case WM_LBUTTONDOWN:
    case WM_LBUTTONDBLCLK:
        onButtonDown(pointFromLParam(lParam));
        return 0;
    case WM_MOUSEMOVE:
        onMouseMove(pointFromLParam(lParam));
        return 0;
    case WM_LBUTTONUP:
        onButtonUp();
        return 0;
    case WM_CAPTURECHANGED:
        onCaptureLost();
        return 0;
    case WM_TIMER:
        if (wParam == kRepeatTimerId)
            onRepeat();
        return 0;
    case WM_KEYDOWN:
        onKeyDown(static_cast<uint32_t>(wParam));
        return 0;
    case WM_GETDLGCODE:
        return DLGC_WANTARROWS;
    case WM_SETFOCUS:
    case WM_KILLFOCUS:
        // The thumb shows a focus rect, so focus changes repaint the bar.
        m_focused = message == WM_SETFOCUS;
        invalidateRect(m_window);
        return 0;
    case WM_ENABLE:
    case WM_SIZE:
        invalidateRect(m_window);
        return 0;
    case WM_MOUSEWHEEL:
        // As a child window's default handling does: the parent scrolls.
        if (WindowHandle parent = parentOf(m_window))
            return sendMessage(parent, message, wParam, lParam);
        return 0;
    case SBM_SETPOS: {
        // Returns the previous position. It redraws only when lParam asks for it and the position
        // actually moved.
        int previous = m_model.setPos(static_cast<int>(static_cast<intptr_t>(wParam)));
        changed(previous != m_model.pos() && lParam != 0);
        return previous;
    }
    case SBM_GETPOS:
        return m_model.pos();
    case SBM_SETRANGE:
    case SBM_SETRANGEREDRAW:
        return onSetRange(
            static_cast<int>(static_cast<intptr_t>(wParam)), static_cast<int>(lParam), message == SBM_SETRANGEREDRAW);
    case SBM_GETRANGE:
        // Either out pointer may be null.
        if (auto* min = reinterpret_cast<int*>(wParam))
            *min = m_model.min();
        if (auto* max = reinterpret_cast<int*>(lParam))
            *max = m_model.max();
        return 0;
    case SBM_SETSCROLLINFO:
        return onSetScrollInfo(reinterpret_cast<const ScrollInfo*>(lParam), wParam != 0);
    case SBM_GETSCROLLINFO: {
        auto* info = reinterpret_cast<ScrollInfo*>(lParam);
        // The mask must name at least one SIF_ALL field, or nothing is copied and 0 is returned.
        if (!info || !(info->mask & SIF_ALL))
            return 0;
        *info = m_model.info(info->mask);
        return 1;
    }
    default:
        break;
    }
    return defWindowProc(m_window, message, wParam, lParam);
}

bool ScrollBarControl::isActive() const
{
    // Input and the active look need both an enabled window and a model that is not inert.
    return isEnabled(m_window) && !m_model.isInert();
}

Rect ScrollBarControl::barRect() const
{
    return clientRect(m_window);
}

int ScrollBarControl::along(Point p) const
{
    return m_orientation == ScrollBarOrientation::Vertical ? p.y : p.x;
}

int ScrollBarControl::along(const Rect& r) const
{
    return m_orientation == ScrollBarOrientation::Vertical ? r.top : r.left;
}

// The bar's own handle goes in lParam so the parent can tell its bars apart. Without a parent,
// nothing is sent.
void ScrollBarControl::sendRequest(uint16_t request, int position)
{
    WindowHandle parent = parentOf(m_window);
    if (!parent)
        return;
    uint32_t message = m_orientation == ScrollBarOrientation::Vertical ? WM_VSCROLL : WM_HSCROLL;
    sendMessage(parent, message, makeWParam(request, position), static_cast<LParam>(m_window.value));
}

void ScrollBarControl::changed(bool redraw)
{
    if (redraw)
        invalidateRect(m_window);
}

LResult ScrollBarControl::onSetRange(int min, int max, bool redraw)
{
    ScrollInfo info;
    info.mask = SIF_RANGE;
    info.min = min;
    info.max = max;
    int previous = m_model.pos();
    // Returns 0 when onSetScrollInfo's result equals the position before the call, and the old
    // position otherwise.
    return onSetScrollInfo(&info, redraw) == previous ? 0 : previous;
}

LResult ScrollBarControl::onSetScrollInfo(const ScrollInfo* info, bool redraw)
{
    // A null info changes nothing and returns the current position.
    if (!info)
        return m_model.pos();
    ScrollInfo before = m_model.info(SIF_ALL);
    bool wasInert = m_model.isInert();
    int pos = m_model.setInfo(*info);
    ScrollInfo after = m_model.info(SIF_ALL);
    // A redraw is needed only when a shown field or the inert state differs.
    bool same = before.min == after.min && before.max == after.max && before.page == after.page
        && before.pos == after.pos && before.trackPos == after.trackPos && wasInert == m_model.isInert();
    changed(redraw && !same);
    return pos;
}

void ScrollBarControl::onButtonDown(Point p)
{
    // A second press while one is held is ignored, as is any press on an inactive bar.
    if (m_pressed != ScrollBarPart::None || !isActive())
        return;
    // Only a bar that is a tab stop takes the focus: the bar of a list box leaves it on the list.
    if (windowStyle(m_window) & WS_TABSTOP)
        setFocus(m_window);
    ScrollBarPart part = m_model.hitTest(barRect(), m_orientation, p);
    // The window is checked again after setFocus, which runs other windows' focus handlers.
    if (part == ScrollBarPart::None || !isWindow(m_window))
        return;
    m_pressed = part;
    m_pointer = p;
    m_pointerOnPressed = true;
    m_repeating = false;
    setCapture(m_window);
    invalidateRect(m_window);
    if (part == ScrollBarPart::Thumb) {
        // The grab offset keeps the same spot of the thumb under the pointer for the whole drag.
        m_grabPx = along(p) - along(m_model.layout(barRect(), m_orientation).thumb);
        m_model.beginTrack();
        return;
    }
    sendRequest(ScrollBarModel::requestFor(part));
    // sendRequest runs the parent's handler, which can end the press, for example by taking the
    // capture. The timer is armed only if the press is still held.
    if (m_pressed == part)
        setTimer(m_window, kRepeatTimerId, kRepeatDelayMs);
}

void ScrollBarControl::onMouseMove(Point p)
{
    if (m_pressed == ScrollBarPart::None)
        return;
    m_pointer = p;
    if (m_pressed == ScrollBarPart::Thumb) {
        ScrollBarLayout parts = m_model.layout(barRect(), m_orientation);
        // The thumb start is measured from the track. SB_THUMBTRACK goes out only when the model's
        // track position actually changes.
        int thumbStart = along(p) - m_grabPx - along(parts.track);
        if (m_model.setTrackPos(m_model.positionForThumb(barRect(), m_orientation, thumbStart))) {
            invalidateRect(m_window);
            sendRequest(SB_THUMBTRACK, m_model.trackPos());
        }
        return;
    }
    // Off the pressed part the pressed look goes away, and onRepeat sends nothing until the
    // pointer returns.
    bool onPressed = m_model.hitTest(barRect(), m_orientation, p) == m_pressed;
    if (onPressed != m_pointerOnPressed) {
        m_pointerOnPressed = onPressed;
        invalidateRect(m_window);
    }
}

void ScrollBarControl::onRepeat()
{
    // The timer stops itself once the press has ended or the bar has become inactive.
    if (m_pressed == ScrollBarPart::None || m_pressed == ScrollBarPart::Thumb || !isActive()) {
        killTimer(m_window, kRepeatTimerId);
        return;
    }
    if (!m_repeating) {
        m_repeating = true;
        // Setting the same id again replaces the first delay with the shorter repeat interval.
        setTimer(m_window, kRepeatTimerId, kRepeatIntervalMs);
    }
    // The thumb moves as the parent answers, so a page part under a still pointer ends when the thumb
    // reaches it.
    ScrollBarPart under = m_model.hitTest(barRect(), m_orientation, m_pointer);
    bool onPressed = under == m_pressed;
    if (onPressed != m_pointerOnPressed) {
        m_pointerOnPressed = onPressed;
        invalidateRect(m_window);
    }
    if (onPressed)
        sendRequest(ScrollBarModel::requestFor(m_pressed));
}

void ScrollBarControl::onButtonUp()
{
    if (m_pressed == ScrollBarPart::None)
        return;
    ScrollBarPart part = m_pressed;
    // m_pressed is cleared before releaseCapture so that the resulting WM_CAPTURECHANGED finds no
    // press and does not call endTrack before SB_THUMBPOSITION is sent.
    m_pressed = ScrollBarPart::None;
    killTimer(m_window, kRepeatTimerId);
    releaseCapture();
    invalidateRect(m_window);
    if (part == ScrollBarPart::Thumb) {
        // The parent may still ask for the track position while it takes the new position.
        sendRequest(SB_THUMBPOSITION, m_model.trackPos());
        m_model.endTrack();
    }
    // Every press that reaches button-up ends with SB_ENDSCROLL.
    sendRequest(SB_ENDSCROLL);
}

void ScrollBarControl::onCaptureLost()
{
    if (m_pressed == ScrollBarPart::None)
        return;
    // Taken away (disabled, another window captured): the drag is dropped and the thumb goes back.
    m_pressed = ScrollBarPart::None;
    killTimer(m_window, kRepeatTimerId);
    // No SB_THUMBPOSITION is sent, so the parent sees only SB_ENDSCROLL and the thumb returns to
    // the model's position.
    m_model.endTrack();
    invalidateRect(m_window);
    sendRequest(SB_ENDSCROLL);
}

void ScrollBarControl::onKeyDown(uint32_t vk)
{
    uint16_t request;
    switch (vk) {
    case VK_TAB:
    case VK_ESCAPE:
    case VK_RETURN:
        controls::forwardDialogKey(m_window, vk);
        return;
    // Left and Right act as Up and Down in either orientation.
    case VK_UP:
    case VK_LEFT:
        request = SB_LINEUP;
        break;
    case VK_DOWN:
    case VK_RIGHT:
        request = SB_LINEDOWN;
        break;
    case VK_PRIOR:
        request = SB_PAGEUP;
        break;
    case VK_NEXT:
        request = SB_PAGEDOWN;
        break;
    case VK_HOME:
        request = SB_TOP;
        break;
    case VK_END:
        request = SB_BOTTOM;
        break;
    default:
        return;
    }
    // Dialog keys are forwarded even on an inactive bar; scroll keys are sent only when it is
    // active.
    if (isActive())
        sendRequest(request);
}

void ScrollBarControl::onPaint()
{
    PaintContext paint = beginPaint(m_window);
    Canvas& canvas = paint.canvas();
    Rect bar = barRect();
    ControlColours colours
        = controls::askColours(m_window, WM_CTLCOLORSCROLLBAR, {controls::kText, controls::kScrollTrack, false});
    bool active = isActive();
    ScrollBarLayout parts = m_model.layout(bar, m_orientation);
    if (!colours.transparent)
        canvas.fillRect(bar, colours.background);

    // The pressed look needs an active bar with the pointer still over the pressed part.
    bool held = active && m_pointerOnPressed;
    if (held && m_pressed == ScrollBarPart::PageUp)
        canvas.fillRect(parts.pageUp, controls::kDarkShadow);
    if (held && m_pressed == ScrollBarPart::PageDown)
        canvas.fillRect(parts.pageDown, controls::kDarkShadow);

    bool vertical = m_orientation == ScrollBarOrientation::Vertical;
    drawArrow(canvas, parts.lineUp, vertical ? Pointing::Up : Pointing::Left,
        held && m_pressed == ScrollBarPart::LineUp, active);
    drawArrow(canvas, parts.lineDown, vertical ? Pointing::Down : Pointing::Right,
        held && m_pressed == ScrollBarPart::LineDown, active);

    if (active && !parts.thumb.empty()) {
        canvas.fillRect(parts.thumb, controls::kFace);
        controls::drawRaisedEdge(canvas, parts.thumb);
        // The focus rect sits 3 pixels inside the thumb and is drawn only when there is room for
        // it.
        Rect inner{parts.thumb.left + 3, parts.thumb.top + 3, parts.thumb.right - 3, parts.thumb.bottom - 3};
        if (m_focused && !inner.empty())
            controls::drawFocusRect(canvas, inner);
    }
    endPaint(paint);
}

}  // namespace plat
