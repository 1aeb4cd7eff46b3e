/*
 * Keeps each window's update region and turns it into painting. Invalidation clips an area to the
 * client area and adds it to the window and to its visible descendants, each in its own
 * coordinates. It then adds the area to transparent windows painted later over it. beginPaint
 * takes and validates the region and hands out a context on the top-level image, endPaint presents
 * it, and dispatchPaint wraps WM_PAINT. Functions ending in Locked run with the table mutex held.
 */
#include "platform/WindowPaint.h"

#include "platform/Backend.h"
#include "platform/Window.h"
#include "platform/WindowTable.h"

#include <cassert>

// Update regions, WM_PAINT and the paint context.
namespace plat {

namespace {

// invalidateSerial lets dispatchPaint tell whether a handler invalidated anything. The queue
// registration is undone by removePaintWindow in validateLocked and dropUpdateRegionsLocked.
void addUpdateLocked(WindowRecord& record, const Region& area)
{
    record.updateRegion.unite(area);
    ++record.invalidateSerial;
    record.owner->addPaintWindow(record.handle);
}

void invalidateTreeLocked(WindowTable& table, WindowRecord& record, Region area, InvalidateChildren children)
{
    area.intersect(record.clientArea());
    if (area.empty())
        return;
    addUpdateLocked(record, area);
    // ByStyle stops at a WS_CLIPCHILDREN window; All reaches the children regardless.
    if (children == InvalidateChildren::ByStyle && record.clipsChildren())
        return;
    for (WindowHandle h : record.children) {
        WindowRecord* child = table.find(h);
        if (!child || !child->visibleFlag())
            continue;
        Region part = area;
        // A child's rect lies in the parent's client coordinates, so subtracting its top-left
        // moves the area into the child's. For example, (0,0,100,100) over a child at (20,30)
        // becomes (-20,-30,80,70), which is cut to the child's client area on entry.
        part.offset(-child->rect.left, -child->rect.top);
        invalidateTreeLocked(table, *child, std::move(part), children);
    }
}

Rect rectAt(Point origin, const WindowRecord& record)
{
    return {origin.x, origin.y, origin.x + record.rect.width(), origin.y + record.rect.height()};
}

}  // namespace

void invalidateLocked(WindowTable& table, WindowRecord& record, Region area, InvalidateChildren children)
{
    if (!drawableLocked(table, record))
        return;
    area.intersect(record.clientArea());
    if (area.empty())
        return;
    // Takes a copy, so `area` stays usable below for the move into top-level coordinates.
    invalidateTreeLocked(table, record, area, children);

    // Transparent windows painted after this one show what it paints beneath them, so they paint again.
    WindowRecord* top = topLevelLocked(table, &record);
    Point origin = originInTopLevelLocked(table, record);
    area.offset(origin.x, origin.y);
    bool after = false;
    // paintOrderLocked lists drawable windows with parents first; only transparent ones that come
    // after `record` paint over it.
    for (WindowRecord* w : paintOrderLocked(table, *top)) {
        if (w == &record) {
            after = true;
            continue;
        }
        if (!after || !w->transparent())
            continue;
        Point o = originInTopLevelLocked(table, *w);
        Region part = area;
        part.intersect(rectAt(o, *w));
        if (part.empty())
            continue;
        part.offset(-o.x, -o.y);
        invalidateTreeLocked(table, *w, std::move(part), InvalidateChildren::ByStyle);
    }
}

void invalidateUncoveredLocked(WindowTable& table, WindowRecord* parent, const Rect& rectInParent)
{
    // A top-level window has no parent and its own image, so nothing beneath it repaints. All
    // passes the area to the children even under WS_CLIPCHILDREN.
    if (parent)
        invalidateLocked(table, *parent, Region(rectInParent), InvalidateChildren::All);
}

// Every child is visited, visible or not, so no window of the subtree stays pending.
void dropUpdateRegionsLocked(WindowTable& table, WindowRecord& record)
{
    record.updateRegion.clear();
    record.owner->removePaintWindow(record.handle);
    for (WindowHandle h : record.children) {
        if (WindowRecord* child = table.find(h))
            dropUpdateRegionsLocked(table, *child);
    }
}

void validateLocked(WindowRecord& record, const Region& area)
{
    record.updateRegion.subtract(area);
    if (record.updateRegion.empty())
        record.owner->removePaintWindow(record.handle);
}

bool invalidateRegion(WindowHandle window, const Region& region)
{
    WindowTable& table = WindowTable::instance();
    std::lock_guard guard(table.mutex());
    WindowRecord* record = table.find(window);
    if (!record)
        return false;
    invalidateLocked(table, *record, region, InvalidateChildren::ByStyle);
    return true;
}

bool invalidateRect(WindowHandle window, const Rect& rect)
{
    return invalidateRegion(window, Region(rect));
}

bool invalidateRect(WindowHandle window)
{
    // clientRect takes the mutex on its own, so the size is read before invalidateRegion takes it
    // again.
    return invalidateRect(window, clientRect(window));
}

bool validateRect(WindowHandle window, const Rect& rect)
{
    WindowTable& table = WindowTable::instance();
    std::lock_guard guard(table.mutex());
    WindowRecord* record = table.find(window);
    if (!record)
        return false;
    validateLocked(*record, Region(rect));
    return true;
}

bool validateRect(WindowHandle window)
{
    return validateRect(window, clientRect(window));
}

Region getUpdateRegion(WindowHandle window)
{
    WindowTable& table = WindowTable::instance();
    std::lock_guard guard(table.mutex());
    WindowRecord* record = table.find(window);
    return record ? record->updateRegion : Region();
}

Rect getUpdateRect(WindowHandle window)
{
    return getUpdateRegion(window).bounds();
}

// m_canvas is declared after m_target, so it is built on the moved-in bitmap's surface.
PaintContext::PaintContext(WindowHandle window, WindowHandle topLevel, Bitmap target, Point origin,
                           const Region& clip)
    : m_window(window)
    , m_topLevel(topLevel)
    , m_target(std::move(target))
    , m_origin(origin)
    , m_clip(clip)
    , m_canvas(m_target.surface(), origin, clip)
{
}

PaintContext beginPaint(WindowHandle window)
{
    WindowTable& table = WindowTable::instance();
    std::lock_guard guard(table.mutex());
    WindowRecord* record = table.find(window);
    if (!record || !drawableLocked(table, *record))
        return PaintContext(window, {}, Bitmap(), {}, Region());
    assert(record->owner->isCurrent() && "beginPaint off the window's thread");
    WindowRecord* top = topLevelLocked(table, record);
    // Copied before the whole client area is validated, so invalidations made while painting form
    // a new update region.
    Region clip = record->updateRegion;
    validateLocked(*record, Region(record->clientArea()));
    if (!ensureSurfaceLocked(*top))
        return PaintContext(window, {}, Bitmap(), {}, Region());
    Point origin = originInTopLevelLocked(table, *record);
    // The visible region comes in top-level coordinates: origin (15,25) turns (15,25,65,75) into
    // the client's (0,0,50,50) before it cuts the clip.
    Region visible = visibleRegionLocked(table, *record);
    visible.offset(-origin.x, -origin.y);
    clip.intersect(visible);
    return PaintContext(window, top->handle, Bitmap::wrap(top->surface.surface()), origin, clip);
}

void endPaint(PaintContext& context)
{
    // An empty clip or a dead top-level window presents nothing; otherwise the clip goes back to
    // top-level coordinates for the backend.
    if (!context.m_topLevel || context.m_clip.empty() || !isWindow(context.m_topLevel))
        return;
    Region area = context.m_clip;
    area.offset(context.m_origin.x, context.m_origin.y);
    backend().present(context.m_topLevel, context.m_target, area);
}

LResult dispatchPaint(WindowHandle window)
{
    WindowTable& table = WindowTable::instance();
    uint64_t serial;
    Region before;
    {
        std::lock_guard guard(table.mutex());
        WindowRecord* record = table.find(window);
        if (!record)
            return 0;
        serial = record->invalidateSerial;
        before = record->updateRegion;
    }
    LResult result = callProc(window, WM_PAINT, 0, 0);
    std::lock_guard guard(table.mutex());
    WindowRecord* record = table.find(window);
    // Validated only when the handler changed nothing. beginPaint empties the region, any
    // invalidation bumps the serial, and a partial validateRect alters the region, so each of
    // these leaves the window as the handler left it.
    if (record && record->invalidateSerial == serial && !record->updateRegion.empty() &&
        record->updateRegion == before)
        validateLocked(*record, Region(record->clientArea()));
    return result;
}

}  // namespace plat
