/*
 * Top-level attributes live in WindowTable records, changed under the table's mutex.
 * changeTopLevel wraps the common case and calls notifyTopLevel only after releasing the lock, and
 * only when the change succeeded. Activation keeps a single active handle in the table and sends
 * the WM_ACTIVATE pair outside the lock. Desktop events arrive as posted messages for moves, close
 * requests and activation, which handleDesktopMessage applies on the window's own thread.
 */
#include "platform/TopLevel.h"

#include "platform/DesktopEvents.h"
#include "platform/Messages.h"
#include "platform/Window.h"
#include "platform/WindowTable.h"

#include <cassert>

namespace plat {

namespace {

// Changes a live top-level window of this thread; false otherwise or when `change` refuses.
template <typename F>
bool changeTopLevel(WindowHandle window, F&& change)
{
    bool done = false;
    {
        WindowTable& table = WindowTable::instance();
        std::lock_guard guard(table.mutex());
        WindowRecord* record = table.find(window);
        // Children and windows being destroyed are refused with no notification.
        if (!record || record->parent || record->destroying)
            return false;
        assert(record->owner->isCurrent() && "top-level attributes change on the window's thread");
        done = change(table, *record);
    }
    if (done)
        notifyTopLevel(window);
    return done;
}

}  // namespace

bool setWindowOwner(WindowHandle window, WindowHandle owner)
{
    return changeTopLevel(window, [&](WindowTable& table, WindowRecord& record) {
        WindowRecord* ownerTop = nullptr;
        if (owner) {
            // Looked up under the lock already held by changeTopLevel.
            WindowRecord* r = table.find(owner);
            if (!r)
                return false;
            // The owner of a child is its top-level window, as on Windows.
            ownerTop = topLevelLocked(table, r);
            // No chain of owners comes back to the window (none ever does, so the walk ends).
            for (WindowRecord* o = ownerTop; o; o = o->ownerWindow ? table.find(o->ownerWindow) : nullptr)
                if (o->handle == window)
                    return false;
        }
        // The stored owner is always a top-level window; an empty owner clears ownership.
        record.ownerWindow = ownerTop ? ownerTop->handle : WindowHandle{};
        return true;
    });
}

WindowHandle windowOwner(WindowHandle window)
{
    // A dead window yields the empty handle.
    return readRecord(window, WindowHandle{}, [](const WindowRecord& r) { return r.ownerWindow; });
}

std::vector<WindowHandle> ownedWindows(WindowHandle owner)
{
    std::vector<WindowHandle> out;
    if (!owner)
        return out;
    WindowTable& table = WindowTable::instance();
    std::lock_guard guard(table.mutex());
    table.forEachLive([&](WindowRecord& r) {
        // Only live top-level windows that are not being destroyed are listed, in the order
        // forEachLive visits them.
        if (!r.parent && r.ownerWindow == owner && !r.destroying)
            out.push_back(r.handle);
    });
    return out;
}

bool setWindowRole(WindowHandle window, WindowRole role)
{
    return changeTopLevel(window, [&](WindowTable&, WindowRecord& record) {
        record.role = role;
        return true;
    });
}

WindowRole windowRole(WindowHandle window)
{
    // Main when the window is gone.
    return readRecord(window, WindowRole::Main, [](const WindowRecord& r) { return r.role; });
}

bool setWindowIcon(WindowHandle window, std::shared_ptr<const Bitmap> icon)
{
    return changeTopLevel(window, [&](WindowTable&, WindowRecord& record) {
        record.icon = std::move(icon);
        return true;
    });
}

bool setFullscreen(WindowHandle window, bool fullscreen)
{
    Rect target;
    bool change = false;
    {
        WindowTable& table = WindowTable::instance();
        std::lock_guard guard(table.mutex());
        WindowRecord* record = table.find(window);
        if (!record || record->parent)
            return false;
        // Already in the requested state: true, with no move and no notification.
        if (record->fullscreen == fullscreen)
            return true;
        change = true;
        record->fullscreen = fullscreen;
        // The windowed rectangle is saved only on entry, so leaving restores the rectangle from
        // before fullscreen.
        if (fullscreen)
            record->restoreRect = record->rect;
        // On entry this empty rectangle is replaced by the backend's screen rectangle below.
        target = fullscreen ? Rect() : record->restoreRect;
    }
    // Asked outside the table's lock: a desktop backend may wait for its own thread to answer.
    if (change && fullscreen)
        target = backend().screenRect(window);
    if (change)
        moveWindow(window, target);
    notifyTopLevel(window);
    return true;
}

bool isFullscreen(WindowHandle window)
{
    return readRecord(window, false, [](const WindowRecord& r) { return r.fullscreen; });
}

WindowHandle setActiveWindow(WindowHandle window)
{
    // A child activates its top-level window; a window with no top-level gives an empty next.
    WindowHandle next = window ? topLevelOf(window) : WindowHandle{};
    WindowHandle previous;
    {
        WindowTable& table = WindowTable::instance();
        std::lock_guard guard(table.mutex());
        previous = table.active;
        // A stale active handle of a destroyed window counts as none, so no WM_ACTIVATE goes to
        // it.
        if (previous && !table.find(previous))
            previous = {};
        // A nonzero window whose top-level cannot be found leaves activation unchanged.
        if (window && !next)
            return previous;
        table.active = next;
    }
    // Reactivating the active window sends nothing.
    if (previous == next)
        return previous;
    // Sent after the lock is released; each lParam carries the other window's handle, which is 0
    // when there is none.
    if (previous)
        sendMessage(previous, WM_ACTIVATE, makeWParam(WA_INACTIVE, 0), static_cast<LParam>(next.value));
    if (next)
        sendMessage(next, WM_ACTIVATE, makeWParam(WA_ACTIVE, 0), static_cast<LParam>(previous.value));
    return previous;
}

WindowHandle activeWindow()
{
    WindowTable& table = WindowTable::instance();
    std::lock_guard guard(table.mutex());
    // A destroyed active window reads as none.
    return table.find(table.active) ? table.active : WindowHandle{};
}

namespace {

// Rectangles travel in the two message parameters: position in one, size in the other.
WParam packPair(int a, int b)
{
    // Going through uint32_t keeps negative coordinates: left -10 is stored as 0xFFFFFFF6 in the
    // high half and unpacks to -10.
    return (static_cast<WParam>(static_cast<uint32_t>(a)) << 32) | static_cast<uint32_t>(b);
}
std::pair<int, int> unpackPair(uint64_t v)
{
    return {static_cast<int>(static_cast<uint32_t>(v >> 32)), static_cast<int>(static_cast<uint32_t>(v))};
}

}  // namespace

bool desktopMoved(WindowHandle topLevel, const Rect& r)
{
    return postMessage(topLevel, WM_TRV_DESKTOP_MOVED, packPair(r.left, r.top),
                       static_cast<LParam>(packPair(r.width(), r.height())));
}

bool desktopCloseRequested(WindowHandle topLevel)
{
    // While its modal dialog is open the window is disabled, and closing it would pull the owner out from
    // under the dialog's loop.
    if (!isEnabled(topLevel))
        return false;
    return postMessage(topLevel, WM_CLOSE, 0, 0);
}

bool desktopActivated(WindowHandle topLevel, bool active)
{
    return postMessage(topLevel, WM_TRV_DESKTOP_ACTIVATED, active ? 1 : 0, 0);
}

bool handleDesktopMessage(WindowHandle window, uint32_t message, WParam wParam, LParam lParam)
{
    switch (message) {
    case WM_TRV_DESKTOP_MOVED: {
        auto [x, y] = unpackPair(wParam);
        auto [w, h] = unpackPair(static_cast<uint64_t>(lParam));
        // Negative sizes are dropped, and so is a move for a window that now has a parent; the
        // message still counts as handled.
        if (w >= 0 && h >= 0 && !parentOf(window))
            moveWindow(window, {x, y, x + w, y + h});
        return true;
    }
    case WM_TRV_DESKTOP_ACTIVATED:
        // While the window is disabled, activation goes to the first enabled, visible window it
        // owns, if any, and the disabled window does not become active.
        if (wParam && !isEnabled(window)) {
            // A disabled window's modal dialog takes the activation instead.
            for (WindowHandle owned : ownedWindows(window))
                if (isEnabled(owned) && isVisible(owned)) {
                    setActiveWindow(owned);
                    break;
                }
        } else if (wParam) {
            setActiveWindow(window);
            WindowHandle focus = focusWindow();
            // Focus moves to the window only if it is still alive and focus is not already inside
            // it, so a focused child keeps its focus.
            if (isWindow(window) && (!focus || topLevelOf(focus) != window))
                setFocus(window);
        } else if (activeWindow() == window) {
            setActiveWindow({});
        }
        return true;
    default:
        return false;
    }
}

}  // namespace plat
