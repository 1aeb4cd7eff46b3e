#include "viewer/ViewerTreeHost.h"

#include "platform/MessageQueue.h"
#include "platform/Messages.h"
#include "session/HostNavigator.h"
#include "session/ShowState.h"

namespace trv {

void ViewerTreeHost::raiseError(int code)
{
    RaiseError(code);
}

int ViewerTreeHost::errorCode() const
{
    return showState().errorCode.load();
}

void ViewerTreeHost::presetArrived(std::span<const uint8_t> preset)
{
    auto* copy = new std::vector<uint8_t>(preset.begin(), preset.end());
    if (!plat::postMessage(showState().mainViewWindow.load(), plat::WM_APP_PRESET, reinterpret_cast<plat::WParam>(copy),
                           static_cast<plat::LParam>(copy->size())))
        delete copy;
}

std::optional<std::vector<uint8_t>> ViewerTreeHost::currentPreset()
{
    // The request lives on the heap: a send that times out may still be handled later, and then it must find
    // its request alive. On a time-out it is given up (a few bytes, once per slow answer) rather than freed
    // under a handler that may still write to it.
    auto* request = new StoredPresetRequest;
    std::optional<plat::LResult> answered =
        plat::trySendMessage(showState().mainViewWindow.load(), plat::WM_APP_GET_STORED_PRESET,
                             reinterpret_cast<plat::WParam>(request), 0, kPresetSendTimeoutMs);
    if (!answered)
        return std::nullopt;
    std::optional<std::vector<uint8_t>> result;
    if (request->stored && !request->copy.empty())
        result = std::move(request->copy);
    delete request;
    return result;
}

void ViewerTreeHost::openUrl(const std::string& url)
{
    auto* copy = new std::string(url);
    if (!plat::postMessage(showState().mainViewWindow.load(), plat::WM_APP_OPEN_URL, reinterpret_cast<plat::WParam>(copy),
                           HostNavigator::NewWindow))
        delete copy;
}

}  // namespace trv
