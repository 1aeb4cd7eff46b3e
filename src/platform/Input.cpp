/*
 * Injects synthetic mouse, keyboard and text input as posted window messages, and keeps the
 * process-wide input state: the cursor id, the Shift, Control and Alt flags, the pointer's screen
 * position and the one window watching for WM_MOUSELEAVE. Mouse injection sends to the capture
 * window when there is one, and otherwise hit-tests the window tree under the WindowTable mutex.
 * Keys and text go to the focus window, or to the given top-level when the focus lies outside it.
 * Pointer state has its own mutex, which is released before any message is posted or the backend
 * is called.
 */
#include "platform/Input.h"

#include "platform/Backend.h"
#include "platform/Messages.h"
#include "platform/Window.h"
#include "platform/WindowTable.h"

#include "platform/ControlSupport.h"
#include "platform/Controls.h"

#include <atomic>
#include <mutex>
#include <vector>

namespace plat {

namespace {

// Atomics, so any thread can read or change these without a lock.
std::atomic<int> s_cursorId{0};
std::atomic<bool> s_shiftDown{false};
std::atomic<bool> s_controlDown{false};
std::atomic<bool> s_altDown{false};

struct PointerState {
    std::mutex mutex;
    Point screen;            // guarded by mutex
    WindowHandle leaveWatch;  // guarded by mutex: the window that asked for WM_MOUSELEAVE
};
PointerState& pointer()
{
    // Never deleted, so the state outlives other statics at exit.
    static auto* s = new PointerState;
    return *s;
}

// Only Shift, Control and Alt are tracked; any other key gives null, so isKeyDown answers false
// and setKeyDown ignores it.
std::atomic<bool>* modifierFlag(uint32_t vk)
{
    switch (vk) {
    case VK_SHIFT:
        return &s_shiftDown;
    case VK_CONTROL:
        return &s_controlDown;
    case VK_MENU:
        return &s_altDown;
    default:
        return nullptr;
    }
}

// The mouse is now over `target` (none: outside): a watched window it left hears of it.
void noteMouseOver(WindowHandle target)
{
    WindowHandle left;
    {
        std::lock_guard guard(pointer().mutex);
        // The watch is cleared, so one trackMouseLeave yields at most one WM_MOUSELEAVE. Any
        // target other than the watched window counts as leaving, even one of its children.
        if (pointer().leaveWatch && pointer().leaveWatch != target) {
            left = pointer().leaveWatch;
            pointer().leaveWatch = {};
        }
    }
    if (left)
        postMessage(left, WM_MOUSELEAVE, 0, 0);
}

bool takesMouse(const WindowRecord& record)
{
    // A hidden or disabled window takes no hit, and neither do its children, since the walk never
    // descends into it.
    return record.visibleFlag() && !(record.style & WS_DISABLED);
}

}  // namespace

WindowHandle windowFromPoint(WindowHandle topLevel, Point point)
{
    WindowTable& table = WindowTable::instance();
    std::lock_guard guard(table.mutex());
    WindowRecord* record = table.find(topLevel);
    // The point is in the top-level's client coordinates; no window is returned when the top-level
    // cannot be drawn, is disabled or the point lies outside its client area.
    if (!record || !drawableLocked(table, *record) || !takesMouse(*record) || !record->clientArea().contains(point))
        return {};
    for (;;) {
        WindowRecord* hit = nullptr;
        // The first child containing the point wins, and the point is moved into that child's
        // coordinates. Example: point (50, 40) and a child whose rect starts at (10, 20) gives
        // (40, 20) inside it.
        for (WindowHandle h : record->children) {  // topmost first
            WindowRecord* child = table.find(h);
            if (child && takesMouse(*child) && child->rect.contains(point)) {
                hit = child;
                break;
            }
        }
        if (!hit)
            return record->handle;
        point = {point.x - hit->rect.left, point.y - hit->rect.top};
        record = hit;
    }
}

bool injectMouse(WindowHandle topLevel, Point point, uint32_t message, uint32_t keyFlags)
{
    WindowHandle capture = captureWindow();
    // A captured mouse goes to the capture window wherever the point lies.
    WindowHandle target = capture ? capture : windowFromPoint(topLevel, point);
    // The pointer position is updated even when no window is hit.
    if (isWindow(topLevel)) {
        std::lock_guard guard(pointer().mutex);
        pointer().screen = clientToScreen(topLevel, point);
    }
    if (message == WM_MOUSEMOVE)
        noteMouseOver(target);
    if (!target)
        return false;
    // Wheel messages carry screen coordinates; the others use the target's client coordinates.
    Point at = message == WM_MOUSEWHEEL ? clientToScreen(topLevel, point) : mapPoint(topLevel, target, point);
    if (!capture && message == WM_MOUSEMOVE) {
        // Another thread (a desktop backend's) must never wait for the window's: the cursor message is then
        // posted, ahead of the move it belongs to.
        LParam hit = makeLParam(HTCLIENT, static_cast<int>(message));
        if (isOwnerThread(target))
            sendMessage(target, WM_SETCURSOR, target.value, hit);
        else
            postMessage(target, WM_SETCURSOR, target.value, hit);
    }
    return postMessage(target, message, keyFlags, makeLParam(at.x, at.y));
}

bool injectDoubleClick(WindowHandle topLevel, Point point, uint32_t downMessage, uint32_t keyFlags)
{
    WindowHandle capture = captureWindow();
    WindowHandle target = capture ? capture : windowFromPoint(topLevel, point);
    bool wantsDoubleClicks = false;
    {
        WindowTable& table = WindowTable::instance();
        std::lock_guard guard(table.mutex());
        const WindowRecord* record = table.find(target);
        const WindowClass* windowClass = record ? table.findClass(record->className) : nullptr;
        // A window whose class lacks CS_DBLCLKS gets a second plain press instead.
        wantsDoubleClicks = windowClass && (windowClass->style & CS_DBLCLKS);
    }
    // The double-click message of each button is its press plus 2.
    uint32_t message = wantsDoubleClicks ? downMessage + 2 : downMessage;
    return injectMouse(topLevel, point, message, keyFlags);
}

bool injectWheel(WindowHandle topLevel, Point point, int delta, uint32_t keyFlags)
{
    WindowHandle capture = captureWindow();
    WindowHandle target = capture ? capture : windowFromPoint(topLevel, point);
    if (!target)
        return false;
    Point at = clientToScreen(topLevel, point);
    // The key flags and the delta are packed into wParam, and the screen point into lParam.
    return postMessage(target, WM_MOUSEWHEEL, makeWParam(static_cast<int>(keyFlags), delta), makeLParam(at.x, at.y));
}

namespace {

// Where typing goes: the focus window, or `topLevel` when the focus is not inside it (see injectKey).
WindowHandle keyTarget(WindowHandle topLevel)
{
    WindowHandle focus = focusWindow();
    // Focus in another top-level, or no focus, sends typing to topLevel; a null or destroyed
    // topLevel leaves the focus, which may be none.
    if (topLevel && isWindow(topLevel) && (!focus || (focus != topLevel && !isDescendant(focus, topLevel))))
        return topLevel;
    return focus;
}

}  // namespace

bool injectText(std::string_view utf8, WindowHandle topLevel)
{
    WindowHandle focus = keyTarget(topLevel);
    if (!focus)
        return false;
    // Each pair of neighbouring offsets bounds one code point. The lead byte is masked by the
    // sequence length: "é" (0xC3 0xA9) gives (0x03 << 6) | 0x29 = 0xE9, and a lone byte of 0x80 or
    // more gives 0xFFFD. Posting stops at the first failure, leaving earlier characters posted.
    std::vector<size_t> offsets = controls::codePointOffsets(utf8);
    for (size_t k = 0; k + 1 < offsets.size(); ++k) {
        std::string_view one = utf8.substr(offsets[k], offsets[k + 1] - offsets[k]);
        auto b = [&](size_t i) { return static_cast<uint32_t>(static_cast<uint8_t>(one[i])); };
        uint32_t cp = 0xFFFD;
        if (one.size() == 1)
            cp = b(0) < 0x80 ? b(0) : 0xFFFD;
        else if (one.size() == 2)
            cp = ((b(0) & 0x1F) << 6) | (b(1) & 0x3F);
        else if (one.size() == 3)
            cp = ((b(0) & 0x0F) << 12) | ((b(1) & 0x3F) << 6) | (b(2) & 0x3F);
        else
            cp = ((b(0) & 0x07) << 18) | ((b(1) & 0x3F) << 12) | ((b(2) & 0x3F) << 6) | (b(3) & 0x3F);
        if (!postMessage(focus, WM_CHAR, cp, 1))
            return false;
    }
    return true;
}

bool isKeyDown(uint32_t vk)
{
    std::atomic<bool>* flag = modifierFlag(vk);
    return flag && flag->load();
}

void setKeyDown(uint32_t vk, bool down)
{
    if (std::atomic<bool>* flag = modifierFlag(vk))
        flag->store(down);
}

uint32_t modifierFlags()
{
    // Alt is not reported in these flags.
    return (isKeyDown(VK_SHIFT) ? MK_SHIFT : 0) | (isKeyDown(VK_CONTROL) ? MK_CONTROL : 0);
}

Point pointerPosition()
{
    std::lock_guard guard(pointer().mutex);
    return pointer().screen;
}

void setPointerPosition(Point screen)
{
    {
        std::lock_guard guard(pointer().mutex);
        pointer().screen = screen;
    }
    // The backend is told after the lock is released.
    backend().movePointer(screen);
}

bool trackMouseLeave(WindowHandle window)
{
    if (!isWindow(window))
        return false;
    std::lock_guard guard(pointer().mutex);
    // Only one window is watched; a new call replaces the previous watch without telling it.
    pointer().leaveWatch = window;
    return true;
}

void mouseLeftTopLevel(WindowHandle topLevel)
{
    WindowHandle watched;
    {
        std::lock_guard guard(pointer().mutex);
        watched = pointer().leaveWatch;
    }
    // Leaving a top-level sends WM_MOUSELEAVE only when the watched window is it or inside it.
    if (watched && (watched == topLevel || isDescendant(watched, topLevel)))
        noteMouseOver({});
}

uint32_t translatedCharacter(uint32_t vk)
{
    switch (vk) {
    case VK_BACK:
    case VK_TAB:
    case VK_RETURN:
    case VK_ESCAPE:
    case VK_SPACE:
        return vk;
    default:
        break;
    }
    // Digits map to themselves and letters to lower case ('A' gives 'a'); every other key has no
    // character and gives 0.
    if (vk >= '0' && vk <= '9')
        return vk;
    if (vk >= 'A' && vk <= 'Z')
        return vk - 'A' + 'a';
    return 0;
}

bool injectKey(uint32_t message, uint32_t vk, KeyText text, WindowHandle topLevel)
{
    // Modifier state changes before the target is checked, so it is updated even when the key
    // reaches no window.
    if (message == WM_KEYDOWN || message == WM_SYSKEYDOWN)
        setKeyDown(vk, true);
    else if (message == WM_KEYUP || message == WM_SYSKEYUP)
        setKeyDown(vk, false);
    WindowHandle focus = keyTarget(topLevel);
    if (!focus)
        return false;
    // Repeat count 1; a key going up has the previous-state and transition bits set.
    LParam lParam = 1;
    if (message == WM_KEYUP || message == WM_SYSKEYUP)
        lParam |= static_cast<LParam>(0xC0000000u);
    if (text == KeyText::Typed)
        lParam |= kKeyTypedByInputMethod;
    return postMessage(focus, message, vk, lParam);
}

int setCursor(int cursorId)
{
    // The backend hears only of a real change; the previous id is returned either way.
    int previous = s_cursorId.exchange(cursorId);
    if (previous != cursorId)
        backend().setCursor(cursorId);
    return previous;
}

int currentCursor()
{
    return s_cursorId.load();
}

}  // namespace plat
