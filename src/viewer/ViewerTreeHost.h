#pragma once

#include "media/AudioStatus.h"
#include "net/TreeHost.h"

#include <memory>

namespace trv {

// The tree's view of the viewer: errors go to RaiseError, presets and pages to the main view by message. The
// network thread calls it; nothing here waits for the window thread longer than a bounded send.
class ViewerTreeHost final : public TreeHost {
public:
    explicit ViewerTreeHost(const AudioStatus& audio) : m_audio(audio) {}

    // How long the network thread waits for the main view's copy of the preset before it goes on without.
    static constexpr uint32_t kPresetSendTimeoutMs = 2000;

    void raiseError(int code) override;
    int errorCode() const override;
    void presetArrived(std::span<const uint8_t> preset) override;
    std::optional<std::vector<uint8_t>> currentPreset() override;
    void openUrl(const std::string& url) override;
    AudioReport audio() const override;

private:
    const AudioStatus& m_audio;
};

// What the main view fills in for WM_APP+14.
struct StoredPresetRequest {
    std::vector<uint8_t> copy;
    bool stored = false;  // a preset was stored (its copy may still be empty when it could not be made)
};

// WM_APP+14 carries the number of a request, not its address: a send that times out may still be handled
// later, and then the handler finds nothing instead of freed memory. Any thread.
namespace stored_preset_requests {
uint64_t add(std::shared_ptr<StoredPresetRequest> request);
std::shared_ptr<StoredPresetRequest> find(uint64_t id);
void remove(uint64_t id);
}  // namespace stored_preset_requests

}  // namespace trv
