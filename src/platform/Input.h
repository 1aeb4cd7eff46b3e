#pragma once

#include "platform/Types.h"

#include <cstdint>

// Mouse and keyboard input as the backends deliver it, and injection of the same for tests and the headless
// host. The current cursor is one value for the process.
namespace plat {

constexpr int HTCLIENT = 1;

// The window that gets mouse input at `point` (client coordinates of `topLevel`): the topmost visible,
// enabled descendant under it, else `topLevel` itself; none when the point is outside or `topLevel` is
// hidden or disabled.
WindowHandle windowFromPoint(WindowHandle topLevel, Point point);

// Any thread. Posts a mouse message as if the user acted at `point` (client coordinates of `topLevel`): to
// the capture window while there is one, else to windowFromPoint. lParam holds the point in the target's
// client coordinates (screen coordinates for WM_MOUSEWHEEL, as on Windows), wParam `keyFlags` (MK_*). A
// mouse move over a window without capture first sends it WM_SETCURSOR. False when no window takes it.
bool injectMouse(WindowHandle topLevel, Point point, uint32_t message, uint32_t keyFlags);
// Any thread. Posts a key message (WM_KEYDOWN, WM_KEYUP, WM_CHAR, ...) with `vk` as wParam to the focus
// window. False without a focus window.
bool injectKey(uint32_t message, uint32_t vk);

// Sets the mouse pointer's shape (a cursor resource id, 0 the arrow); returns the previous one.
int setCursor(int cursorId);
int currentCursor();

}  // namespace plat
