#pragma once

#include "platform/Messages.h"
#include "platform/Types.h"

// The inbound path of a desktop backend: what the user did to a top-level window on the desktop reaches the
// window's thread as the matching window messages. Any thread; each call posts to the owner thread, where the
// platform acts on it (a resize moves the window and so sends WM_MOVE / WM_SIZE; a close request is WM_CLOSE;
// activation sends WM_ACTIVATE and gives the window the focus). False for a dead window.
namespace plat {

// Platform-private messages posted for the desktop's events; dispatchMessage handles them itself.
constexpr uint32_t WM_TRV_DESKTOP_MOVED = 0x7F02;
constexpr uint32_t WM_TRV_DESKTOP_ACTIVATED = 0x7F03;

// The window's rectangle on the desktop changed (screen coordinates).
bool desktopMoved(WindowHandle topLevel, const Rect& screenRect);
// The user asked to close the window (its close box).
bool desktopCloseRequested(WindowHandle topLevel);
// The desktop gave the window the input focus (or took it away).
bool desktopActivated(WindowHandle topLevel, bool active);

// Runs on the owner thread for the messages above; false for other messages.
bool handleDesktopMessage(WindowHandle window, uint32_t message, WParam wParam, LParam lParam);

}  // namespace plat
