/*
 * Stands in for a display: it records per top-level window the union of areas presented, plus the
 * cursor id and clipboard text, under one mutex so other threads can read them. Popup menus,
 * message boxes and choosers go to the shared headless responder together with their reply
 * objects.
 */
#include "platform/HeadlessBackend.h"

#include "platform/HeadlessResponder.h"

#include <algorithm>

namespace plat {

HeadlessBackend::HeadlessBackend(Rect screen)
    : m_screen(screen)
{
}

// The image is not kept; areas for the same window merge, so takePresented returns everything
// presented since the last take.
void HeadlessBackend::present(WindowHandle topLevel, const Bitmap& image, const Region& area)
{
    std::lock_guard guard(m_mutex);
    for (Presented& p : m_presented) {
        if (p.topLevel == topLevel) {
            p.area.unite(area);
            return;
        }
    }
    // First presentation for this window since it was last taken.
    m_presented.push_back({topLevel, area});
}

// Areas pending for a destroyed window are dropped, so a later window with the same handle starts
// empty.
void HeadlessBackend::topLevelDestroyed(WindowHandle topLevel)
{
    std::lock_guard guard(m_mutex);
    std::erase_if(m_presented, [&](const Presented& p) { return p.topLevel == topLevel; });
}

void HeadlessBackend::setCursor(int cursorId)
{
    std::lock_guard guard(m_mutex);
    m_cursorId = cursorId;
}

// Returns the merged area and forgets it; an empty Region when nothing was presented.
Region HeadlessBackend::takePresented(WindowHandle topLevel)
{
    std::lock_guard guard(m_mutex);
    for (auto it = m_presented.begin(); it != m_presented.end(); ++it) {
        if (it->topLevel == topLevel) {
            Region area = std::move(it->area);
            m_presented.erase(it);
            return area;
        }
    }
    return Region();
}

int HeadlessBackend::cursor() const
{
    std::lock_guard guard(m_mutex);
    return m_cursorId;
}

std::string HeadlessBackend::clipboardText()
{
    std::lock_guard guard(m_mutex);
    // The copy is made under the lock.
    return m_clipboard;
}

void HeadlessBackend::setClipboardText(const std::string& utf8)
{
    std::lock_guard guard(m_mutex);
    m_clipboard = utf8;
}

void HeadlessBackend::showPopupMenu(const MenuRequest& request, std::shared_ptr<UiReply<uint32_t>> reply)
{
    // Taken without the backend's lock: the request and reply go straight to the responder.
    headlessResponder().showPopupMenu(request, reply);
}

void HeadlessBackend::showMessageBox(const MessageBoxRequest& request, std::shared_ptr<UiReply<int>> reply)
{
    headlessResponder().showMessageBox(request, reply);
}

void HeadlessBackend::showSaveFileChooser(const SaveFileRequest& request,
                                          std::shared_ptr<UiReply<std::optional<std::string>>> reply)
{
    headlessResponder().showSaveFileChooser(request, reply);
}

void HeadlessBackend::showFolderChooser(const FolderRequest& request,
                                        std::shared_ptr<UiReply<std::optional<std::string>>> reply)
{
    headlessResponder().showFolderChooser(request, reply);
}

void HeadlessBackend::showColourChooser(const ColourRequest& request,
                                        std::shared_ptr<UiReply<std::optional<ColorRef>>> reply)
{
    headlessResponder().showColourChooser(request, reply);
}

}  // namespace plat
