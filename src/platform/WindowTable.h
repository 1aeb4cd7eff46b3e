#pragma once

#include "platform/Backend.h"
#include "platform/Bitmap.h"
#include "platform/Region.h"
#include "platform/Window.h"

#include <cstdint>
#include <deque>
#include <memory>
#include <mutex>
#include <string>
#include <utility>
#include <vector>

// The window records behind the handles. Internal to the platform library: every field is guarded by the
// table's mutex. Window procedures are never called with the mutex held. Lock order: the table, then a
// message queue.
namespace plat {

struct WindowRecord {
    WindowHandle handle;
    bool live = false;
    bool destroying = false;  // destruction has begun: no second destroy, no new children
    std::shared_ptr<MessageQueue> owner;
    WindowHandle parent;
    std::vector<WindowHandle> children;  // top of the z-order first
    Rect rect;                           // in the parent's client coordinates; screen for a top-level window
    uint32_t style = 0;
    uint32_t exStyle = 0;
    int id = 0;
    std::string className;
    std::string text;
    std::vector<std::pair<std::string, void*>> props;
    std::shared_ptr<const WindowProc> proc;
    uintptr_t userData = 0;
    int cursorId = 0;
    Region updateRegion;            // client coordinates
    uint64_t invalidateSerial = 0;  // bumped whenever the update region grows
    Bitmap surface;                 // top-level windows: the composed image of the tree, made when painted
    // Top-level windows' desktop attributes (TopLevel.h).
    WindowHandle ownerWindow;
    WindowRole role = WindowRole::Main;
    std::shared_ptr<const Bitmap> icon;
    bool fullscreen = false;
    Rect restoreRect;  // the rectangle before fullscreen

    Rect clientArea() const { return {0, 0, rect.width(), rect.height()}; }
    bool visibleFlag() const { return (style & WS_VISIBLE) != 0; }
    bool clipsChildren() const { return (style & WS_CLIPCHILDREN) != 0; }
    bool clipsSiblings() const { return (style & WS_CLIPSIBLINGS) != 0; }
    bool transparent() const { return (exStyle & WS_EX_TRANSPARENT) != 0; }
};

class WindowTable {
public:
    static WindowTable& instance();

    std::mutex& mutex() { return m_mutex; }

    // The rest with the mutex held.
    WindowRecord* find(WindowHandle window);
    WindowRecord& allocate();
    void release(WindowRecord& record);
    template <typename F>
    void forEachLive(F&& f)
    {
        for (auto& slot : m_slots)
            if (slot->live)
                f(*slot);
    }

    // Registered classes.
    const WindowClass* findClass(const std::string& name) const;
    std::vector<WindowClass>& classes() { return m_classes; }

    // Process-wide input state.
    WindowHandle active;  // the active top-level window
    WindowHandle focus;
    WindowHandle capture;
    int cursorId = 0;

private:
    WindowTable() = default;

    std::mutex m_mutex;
    std::vector<std::unique_ptr<WindowRecord>> m_slots;
    std::deque<uint16_t> m_free;  // slots reused oldest first, so a stale handle matches as late as possible
    std::vector<uint16_t> m_generations;
    std::vector<WindowClass> m_classes;
};

// Reads a value from a live window's record under the lock; `fallback` for a dead window.
template <typename T, typename F>
T readRecord(WindowHandle window, T fallback, F&& read)
{
    WindowTable& table = WindowTable::instance();
    std::lock_guard guard(table.mutex());
    WindowRecord* record = table.find(window);
    return record ? static_cast<T>(read(*record)) : fallback;
}

// Changes a live window's record under the lock; false for a dead window.
template <typename F>
bool updateRecord(WindowHandle window, F&& update)
{
    WindowTable& table = WindowTable::instance();
    std::lock_guard guard(table.mutex());
    WindowRecord* record = table.find(window);
    if (!record)
        return false;
    update(*record);
    return true;
}

// --- helpers shared by the window code; all with the table mutex held ---

// The window's top-left corner in its top-level window's client coordinates.
Point originInTopLevelLocked(WindowTable& table, const WindowRecord& record);
WindowRecord* topLevelLocked(WindowTable& table, WindowRecord* record);
// The window and all its ancestors have WS_VISIBLE.
bool drawableLocked(WindowTable& table, const WindowRecord& record);
// The window's rectangle in its top-level window's client coordinates, cut by its ancestors' client areas.
Rect clippedRectLocked(WindowTable& table, const WindowRecord& record);

// Painting (WindowPaint.cpp).
enum class InvalidateChildren { ByStyle, All };
// Adds `area` (client coordinates of `record`) to its update region and, by the rule of WS_CLIPCHILDREN or
// for all of them, to its children's; transparent windows painted later over the area follow.
void invalidateLocked(WindowTable& table, WindowRecord& record, Region area, InvalidateChildren children);
// What `rect` of the parent's client area uncovered: the parent and every descendant under it repaint.
void invalidateUncoveredLocked(WindowTable& table, WindowRecord* parent, const Rect& rectInParent);
// Forgets the update regions of the window and its descendants.
void dropUpdateRegionsLocked(WindowTable& table, WindowRecord& record);
void validateLocked(WindowRecord& record, const Region& area);

// Composition (WindowComposition.cpp).
// The part of the window that it may paint, in its top-level window's client coordinates.
Region visibleRegionLocked(WindowTable& table, const WindowRecord& record);
// The drawable windows of the tree under `root` (itself included) in paint order.
std::vector<WindowRecord*> paintOrderLocked(WindowTable& table, WindowRecord& root);
// Makes the top-level image when missing or of another size; false when the window has no area.
bool ensureSurfaceLocked(WindowRecord& topLevel);

// Without the mutex: tells the backend the state of the window when it is a top-level window.
void notifyTopLevel(WindowHandle window);

// The window's procedure called on this thread without the mutex; 0 when dead.
LResult callProc(WindowHandle window, uint32_t message, WParam wParam, LParam lParam);
// Whether a window procedure runs on this thread now (a WM_QUIT taken inside one ends a nested loop only).
bool insideWindowProc();
// Destroys every window of the calling thread (its queue is ending).
void destroyThreadWindows(const MessageQueue& queue);
// WM_PAINT dispatch: a window whose handler neither validated nor invalidated anything is validated, so a
// handler that ignores WM_PAINT cannot keep the queue busy for ever.
LResult dispatchPaint(WindowHandle window);
// The first window of this thread in paint order (parents before children, lower siblings first) that has
// an update region; none when there is nothing to paint.
WindowHandle nextWindowToPaint(MessageQueue& queue);

}  // namespace plat
