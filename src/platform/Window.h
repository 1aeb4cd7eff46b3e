#pragma once

#include "platform/MessageQueue.h"
#include "platform/Messages.h"
#include "platform/Types.h"

#include <cstdint>
#include <functional>
#include <string>
#include <vector>

// Windows: a process-wide table of window records reached through handles. A handle of a destroyed window
// finds nothing, so every call below is safe with any handle: on a dead one it fails or returns an empty
// value. A window belongs to the thread that created it; its procedure runs only there, and the calls that
// change a window (marked "owner thread") must be made there (debug builds assert it). A window tree belongs
// to one thread: children are created by their parent's thread.
namespace plat {

using WindowProc = std::function<LResult(WindowHandle window, uint32_t message, WParam wParam, LParam lParam)>;

// A window procedure as an object. The object must outlive its window (or detach itself in WM_NCDESTROY).
class WindowObject {
public:
    virtual ~WindowObject() = default;
    virtual LResult windowProc(WindowHandle window, uint32_t message, WParam wParam, LParam lParam) = 0;
};

// Class styles.
constexpr uint32_t CS_DBLCLKS = 0x0008;

// A registered class gives its procedure and cursor to windows that are created without a procedure.
struct WindowClass {
    std::string name;
    WindowProc proc;
    uint32_t style = 0;
    int cursorId = 0;
};
// False when a class of that name exists.
bool registerClass(const WindowClass& windowClass);
// False while windows of the class exist or when no such class exists.
bool unregisterClass(const std::string& name);
bool isClassRegistered(const std::string& name);

// What createWindow takes. WM_NCCREATE and WM_CREATE carry a pointer to it in lParam.
struct CreateParams {
    std::string className;
    std::string text;
    WindowHandle parent;  // none: a top-level window, its rectangle in screen coordinates
    uint32_t style = 0;
    uint32_t exStyle = 0;
    Rect rect;  // in the parent's client coordinates
    int id = 0;  // control id
    // The procedure: `proc`, else `object`, else the registered class's.
    WindowProc proc;
    WindowObject* object = nullptr;
    uintptr_t userData = 0;
};

// Creates a window on the calling thread: WM_NCCREATE, WM_CREATE (-1 fails the creation), WM_SIZE, WM_MOVE,
// then shows it when WS_VISIBLE was asked. A new window is at the top of its siblings' z-order. Fails (no
// handle) for a dead parent, a parent of another thread, no procedure, or on a thread that is ending.
WindowHandle createWindow(const CreateParams& params);
// Owner thread. WM_DESTROY to the window and then its descendants (parents first), WM_NCDESTROY children
// first; every handle of the tree is dead afterwards. Safe from inside the window's own procedure. Timers,
// pending sends, focus and capture of the tree go with it.
bool destroyWindow(WindowHandle window);
bool isWindow(WindowHandle window);

// The default handling: WM_PAINT validates, WM_CLOSE destroys, WM_RBUTTONUP sends WM_CONTEXTMENU, a child
// passes WM_CONTEXTMENU to its parent, WM_SETCURSOR sets the window's cursor, WM_NCCREATE succeeds.
LResult defWindowProc(WindowHandle window, uint32_t message, WParam wParam, LParam lParam);
// Replaces the procedure and returns the previous one (empty for a dead window). An empty `proc` installs
// defWindowProc.
WindowProc setWindowProc(WindowHandle window, WindowProc proc);
// Calls the window's procedure directly on this thread, as a send from the owner thread does; 0 when dead.
LResult callWindowProc(WindowHandle window, uint32_t message, WParam wParam, LParam lParam);

// --- the tree ---
WindowHandle parentOf(WindowHandle window);
// Top of the z-order first.
std::vector<WindowHandle> childrenOf(WindowHandle window);
WindowHandle topLevelOf(WindowHandle window);
// True when `ancestor` is a parent, grandparent, ... of `window`.
bool isDescendant(WindowHandle window, WindowHandle ancestor);
// Owner thread. Moves the window under `newParent` (none: top-level), at the top of its new siblings; the
// rectangle keeps its numbers in the new parent's coordinates. Returns the previous parent.
WindowHandle setParent(WindowHandle window, WindowHandle newParent);

enum class ZOrder { Top, Bottom };
// Owner thread. Places the window among its siblings; repaints what that uncovers.
bool setZOrder(WindowHandle window, ZOrder place);
// Owner thread. Places the window just below `after`, a sibling.
bool insertAfter(WindowHandle window, WindowHandle after);

// --- geometry ---
// In the parent's client coordinates (screen for a top-level window).
Rect windowRect(WindowHandle window);
// (0, 0, width, height).
Rect clientRect(WindowHandle window);
// In screen coordinates.
Rect screenRect(WindowHandle window);
// Owner thread. Moves and sizes; WM_MOVE when the position changed, WM_SIZE when the size changed; repaints
// the window and what it uncovered.
bool moveWindow(WindowHandle window, const Rect& rect);
Point clientToScreen(WindowHandle window, Point p);
Point screenToClient(WindowHandle window, Point p);
// From `from`'s client coordinates to `to`'s; none stands for the screen.
Point mapPoint(WindowHandle from, WindowHandle to, Point p);

// --- state ---
enum class Show { Hide, Show };
// Owner thread. WM_SHOWWINDOW when the state changes; repaints what appears or is uncovered. Returns
// whether the window was visible (its own flag) before.
bool showWindow(WindowHandle window, Show show);
// The window and all its ancestors are visible.
bool isVisible(WindowHandle window);
enum class Enable { Disable, Enable };
// Owner thread. WM_ENABLE when the state changes; a disabled window loses focus and capture. Returns whether
// the window was enabled before.
bool enableWindow(WindowHandle window, Enable enable);
bool isEnabled(WindowHandle window);
uint32_t windowStyle(WindowHandle window);
// Owner thread. Changing WS_VISIBLE shows or hides (without WM_SHOWWINDOW); changing a clip style repaints.
bool setWindowStyle(WindowHandle window, uint32_t style);
uint32_t windowExStyle(WindowHandle window);
bool setWindowExStyle(WindowHandle window, uint32_t exStyle);
int windowId(WindowHandle window);
std::string className(WindowHandle window);
std::string windowText(WindowHandle window);
// Stores the text, as the default handling of WM_SETTEXT does; it tells the window nothing. To change what a
// control shows, send it WM_SETTEXT (setDlgItemText does).
bool setWindowText(WindowHandle window, const std::string& text);
uintptr_t userData(WindowHandle window);
bool setUserData(WindowHandle window, uintptr_t value);
// The first child with the control id, or none.
WindowHandle childById(WindowHandle parent, int id);

// --- named properties ---
bool setProp(WindowHandle window, const std::string& name, void* value);
// nullptr when the window or the property does not exist.
void* getProp(WindowHandle window, const std::string& name);
// Returns the value that was removed.
void* removeProp(WindowHandle window, const std::string& name);

// --- focus, capture, cursor ---
// Focus and capture are one state for the process (the viewer has one window thread).
// Sends WM_KILLFOCUS to the window losing it and WM_SETFOCUS to the one getting it. Returns the previous one.
WindowHandle setFocus(WindowHandle window);
WindowHandle focusWindow();
// Every mouse message goes to the capture window. WM_CAPTURECHANGED to the window losing it.
WindowHandle setCapture(WindowHandle window);
bool releaseCapture();
WindowHandle captureWindow();
// The cursor shown while the mouse is over the window (before its procedure sets another).
bool setWindowCursor(WindowHandle window, int cursorId);
int windowCursor(WindowHandle window);

// --- threads ---
// The kernel thread id of the calling thread.
uint32_t currentThreadId();
// The thread that owns the window, 0 for a dead one.
uint32_t windowThreadId(WindowHandle window);
bool isOwnerThread(WindowHandle window);

}  // namespace plat
