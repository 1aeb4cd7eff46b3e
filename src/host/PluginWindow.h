#pragma once

#include "platform/Window.h"

#include <functional>
#include <memory>
#include <string>
#include <unordered_set>

namespace trv {

// The window the browser gave the plug-in, taken over for the time the plug-in has it: its procedure is ours,
// handles WM_APP+13 and passes everything else to the procedure the window had. Navigation posted here
// reaches the browser from its own message loop, outside whatever call asked for it. Window thread.
class PluginWindow {
public:
    // Called for each posted navigation: the URL and the target index.
    using Navigate = std::function<void(const std::string& url, int target)>;

    explicit PluginWindow(Navigate navigate);
    // Gives the window back.
    ~PluginWindow();
    PluginWindow(const PluginWindow&) = delete;
    PluginWindow& operator=(const PluginWindow&) = delete;

    // Takes over `window` (giving back the one held before). The same window again changes nothing.
    void takeOver(plat::WindowHandle window);
    // Puts the previous procedure back and forgets the window.
    void giveBack();
    plat::WindowHandle window() const { return m_window; }

    // Posts WM_APP+13 with a heap copy of `url`. False when there is no window or the post failed.
    bool postNavigate(const std::string& url, int target);
    // Copies posted but not yet handled.
    size_t pendingCount() const { return m_pending.size(); }

private:
    plat::LResult windowProc(plat::WindowHandle window, uint32_t message, plat::WParam wParam, plat::LParam lParam);
    void onNavigate(plat::WParam wParam, plat::LParam lParam);
    void freePending();

    Navigate m_navigate;
    plat::WindowHandle m_window;
    plat::WindowProc m_previous;
    // The copies in flight. A message that names no copy of ours (one sent before the window was given back,
    // or forged) is ignored, and copies whose message never came are freed with the window.
    std::unordered_set<std::string*> m_pending;
};

}  // namespace trv
