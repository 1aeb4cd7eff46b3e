/*
 * Carries the tree client's calls from the network thread to the viewer. Errors go straight to the
 * shared show state. Presets and URLs are posted to the main view as heap copies, which its
 * handlers receive as pointers. The stored preset is fetched by a bounded send whose request is
 * registered under a number, so a handler that runs after the time-out finds no entry.
 */
#include "viewer/ViewerTreeHost.h"

#include "platform/MessageQueue.h"
#include "platform/Messages.h"
#include "session/HostNavigator.h"
#include "session/ShowState.h"

#include <map>
#include <mutex>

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
    // The main view's handler receives this pointer with the message. When the post fails (for
    // instance with no main view stored), nothing will receive it, so it is deleted here.
    auto* copy = new std::vector<uint8_t>(preset.begin(), preset.end());
    if (!plat::postMessage(showState().mainViewWindow.load(), plat::WM_APP_PRESET, reinterpret_cast<plat::WParam>(copy),
                           static_cast<plat::LParam>(copy->size())))
        delete copy;
}

namespace stored_preset_requests {

namespace {
std::mutex s_mutex;
std::map<uint64_t, std::shared_ptr<StoredPresetRequest>> s_requests;  // guarded by s_mutex
uint64_t s_nextId = 1;                                                // guarded by s_mutex
}  // namespace

uint64_t add(std::shared_ptr<StoredPresetRequest> request)
{
    std::lock_guard guard(s_mutex);
    // Ids start at 1 and only grow, so an id removed after a timed-out send is never reused for a
    // newer request.
    uint64_t id = s_nextId++;
    s_requests[id] = std::move(request);
    return id;
}

std::shared_ptr<StoredPresetRequest> find(uint64_t id)
{
    std::lock_guard guard(s_mutex);
    auto it = s_requests.find(id);
    return it == s_requests.end() ? nullptr : it->second;
}

void remove(uint64_t id)
{
    std::lock_guard guard(s_mutex);
    s_requests.erase(id);
}

}  // namespace stored_preset_requests

std::optional<std::vector<uint8_t>> ViewerTreeHost::currentPreset()
{
    auto request = std::make_shared<StoredPresetRequest>();
    uint64_t id = stored_preset_requests::add(request);
    std::optional<plat::LResult> answered = plat::trySendMessage(
        showState().mainViewWindow.load(), plat::WM_APP_GET_STORED_PRESET, static_cast<plat::WParam>(id), 0,
        kPresetSendTimeoutMs);
    // Removed before the result is read, so a handler that runs later finds nothing. The local
    // shared pointer keeps the request alive either way.
    stored_preset_requests::remove(id);
    if (!answered || !request->stored || request->copy.empty())
        return std::nullopt;
    return std::move(request->copy);
}

void ViewerTreeHost::openUrl(const std::string& url)
{
    auto* copy = new std::string(url);
    if (!plat::postMessage(showState().mainViewWindow.load(), plat::WM_APP_OPEN_URL, reinterpret_cast<plat::WParam>(copy),
                           HostNavigator::NewWindow))
        delete copy;
}

AudioReport ViewerTreeHost::audio() const
{
    AudioReport report;
    // Each figure is loaded on its own, so the report is not one snapshot of the player.
    report.exists = m_audio.playerExists.load();
    report.playing = m_audio.playing.load();
    report.latencyMs = m_audio.latencyMs.load();
    report.underflows = m_audio.underflows.load();
    return report;
}

}  // namespace trv
