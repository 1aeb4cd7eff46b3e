#pragma once

#include "platform/Backend.h"

#include <memory>
#include <mutex>
#include <string>
#include <unordered_map>

namespace plat {

class GtkDesktopWindow;
class GtkThread;

// The desktop backend: every top-level window is a GtkWindow on the display, its image drawn from the last whole
// frame the window's thread composed, and the user's input reaches the windows as the platform's messages.
// Popup menus, message boxes and the choosers are GTK's own.
//
// A frame is copied once, when the window's thread goes idle (or after kMaxFrameDelayMs of steady work), not
// once per paint; GTK's own double buffering keeps a half-drawn frame off the screen. See GtkThread for
// which code runs where.
class GtkBackend final : public Backend {
public:
    // A thread that never goes idle still shows what it paints this often.
    static constexpr uint64_t kMaxFrameDelayMs = 40;

    // Whether the environment names a display (DISPLAY or WAYLAND_DISPLAY).
    static bool displayAvailable();
    // Opens the display on GTK's thread; nullptr, with the reason in `error`, when it cannot.
    static std::unique_ptr<GtkBackend> open(std::string& error);
    ~GtkBackend() override;

    const char* name() const override { return "gtk"; }
    void present(WindowHandle topLevel, const Bitmap& image, const Region& area) override;
    void threadIdle() override;
    void topLevelChanged(WindowHandle topLevel, const TopLevelState& state) override;
    void topLevelDestroyed(WindowHandle topLevel) override;
    void setCursor(int cursorId) override;
    Rect screenRect(WindowHandle topLevel = {}) const override;
    void movePointer(Point screen) override;
    std::string clipboardText() override;
    void setClipboardText(const std::string& utf8) override;
    void showPopupMenu(const MenuRequest& request, std::shared_ptr<UiReply<uint32_t>> reply) override;
    void showMessageBox(const MessageBoxRequest& request, std::shared_ptr<UiReply<int>> reply) override;
    void showSaveFileChooser(const SaveFileRequest& request,
                             std::shared_ptr<UiReply<std::optional<std::string>>> reply) override;
    void showFolderChooser(const FolderRequest& request,
                           std::shared_ptr<UiReply<std::optional<std::string>>> reply) override;
    void showColourChooser(const ColourRequest& request,
                           std::shared_ptr<UiReply<std::optional<ColorRef>>> reply) override;

    // For tests and benchmarks: the frames of a top-level window copied so far, a wait until the display
    // server shows frame `serial` with the window at its platform rectangle (false after `guardMs` real
    // time), and the X window id (0 before the window is on screen).
    uint64_t frameSerial(WindowHandle topLevel) const;
    bool waitForShown(WindowHandle topLevel, uint64_t serial, uint32_t guardMs) const;
    unsigned long nativeWindowId(WindowHandle topLevel) const;
    // Any thread: runs `work` on GTK's thread and waits for it (tests read GTK state with it).
    void runAndWait(std::function<void()> work);

private:
    explicit GtkBackend(std::unique_ptr<GtkThread> gtk);
    std::shared_ptr<GtkDesktopWindow> find(WindowHandle topLevel) const;
    std::shared_ptr<GtkDesktopWindow> findOrAdd(WindowHandle topLevel);
    // GTK thread.
    void applyState(const std::shared_ptr<GtkDesktopWindow>& window, const TopLevelState& state);
    void* widgetOf(WindowHandle topLevel) const;

    std::unique_ptr<GtkThread> m_gtk;
    mutable std::mutex m_mutex;
    std::unordered_map<uint64_t, std::shared_ptr<GtkDesktopWindow>> m_windows;  // guarded by m_mutex
    void* m_cursor = nullptr;  // GTK thread: the GdkCursor every window shows
    const char* m_cursorName = nullptr;  // GTK thread: its name, one of cursorNameOf's
};

}  // namespace plat
