#pragma once

#include "platform/Backend.h"
#include "platform/Bitmap.h"
#include "platform/Types.h"

#include <memory>
#include <vector>

// What a top-level window is on the desktop: its owner, its role, its icon, whether it is fullscreen, and
// which top-level window is active. The backend hears of every change (Backend::topLevelChanged).
namespace plat {

// WM_ACTIVATE's low word.
constexpr uint16_t WA_INACTIVE = 0;
constexpr uint16_t WA_ACTIVE = 1;
constexpr uint16_t WA_CLICKACTIVE = 2;

// Owner thread. An owned window stays above its owner and is destroyed before it. False for a dead window, a
// child window, or an owner that would own itself through the chain.
bool setWindowOwner(WindowHandle window, WindowHandle owner);
WindowHandle windowOwner(WindowHandle window);
// The live top-level windows that `owner` owns.
std::vector<WindowHandle> ownedWindows(WindowHandle owner);
bool setWindowRole(WindowHandle window, WindowRole role);
WindowRole windowRole(WindowHandle window);
bool setWindowIcon(WindowHandle window, std::shared_ptr<const Bitmap> icon);

// Owner thread. A fullscreen window covers the backend's screen; leaving puts back the rectangle it had.
// False for a dead or child window.
bool setFullscreen(WindowHandle window, bool fullscreen);
bool isFullscreen(WindowHandle window);

// Owner thread. Makes the top-level window of `window` the active one: WM_ACTIVATE (WA_INACTIVE, lParam the
// new one) to the window that was active, then WM_ACTIVATE (WA_ACTIVE, lParam the old one) to the new one.
// None deactivates. Returns the previous active window.
WindowHandle setActiveWindow(WindowHandle window);
WindowHandle activeWindow();

}  // namespace plat
