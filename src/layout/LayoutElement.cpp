/*
 * Implements the behaviour that every show element shares. Registration and teardown go through
 * the module's ElementTable, and windowProc is the common message handler that element classes
 * fall back to. Moves and resizes feed the new pixel rectangle back into the element's layout
 * fractions through storeWindowRect and repaint the covered part of the layout. Painting, menus,
 * cursor choice and sizing limits are routed to virtual hooks, most of which are empty defaults
 * here. The context menu asks the LayoutHost for its menus; with no host, or with menus off, the
 * right click is handed to the main view instead.
 */
#include "layout/LayoutElement.h"

#include "layout/ElementTable.h"
#include "layout/LayoutHost.h"
#include "layout/PresetReader.h"
#include "platform/Input.h"
#include "platform/MessageQueue.h"
#include "platform/Messages.h"
#include "platform/Window.h"
#include "platform/WindowPaint.h"

#include <algorithm>

namespace trv {

LayoutElement::~LayoutElement()
{
    // Leaving the table here means the table never keeps a pointer to a destroyed element,
    // whichever subclass is being deleted.
    elementTable().unregisterElement(*this);
}

void LayoutElement::setVisible(bool visible)
{
    // Only the visible bit of the element byte changes, so the kind and index bits are kept as
    // they were.
    m_elementByte = static_cast<uint8_t>((m_elementByte & ~kVisibleBit) | (visible ? kVisibleBit : 0));
}

bool LayoutElement::registerElement(int kind, int index, bool visible, const std::optional<std::string>& name,
                                    const plat::Rect& rect, Transparent transparent)
{
    return elementTable().registerElement(*this, kind, index, visible, name, rect, transparent);
}

plat::LResult LayoutElement::windowProc(plat::WindowHandle window, uint32_t message, plat::WParam wParam,
                                        plat::LParam lParam)
{
    // A window that reaches this procedure but is not the element's current window is destroyed
    // instead of being handled.
    if (window != m_window) {
        plat::destroyWindow(window);
        return 0;
    }
    switch (message) {
    case plat::WM_MOVE:
    case plat::WM_SIZE:
        // The fractions must follow the window first, so that the invalidated area and later
        // layouts use the new position.
        storeWindowRect();
        elementTable().invalidateElementArea(*this);
        return 0;
    case plat::WM_PAINT: {
        LayoutHost* host = elementTable().host();
        // While the host reports closing, the element skips its own painting and leaves the
        // message to the default procedure.
        if (host && host->isClosing())
            return plat::defWindowProc(window, message, wParam, lParam);
        plat::PaintContext paint = plat::beginPaint(window);
        paintOwnWindow(paint);
        plat::endPaint(paint);
        return 0;
    }
    case plat::WM_NCPAINT:
        return 0;
    // Reporting the background as already erased keeps the default erase from running;
    // paintOwnWindow draws the whole window.
    case plat::WM_ERASEBKGND:
        return 1;
    case plat::WM_CONTEXTMENU:
    case plat::WM_NCRBUTTONDOWN:
        showContextMenu(wParam, plat::pointFromLParam(lParam));
        return 0;
    case plat::WM_NCDESTROY:
        // Detaching the procedure and the property, then clearing m_window, means later messages
        // for this handle no longer reach the element and window() reports none.
        plat::setWindowProc(window, {});
        plat::removeProp(window, kElementProperty);
        m_window = {};
        return 1;
    case plat::WM_CHAR:
        // Escape is posted on to the main view; any other character falls through to the default
        // procedure.
        if (wParam == plat::VK_ESCAPE) {
            plat::postMessage(elementTable().mainView(), message, wParam, lParam);
            return 0;
        }
        break;
    case plat::WM_MOUSEMOVE:
        onMouseMove(plat::xFromLParam(lParam), plat::yFromLParam(lParam));
        return 0;
    case plat::WM_SIZING:
    case plat::WM_MOVING:
        // lParam points to the proposed screen rectangle, which is changed in place; a null lParam
        // is left alone.
        if (lParam)
            clampSizing(static_cast<int>(wParam), *reinterpret_cast<plat::Rect*>(lParam));
        return 1;
    default:
        break;
    }
    return plat::defWindowProc(window, message, wParam, lParam);
}

void LayoutElement::showContextMenu(plat::WParam, plat::Point screen)
{
    ElementTable& table = elementTable();
    LayoutHost* host = table.host();
    plat::WindowHandle view = table.mainView();
    if (!host || !host->menusEnabled()) {
        // With no host, or with menus off, the click goes to the main view as its own right click:
        // wParam is the view's handle and lParam packs the screen position.
        plat::postMessage(view, plat::WM_CONTEXTMENU, view.value, plat::makeLParam(screen.x, screen.y));
        return;
    }
    Menu popup = elementContextMenu(host->mainViewMenu(), elementMenu());
    // Kind and index are copied before the popup opens, because they are needed to look the
    // element up again once it closes.
    const int kind = this->kind();
    const int index = this->index();
    uint32_t command = host->trackPopup(popup, screen);
    if (command == 0)
        return;
    // The menu's loop may have run a preset or an error page that removed this element: find it again.
    LayoutElement* self = table.elementAt(kind, index);
    if (self == this && handleCommand(command, screen))
        return;
    // A command the element did not take, or one chosen after the element was replaced, is posted
    // to the main view with the click position.
    plat::postMessage(view, plat::WM_APP_EXECUTE_COMMAND, command, plat::makeLParam(screen.x, screen.y));
}

bool LayoutElement::handleCommand(uint32_t, plat::Point)
{
    return false;
}

void LayoutElement::clampSizing(int, plat::Rect& rect)
{
    plat::WindowHandle view = elementTable().mainView();
    if (!plat::isWindow(view))
        return;
    plat::Rect bounds = plat::screenRect(view);
    // Example: the view spans screen x 100..900 and a 200-pixel-wide rectangle starts at 850. Its
    // width stays 200, left is clamped to 700 and right becomes 900. A rectangle wider than the
    // view shrinks to the view's width, so the clamp's upper bound never falls below its lower
    // bound.
    int width = std::min(rect.width(), bounds.width());
    int height = std::min(rect.height(), bounds.height());
    rect.left = std::clamp(rect.left, bounds.left, bounds.right - width);
    rect.top = std::clamp(rect.top, bounds.top, bounds.bottom - height);
    rect.right = rect.left + width;
    rect.bottom = rect.top + height;
}

void LayoutElement::onMouseMove(int x, int y)
{
    // Negative client coordinates are ignored and leave the cursor unchanged.
    if (x < 0 || y < 0)
        return;
    plat::setCursor(m_handCursor ? kHandCursorId : kArrowCursorId);
}

void LayoutElement::paintOwnWindow(plat::PaintContext&) {}

void LayoutElement::onStyleChanged() {}

std::optional<Menu> LayoutElement::elementMenu()
{
    return std::nullopt;
}

bool LayoutElement::readPayload(PresetReader& reader, const PayloadContext&)
{
    // The base element consumes nothing and accepts the record as long as the reader has not
    // failed.
    return reader.ok();
}

void LayoutElement::storeWindowRect()
{
    if (!plat::isWindow(m_window))
        return;
    // Passing the old fractions keeps each edge whose pixel did not change, so moving a window
    // back and forth does not make its fractions drift.
    m_fractions = rectToFractions(plat::windowRect(m_window), elementTable().currentArea(), m_fractions);
}

void LayoutElement::drawInto(plat::Canvas&, const plat::Rect&, const plat::Rect&) {}

}  // namespace trv
