#pragma once

#include "platform/Bitmap.h"
#include "platform/Region.h"
#include "platform/Types.h"
#include "platform/UiReply.h"
#include "platform/UiRequests.h"

#include <memory>
#include <optional>
#include <string>

namespace plat {

// Where composed windows go and where input comes from: a desktop backend shows each top-level window's
// image on screen and feeds the user's input into the queues; the headless backend keeps everything in
// memory and tests inject input (Input.h). Callers never talk to a backend about windows: they use the
// window, paint and input functions, so backends can be swapped without changing them.
//
// Contract: the top-level calls come on the thread that owns the top-level window, after the change they
// report, without any lock of the window code held; setCursor comes on the thread that sets the cursor. A
// backend may read window state from these calls but must not change it.
//
// `present` runs on the owner thread of the top-level window, inside endPaint. The image is the window's own
// composed image and stays the window's: a backend may keep a reference to it (Bitmap::wrap of its surface)
// and read it on that thread until the window is destroyed, but must copy what it shows later from another
// thread, because the next paint writes into the same pixels. `threadIdle` comes on a thread that has handled
// everything it had and is about to wait: every paint it started has ended, so its images are whole frames.
// A backend that shows frames from another thread copies there, once per frame instead of once per paint.
//
// The UI requests (popup menus, message boxes, choosers) come on the thread that asks, which then waits for
// the reply while it handles its own messages: a backend answers on any thread, once, never by calling back
// into the asking thread's windows. Desktop events (a resize, a close, focus and activation) reach the window
// code through the functions of DesktopEvents.h, from any thread.
enum class WindowRole { Main, Dialog, Popup };

struct TopLevelState {
    Rect rect;  // screen coordinates
    bool visible = false;
    std::string title;
    WindowHandle owner;  // stays above its owner; none for the main window
    WindowRole role = WindowRole::Main;
    bool enabled = true;     // a disabled window takes no input (its modal dialog is open)
    bool fullscreen = false;  // covers the screen without decoration
    std::shared_ptr<const Bitmap> icon;
};

class Backend {
public:
    virtual ~Backend() = default;

    virtual const char* name() const = 0;
    // `area` (top-level client coordinates) of `image`, the top-level window's composed image, changed.
    virtual void present(WindowHandle topLevel, const Bitmap& image, const Region& area) = 0;
    // The calling thread is about to wait for messages (see above).
    virtual void threadIdle() {}
    // A top-level window appeared, moved, was resized, shown, hidden or retitled.
    virtual void topLevelChanged(WindowHandle topLevel, const TopLevelState& state) = 0;
    // The top-level window is gone (destroyed, or now a child): forget what belongs to it.
    virtual void topLevelDestroyed(WindowHandle topLevel) = 0;
    // The mouse pointer's shape (a cursor resource id; 0 is the standard arrow).
    virtual void setCursor(int cursorId) = 0;
    // The screen of the monitor that holds `topLevel` (for a window not on screen yet: its owner's, else the
    // primary monitor's), for fullscreen and dialog placement. Any thread.
    virtual Rect screenRect(WindowHandle topLevel = {}) const = 0;
    // Moves the desktop's pointer (screen coordinates), where the desktop allows it. Any thread.
    virtual void movePointer(Point screen) = 0;

    // The clipboard's text (UTF-8). Any thread; the desktop backend may wait for its own thread.
    virtual std::string clipboardText() = 0;
    virtual void setClipboardText(const std::string& utf8) = 0;

    // UI requests: show, then answer `reply` once (the chosen command or 0; the box's result; the chosen path
    // or colour, nullopt when cancelled).
    virtual void showPopupMenu(const MenuRequest& request, std::shared_ptr<UiReply<uint32_t>> reply) = 0;
    virtual void showMessageBox(const MessageBoxRequest& request, std::shared_ptr<UiReply<int>> reply) = 0;
    virtual void showSaveFileChooser(const SaveFileRequest& request,
                                     std::shared_ptr<UiReply<std::optional<std::string>>> reply) = 0;
    virtual void showFolderChooser(const FolderRequest& request,
                                   std::shared_ptr<UiReply<std::optional<std::string>>> reply) = 0;
    virtual void showColourChooser(const ColourRequest& request,
                                   std::shared_ptr<UiReply<std::optional<ColorRef>>> reply) = 0;
};

// The installed backend; the headless one unless another was installed.
Backend& backend();
// Installs `b` (nullptr: back to headless). Done at start-up, before windows exist.
void setBackend(std::unique_ptr<Backend> b);

}  // namespace plat
