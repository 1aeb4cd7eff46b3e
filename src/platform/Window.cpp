/*
 * Creates and destroys windows in the process-wide table and routes every message into a window
 * procedure. createWindow records the window under the table lock, then sends WM_NCCREATE,
 * WM_CREATE, WM_SIZE and WM_MOVE with the lock released, and finally shows the window or reports
 * it to the backend. destroyWindow marks the whole subtree, hides it, moves focus and capture off
 * it, then sends WM_DESTROY parents first and WM_NCDESTROY children first before releasing each
 * record. callProc is the path into a procedure: it copies the shared procedure pointer under the
 * lock, calls it unlocked, and counts the nesting per thread for insideWindowProc.
 */
#include "platform/Window.h"

#include "platform/TopLevel.h"

#include "platform/Backend.h"
#include "platform/Input.h"
#include "platform/WindowPaint.h"
#include "platform/WindowTable.h"

#include <algorithm>
#include <cassert>
#include <optional>

// Creation, destruction and the window procedure.
namespace plat {

namespace {

// Nesting depth of procedure calls on this thread; each callProc holds a ProcDepth for the length
// of the call, including a fallback to defWindowProc.
thread_local int t_procDepth = 0;

// Copying is deleted so each increment is paired with exactly one decrement, and the destructor
// undoes it even when a procedure throws.
struct ProcDepth {
    ProcDepth() { ++t_procDepth; }
    ~ProcDepth() { --t_procDepth; }
    ProcDepth(const ProcDepth&) = delete;
    ProcDepth& operator=(const ProcDepth&) = delete;
};

// Order of choice: params.proc, then params.object, then the class procedure. Null when none
// applies, which makes createWindow fail before a record is allocated. The object branch captures
// the raw pointer.
std::shared_ptr<const WindowProc> procFor(const CreateParams& params, const WindowClass* windowClass)
{
    if (params.proc)
        return std::make_shared<const WindowProc>(params.proc);
    if (WindowObject* object = params.object) {
        return std::make_shared<const WindowProc>(
            [object](WindowHandle w, uint32_t m, WParam wp, LParam lp) { return object->windowProc(w, m, wp, lp); });
    }
    if (windowClass && windowClass->proc)
        return std::make_shared<const WindowProc>(windowClass->proc);
    return nullptr;
}

// Preorder walk, so each parent lands in `out` before its descendants; children whose records are
// gone are skipped. The caller holds the table lock.
void collectSubtreeLocked(WindowTable& table, WindowRecord& record, std::vector<WindowHandle>& out)
{
    out.push_back(record.handle);
    for (WindowHandle child : record.children) {
        if (WindowRecord* c = table.find(child))
            collectSubtreeLocked(table, *c, out);
    }
}

}  // namespace

// Only a window with no parent, owned by the calling thread's queue, yields a state; children,
// dead handles and other threads' windows send nothing. The backend is called after the copy is
// taken.
void notifyTopLevel(WindowHandle window)
{
    std::optional<TopLevelState> state = readRecord(window, std::optional<TopLevelState>(), [](const WindowRecord& r) {
        if (r.parent || !r.owner->isCurrent())
            return std::optional<TopLevelState>();
        TopLevelState state;
        state.rect = r.rect;
        state.visible = r.visibleFlag();
        state.title = r.text;
        state.owner = r.ownerWindow;
        state.role = r.role;
        state.enabled = !(r.style & WS_DISABLED);
        state.fullscreen = r.fullscreen;
        state.icon = r.icon;
        return std::optional<TopLevelState>(state);
    });
    if (state)
        backend().topLevelChanged(window, *state);
}

// True while any callProc on this thread is running, nested calls included.
bool insideWindowProc()
{
    return t_procDepth > 0;
}

LResult callProc(WindowHandle window, uint32_t message, WParam wParam, LParam lParam)
{
    std::shared_ptr<const WindowProc> proc;
    {
        WindowTable& table = WindowTable::instance();
        std::lock_guard guard(table.mutex());
        WindowRecord* record = table.find(window);
        // A dead handle gets 0 and no procedure runs.
        if (!record)
            return 0;
        assert(record->owner->isCurrent() && "window procedure called off its thread");
        proc = record->proc;  // a copy: the procedure may replace itself or destroy the window
    }
    ProcDepth depth;
    // No procedure, or an empty function, falls back to defWindowProc; setWindowProc stores null
    // for an empty one.
    if (!proc || !*proc)
        return defWindowProc(window, message, wParam, lParam);
    return (*proc)(window, message, wParam, lParam);
}

WindowHandle createWindow(const CreateParams& params)
{
    const std::shared_ptr<MessageQueue>& queue = MessageQueue::current();
    // A thread that is ending destroys its windows once: one made now (in a WM_DESTROY) would outlive it.
    if (queue->hasEnded())
        return {};
    // A thread that makes windows means to serve them: sends wait for it again.
    queue->resumeLoop();
    WindowHandle handle;
    {
        WindowTable& table = WindowTable::instance();
        std::lock_guard guard(table.mutex());
        WindowRecord* parent = nullptr;
        if (params.parent) {
            parent = table.find(params.parent);
            // The parent must be live, not being destroyed, and owned by this thread's queue;
            // otherwise nothing is allocated.
            if (!parent || parent->destroying || parent->owner != queue)
                return {};
        }
        const WindowClass* windowClass = table.findClass(params.className);
        std::shared_ptr<const WindowProc> proc = procFor(params, windowClass);
        if (!proc)
            return {};
        WindowRecord& record = table.allocate();
        record.owner = queue;
        record.parent = params.parent;
        record.rect = params.rect;
        // WS_VISIBLE is applied once the window has handled WM_CREATE.
        record.style = params.style & ~WS_VISIBLE;
        record.exStyle = params.exStyle;
        record.id = params.id;
        record.className = params.className;
        record.text = params.text;
        record.proc = std::move(proc);
        record.userData = params.userData;
        // A window made without a registered class gets cursor 0.
        record.cursorId = windowClass ? windowClass->cursorId : 0;
        // Children are kept top of the z-order first, so inserting at the front puts the new
        // window on top of its siblings.
        if (parent)
            parent->children.insert(parent->children.begin(), record.handle);
        handle = record.handle;
    }
    // lParam points at the caller's params; it is valid only during these calls.
    LParam create = reinterpret_cast<LParam>(&params);
    // The WM_NCCREATE result is not checked; only whether the procedure left the window alive.
    callProc(handle, WM_NCCREATE, 0, create);
    if (!isWindow(handle))
        return {};
    // A -1 from WM_CREATE runs a full destroyWindow, so WM_DESTROY and WM_NCDESTROY follow, and no
    // handle is returned.
    if (callProc(handle, WM_CREATE, 0, create) == -1) {
        destroyWindow(handle);
        return {};
    }
    // Example: rect (10, 20, 110, 70) gives WM_SIZE with 100 by 50, then WM_MOVE with 10, 20.
    callProc(handle, WM_SIZE, SIZE_RESTORED, makeLParam(params.rect.width(), params.rect.height()));
    callProc(handle, WM_MOVE, 0, makeLParam(params.rect.left, params.rect.top));
    if (params.style & WS_VISIBLE)
        showWindow(handle, Show::Show);
    else
        notifyTopLevel(handle);
    // Any of the messages or showWindow may have destroyed the window, so the handle is checked
    // once more.
    return isWindow(handle) ? handle : WindowHandle{};
}

bool destroyWindow(WindowHandle window)
{
    // Owned top-level windows (dialogs) go before their owner, as on Windows.
    for (WindowHandle owned : ownedWindows(window))
        if (isOwnerThread(owned))
            destroyWindow(owned);
    WindowTable& table = WindowTable::instance();
    std::vector<WindowHandle> tree;  // parents before children
    WindowHandle survivingParent;
    bool topLevel = false;
    {
        std::lock_guard guard(table.mutex());
        WindowRecord* record = table.find(window);
        // A handle already being destroyed returns false, so a destroyWindow nested in WM_DESTROY
        // does not run the tree twice.
        if (!record || record->destroying)
            return false;
        if (!record->owner->isCurrent()) {
            assert(false && "destroyWindow off the window's thread");
            return false;
        }
        collectSubtreeLocked(table, *record, tree);
        // All nodes are marked before any message goes out, so createWindow refuses them as
        // parents and nested destroys of any node return false.
        for (WindowHandle h : tree)
            table.find(h)->destroying = true;
        // Hidden first, as on Windows: what it covered repaints, and nothing of the tree paints again.
        bool wasDrawable = drawableLocked(table, *record);
        record->style &= ~WS_VISIBLE;
        dropUpdateRegionsLocked(table, *record);
        WindowRecord* parent = record->parent ? table.find(record->parent) : nullptr;
        // The parent repaints what the window covered only when the window was actually drawable.
        if (wasDrawable && parent)
            invalidateUncoveredLocked(table, parent, record->rect);
        // When the parent is being destroyed too, focus falls to none.
        if (parent && !parent->destroying)
            survivingParent = parent->handle;
        topLevel = !record->parent;
    }
    MessageQueue& queue = *MessageQueue::current();
    // Pending sends to any handle of the tree fail before the procedures run.
    queue.failSendsTo(tree);
    auto inTree = [&](WindowHandle h) { return h && std::find(tree.begin(), tree.end(), h) != tree.end(); };
    // Capture and focus leave the tree before WM_DESTROY, so WM_CAPTURECHANGED and WM_KILLFOCUS
    // reach windows that are still live.
    if (inTree(captureWindow()))
        releaseCapture();
    if (inTree(focusWindow()))
        setFocus(survivingParent);

    for (WindowHandle h : tree)
        callProc(h, WM_DESTROY, 0, 0);
    // Reverse of the preorder list: children get WM_NCDESTROY and are released before their
    // parent.
    for (auto it = tree.rbegin(); it != tree.rend(); ++it) {
        queue.forgetWindow(*it);
        callProc(*it, WM_NCDESTROY, 0, 0);
        // The procedure may own objects whose destructors call back into the window code: it goes after the
        // lock is released.
        std::shared_ptr<const WindowProc> proc;
        std::lock_guard guard(table.mutex());
        WindowRecord* record = table.find(*it);
        if (!record)
            continue;
        // The parent's record still exists here because children are released first; erasing keeps
        // its children list free of dead handles.
        if (WindowRecord* parent = record->parent ? table.find(record->parent) : nullptr)
            std::erase(parent->children, *it);
        proc = std::move(record->proc);
        table.release(*record);
    }
    // The backend hears of a top-level window only after every record of its tree is released.
    if (topLevel)
        backend().topLevelDestroyed(window);
    return true;
}

// Roots are this queue's windows not already being destroyed whose parent is none or dead; each
// destroyWindow takes its subtree with it. They are collected under the lock and destroyed after,
// since destroyWindow takes the lock itself.
void destroyThreadWindows(const MessageQueue& queue)
{
    std::vector<WindowHandle> roots;
    {
        WindowTable& table = WindowTable::instance();
        std::lock_guard guard(table.mutex());
        table.forEachLive([&](WindowRecord& r) {
            if (r.owner.get() == &queue && !r.destroying && !(r.parent && table.find(r.parent)))
                roots.push_back(r.handle);
        });
    }
    for (WindowHandle h : roots)
        destroyWindow(h);
}

bool isWindow(WindowHandle window)
{
    return readRecord(window, false, [](const WindowRecord&) { return true; });
}

LResult defWindowProc(WindowHandle window, uint32_t message, WParam wParam, LParam lParam)
{
    switch (message) {
    case WM_NCCREATE:
        return 1;
    case WM_PAINT:
        validateRect(window);
        return 0;
    case WM_CLOSE:
        destroyWindow(window);
        return 0;
    case WM_RBUTTONUP: {
        Point p = clientToScreen(window, pointFromLParam(lParam));
        // wParam carries the window's own handle; lParam the click point in screen coordinates.
        sendMessage(window, WM_CONTEXTMENU, window.value, makeLParam(p.x, p.y));
        return 0;
    }
    case WM_CONTEXTMENU:
        // A child passes the message up by a send; each ancestor that leaves it to defWindowProc
        // sends it further, and a window with no parent returns 0.
        if (WindowHandle parent = parentOf(window))
            return sendMessage(parent, WM_CONTEXTMENU, wParam, lParam);
        return 0;
    case WM_SETCURSOR:
        setCursor(windowCursor(window));
        return 1;
    case WM_SETTEXT:
        // A null lParam stores an empty text; 1 when the text was stored, 0 for a dead window.
        return setWindowText(window, lParam ? reinterpret_cast<const char*>(lParam) : "") ? 1 : 0;
    default:
        return 0;
    }
}

WindowProc setWindowProc(WindowHandle window, WindowProc proc)
{
    WindowTable& table = WindowTable::instance();
    std::shared_ptr<const WindowProc> replaced;  // dies after the lock is released, as in destroyWindow
    std::lock_guard guard(table.mutex());
    WindowRecord* record = table.find(window);
    if (!record)
        return {};
    // An empty previous procedure is reported as defWindowProc, so a caller chaining to the
    // returned value gets a callable one for a live window.
    WindowProc previous = record->proc ? *record->proc : WindowProc{};
    if (!previous)
        previous = defWindowProc;
    replaced = std::move(record->proc);
    // An empty `proc` stores null, which callProc treats as defWindowProc.
    record->proc = proc ? std::make_shared<const WindowProc>(std::move(proc)) : nullptr;
    return previous;
}

LResult callWindowProc(WindowHandle window, uint32_t message, WParam wParam, LParam lParam)
{
    return callProc(window, message, wParam, lParam);
}

uint32_t windowThreadId(WindowHandle window)
{
    return readRecord(window, 0u, [](const WindowRecord& r) { return r.owner->threadId(); });
}

bool isOwnerThread(WindowHandle window)
{
    return readRecord(window, false, [](const WindowRecord& r) { return r.owner->isCurrent(); });
}

}  // namespace plat
