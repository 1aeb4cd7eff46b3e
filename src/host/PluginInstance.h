#pragma once

#include "host/InstanceLock.h"
#include "host/NpapiNavigator.h"
#include "host/PluginParameters.h"
#include "host/PluginWindow.h"
#include "host/npapi/Npapi.h"

#include <memory>

namespace trv {

class ViewerController;

// One embedded object of a page (one NPP). It tries to become the show of the process: with the instance
// lock, and no controller already in this process, it owns the viewer controller; otherwise it has none and
// the browser is sent to the message page. Window thread.
class PluginInstance {
public:
    // Takes the lock (waiting up to InstanceLock::kWaitMs) and makes the controller when this can be the show.
    PluginInstance(NPP npp, PluginParameters parameters);
    // Removes the navigator, ends the controller (its main view goes, which ends the show), gives back the lock
    // and the window.
    ~PluginInstance();
    PluginInstance(const PluginInstance&) = delete;
    PluginInstance& operator=(const PluginInstance&) = delete;

    bool hasController() const { return m_controller != nullptr; }
    const ViewerController* controller() const { return m_controller.get(); }
    const PluginParameters& parameters() const { return m_parameters; }
    plat::WindowHandle window() const { return m_window.window(); }

    // NPP_SetWindow. The first window starts the show in it, a later one moves the show there, the same one
    // again does nothing; none (or a window that no longer exists) gives the window back.
    NPError setWindow(const NPWindow* window);

    // The page the browser shows when this object cannot be the show.
    static std::string refusalPageUrl();
    // The instance that owns the process's controller, if any.
    static const PluginInstance* showInstance() { return s_showInstance; }

private:
    static plat::WindowHandle handleOf(const NPWindow* window);

    NPP m_npp;
    PluginParameters m_parameters;
    InstanceLock m_lock;
    PluginWindow m_window;
    NpapiNavigator m_navigator;
    std::unique_ptr<ViewerController> m_controller;
    plat::WindowHandle m_showWindow;  // where the controller was last started; none before the first start

    static PluginInstance* s_showInstance;  // window thread
};

}  // namespace trv
