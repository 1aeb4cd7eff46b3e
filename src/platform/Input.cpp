#include "platform/Input.h"

#include "platform/Backend.h"
#include "platform/Messages.h"
#include "platform/Window.h"
#include "platform/WindowTable.h"

#include <atomic>

namespace plat {

namespace {

std::atomic<int> s_cursorId{0};

bool takesMouse(const WindowRecord& record)
{
    return record.visibleFlag() && !(record.style & WS_DISABLED);
}

}  // namespace

WindowHandle windowFromPoint(WindowHandle topLevel, Point point)
{
    WindowTable& table = WindowTable::instance();
    std::lock_guard guard(table.mutex());
    WindowRecord* record = table.find(topLevel);
    if (!record || !drawableLocked(table, *record) || !takesMouse(*record) || !record->clientArea().contains(point))
        return {};
    for (;;) {
        WindowRecord* hit = nullptr;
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
    WindowHandle target = capture ? capture : windowFromPoint(topLevel, point);
    if (!target)
        return false;
    Point at = message == WM_MOUSEWHEEL ? clientToScreen(topLevel, point) : mapPoint(topLevel, target, point);
    if (!capture && message == WM_MOUSEMOVE)
        sendMessage(target, WM_SETCURSOR, target.value, makeLParam(HTCLIENT, static_cast<int>(message)));
    return postMessage(target, message, keyFlags, makeLParam(at.x, at.y));
}

bool injectKey(uint32_t message, uint32_t vk)
{
    WindowHandle focus = focusWindow();
    if (!focus)
        return false;
    // Repeat count 1; a key going up has the previous-state and transition bits set.
    LParam lParam = 1;
    if (message == WM_KEYUP || message == WM_SYSKEYUP)
        lParam |= static_cast<LParam>(0xC0000000u);
    return postMessage(focus, message, vk, lParam);
}

int setCursor(int cursorId)
{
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
