/*
 * Keeps the class list, per-window attributes, named properties, and the process-wide focus and
 * capture handles in the window table. Each function takes the table lock or goes through
 * readRecord and updateRecord; the ones that notify windows change the table first and send
 * messages or tell the backend only after the lock is released. Focus and capture are stored as
 * handles that may go stale, so every read checks them against the table and a destroyed window
 * reads as none.
 */
#include "platform/Window.h"
#include "platform/WindowTable.h"

#include <strings.h>

#include <algorithm>

// Classes, named properties, texts and the process-wide focus and capture.
namespace plat {

namespace {

// Property names compare without regard to case, as the atoms behind them do.
bool sameName(const std::string& a, const std::string& b)
{
    // Example: "Hook" and "HOOK" match; "Hook" and "Hooks" fail on the size check before any
    // character is compared.
    return a.size() == b.size() && ::strcasecmp(a.c_str(), b.c_str()) == 0;
}

}  // namespace

bool registerClass(const WindowClass& windowClass)
{
    WindowTable& table = WindowTable::instance();
    std::lock_guard guard(table.mutex());
    // An empty name or a name already found is rejected, leaving the list unchanged.
    if (windowClass.name.empty() || table.findClass(windowClass.name))
        return false;
    table.classes().push_back(windowClass);
    return true;
}

bool unregisterClass(const std::string& name)
{
    WindowTable& table = WindowTable::instance();
    WindowClass removed;  // its procedure goes after the lock is released, as a window's does
    std::lock_guard guard(table.mutex());
    bool inUse = false;
    // Every live window is scanned; a window named with the class blocks removal even when it was
    // created with its own procedure.
    table.forEachLive([&](WindowRecord& r) { inUse = inUse || r.className == name; });
    if (inUse)
        return false;
    auto& classes = table.classes();
    // Class names match exactly here, unlike property names.
    auto it = std::find_if(classes.begin(), classes.end(), [&](const WindowClass& c) { return c.name == name; });
    if (it == classes.end())
        return false;
    removed = std::move(*it);
    classes.erase(it);
    return true;
}

bool isClassRegistered(const std::string& name)
{
    WindowTable& table = WindowTable::instance();
    std::lock_guard guard(table.mutex());
    return table.findClass(name) != nullptr;
}

int windowId(WindowHandle window)
{
    return readRecord(window, 0, [](const WindowRecord& r) { return r.id; });
}

std::string className(WindowHandle window)
{
    return readRecord(window, std::string(), [](const WindowRecord& r) { return r.className; });
}

std::string windowText(WindowHandle window)
{
    return readRecord(window, std::string(), [](const WindowRecord& r) { return r.text; });
}

bool setWindowText(WindowHandle window, const std::string& text)
{
    // Only the stored text changes; no WM_SETTEXT is sent. notifyTopLevel then reports the new
    // title when the window is top-level on this thread.
    if (!updateRecord(window, [&](WindowRecord& r) { r.text = text; }))
        return false;
    notifyTopLevel(window);
    return true;
}

uintptr_t userData(WindowHandle window)
{
    return readRecord(window, uintptr_t{0}, [](const WindowRecord& r) { return r.userData; });
}

bool setUserData(WindowHandle window, uintptr_t value)
{
    return updateRecord(window, [&](WindowRecord& r) { r.userData = value; });
}

// Only direct children are searched, top of the z-order first, so with duplicate ids the topmost
// match wins.
WindowHandle childById(WindowHandle parent, int id)
{
    WindowTable& table = WindowTable::instance();
    std::lock_guard guard(table.mutex());
    WindowRecord* record = table.find(parent);
    if (!record)
        return {};
    for (WindowHandle child : record->children) {
        WindowRecord* c = table.find(child);
        if (c && c->id == id)
            return child;
    }
    return {};
}

bool setProp(WindowHandle window, const std::string& name, void* value)
{
    WindowTable& table = WindowTable::instance();
    std::lock_guard guard(table.mutex());
    WindowRecord* record = table.find(window);
    // Empty names are refused.
    if (!record || name.empty())
        return false;
    // A name already present in any letter case is overwritten in place, keeping the spelling it
    // was first stored with.
    for (auto& [key, v] : record->props) {
        if (sameName(key, name)) {
            v = value;
            return true;
        }
    }
    // New names are appended; lookups scan the list linearly.
    record->props.emplace_back(name, value);
    return true;
}

void* getProp(WindowHandle window, const std::string& name)
{
    WindowTable& table = WindowTable::instance();
    std::lock_guard guard(table.mutex());
    WindowRecord* record = table.find(window);
    if (!record)
        return nullptr;
    for (const auto& [key, v] : record->props) {
        if (sameName(key, name))
            return v;
    }
    return nullptr;
}

// nullptr comes back both when the name is missing and when the stored value was null.
void* removeProp(WindowHandle window, const std::string& name)
{
    WindowTable& table = WindowTable::instance();
    std::lock_guard guard(table.mutex());
    WindowRecord* record = table.find(window);
    if (!record)
        return nullptr;
    auto& props = record->props;
    auto it = std::find_if(props.begin(), props.end(), [&](const auto& p) { return sameName(p.first, name); });
    if (it == props.end())
        return nullptr;
    void* value = it->second;
    props.erase(it);
    return value;
}

WindowHandle setFocus(WindowHandle window)
{
    WindowHandle previous;
    {
        WindowTable& table = WindowTable::instance();
        std::lock_guard guard(table.mutex());
        // A null window clears focus; a dead handle changes nothing and returns none.
        if (window && !table.find(window))
            return {};
        // A stale focus handle counts as none, so no WM_KILLFOCUS goes to a dead window.
        previous = table.find(table.focus) ? table.focus : WindowHandle{};
        // Setting the current focus again sends no messages.
        if (previous == window)
            return previous;
        table.focus = window;
    }
    // WM_KILLFOCUS goes before WM_SETFOCUS, each carrying the other window in wParam; both are
    // sent after the lock is released, since the procedures may call back in.
    if (previous)
        sendMessage(previous, WM_KILLFOCUS, window.value, 0);
    if (window)
        sendMessage(window, WM_SETFOCUS, previous.value, 0);
    return previous;
}

WindowHandle focusWindow()
{
    WindowTable& table = WindowTable::instance();
    std::lock_guard guard(table.mutex());
    return table.find(table.focus) ? table.focus : WindowHandle{};
}

WindowHandle setCapture(WindowHandle window)
{
    WindowHandle previous;
    {
        WindowTable& table = WindowTable::instance();
        std::lock_guard guard(table.mutex());
        // Unlike setFocus, a null handle fails here; releaseCapture is the way to clear capture.
        if (!table.find(window))
            return {};
        previous = table.find(table.capture) ? table.capture : WindowHandle{};
        table.capture = window;
    }
    // Capturing again with the same window sends nothing; the losing window gets the new capture
    // in lParam.
    if (previous && previous != window)
        sendMessage(previous, WM_CAPTURECHANGED, 0, static_cast<LParam>(window.value));
    return previous;
}

bool releaseCapture()
{
    WindowHandle previous;
    {
        WindowTable& table = WindowTable::instance();
        std::lock_guard guard(table.mutex());
        previous = table.find(table.capture) ? table.capture : WindowHandle{};
        table.capture = {};
    }
    // lParam 0 tells the losing window that nothing took capture.
    if (previous)
        sendMessage(previous, WM_CAPTURECHANGED, 0, 0);
    // True even when nothing held capture.
    return true;
}

WindowHandle captureWindow()
{
    WindowTable& table = WindowTable::instance();
    std::lock_guard guard(table.mutex());
    return table.find(table.capture) ? table.capture : WindowHandle{};
}

bool setWindowCursor(WindowHandle window, int cursorId)
{
    return updateRecord(window, [&](WindowRecord& r) { r.cursorId = cursorId; });
}

int windowCursor(WindowHandle window)
{
    return readRecord(window, 0, [](const WindowRecord& r) { return r.cursorId; });
}

}  // namespace plat
