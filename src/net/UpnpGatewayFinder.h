#pragma once

#include "net/Gateway.h"
#include "net/UpnpHttp.h"

#include <atomic>
#include <cstddef>
#include <cstdint>
#include <memory>

namespace trv {

class UpnpGateway;

struct UpnpSearchSettings {
    // How long the SSDP search waits for answers (miniupnpc's discovery delay). miniupnpc ends the search
    // at a quiet wait of this length or, while answers keep coming, once this much time has passed since
    // the search went out: at most about twice this.
    uint32_t searchTimeMs = 2000;
    // Each exchange with a device (its description, every SOAP action).
    UpnpExchangeLimits exchange{3000, 64 * 1024};
    // The answering devices tried, in the order of their answers; more are ignored.
    size_t maxDevices = 4;
};

// Finds a usable, connected Internet gateway device with miniupnpc's SSDP search, then reads each device's
// description and status through bounded exchanges. find() takes at most about 2 × searchTimeMs +
// maxDevices × 2 × exchange.timeoutMs; after cancel() a running find ends within the search and one exchange.
// Holds no state between calls but the cancel flag: safe from any thread.
class UpnpGatewayFinder final : public GatewayFinder {
public:
    explicit UpnpGatewayFinder(UpnpSearchSettings settings = {});

    std::unique_ptr<Gateway> find(const std::string& deviceType, const std::string& localIp) override;
    void cancel() override { m_cancelled->store(true); }

    // The gateway described at `descriptionUrl`, when its description is usable and it says it is connected.
    std::unique_ptr<UpnpGateway> fromDescriptionUrl(const std::string& descriptionUrl, unsigned scopeId = 0) const;

private:
    const UpnpSearchSettings m_settings;
    // Shared with the exchanges the finder runs, which abort once it is raised.
    std::shared_ptr<std::atomic<bool>> m_cancelled = std::make_shared<std::atomic<bool>>(false);
};

}  // namespace trv
