#pragma once

#include "host/npapi/Npapi.h"
#include "session/HostNavigator.h"

namespace trv {

class PluginWindow;

// How the viewer opens pages through a Netscape-family browser: local files go to the desktop, everything
// else is posted to the plug-in window, which hands it to NPN_GetURL from the browser's own loop. Window
// thread.
class NpapiNavigator final : public HostNavigator {
public:
    NpapiNavigator(NPP instance, PluginWindow& window);

    void activateForInput(plat::WindowHandle window) override;
    void openUrl(const std::string& url, int target, int kind) override;
    void setStatusText(const std::string& text) override;

    // What the plug-in window does with a posted navigation.
    static void navigate(NPP instance, const std::string& url, int target);

private:
    NPP m_instance;
    PluginWindow& m_window;
};

}  // namespace trv
