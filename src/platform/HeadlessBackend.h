#pragma once

#include "platform/Backend.h"

#include <mutex>
#include <vector>

namespace plat {

// Presents nothing: the composed images stay in the top-level windows, where snapshots read them. Keeps a
// record of what was presented so tests can see what a paint reached.
class HeadlessBackend : public Backend {
public:
    explicit HeadlessBackend(Rect screen = {0, 0, 1024, 768});

    const char* name() const override { return "headless"; }
    void present(WindowHandle topLevel, const Bitmap& image, const Region& area) override;
    void topLevelChanged(WindowHandle, const TopLevelState&) override {}
    void topLevelDestroyed(WindowHandle topLevel) override;
    void setCursor(int cursorId) override;
    Rect screenRect(WindowHandle = {}) const override { return m_screen; }
    void movePointer(Point) override {}
    std::string clipboardText() override;
    void setClipboardText(const std::string& utf8) override;
    // Answered by headlessResponder().
    void showPopupMenu(const MenuRequest& request, std::shared_ptr<UiReply<uint32_t>> reply) override;
    void showMessageBox(const MessageBoxRequest& request, std::shared_ptr<UiReply<int>> reply) override;
    void showSaveFileChooser(const SaveFileRequest& request,
                             std::shared_ptr<UiReply<std::optional<std::string>>> reply) override;
    void showFolderChooser(const FolderRequest& request,
                           std::shared_ptr<UiReply<std::optional<std::string>>> reply) override;
    void showColourChooser(const ColourRequest& request,
                           std::shared_ptr<UiReply<std::optional<ColorRef>>> reply) override;

    // What was presented for the window since the last call (top-level client coordinates), and forgets it.
    Region takePresented(WindowHandle topLevel);
    int cursor() const;

private:
    struct Presented {
        WindowHandle topLevel;
        Region area;
    };
    const Rect m_screen;
    mutable std::mutex m_mutex;
    std::vector<Presented> m_presented;  // guarded by m_mutex
    int m_cursorId = 0;                  // guarded by m_mutex
    std::string m_clipboard;             // guarded by m_mutex
};

}  // namespace plat
