/*
 * Builds dialogs from a DialogTemplate and gives them standard behaviour: each message goes first
 * to the caller's DialogProc, and what it leaves unclaimed gets keyboard navigation,
 * default-button handling, OK/Cancel ending, focus saving and background painting. Per-dialog
 * state is a shared DialogState owned by the window procedure's closure and mapped from the handle
 * value by a mutex-guarded registry between WM_NCCREATE and WM_NCDESTROY, which is how the free
 * functions find it. dialogBox disables the owner, pumps messages until the state is marked ended
 * or the window is gone, then restores the owner and destroys the dialog; a modeless dialog ends
 * by being destroyed.
 */
#include "platform/Dialog.h"

#include "platform/Backend.h"
#include "platform/ControlSupport.h"
#include "platform/Controls.h"
#include "platform/Input.h"
#include "platform/MessageQueue.h"
#include "platform/Messages.h"
#include "platform/TopLevel.h"
#include "platform/Window.h"
#include "platform/WindowPaint.h"

#include <algorithm>
#include <map>
#include <memory>
#include <mutex>

namespace plat {

namespace {

// ended is set by endDialog or by WM_DESTROY and stops the modal loop; result keeps the first
// value endDialog gave and stays IDCANCEL when the window is destroyed without one.
struct DialogState {
    DialogProc proc;
    bool modal = false;
    bool ended = false;     // window thread
    intptr_t result = IDCANCEL;
    int defaultId = IDOK;
    WindowHandle lastFocus;  // the control that had the focus when the dialog was deactivated
};

// Shared by every thread: the map and the open hook are read and written only under mutex.
struct DialogRegistry {
    std::mutex mutex;
    std::map<uint32_t, std::shared_ptr<DialogState>> dialogs;  // guarded by mutex
    std::function<void(WindowHandle)> openHook;              // guarded by mutex
};

DialogRegistry& registry()
{
    static auto* r = new DialogRegistry;
    return *r;
}

// Returns a shared copy, so a caller can still use the state after WM_NCDESTROY has erased it, as
// dialogBox does when it reads the result; null for a window that is not a registered dialog.
std::shared_ptr<DialogState> stateOf(WindowHandle dialog)
{
    DialogRegistry& r = registry();
    std::lock_guard guard(r.mutex);
    auto it = r.dialogs.find(dialog.value);
    return it == r.dialogs.end() ? nullptr : it->second;
}

// The dialog's controls in creation order (new windows go on top of the z-order).
std::vector<WindowHandle> controlsInOrder(WindowHandle dialog)
{
    std::vector<WindowHandle> children = childrenOf(dialog);
    std::reverse(children.begin(), children.end());
    return children;
}

bool isTabStop(WindowHandle w)
{
    // Tab reaches a control only while it has WS_TABSTOP and is both visible and enabled, checked
    // at the moment of each search.
    return (windowStyle(w) & WS_TABSTOP) && isVisible(w) && isEnabled(w);
}

uint32_t buttonType(WindowHandle w)
{
    // Another class gets a value that no BS_ type equals, so the push and radio tests below fail
    // for it.
    return className(w) == kButtonClass ? (windowStyle(w) & BS_TYPEMASK) : 0xFFFFFFFF;
}

bool isPushButton(WindowHandle w)
{
    uint32_t type = buttonType(w);
    return type == BS_PUSHBUTTON || type == BS_DEFPUSHBUTTON;
}

bool isRadioButton(WindowHandle w)
{
    uint32_t type = buttonType(w);
    return type == BS_RADIOBUTTON || type == BS_AUTORADIOBUTTON;
}

// The control that the focus is in (a control's own child counts as the control).
WindowHandle focusedControl(WindowHandle dialog)
{
    WindowHandle focus = focusWindow();
    // The loop ends either on a direct child of the dialog or on an empty handle when the focus
    // lies outside it, which callers take as no focused control.
    while (focus && parentOf(focus) != dialog)
        focus = parentOf(focus);
    return focus;
}

void focusControl(WindowHandle control)
{
    setFocus(control);
    // An edit entered from the keyboard shows its whole text selected, ready to be replaced.
    if (sendMessage(control, WM_GETDLGCODE, 0, 0) & DLGC_HASSETSEL)
        sendMessage(control, EM_SETSEL, 0, -1);
}

void sendCommand(WindowHandle dialog, int id)
{
    WindowHandle control = getDlgItem(dialog, id);
    // A disabled control sends nothing; an id with no control still sends its command, so Escape
    // and WM_CLOSE reach IDCANCEL handling in a dialog without a Cancel button.
    if (control && !isEnabled(control))
        return;
    sendMessage(dialog, WM_COMMAND, makeWParam(id, BN_CLICKED), static_cast<LParam>(control.value));
}

int defaultId(WindowHandle dialog)
{
    // Asked through the message, so a DialogProc answering DM_GETDEFID decides; without
    // DC_HASDEFID in the high word the answer falls back to IDOK.
    LResult r = sendMessage(dialog, DM_GETDEFID, 0, 0);
    return hiWord(static_cast<uintptr_t>(r)) == DC_HASDEFID ? loWord(static_cast<uintptr_t>(r)) : IDOK;
}

// The neighbour of `from` within its group of radio buttons (WS_GROUP starts a group).
WindowHandle nextInGroup(WindowHandle dialog, WindowHandle from, bool previous)
{
    std::vector<WindowHandle> all = controlsInOrder(dialog);
    auto at = std::find(all.begin(), all.end(), from);
    if (at == all.end())
        return {};
    size_t i = static_cast<size_t>(at - all.begin());
    // The group runs from the nearest control at or before `from` that has WS_GROUP (or the first
    // control) to the control before the next WS_GROUP.
    size_t first = i;
    while (first > 0 && !(windowStyle(all[first]) & WS_GROUP))
        --first;
    size_t last = i;
    while (last + 1 < all.size() && !(windowStyle(all[last + 1]) & WS_GROUP))
        ++last;
    size_t n = last - first + 1;
    // Walks round the group from `from`, wrapping at its ends and skipping hidden or disabled
    // members. Example: group at indexes 3..6 (n = 4), from at 5: forward visits 6, 3, 4; backward
    // visits 4, 3, 6.
    for (size_t step = 1; step < n; ++step) {
        size_t k = previous ? first + (i - first + n - step) % n : first + (i - first + step) % n;
        if (isVisible(all[k]) && isEnabled(all[k]))
            return all[k];
    }
    return {};
}

// True when the key was used. Arrows act only on a focused radio button and are consumed even when
// the group has no other usable member.
bool navigationKey(WindowHandle dialog, uint32_t vk)
{
    WindowHandle focus = focusedControl(dialog);
    switch (vk) {
    case VK_TAB:
        nextTabStop(dialog, focus, isKeyDown(VK_SHIFT));
        return true;
    case VK_RETURN:
        if (focus && isPushButton(focus))
            sendCommand(dialog, windowId(focus));
        else
            sendCommand(dialog, defaultId(dialog));
        return true;
    case VK_ESCAPE:
        sendCommand(dialog, IDCANCEL);
        return true;
    case VK_LEFT:
    case VK_UP:
    case VK_RIGHT:
    case VK_DOWN: {
        if (!focus || !isRadioButton(focus))
            return false;
        WindowHandle next = nextInGroup(dialog, focus, vk == VK_LEFT || vk == VK_UP);
        if (next) {
            setFocus(next);
            // Group members need not be radio buttons, so only a radio neighbour gets the click as
            // well as the focus.
            if (isRadioButton(next))
                sendMessage(next, BM_CLICK, 0, 0);
        }
        return true;
    }
    default:
        return false;
    }
}

void setDefaultId(WindowHandle dialog, DialogState& state, int id)
{
    // Each control is switched only when its style matches; defaultId changes even when no control
    // has the id, and Return then sends that id.
    WindowHandle old = getDlgItem(dialog, state.defaultId);
    if (old && buttonType(old) == BS_DEFPUSHBUTTON)
        sendMessage(old, BM_SETSTYLE, BS_PUSHBUTTON, 1);
    state.defaultId = id;
    WindowHandle next = getDlgItem(dialog, id);
    if (next && buttonType(next) == BS_PUSHBUTTON)
        sendMessage(next, BM_SETSTYLE, BS_DEFPUSHBUTTON, 1);
}

void paintBackground(WindowHandle dialog)
{
    // The dialog asks its own procedure for colours before painting; setting transparent leaves
    // the background unfilled.
    ControlColours colours{controls::kText, controls::kFace, false};
    sendMessage(dialog, WM_CTLCOLORDLG, reinterpret_cast<WParam>(&colours), static_cast<LParam>(dialog.value));
    PaintContext paint = beginPaint(dialog);
    if (!colours.transparent)
        paint.canvas().fillRect(clientRect(dialog), colours.background);
    endPaint(paint);
}

LResult defaultDialogHandling(WindowHandle dialog, DialogState& state, uint32_t message, WParam wParam, LParam lParam)
{
    switch (message) {
    case WM_TRV_DIALOG_KEY:
        // Keys handed on by a control through forwardDialogKey; the answer tells the control
        // whether the dialog used the key.
        return navigationKey(dialog, static_cast<uint32_t>(wParam)) ? 1 : 0;
    case WM_KEYDOWN:
        if (navigationKey(dialog, static_cast<uint32_t>(wParam)))
            return 0;
        break;
    case WM_COMMAND: {
        // Only OK or Cancel clicks end the dialog; every other command stops here without reaching
        // defWindowProc.
        int id = loWord(wParam);
        if ((id == IDOK || id == IDCANCEL) && hiWord(wParam) == BN_CLICKED)
            endDialog(dialog, id);
        return 0;
    }
    case WM_CLOSE:
        // The close box goes through the IDCANCEL command, so a DialogProc that handles that
        // command can keep the dialog open.
        sendCommand(dialog, IDCANCEL);
        return 0;
    case DM_GETDEFID:
        return makeLParam(state.defaultId, DC_HASDEFID);
    case DM_SETDEFID:
        setDefaultId(dialog, state, static_cast<int>(wParam));
        return 1;
    case WM_ACTIVATE:
        // Deactivation remembers the focused control and activation gives it back while that
        // window still exists.
        if (loWord(wParam) == WA_INACTIVE) {
            if (WindowHandle f = focusedControl(dialog))
                state.lastFocus = f;
        } else if (isWindow(state.lastFocus)) {
            setFocus(state.lastFocus);
        }
        return 0;
    case WM_SETFOCUS:
        // The focus belongs on a control: the one that had it, else the first tab stop.
        if (isWindow(state.lastFocus))
            setFocus(state.lastFocus);
        else
            nextTabStop(dialog, {}, false);
        return 0;
    case WM_PAINT:
        paintBackground(dialog);
        return 0;
    case WM_DESTROY:
        state.ended = true;
        return 0;
    case WM_NCDESTROY: {
        // Later lookups such as isDialog and endDialog now fail; the state lives on in the
        // procedure's closure and in any copy a caller holds.
        DialogRegistry& r = registry();
        std::lock_guard guard(r.mutex);
        r.dialogs.erase(dialog.value);
        return 0;
    }
    default:
        break;
    }
    return defWindowProc(dialog, message, wParam, lParam);
}

LResult dialogWindowProc(const std::shared_ptr<DialogState>& state, WindowHandle dialog, uint32_t message,
                         WParam wParam, LParam lParam)
{
    LResult result = 0;
    // The manager's own bookkeeping runs whatever the procedure does.
    if (message == WM_DESTROY)
        state->ended = true;
    // A DialogProc claims a message by returning true with its answer in result. WM_NCDESTROY
    // never reaches it, so the registry entry is always removed.
    if (state->proc && message != WM_NCDESTROY && state->proc(dialog, message, wParam, lParam, result))
        return result;
    return defaultDialogHandling(dialog, *state, message, wParam, lParam);
}

Rect placement(const DialogTemplate& t, WindowHandle owner)
{
    // The template rectangle is an offset from the owner's top-level window, or from the screen
    // without an owner; DS_CENTER centres it on that base instead.
    Rect screen = backend().screenRect(owner ? topLevelOf(owner) : WindowHandle{});
    Rect base = owner ? screenRect(topLevelOf(owner)) : screen;
    int w = t.rect.width();
    int h = t.rect.height();
    int x = base.left + t.rect.left;
    int y = base.top + t.rect.top;
    if (t.style & DS_CENTER) {
        x = base.left + (base.width() - w) / 2;
        y = base.top + (base.height() - h) / 2;
    }
    // Keep it on the screen where it fits.
    x = std::max(screen.left, std::min(x, screen.right - w));
    // Example: screen 0..1920, width 400, x = 1700 gives min(1700, 1520) = 1520; a dialog wider
    // than the screen is pinned to its left or top edge by the outer max.
    y = std::max(screen.top, std::min(y, screen.bottom - h));
    return {x, y, x + w, y + h};
}

DialogResult create(const DialogTemplate& t, WindowHandle owner, DialogProc proc, LParam initParam, bool modal)
{
    ensureControlClasses();
    auto state = std::make_shared<DialogState>();
    state->proc = std::move(proc);
    state->modal = modal;
    // The first BS_DEFPUSHBUTTON in the template becomes the default id.
    for (const DialogControl& c : t.controls)
        if (c.className == kButtonClass && (c.style & BS_TYPEMASK) == BS_DEFPUSHBUTTON) {
            state->defaultId = c.id;
            break;
        }

    CreateParams p;
    p.className = kDialogClass;
    p.text = t.caption;
    // Without WS_VISIBLE the dialog stays hidden while its controls are created and WM_INITDIALOG
    // runs; showWindow below reveals it.
    p.style = WS_POPUP | WS_CLIPCHILDREN | (t.style & ~WS_VISIBLE);
    p.rect = placement(t, owner);
    p.proc = [state](WindowHandle w, uint32_t m, WParam wp, LParam lp) {
        // The handle is known from the first message on: from then on the dialog functions find the state.
        if (m == WM_NCCREATE) {
            DialogRegistry& r = registry();
            std::lock_guard guard(r.mutex);
            r.dialogs[w.value] = state;
        }
        return dialogWindowProc(state, w, m, wp, lp);
    };
    WindowHandle dialog = createWindow(p);
    if (!dialog)
        return {{}, "the dialog window could not be created"};
    setWindowRole(dialog, WindowRole::Dialog);
    if (owner)
        setWindowOwner(dialog, owner);

    for (size_t i = 0; i < t.controls.size(); ++i) {
        const DialogControl& c = t.controls[i];
        CreateParams cp;
        cp.className = c.className;
        cp.text = c.text;
        cp.parent = dialog;
        // WS_CHILD makes each control a child of the dialog, which getDlgItem, controlsInOrder and
        // the focus lookups rely on.
        cp.style = c.style | WS_CHILD;
        cp.exStyle = c.exStyle;
        cp.rect = c.rect;
        cp.id = c.id;
        WindowHandle control = createWindow(cp);
        // One failed control destroys the whole dialog; the message counts controls from 1.
        if (!control) {
            destroyWindow(dialog);
            return {{}, "control " + std::to_string(i + 1) + " (" + c.className + " " + std::to_string(c.id) +
                            ") could not be created"};
        }
        // Controls copy the font, so the template's font need only last for the call.
        sendMessage(control, WM_SETFONT, reinterpret_cast<WParam>(&t.font), 0);
    }

    WindowHandle first;
    for (WindowHandle c : controlsInOrder(dialog))
        if (isTabStop(c)) {
            first = c;
            break;
        }
    // wParam carries the first usable tab stop. A non-zero answer focuses it as from the keyboard;
    // zero leaves the focus where the procedure put it, or moves it to the dialog when it lies
    // elsewhere.
    LResult wantsFocus = sendMessage(dialog, WM_INITDIALOG, first.value, initParam);
    if (!isWindow(dialog))
        return {{}, "the dialog was destroyed while it was initialised"};
    showWindow(dialog, Show::Show);
    setActiveWindow(dialog);
    if (wantsFocus && isWindow(first))
        focusControl(first);
    else if (!focusWindow() || topLevelOf(focusWindow()) != dialog)
        setFocus(dialog);
    return {dialog, {}};
}

void runOpenHook(WindowHandle dialog)
{
    // Copied under the lock and called outside it, so the hook may call setDialogOpenHook or other
    // registry users without deadlocking on the non-recursive mutex.
    std::function<void(WindowHandle)> hook;
    {
        DialogRegistry& r = registry();
        std::lock_guard guard(r.mutex);
        hook = r.openHook;
    }
    if (hook && isWindow(dialog))
        hook(dialog);
}

}  // namespace

void registerDialogClass()
{
    WindowClass c;
    c.name = kDialogClass;
    c.proc = defWindowProc;  // every dialog brings its own procedure
    registerClass(c);
}

DialogResult createDialog(const DialogTemplate& dialog, WindowHandle owner, DialogProc proc, LParam initParam)
{
    DialogResult r = create(dialog, owner, std::move(proc), initParam, false);
    if (r.dialog)
        runOpenHook(r.dialog);
    return r;
}

intptr_t dialogBox(const DialogTemplate& dialog, WindowHandle owner, DialogProc proc, LParam initParam,
                   std::string* error)
{
    WindowHandle ownerTop = topLevelOf(owner);
    // The owner's top-level window is disabled only when it is on this thread and enabled, and
    // only then re-enabled, so an owner disabled elsewhere stays disabled.
    bool disabledOwner = ownerTop && isOwnerThread(ownerTop) && isEnabled(ownerTop);
    if (disabledOwner)
        enableWindow(ownerTop, Enable::Disable);
    DialogResult r = create(dialog, owner, std::move(proc), initParam, true);
    std::shared_ptr<DialogState> state = r.dialog ? stateOf(r.dialog) : nullptr;
    // No state means creation failed or the dialog was already gone; -1 is returned with the error
    // filled.
    if (!state) {
        if (disabledOwner)
            enableWindow(ownerTop, Enable::Enable);
        if (error)
            *error = r.error.empty() ? "the dialog ended while it opened" : r.error;
        return -1;
    }
    runOpenHook(r.dialog);
    WindowHandle dlg = r.dialog;
    // Pumps this thread's messages until endDialog or WM_DESTROY sets ended or the window
    // vanishes; endDialog's posted WM_NULL wakes the pump.
    waitPumping([&] { return state->ended || !isWindow(dlg); }, kInfinite);
    intptr_t result = state->ended ? state->result : IDCANCEL;
    // The owner comes back before the dialog goes, so that activation returns to it.
    if (disabledOwner)
        enableWindow(ownerTop, Enable::Enable);
    // Read before destruction; only a dialog that held activation hands it back to the owner.
    bool wasActive = activeWindow() == dlg;
    if (isWindow(dlg))
        destroyWindow(dlg);
    if (wasActive && isWindow(ownerTop))
        setActiveWindow(ownerTop);
    return result;
}

bool endDialog(WindowHandle dialog, intptr_t result)
{
    std::shared_ptr<DialogState> state = stateOf(dialog);
    if (!state)
        return false;
    // A modeless dialog ends by destruction and returns what destroyWindow returns.
    if (!state->modal)
        return destroyWindow(dialog);
    // The first result wins: a later endDialog, or WM_DESTROY having set ended first, leaves
    // result unchanged.
    if (!state->ended)
        state->result = result;
    state->ended = true;
    // Wakes the modal loop, which checks after each message.
    postMessage(dialog, WM_NULL, 0, 0);
    return true;
}

bool isDialog(WindowHandle window)
{
    return stateOf(window) != nullptr;
}

WindowHandle getDlgItem(WindowHandle dialog, int id)
{
    return childById(dialog, id);
}

LResult sendDlgItemMessage(WindowHandle dialog, int id, uint32_t message, WParam wParam, LParam lParam)
{
    WindowHandle control = getDlgItem(dialog, id);
    return control ? sendMessage(control, message, wParam, lParam) : 0;
}

bool setDlgItemText(WindowHandle dialog, int id, const std::string& text)
{
    WindowHandle control = getDlgItem(dialog, id);
    return control && sendMessage(control, WM_SETTEXT, 0, reinterpret_cast<LParam>(text.c_str())) != 0;
}

std::string getDlgItemText(WindowHandle dialog, int id)
{
    WindowHandle control = getDlgItem(dialog, id);
    if (!control)
        return {};
    LResult length = sendMessage(control, WM_GETTEXTLENGTH, 0, 0);
    // A control that reports no length is read through windowText instead.
    if (length <= 0)
        return windowText(control);
    // One byte more for the terminator, and the copied count is clamped: length 5 gives a 6-byte
    // buffer and a 5-byte string even if the control reports 6 copied.
    std::string buffer(static_cast<size_t>(length) + 1, '\0');
    LResult copied = sendMessage(control, WM_GETTEXT, buffer.size(), reinterpret_cast<LParam>(buffer.data()));
    buffer.resize(static_cast<size_t>(std::clamp<LResult>(copied, 0, length)));
    return buffer;
}

bool checkDlgButton(WindowHandle dialog, int id, bool checked)
{
    WindowHandle control = getDlgItem(dialog, id);
    if (!control)
        return false;
    sendMessage(control, BM_SETCHECK, checked ? BST_CHECKED : BST_UNCHECKED, 0);
    return true;
}

bool isDlgButtonChecked(WindowHandle dialog, int id)
{
    // A missing control answers 0, which reads as unchecked.
    return (sendDlgItemMessage(dialog, id, BM_GETCHECK, 0, 0) & BST_CHECKED) != 0;
}

WindowHandle nextTabStop(WindowHandle dialog, WindowHandle from, bool previous)
{
    std::vector<WindowHandle> stops;
    for (WindowHandle c : controlsInOrder(dialog))
        if (isTabStop(c) || c == from)
            stops.push_back(c);
    if (stops.empty() || (stops.size() == 1 && stops[0] == from))
        return {};
    auto at = std::find(stops.begin(), stops.end(), from);
    size_t n = stops.size();
    // Without `from` the first step lands on an end: with n = 4, forward starts at 3 and reaches
    // 0, backward starts at 0 and reaches 3.
    size_t i = at == stops.end() ? (previous ? 0 : n - 1) : static_cast<size_t>(at - stops.begin());
    for (size_t step = 1; step <= n; ++step) {
        WindowHandle c = stops[previous ? (i + n - step) % n : (i + step) % n];
        // isTabStop is checked again because `from` was admitted regardless; the choice is focused
        // as from the keyboard, so an edit gets its text selected.
        if (c != from && isTabStop(c)) {
            focusControl(c);
            return c;
        }
    }
    return {};
}

void setDialogOpenHook(std::function<void(WindowHandle dialog)> hook)
{
    DialogRegistry& r = registry();
    std::lock_guard guard(r.mutex);
    // Replaces any earlier hook; an empty function turns it off, and each dialog gets the hook
    // current when it opens.
    r.openHook = std::move(hook);
}

}  // namespace plat
