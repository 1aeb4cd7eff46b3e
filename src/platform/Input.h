#pragma once

#include "platform/Types.h"

#include <cstdint>
#include <string_view>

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
// mouse move over a window without capture first gives it WM_SETCURSOR: sent on the window's own thread,
// posted ahead of the move from any other, which therefore never waits. False when no window takes it.
bool injectMouse(WindowHandle topLevel, Point point, uint32_t message, uint32_t keyFlags);
// Any thread. The second press of a button within the desktop's double-click time and distance: `downMessage`
// (WM_LBUTTONDOWN, WM_RBUTTONDOWN, WM_MBUTTONDOWN) becomes its double-click message for a target whose class
// has CS_DBLCLKS, and stays a press for any other, as on Windows. Otherwise as injectMouse.
bool injectDoubleClick(WindowHandle topLevel, Point point, uint32_t downMessage, uint32_t keyFlags);
// The character the message loop's translation makes of a key going down (WM_CHAR after WM_KEYDOWN); 0 for
// keys that type nothing.
uint32_t translatedCharacter(uint32_t vk);

// Whether the message loop's translation types a key's character (WM_CHAR after WM_KEYDOWN), or the desktop's
// input method has typed it already (its text arrives through injectText).
enum class KeyText { Translate, Typed };
// A platform mark in a key message's lParam (a bit Windows leaves unused): the key's text was typed by the
// desktop's input method, so translateMessage makes no WM_CHAR of it.
constexpr LParam kKeyTypedByInputMethod = LParam{1} << 25;

// Any thread. Posts a key message (WM_KEYDOWN, WM_KEYUP, WM_CHAR, ...) with `vk` as wParam to the focus
// window. False without a focus window. With `topLevel` (the desktop window the user typed into), the key goes
// to the focus window only when it is inside `topLevel`, else to `topLevel` itself: the desktop may hand a
// window the keyboard before its thread has heard of it.
bool injectKey(uint32_t message, uint32_t vk, KeyText text = KeyText::Translate, WindowHandle topLevel = {});

// Any thread. WM_MOUSEWHEEL at `point` (client coordinates of `topLevel`) to the window under it (or the
// capture window): wParam holds `keyFlags` in the low word and `delta` (120 per notch, positive away from
// the user) in the high word, lParam the point in screen coordinates.
bool injectWheel(WindowHandle topLevel, Point point, int delta, uint32_t keyFlags);
// Any thread. Typed text: one WM_CHAR per code point of the UTF-8 text (wParam: the code point) to the focus
// window. Invalid bytes type U+FFFD. False without a focus window.
bool injectText(std::string_view utf8, WindowHandle topLevel = {});

// The state of the modifier keys (VK_SHIFT, VK_CONTROL, VK_MENU) as the user holds them: injected key
// messages and the desktop backend keep it. Other keys read as up.
bool isKeyDown(uint32_t vk);
void setKeyDown(uint32_t vk, bool down);
// MK_SHIFT and MK_CONTROL for the modifiers held now, as mouse messages carry them.
uint32_t modifierFlags();

// The pointer's position in screen coordinates: the last injected or reported mouse position. Setting it
// moves the desktop's pointer where the backend can.
Point pointerPosition();
void setPointerPosition(Point screen);

// Owner thread. WM_MOUSELEAVE is posted to the window, once, when the mouse next moves onto another
// window or leaves the top-level window; asking again re-arms it. False for a dead window.
bool trackMouseLeave(WindowHandle window);
// The desktop backend: the pointer left the top-level window.
void mouseLeftTopLevel(WindowHandle topLevel);

// Sets the mouse pointer's shape (a cursor resource id, 0 the arrow); returns the previous one.
int setCursor(int cursorId);
int currentCursor();

}  // namespace plat
