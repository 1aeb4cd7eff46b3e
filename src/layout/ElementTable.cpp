/*
 * Keeps the singleton grid of 15 kinds by 8 slots of element pointers and owns the elements in it.
 * Registration claims a slot, fills in the element's byte, name and fractional placement, then
 * creates a child window of the main view whose class procedure finds the element through a window
 * property and forwards messages to it. The host must supply a live main view first, since window
 * creation fails without it. Painting fills the background, then draws visible elements in slot
 * order; invalidation spreads a main-view area to every overlapping element window.
 */
#include "layout/ElementTable.h"

#include "layout/BackgroundPicture.h"
#include "layout/LayoutHost.h"
#include "platform/Canvas.h"
#include "platform/Messages.h"
#include "platform/Window.h"
#include "platform/WindowPaint.h"

#include <algorithm>

namespace trv {

namespace {

// Fill used when no background picture is held.
constexpr plat::ColorRef kEmptyLayoutColour = plat::rgb(240, 240, 240);

plat::Rect intersection(const plat::Rect& a, const plat::Rect& b)
{
    plat::Rect r{std::max(a.left, b.left), std::max(a.top, b.top), std::min(a.right, b.right),
                 std::min(a.bottom, b.bottom)};
    // Disjoint rectangles give an empty default rectangle, which callers test with empty().
    return r.empty() ? plat::Rect{} : r;
}

template <class Fn>
void forEachSlot(Fn&& fn)
{
    // Kind-major, index-minor order: paintLayout relies on it for later kinds to paint over
    // earlier ones.
    for (int kind = 0; kind < kTableKinds; ++kind)
        for (int index = 0; index < kSlotsPerKind; ++index)
            fn(kind, index);
}

}  // namespace

ElementTable& ElementTable::instance()
{
    static ElementTable table;
    return table;
}

plat::WindowHandle ElementTable::mainView() const
{
    // Without a host the handle is null, so isWindow checks downstream fail.
    return m_host ? m_host->mainViewWindow() : plat::WindowHandle{};
}

LayoutArea ElementTable::currentArea() const
{
    plat::WindowHandle view = mainView();
    if (!plat::isWindow(view))
        return {};
    plat::Rect client = plat::clientRect(view);
    bool noBand = m_host && m_host->noTopBand();
    // The area comes from the client size, with the top band suppressed when the host asks.
    return layoutArea(client.width(), client.height(), noBand ? TopBand::Suppressed : TopBand::Shown);
}

LayoutElement* ElementTable::elementAt(int kind, int index) const
{
    // Out-of-range pairs give null, so callers may pass fields taken straight from a byte.
    if (kind < 0 || kind >= kTableKinds || index < 0 || index >= kSlotsPerKind)
        return nullptr;
    return m_slots[static_cast<size_t>(kind)][static_cast<size_t>(index)];
}

bool ElementTable::contains(const LayoutElement* element) const
{
    if (!element)
        return false;
    // classProc calls through a pointer only after this check finds it in a slot.
    for (const auto& kind : m_slots)
        if (std::find(kind.begin(), kind.end(), element) != kind.end())
            return true;
    return false;
}

size_t ElementTable::elementCount() const
{
    size_t count = 0;
    for (const auto& kind : m_slots)
        count += static_cast<size_t>(std::count_if(kind.begin(), kind.end(), [](auto* e) { return e != nullptr; }));
    return count;
}

bool ElementTable::registerElement(LayoutElement& element, int kind, int index, bool visible,
                                   const std::optional<std::string>& name, const plat::Rect& rect,
                                   Transparent transparent)
{
    // The table has no slots for kind 15, which only marks show control messages.
    if (element.m_registered || kind < 0 || kind >= kTableKinds || index < 0)
        return false;
    auto& slots = m_slots[static_cast<size_t>(kind)];
    // Example: with slots 0..2 taken, an index of 8 or more lands in slot 3; a full kind fails.
    if (index >= kSlotsPerKind) {
        auto free = std::find(slots.begin(), slots.end(), nullptr);
        if (free == slots.end())
            return false;
        index = static_cast<int>(free - slots.begin());
    } else if (slots[static_cast<size_t>(index)]) {
        return false;
    }

    slots[static_cast<size_t>(index)] = &element;
    // The byte records the slot actually taken; kind 3 index 5 visible gives 0xD3.
    element.m_elementByte = elementByte(kind, index, visible);
    element.m_registered = true;
    // Example: kind 5 index 2 without a name becomes "text10".
    element.m_name = name ? *name : std::string(kindName(kind)) + std::to_string(elementNumber(kind, index));
    // Fractions of the current area let layoutToPixels place the element again after a resize.
    element.m_fractions = rectToFractions(rect, currentArea());

    // On failure the slot, flag and byte return to the unregistered state, and the class goes when
    // no element is left.
    if (!createElementWindow(element, rect, transparent)) {
        slots[static_cast<size_t>(index)] = nullptr;
        element.m_registered = false;
        element.m_elementByte = kUnregisteredElementByte;
        if (elementCount() == 0)
            plat::unregisterClass(kElementClassName);
        return false;
    }
    // Every successful registration restacks all windows.
    restack();
    return true;
}

bool ElementTable::ensureWindowClass()
{
    if (plat::isClassRegistered(kElementClassName))
        return true;
    // No CS_DBLCLKS: elements see two clicks, not a double click.
    plat::WindowClass windowClass{kElementClassName, &ElementTable::classProc, 0, kArrowCursorId};
    if (plat::registerClass(windowClass))
        return true;
    // A failed class registration is retried once after unregistering the name.
    plat::unregisterClass(kElementClassName);
    return plat::registerClass(windowClass);
}

bool ElementTable::createElementWindow(LayoutElement& element, const plat::Rect& rect, Transparent transparent)
{
    plat::WindowHandle view = mainView();
    if (!plat::isWindow(view) || !ensureWindowClass())
        return false;
    plat::CreateParams params;
    params.className = kElementClassName;
    params.text = element.m_name;
    params.parent = view;
    // A current style of 0 yields a child window, visible only when the element is visible and
    // keeps its own window.
    params.style = styleFor(element, 0);
    params.exStyle = transparent == Transparent::Yes ? plat::WS_EX_TRANSPARENT : 0;
    params.rect = rect;
    // classProc reads this pointer at WM_NCCREATE to attach the element.
    params.userData = reinterpret_cast<uintptr_t>(&element);
    plat::WindowHandle window = plat::createWindow(params);
    if (!window)
        return false;
    // The class procedure attached the element when the window was made; a window without it is not ours.
    if (plat::getProp(window, kElementProperty) != &element) {
        // The procedure is cleared before the window is destroyed, as classProc and
        // unregisterElement also do.
        plat::setWindowProc(window, {});
        plat::destroyWindow(window);
        element.m_window = {};
        return false;
    }
    element.m_window = window;
    return true;
}

plat::LResult ElementTable::classProc(plat::WindowHandle window, uint32_t message, plat::WParam wParam,
                                      plat::LParam lParam)
{
    ElementTable& table = instance();
    if (message == plat::WM_NCCREATE && lParam) {
        // Attach the element before its window's first message reaches it.
        const auto* params = reinterpret_cast<const plat::CreateParams*>(lParam);
        auto* element = reinterpret_cast<LayoutElement*>(params->userData);
        // Attachment needs a table element that has no window yet, so an element is never bound to
        // a second window.
        if (table.contains(element) && !element->m_window && plat::setProp(window, kElementProperty, element))
            element->m_window = window;
    }
    auto* element = static_cast<LayoutElement*>(plat::getProp(window, kElementProperty));
    if (table.contains(element))
        return element->windowProc(window, message, wParam, lParam);
    // A window whose property names no table element is detached and destroyed.
    plat::setWindowProc(window, {});
    plat::destroyWindow(window);
    return 0;
}

uint32_t ElementTable::styleFor(const LayoutElement& element, uint32_t currentStyle)
{
    // Only WS_VISIBLE is recomputed; other bits of the current style are kept.
    uint32_t style = (currentStyle & ~plat::WS_VISIBLE) | plat::WS_CHILD | plat::WS_CLIPCHILDREN;
    if (element.visible() && element.m_ownWindow)
        style |= plat::WS_VISIBLE;
    return style;
}

void ElementTable::unregisterElement(LayoutElement& element)
{
    if (plat::WindowHandle window = element.m_window) {
        // The element forgets its window and the property is removed before destruction, so
        // classProc no longer maps that window to it.
        element.m_window = {};
        plat::removeProp(window, kElementProperty);
        plat::setWindowProc(window, {});
        plat::destroyWindow(window);
    }
    for (auto& kind : m_slots)
        std::replace(kind.begin(), kind.end(), &element, static_cast<LayoutElement*>(nullptr));
    element.m_registered = false;
    if (elementCount() == 0)
        plat::unregisterClass(kElementClassName);
}

void ElementTable::destroyElement(LayoutElement* element)
{
    delete element;
}

void ElementTable::destroyAllElements()
{
    // Empty slots pass null, and deleting null does nothing.
    forEachSlot([this](int kind, int index) { destroyElement(elementAt(kind, index)); });
}

void ElementTable::markAllStale()
{
    // Elements still flagged when removeStaleElements runs are deleted.
    forEachSlot([this](int kind, int index) {
        if (LayoutElement* e = elementAt(kind, index))
            e->m_stale = true;
    });
}

void ElementTable::removeStaleElements()
{
    forEachSlot([this](int kind, int index) {
        LayoutElement* e = elementAt(kind, index);
        if (e && e->m_stale)
            destroyElement(e);
    });
}

void ElementTable::updateWindowStyles()
{
    forEachSlot([this](int kind, int index) {
        LayoutElement* e = elementAt(kind, index);
        if (!e || !plat::isWindow(e->m_window))
            return;
        uint32_t current = plat::windowStyle(e->m_window);
        uint32_t wanted = styleFor(*e, current);
        // Only windows whose style changes are restyled, repainted and told through
        // onStyleChanged.
        if (wanted == current)
            return;
        plat::setWindowStyle(e->m_window, wanted);
        invalidateElementArea(*e);
        e->onStyleChanged();
    });
}

void ElementTable::restack()
{
    // Each window sent to the bottom goes under those already placed, so kind 14 ends on top and
    // kind 1 index 7 lowest; kind 0 is never moved. This matches the paint order, where later
    // kinds paint over earlier ones.
    for (int kind = kTableKinds - 1; kind >= 1; --kind)
        for (int index = 0; index < kSlotsPerKind; ++index)
            if (LayoutElement* e = elementAt(kind, index))
                plat::setZOrder(e->m_window, plat::ZOrder::Bottom);
}

void ElementTable::layoutToPixels()
{
    // The area is computed once for all elements.
    LayoutArea area = currentArea();
    forEachSlot([this, &area](int kind, int index) {
        LayoutElement* e = elementAt(kind, index);
        if (!e || !plat::isWindow(e->m_window))
            return;
        // Each window is placed again from its fractions, so it keeps its proportional place after
        // a resize.
        plat::moveWindow(e->m_window, fractionsToRect(e->m_fractions, area));
        plat::invalidateRect(e->m_window);
    });
}

plat::Rect ElementTable::elementRect(const LayoutElement& element) const
{
    // No window gives an empty rectangle, which invalidateElementArea skips.
    if (!plat::isWindow(element.m_window))
        return {};
    return plat::windowRect(element.m_window);
}

void ElementTable::paintLayout(plat::Canvas& canvas, const plat::Rect& area)
{
    BackgroundPicture* background = m_host ? m_host->backgroundPicture() : nullptr;
    if (background && background->holdsPicture())
        background->drawPart(canvas, area);
    else
        canvas.fillRect(area, kEmptyLayoutColour);
    // Later kinds paint over earlier ones.
    forEachSlot([&](int kind, int index) {
        LayoutElement* e = elementAt(kind, index);
        if (!e || !e->visible() || !plat::isWindow(e->m_window))
            return;
        plat::Rect rect = plat::windowRect(e->m_window);
        if (intersection(rect, area).empty())
            return;
        // Save and restore confine each element's drawing to its own rectangle.
        canvas.save();
        canvas.intersectClip(rect);
        e->drawInto(canvas, rect, area);
        canvas.restore();
    });
}

void ElementTable::invalidateLayout(const plat::Rect& area)
{
    plat::WindowHandle view = mainView();
    if (!plat::isWindow(view))
        return;
    // Example: an element at (100, 50, 200, 150) and an area of (150, 0, 300, 100) overlap in
    // (150, 50, 200, 100), invalidated in the element window as (50, 0, 100, 50).
    plat::invalidateRect(view, area);
    forEachSlot([&](int kind, int index) {
        LayoutElement* e = elementAt(kind, index);
        if (!e || !plat::isWindow(e->m_window))
            return;
        plat::Rect rect = plat::windowRect(e->m_window);
        plat::Rect part = intersection(rect, area);
        if (part.empty())
            return;
        plat::invalidateRect(e->m_window, {part.left - rect.left, part.top - rect.top, part.right - rect.left,
                                           part.bottom - rect.top});
    });
}

void ElementTable::invalidateLayout()
{
    plat::WindowHandle view = mainView();
    // The whole client area of the main view is invalidated.
    if (plat::isWindow(view))
        invalidateLayout(plat::clientRect(view));
}

void ElementTable::invalidateElementArea(const LayoutElement& element)
{
    plat::Rect rect = elementRect(element);
    if (!rect.empty())
        invalidateLayout(rect);
}

}  // namespace trv
