#pragma once

#include "platform/DialogTemplate.h"
#include "platform/Types.h"

#include <functional>
#include <string>

// Dialogs: a top-level window of class "#32770" holding the template's controls. The dialog's procedure sees
// every message first; what it leaves (returns false for) gets the dialog manager's handling:
//  - WM_INITDIALOG (wParam: the first tab stop, lParam: the caller's parameter) once the controls exist; the
//    focus goes to wParam's control unless the procedure answered it with result 0.
//  - Tab / Shift+Tab move the focus along the WS_TABSTOP controls, arrows within a group of radio buttons;
//    Return clicks the focused push button or the default button (DM_GETDEFID, else IDOK); Esc sends
//    WM_COMMAND IDCANCEL; the close box sends WM_COMMAND IDCANCEL.
//  - WM_COMMAND IDOK or IDCANCEL that the procedure leaves ends a modal dialog with that id, and destroys a
//    modeless one.
//  - The background is painted in the face colour, or in what the procedure answers to WM_CTLCOLORDLG.
namespace plat {

// A dialog's procedure: true when it handled the message, its answer in `result`.
using DialogProc = std::function<bool(WindowHandle dialog, uint32_t message, WParam wParam, LParam lParam, LResult& result)>;

struct DialogResult {
    WindowHandle dialog;  // modeless: the dialog; none on failure
    std::string error;    // why the dialog could not be created
};

// Owner thread of `owner` (any thread without one). A modeless dialog, shown and active.
DialogResult createDialog(const DialogTemplate& dialog, WindowHandle owner, DialogProc proc, LParam initParam = 0);

// A modal dialog: the owner's top-level window is disabled and a nested message loop runs (timers and other
// windows of the thread keep running) until endDialog; returns endDialog's result. -1 when the dialog could not
// be created (`error` says why); IDCANCEL when it was destroyed without endDialog or the loop got WM_QUIT.
intptr_t dialogBox(const DialogTemplate& dialog, WindowHandle owner, DialogProc proc, LParam initParam = 0,
                   std::string* error = nullptr);

// Ends a modal dialog with `result` once its procedure returns; a modeless dialog is destroyed. False for a
// window that is no dialog.
bool endDialog(WindowHandle dialog, intptr_t result);
bool isDialog(WindowHandle window);

WindowHandle getDlgItem(WindowHandle dialog, int id);
LResult sendDlgItemMessage(WindowHandle dialog, int id, uint32_t message, WParam wParam, LParam lParam);
bool setDlgItemText(WindowHandle dialog, int id, const std::string& text);
std::string getDlgItemText(WindowHandle dialog, int id);
bool checkDlgButton(WindowHandle dialog, int id, bool checked);
bool isDlgButtonChecked(WindowHandle dialog, int id);
// Moves the focus to the next (or previous) WS_TABSTOP control after `from`; returns the control focused.
WindowHandle nextTabStop(WindowHandle dialog, WindowHandle from, bool previous);

// Runs for every dialog once it is created, initialised and shown, before a modal dialog's loop starts, on
// the dialog's thread: tests act inside modal dialogs from it. Empty removes it. Any thread.
void setDialogOpenHook(std::function<void(WindowHandle dialog)> hook);

}  // namespace plat
