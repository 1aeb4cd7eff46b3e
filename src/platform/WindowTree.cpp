/*
 * Changes and reads the window tree: parents, sibling order, rectangles, visibility, enabled state
 * and styles. Changes go through ownedLocked, so only the owner thread alters a window. They run
 * under the table mutex and invalidate what appears or is uncovered through the paint functions.
 * Window procedures and backend notifications are called after the lock is released, so state may
 * change between locked steps and later steps read it again.
 */
#include "platform/Backend.h"
#include "platform/Window.h"
#include "platform/WindowTable.h"

#include <algorithm>
#include <cassert>

// The tree, the z-order, geometry and the visible/enabled/style state.
namespace plat {

namespace {

// The record of a window the calling thread may change, or null.
WindowRecord* ownedLocked(WindowTable& table, WindowHandle window)
{
    WindowRecord* record = table.find(window);
    if (!record)
        return nullptr;
    // With NDEBUG the assert is gone and the call simply fails with null.
    if (!record->owner->isCurrent()) {
        assert(false && "window changed off its thread");
        return nullptr;
    }
    return record;
}

// Runs `change` (table, record) -> bool under the lock for a window the calling thread may change.
template <typename F>
bool changeOwned(WindowHandle window, F&& change)
{
    WindowTable& table = WindowTable::instance();
    std::lock_guard guard(table.mutex());
    WindowRecord* record = ownedLocked(table, window);
    return record && change(table, *record);
}

WindowRecord* parentLocked(WindowTable& table, const WindowRecord& record)
{
    return record.parent ? table.find(record.parent) : nullptr;
}

Rect intersection(const Rect& a, const Rect& b)
{
    Rect r{std::max(a.left, b.left), std::max(a.top, b.top), std::min(a.right, b.right), std::min(a.bottom, b.bottom)};
    // Rectangles that do not overlap give an empty Rect{} rather than an inverted one.
    return r.empty() ? Rect{} : r;
}

Rect offsetRect(const Rect& r, int dx, int dy)
{
    return {r.left + dx, r.top + dy, r.right + dx, r.bottom + dy};
}

// Shows or hides by the style bit, repainting what appears or what is uncovered.
void applyVisibilityLocked(WindowTable& table, WindowRecord& record, bool visible)
{
    if (visible) {
        record.style |= WS_VISIBLE;
        // Repaints the whole subtree only when every ancestor is visible too; otherwise that
        // ancestor's own showing repaints it with All.
        if (drawableLocked(table, record))
            invalidateLocked(table, record, Region(record.clientArea()), InvalidateChildren::All);
        return;
    }
    // Checked before the bit is cleared, since drawableLocked is false afterwards. The subtree's
    // regions are dropped so no hidden window stays pending, and the parent repaints the old
    // rectangle.
    bool wasDrawable = drawableLocked(table, record);
    record.style &= ~WS_VISIBLE;
    dropUpdateRegionsLocked(table, record);
    if (wasDrawable)
        invalidateUncoveredLocked(table, parentLocked(table, record), record.rect);
}

// Moves `record` to position `index` among its siblings and repaints the overlaps whose order changed.
bool restackLocked(WindowTable& table, WindowRecord& record, size_t index)
{
    WindowRecord* parent = parentLocked(table, record);
    if (!parent)
        return true;  // top-level windows are separate images
    auto& siblings = parent->children;
    // After erasing the window and inserting it at `index` (clamped to the end), the siblings it
    // passed sit at index+1..from when raised, or at from..index-1 when lowered. For [A,B,C,D]
    // with D moved to 0, the list becomes [D,A,B,C] and A, B and C are checked.
    size_t from = static_cast<size_t>(std::find(siblings.begin(), siblings.end(), record.handle) - siblings.begin());
    siblings.erase(siblings.begin() + static_cast<ptrdiff_t>(from));
    index = std::min(index, siblings.size());
    siblings.insert(siblings.begin() + static_cast<ptrdiff_t>(index), record.handle);
    if (index == from || !drawableLocked(table, record))
        return true;
    bool raised = index < from;
    size_t lo = raised ? index + 1 : from;
    size_t hi = raised ? from : index - 1;
    for (size_t i = lo; i <= hi && i < siblings.size(); ++i) {
        WindowRecord* sibling = table.find(siblings[i]);
        if (!sibling || !sibling->visibleFlag())
            continue;
        Rect overlap = intersection(record.rect, sibling->rect);
        if (overlap.empty())
            continue;
        // The window that came up over the other shows the overlap now.
        WindowRecord& exposed = raised ? record : *sibling;
        invalidateLocked(table, exposed, Region(offsetRect(overlap, -exposed.rect.left, -exposed.rect.top)),
                         InvalidateChildren::All);
    }
    return true;
}

}  // namespace

WindowHandle parentOf(WindowHandle window)
{
    return readRecord(window, WindowHandle{}, [](const WindowRecord& r) { return r.parent; });
}

std::vector<WindowHandle> childrenOf(WindowHandle window)
{
    return readRecord(window, std::vector<WindowHandle>{}, [](const WindowRecord& r) { return r.children; });
}

WindowHandle topLevelOf(WindowHandle window)
{
    WindowTable& table = WindowTable::instance();
    std::lock_guard guard(table.mutex());
    WindowRecord* top = topLevelLocked(table, table.find(window));
    return top ? top->handle : WindowHandle{};
}

bool isDescendant(WindowHandle window, WindowHandle ancestor)
{
    WindowTable& table = WindowTable::instance();
    std::lock_guard guard(table.mutex());
    WindowRecord* record = table.find(window);
    if (!record || !table.find(ancestor))
        return false;
    // Starts at the parent, so a window is not its own descendant.
    for (WindowRecord* p = parentLocked(table, *record); p; p = parentLocked(table, *p)) {
        if (p->handle == ancestor)
            return true;
    }
    return false;
}

namespace {

// Returns the old parent, or an empty handle on failure; setParent tells the two apart by reading
// the parent back.
WindowHandle reparent(WindowHandle window, WindowHandle newParent)
{
    WindowTable& table = WindowTable::instance();
    std::lock_guard guard(table.mutex());
    WindowRecord* record = ownedLocked(table, window);
    if (!record)
        return {};
    WindowRecord* target = nullptr;
    if (newParent) {
        target = table.find(newParent);
        // The new parent must be live, not being destroyed and owned by the same queue, and may be
        // neither the window nor one of its descendants.
        if (!target || target->destroying || target->owner != record->owner)
            return {};
        for (WindowRecord* p = target; p; p = parentLocked(table, *p)) {
            if (p == record)
                return {};  // a window cannot go under itself
        }
    }
    WindowHandle previous = record->parent;
    WindowRecord* old = parentLocked(table, *record);
    // The old area is repainted while the window still hangs under the old parent, in whose
    // coordinates its rect lies.
    if (drawableLocked(table, *record) && old)
        invalidateUncoveredLocked(table, old, record->rect);
    if (old)
        std::erase(old->children, window);
    record->parent = newParent;
    if (target) {
        // A new child goes to the front, the top of the z-order, and drops its image because only
        // top-level windows hold one. Its rect is kept and is now read in the new parent's
        // coordinates.
        target->children.insert(target->children.begin(), window);
        record->surface = Bitmap();
    }
    // Pending regions are reset, and the whole window repaints in its new place when drawable.
    dropUpdateRegionsLocked(table, *record);
    if (drawableLocked(table, *record))
        invalidateLocked(table, *record, Region(record->clientArea()),
                         InvalidateChildren::All);
    return previous;
}

}  // namespace

WindowHandle setParent(WindowHandle window, WindowHandle newParent)
{
    WindowHandle previous = reparent(window, newParent);
    // Backend calls run without the mutex. A window that became a child is reported with
    // topLevelDestroyed; one that became top-level is announced with notifyTopLevel.
    if (!isWindow(window) || parentOf(window) != newParent)
        return previous;
    if (!previous && newParent)
        backend().topLevelDestroyed(window);
    else if (previous && !newParent)
        notifyTopLevel(window);
    return previous;
}

bool setZOrder(WindowHandle window, ZOrder place)
{
    return changeOwned(window, [place](WindowTable& table, WindowRecord& record) {
        // SIZE_MAX is clamped to the end of the list, the bottom.
        return restackLocked(table, record, place == ZOrder::Top ? 0 : SIZE_MAX);
    });
}

bool insertAfter(WindowHandle window, WindowHandle after)
{
    WindowTable& table = WindowTable::instance();
    std::lock_guard guard(table.mutex());
    WindowRecord* record = ownedLocked(table, window);
    WindowRecord* other = table.find(after);
    if (!record || !other || other->parent != record->parent)
        return false;
    if (after == window)
        return true;
    WindowRecord* parent = parentLocked(table, *record);
    // A top-level window has no sibling list here, so nothing changes.
    if (!parent)
        return true;
    auto& siblings = parent->children;
    size_t own = static_cast<size_t>(std::find(siblings.begin(), siblings.end(), window) - siblings.begin());
    size_t below = static_cast<size_t>(std::find(siblings.begin(), siblings.end(), after) - siblings.begin());
    // Index after removing the window itself from the list.
    size_t index = below < own ? below + 1 : below;
    // For [A,B,C,D], D after A gives index 1 and [A,D,B,C]; A after C gives index 2 and, once A is
    // out, [B,C,A,D].
    return restackLocked(table, *record, index);
}

Rect windowRect(WindowHandle window)
{
    return readRecord(window, Rect{}, [](const WindowRecord& r) { return r.rect; });
}

Rect clientRect(WindowHandle window)
{
    Rect r = windowRect(window);
    return {0, 0, r.width(), r.height()};
}

Rect screenRect(WindowHandle window)
{
    Rect r = clientRect(window);
    // The size and the origin are read under separate locks.
    Point p = clientToScreen(window, {0, 0});
    return offsetRect(r, p.x, p.y);
}

bool moveWindow(WindowHandle window, const Rect& rect)
{
    Rect old;
    {
        WindowTable& table = WindowTable::instance();
        std::lock_guard guard(table.mutex());
        WindowRecord* record = ownedLocked(table, window);
        if (!record)
            return false;
        old = record->rect;
        if (old == rect)
            return true;
        bool drawable = drawableLocked(table, *record);
        // The parent repaints the old rectangle before the rect changes, while it still describes
        // where the window was.
        if (drawable)
            invalidateUncoveredLocked(table, parentLocked(table, *record), old);
        record->rect = rect;
        if (!record->parent && (old.width() != rect.width() || old.height() != rect.height()))
            record->surface = Bitmap();  // made again at the new size on the next paint
        if (drawable) {
            Region area(Rect{0, 0, rect.width(), rect.height()});
            // Parts of the old region outside the new client area are cut before the whole new
            // area is invalidated.
            record->updateRegion.intersect(area);
            invalidateLocked(table, *record, area, InvalidateChildren::All);
        }
    }
    // Messages go out after the lock is released: WM_MOVE only for a new position and WM_SIZE only
    // for a new size. An unchanged rect returned earlier and sends neither.
    if (old.left != rect.left || old.top != rect.top)
        callProc(window, WM_MOVE, 0, makeLParam(rect.left, rect.top));
    if (old.width() != rect.width() || old.height() != rect.height())
        callProc(window, WM_SIZE, SIZE_RESTORED, makeLParam(rect.width(), rect.height()));
    notifyTopLevel(window);
    return true;
}

Point clientToScreen(WindowHandle window, Point p)
{
    WindowTable& table = WindowTable::instance();
    std::lock_guard guard(table.mutex());
    // Adds the rect of the window and of each ancestor, the top-level's being in screen
    // coordinates. (5,5) in a child at (10,20) of a top-level window at (100,100) gives (115,125).
    // A dead window leaves the point as it is.
    for (WindowRecord* r = table.find(window); r; r = parentLocked(table, *r)) {
        p.x += r->rect.left;
        p.y += r->rect.top;
    }
    return p;
}

Point screenToClient(WindowHandle window, Point p)
{
    Point origin = clientToScreen(window, {0, 0});
    return {p.x - origin.x, p.y - origin.y};
}

Point mapPoint(WindowHandle from, WindowHandle to, Point p)
{
    // A null handle on either side means screen coordinates.
    Point screen = from ? clientToScreen(from, p) : p;
    return to ? screenToClient(to, screen) : screen;
}

bool showWindow(WindowHandle window, Show show)
{
    bool visible = show == Show::Show;
    bool was = false;
    bool known = changeOwned(window, [&](WindowTable&, WindowRecord& record) {
        was = record.visibleFlag();
        return true;
    });
    if (!known || was == visible)
        return was;
    // WM_SHOWWINDOW goes out before the change and without the lock. The flag is checked again
    // afterwards because the procedure may have changed it, and a window destroyed meanwhile is
    // skipped by updateRecord. The previous flag is returned.
    callProc(window, WM_SHOWWINDOW, visible ? 1 : 0, 0);
    updateRecord(window, [&](WindowRecord& record) {
        if (record.visibleFlag() != visible)
            applyVisibilityLocked(WindowTable::instance(), record, visible);
    });
    notifyTopLevel(window);
    return was;
}

bool isVisible(WindowHandle window)
{
    WindowTable& table = WindowTable::instance();
    std::lock_guard guard(table.mutex());
    WindowRecord* record = table.find(window);
    return record && drawableLocked(table, *record);
}

bool enableWindow(WindowHandle window, Enable enable)
{
    bool enabled = enable == Enable::Enable;
    bool was = false;
    // Returns true only when the state really changes, so WM_ENABLE and the focus and capture
    // checks are skipped otherwise.
    bool changed = changeOwned(window, [&](WindowTable&, WindowRecord& record) {
        was = !(record.style & WS_DISABLED);
        record.style = enabled ? record.style & ~WS_DISABLED : record.style | WS_DISABLED;
        return was != enabled;
    });
    if (!changed)
        return was;
    if (!enabled) {
        // A disabled window gives up focus and capture.
        if (focusWindow() == window)
            setFocus({});
        if (captureWindow() == window)
            releaseCapture();
    }
    callProc(window, WM_ENABLE, enabled ? 1 : 0, 0);
    notifyTopLevel(window);
    return was;
}

bool isEnabled(WindowHandle window)
{
    return readRecord(window, false, [](const WindowRecord& r) { return !(r.style & WS_DISABLED); });
}

uint32_t windowStyle(WindowHandle window)
{
    return readRecord(window, 0u, [](const WindowRecord& r) { return r.style; });
}

bool setWindowStyle(WindowHandle window, uint32_t style)
{
    bool done = changeOwned(window, [style](WindowTable& table, WindowRecord& record) {
        uint32_t changed = record.style ^ style;
        // WS_VISIBLE keeps its old value here, so applyVisibilityLocked's hide path can test
        // drawability before clearing it; showing and hiding repaint as in showWindow, without
        // WM_SHOWWINDOW. Otherwise only a change of WS_CLIPCHILDREN or WS_CLIPSIBLINGS repaints
        // the tree.
        record.style = (style & ~WS_VISIBLE) | (record.style & WS_VISIBLE);
        if (changed & WS_VISIBLE)
            applyVisibilityLocked(table, record, (style & WS_VISIBLE) != 0);
        else if ((changed & (WS_CLIPCHILDREN | WS_CLIPSIBLINGS)) && drawableLocked(table, record))
            invalidateLocked(table, record, Region(record.clientArea()), InvalidateChildren::All);
        return true;
    });
    notifyTopLevel(window);
    return done;
}

uint32_t windowExStyle(WindowHandle window)
{
    return readRecord(window, 0u, [](const WindowRecord& r) { return r.exStyle; });
}

bool setWindowExStyle(WindowHandle window, uint32_t exStyle)
{
    return changeOwned(window, [exStyle](WindowTable& table, WindowRecord& record) {
        if (record.exStyle == exStyle)
            return true;
        record.exStyle = exStyle;
        // Transparency changes what the parent and the siblings may paint over.
        if (drawableLocked(table, record))
            invalidateUncoveredLocked(table, parentLocked(table, record), record.rect);
        return true;
    });
}

}  // namespace plat
