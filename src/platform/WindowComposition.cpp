/*
 * Composes a top-level window's tree for painting and snapshots. collectPaintOrder lists visible
 * windows parent first and, among siblings, bottom to top; visibleRegionLocked cuts from a
 * window's clipped rectangle the opaque visible siblings above it and, with clip-children, its
 * children, working in top-level coordinates. nextWindowToPaint and updateWindow use the same
 * order to pick the next window with a non-empty update region, so a parent paints before the
 * children drawn over it. composedImage paints what is pending before copying from the top-level
 * surface; functions ending in Locked expect the caller to hold the table lock.
 */
#include "platform/Png.h"
#include "platform/Window.h"
#include "platform/WindowPaint.h"
#include "platform/WindowTable.h"

#include <algorithm>
#include <cassert>

// Composition of a window tree into its top-level image: visible regions, paint order, snapshots.
namespace plat {

namespace {

// A handler that invalidates itself in every WM_PAINT would keep a synchronous paint going for ever.
constexpr int kMaxPaintsPerUpdate = 10000;

// Example: origin (30, 40) and a 100 by 50 window give (30, 40, 130, 90).
Rect rectAt(Point origin, const WindowRecord& record)
{
    return {origin.x, origin.y, origin.x + record.rect.width(), origin.y + record.rect.height()};
}

void collectPaintOrder(WindowTable& table, WindowRecord& record, std::vector<WindowRecord*>& out)
{
    // A window without its visible flag drops out with its whole subtree.
    if (!record.visibleFlag())
        return;
    out.push_back(&record);
    // Lower siblings first: a window without WS_CLIPSIBLINGS paints over the ones below it, then the ones
    // above paint over it.
    for (auto it = record.children.rbegin(); it != record.children.rend(); ++it) {
        if (WindowRecord* child = table.find(*it))
            collectPaintOrder(table, *child, out);
    }
}

// The first window of the tree under `root` that waits for WM_PAINT.
WindowHandle firstToPaintLocked(WindowTable& table, WindowRecord& root)
{
    // A root that is not drawable has nothing to paint, whatever its children's update regions
    // hold.
    if (!drawableLocked(table, root))
        return {};
    for (WindowRecord* w : paintOrderLocked(table, root)) {
        if (!w->updateRegion.empty())
            return w->handle;
    }
    return {};
}

}  // namespace

Region visibleRegionLocked(WindowTable& table, const WindowRecord& record)
{
    if (!drawableLocked(table, record))
        return Region();
    Region visible(clippedRectLocked(table, record));
    // Siblings above the window, and above each ancestor, that it may not paint over.
    const WindowRecord* current = &record;
    // Walks up the ancestors; at each level only the siblings listed before `current` are above
    // it.
    while (current->parent) {
        WindowRecord* parent = table.find(current->parent);
        if (!parent)
            break;
        if (current->clipsSiblings()) {
            Point parentOrigin = originInTopLevelLocked(table, *parent);
            for (WindowHandle h : parent->children) {
                // Children are ordered top first, so the loop stops at the window itself and only
                // siblings above it are subtracted.
                if (h == current->handle)
                    break;
                WindowRecord* sibling = table.find(h);
                // Hidden and transparent siblings do not cover the window.
                if (sibling && sibling->visibleFlag() && !sibling->transparent())
                    visible.subtract(rectAt({parentOrigin.x + sibling->rect.left, parentOrigin.y + sibling->rect.top},
                                            *sibling));
            }
        }
        current = parent;
    }
    if (record.clipsChildren()) {
        Point origin = originInTopLevelLocked(table, record);
        for (WindowHandle h : record.children) {
            WindowRecord* child = table.find(h);
            if (child && child->visibleFlag() && !child->transparent())
                visible.subtract(rectAt({origin.x + child->rect.left, origin.y + child->rect.top}, *child));
        }
    }
    return visible;
}

std::vector<WindowRecord*> paintOrderLocked(WindowTable& table, WindowRecord& root)
{
    std::vector<WindowRecord*> order;
    collectPaintOrder(table, root, order);
    return order;
}

// False for a zero or negative size, leaving the surface untouched; a new bitmap is made only when
// the size changed, so the contents survive repaints at the same size.
bool ensureSurfaceLocked(WindowRecord& topLevel)
{
    int width = topLevel.rect.width();
    int height = topLevel.rect.height();
    if (width <= 0 || height <= 0)
        return false;
    if (topLevel.surface.isNull() || topLevel.surface.width() != width || topLevel.surface.height() != height)
        topLevel.surface = Bitmap(width, height);
    return !topLevel.surface.isNull();
}

WindowHandle nextWindowToPaint(MessageQueue& queue)
{
    std::vector<WindowHandle> candidates = queue.paintWindows();
    if (candidates.empty())
        return {};
    WindowTable& table = WindowTable::instance();
    std::lock_guard guard(table.mutex());
    std::vector<WindowRecord*> tops;
    for (WindowHandle h : candidates) {
        WindowRecord* record = table.find(h);
        // Stale candidates leave the queue: dead, owned by another queue, nothing left to paint,
        // or not drawable.
        if (!record || record->owner.get() != &queue || record->updateRegion.empty() ||
            !drawableLocked(table, *record)) {
            queue.removePaintWindow(h);
            continue;
        }
        WindowRecord* top = topLevelLocked(table, record);
        if (std::find(tops.begin(), tops.end(), top) == tops.end())
            tops.push_back(top);
    }
    // Top-levels are tried in the order they were first found; within one, the first window in
    // paint order wins.
    for (WindowRecord* top : tops) {
        if (WindowHandle w = firstToPaintLocked(table, *top))
            return w;
    }
    return {};
}

void updateWindow(WindowHandle window)
{
    assert(!isWindow(window) || isOwnerThread(window));
    WindowTable& table = WindowTable::instance();
    // One dispatchPaint per round; the lock is released before it because the handler runs and may
    // invalidate again.
    for (int i = 0; i < kMaxPaintsPerUpdate; ++i) {
        WindowHandle next;
        {
            std::lock_guard guard(table.mutex());
            WindowRecord* record = table.find(window);
            // A dead window or one of another thread ends the loop without painting.
            if (!record || !record->owner->isCurrent())
                return;
            next = firstToPaintLocked(table, *record);
        }
        if (!next)
            return;
        dispatchPaint(next);
    }
}

Bitmap composedImage(WindowHandle window)
{
    // Pending paints of the whole top-level run first so the surface is current.
    updateWindow(topLevelOf(window));
    WindowTable& table = WindowTable::instance();
    std::lock_guard guard(table.mutex());
    WindowRecord* record = table.find(window);
    if (!record)
        return Bitmap();
    WindowRecord* top = topLevelLocked(table, record);
    Rect area = clippedRectLocked(table, *record);
    if (area.empty() || !ensureSurfaceLocked(*top))
        return Bitmap();
    Bitmap image(area.width(), area.height());
    // The source offset is the clipped rectangle's corner, read from the top-level surface.
    image.canvas().bitBlt(image.rect(), top->surface, {area.left, area.top});
    return image;
}

std::optional<std::vector<uint8_t>> snapshot(WindowHandle window)
{
    Bitmap image = composedImage(window);
    // An empty image gives nullopt instead of encoded bytes.
    if (image.isNull())
        return std::nullopt;
    return png::encode(image);
}

bool snapshotToFile(WindowHandle window, const std::string& path)
{
    Bitmap image = composedImage(window);
    return !image.isNull() && png::writeFile(image, path);
}

}  // namespace plat
