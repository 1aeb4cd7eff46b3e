/*
 * Hooks the browser's plug-in window. takeOver installs a procedure that routes the navigation
 * message to the callback and passes everything else on, and giveBack restores the old procedure.
 * postNavigate posts a heap copy of the URL and records the pointer in m_pending. onNavigate
 * accepts only recorded pointers and takes ownership of them. giveBack and WM_NCDESTROY free any
 * copies that are still recorded.
 */
#include "host/PluginWindow.h"

#include "platform/MessageQueue.h"
#include "platform/Messages.h"

namespace trv {

PluginWindow::PluginWindow(Navigate navigate)
    : m_navigate(std::move(navigate))
{
}

PluginWindow::~PluginWindow() { giveBack(); }

void PluginWindow::takeOver(plat::WindowHandle window)
{
    if (window == m_window)
        return;
    giveBack();
    // A handle that no longer names a window is not hooked, and the object is left holding none.
    if (!plat::isWindow(window))
        return;
    m_window = window;
    m_previous = plat::setWindowProc(window, [this](plat::WindowHandle w, uint32_t m, plat::WParam wp,
                                                    plat::LParam lp) { return windowProc(w, m, wp, lp); });
}

void PluginWindow::giveBack()
{
    if (m_window) {
        // An empty procedure would install the default one, which is also right for a window that had none.
        if (plat::isWindow(m_window))
            plat::setWindowProc(m_window, std::move(m_previous));
        m_window = {};
        m_previous = nullptr;
    }
    freePending();
}

bool PluginWindow::postNavigate(const std::string& url, int target)
{
    if (!m_window)
        return false;
    // The unique_ptr keeps owning the copy until the post succeeds, so a failed post frees it on
    // return.
    auto copy = std::make_unique<std::string>(url);
    std::string* raw = copy.get();
    m_pending.insert(raw);
    if (!plat::postMessage(m_window, plat::WM_APP_NAVIGATE, reinterpret_cast<plat::WParam>(raw),
                           static_cast<plat::LParam>(target))) {
        m_pending.erase(raw);
        return false;
    }
    copy.release();
    return true;
}

plat::LResult PluginWindow::windowProc(plat::WindowHandle window, uint32_t message, plat::WParam wParam,
                                       plat::LParam lParam)
{
    switch (message) {
    case plat::WM_APP_NAVIGATE:
        onNavigate(wParam, lParam);
        return 0;
    case plat::WM_NCDESTROY: {
        // The window goes before the browser took it back: nothing is left to give back.
        plat::WindowProc previous = std::move(m_previous);
        m_window = {};
        m_previous = nullptr;
        freePending();
        // The saved procedure still gets WM_NCDESTROY, so its own cleanup runs.
        return previous ? previous(window, message, wParam, lParam)
                        : plat::defWindowProc(window, message, wParam, lParam);
    }
    default: {
        // A copy: the call may lead the browser to take the window away, which replaces m_previous.
        plat::WindowProc previous = m_previous;
        return previous ? previous(window, message, wParam, lParam)
                        : plat::defWindowProc(window, message, wParam, lParam);
    }
    }
}

void PluginWindow::onNavigate(plat::WParam wParam, plat::LParam lParam)
{
    auto* raw = reinterpret_cast<std::string*>(wParam);
    auto it = m_pending.find(raw);
    // A pointer that is not in the set is never dereferenced, so a stale or unknown message cannot
    // touch freed memory.
    if (it == m_pending.end())
        return;
    // It is erased before the callback runs, so a nested message with the same pointer finds
    // nothing. The unique_ptr then frees the string exactly once, even if the callback throws.
    m_pending.erase(it);
    std::unique_ptr<std::string> url(raw);
    if (m_navigate)
        m_navigate(*url, static_cast<int>(lParam));
}

void PluginWindow::freePending()
{
    for (std::string* copy : m_pending)
        delete copy;
    m_pending.clear();
}

}  // namespace trv
