#include "host/PluginInstance.h"

#include "host/BindAddress.h"
#include "host/DecimalPrefix.h"
#include "host/NpapiModule.h"
#include "session/ErrorCode.h"
#include "session/ShowState.h"
#include "util/Deployment.h"
#include "viewer/ViewerController.h"

namespace trv {

PluginInstance* PluginInstance::s_showInstance = nullptr;

PluginInstance::PluginInstance(NPP npp, PluginParameters parameters)
    : m_npp(npp)
    , m_parameters(std::move(parameters))
    , m_window([npp](const std::string& url, int target) { NpapiNavigator::navigate(npp, url, target); })
    , m_navigator(npp, m_window)
{
    if (!m_lock.acquire())
        return;
    // The lock is re-entrant for the thread that holds it, so a second object of the same page gets it at once.
    if (ViewerController::exists()) {
        m_lock.release();
        return;
    }
    ViewerServices services;
    services.bindAddress = bindAddressFromEnvironment();
    m_controller = std::make_unique<ViewerController>(std::move(services));
    s_showInstance = this;
}

PluginInstance::~PluginInstance()
{
    ShowState& state = showState();
    if (state.hostNavigator == &m_navigator)
        state.hostNavigator = nullptr;
    m_controller.reset();
    if (s_showInstance == this)
        s_showInstance = nullptr;
    m_lock.release();
    m_window.giveBack();
}

NPError PluginInstance::setWindow(const NPWindow* window)
{
    plat::WindowHandle handle = handleOf(window);
    if (!plat::isWindow(handle)) {
        m_window.giveBack();
        return NPERR_NO_ERROR;
    }
    if (handle == m_window.window())
        return NPERR_NO_ERROR;
    m_window.takeOver(handle);
    if (!m_controller)
        return NPERR_NO_ERROR;
    if (handle == m_showWindow)
        return NPERR_NO_ERROR;  // given back and given again: the show is still in it
    if (!m_showWindow) {
        // What the controller's start reads; a later window only moves the running show.
        ShowState& state = showState();
        state.hostNavigator = &m_navigator;
        state.entryText = m_parameters.get("key");
        if (const std::string& sid = m_parameters.get("sid"); !sid.empty())
            state.showId = decimalPrefix(sid);
    }
    m_showWindow = handle;
    m_controller->start(handle);
    return NPERR_NO_ERROR;
}

std::string PluginInstance::refusalPageUrl()
{
    // No record has been read for this object: the base URL is the one the process has, else the default.
    std::string baseUrl = showState().baseUrl;
    if (baseUrl.empty()) {
        Deployment::Value configured = Deployment::load().baseUrl();
        if (configured)
            baseUrl = *configured;
    }
    return hostMessagePageUrl(baseUrl, static_cast<int32_t>(ErrorCode::OnlyOneStream), 0);
}

plat::WindowHandle PluginInstance::handleOf(const NPWindow* window)
{
    if (!window || !window->window)
        return {};
    uintptr_t value = reinterpret_cast<uintptr_t>(window->window);
    if (value > UINT32_MAX)
        return {};
    return plat::WindowHandle{static_cast<uint32_t>(value)};
}

}  // namespace trv
