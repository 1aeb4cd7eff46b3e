/*
 * Implements the button element's behaviour: a left press marks it pressed, captures the mouse and
 * repaints, and the release posts the configured click message only when it lands inside the
 * client area, then flips the toggle if it is a toggle button. Painting renders the layout beneath
 * the button into an offscreen bitmap through the element table, copies it to the window, and
 * blends an overlay while highlighted() holds.
 */
#include "layout/ButtonElement.h"

#include "layout/ElementTable.h"
#include "platform/Bitmap.h"
#include "platform/Canvas.h"
#include "platform/Input.h"
#include "platform/MessageQueue.h"
#include "platform/Messages.h"
#include "platform/Window.h"
#include "platform/WindowPaint.h"

namespace trv {

namespace {

// Alpha 128 of 255 blends the highlight overlay at about half strength over the layout image.
constexpr uint8_t kHighlightAlpha = 128;

}  // namespace

bool ButtonElement::registerButton(int kind, int index, const std::optional<std::string>& name, const plat::Rect& rect)
{
    setHandCursor(true);
    // Returns false when the slot is taken or the element window cannot be made.
    return registerElement(kind, index, true, name, rect, Transparent::Yes);
}

void ButtonElement::setToggled(bool toggled)
{
    // An unchanged state returns early, so no needless repaint.
    if (m_toggled == toggled)
        return;
    m_toggled = toggled;
    plat::invalidateRect(window());
}

plat::LResult ButtonElement::windowProc(plat::WindowHandle window, uint32_t message, plat::WParam wParam,
                                        plat::LParam lParam)
{
    // Only this element's own window is handled here; anything else goes straight to the base
    // procedure.
    if (window == this->window()) {
        switch (message) {
        case plat::WM_MOVE:
        case plat::WM_SIZE:
            // The face is the layout beneath the window, so a move or resize shows different
            // content; the break still lets the base class see the message.
            plat::invalidateRect(window);
            break;
        case plat::WM_LBUTTONDOWN:
            onButtonDown();
            // Button messages return here, so the base procedure never sees them.
            return 0;
        case plat::WM_LBUTTONUP:
            onButtonUp({plat::xFromLParam(lParam), plat::yFromLParam(lParam)});
            return 0;
        default:
            break;
        }
    }
    return LayoutElement::windowProc(window, message, wParam, lParam);
}

void ButtonElement::onButtonDown()
{
    m_pressed = true;
    plat::invalidateRect(window());
    // Capture keeps the button-up coming to this window even when released outside it, so
    // onButtonUp can decide.
    plat::setCapture(window());
}

void ButtonElement::onButtonUp(plat::Point client)
{
    m_pressed = false;
    plat::releaseCapture();
    plat::invalidateRect(window());
    // Example: with a client rect of (0, 0, 100, 20), a release at (100, 20) still counts as a
    // click.
    plat::Rect area = plat::clientRect(window());
    // Edges included.
    if (client.x < area.left || client.y < area.top || client.x > area.right || client.y > area.bottom)
        return;
    // With no target only the toggle flips, since the post is skipped.
    if (plat::WindowHandle target = clickTarget())
        plat::postMessage(target, m_click.message, m_click.wParam, m_click.lParam);
    // The toggle flips after the message is posted.
    if (m_toggle)
        setToggled(!m_toggled);
}

void ButtonElement::paintOwnWindow(plat::PaintContext& paint)
{
    // Example: window at (50, 30) and paint area (0, 0, 20, 10) give the layout area (50, 30, 70,
    // 40).
    const plat::Rect inView = plat::windowRect(window());
    const plat::Rect area = paint.paintRect();
    if (area.empty() || inView.empty())
        return;
    // The layout under the paint area, in main-view coordinates.
    plat::Rect under{inView.left + area.left, inView.top + area.top, inView.left + area.right, inView.top + area.bottom};
    plat::Bitmap image(under.width(), under.height());
    {
        plat::Canvas canvas(image);
        // paintLayout draws in main-view coordinates; the shift puts `under` at the bitmap's
        // origin.
        canvas.translate(-under.left, -under.top);
        elementTable().paintLayout(canvas, under);
    }
    paint.canvas().bitBlt(area, image, {0, 0});
    if (highlighted()) {
        plat::Bitmap black(under.width(), under.height());
        paint.canvas().alphaBlend(area, black, {0, 0, under.width(), under.height()}, kHighlightAlpha);
    }
}

}  // namespace trv
