#pragma once

#include "platform/Menu.h"
#include "platform/Types.h"
#include "platform/UiRequests.h"

#include <optional>
#include <string>

// Popup menus, message boxes and choosers, shown by the installed backend. Each call waits for the user's
// answer; a thread with a message loop handles its messages meanwhile, so timers and other windows of the
// thread keep running, and a thread that is ending gets the cancel answer at once.
namespace plat {

// Owner thread. Sends WM_INITMENUPOPUP (wParam: Menu*, which the owner may change: checks, grays) to `owner`,
// has owner-drawn items drawn by it (WM_MEASUREITEM, WM_DRAWITEM with ODT_MENU), shows the menu at `screen` and
// returns the chosen command id, 0 when the menu was dismissed. Only a command the menu holds, not grayed, is
// ever returned. 0 for a dead owner.
uint32_t trackPopup(WindowHandle owner, Menu menu, Point screen);

// Any thread. While the box is open an owner of the calling thread is disabled (its top-level window). The
// result is IDOK, IDCANCEL, IDYES, IDNO or IDRETRY; cancelResult(buttons) when closed without a choice.
int messageBox(WindowHandle owner, const std::string& text, const std::string& title, MessageBoxButtons buttons,
               MessageBoxIcon icon, Modality modality = Modality::Owner);

// Any thread; the owner's top-level window is disabled while a chooser is open, when it is of this thread.
// nullopt when cancelled.
std::optional<std::string> chooseSaveFile(const SaveFileRequest& request);
std::optional<std::string> chooseFolder(const FolderRequest& request);
std::optional<ColorRef> chooseColour(const ColourRequest& request);

}  // namespace plat
