#include "net/UpnpGatewayFinder.h"

#include "net/UpnpDescription.h"
#include "net/UpnpGateway.h"

#include <miniupnpc/miniupnpc.h>

#include <algorithm>
#include <climits>

// upnpDiscoverDevice takes the TTL since API 14 (2.0); UPNP_GetValidIGD, which changed in API 18, is not used.
#if !defined(MINIUPNPC_API_VERSION) || MINIUPNPC_API_VERSION < 14
#error "miniupnpc 2.0 (API 14) or later is needed"
#endif
#include <memory>

namespace trv {

namespace {

struct DeviceListFree {
    void operator()(UPNPDev* list) const { freeUPNPDevlist(list); }
};

// SSDP packets cross one router at most: the gateway is on the LAN.
constexpr unsigned char kSearchTtl = 2;

}  // namespace

UpnpGatewayFinder::UpnpGatewayFinder(UpnpSearchSettings settings)
    : m_settings(settings)
{
}

std::unique_ptr<Gateway> UpnpGatewayFinder::find(const std::string& deviceType, const std::string& localIp)
{
    if (m_cancelled->load())
        return nullptr;
    int error = 0;
    const int delayMs = static_cast<int>(std::min<uint32_t>(m_settings.searchTimeMs, INT_MAX));
    // An empty socket path keeps miniupnpc from asking a MiniSSDPd daemon: its unix socket is shared across
    // network namespaces and its answers may be stale.
    std::unique_ptr<UPNPDev, DeviceListFree> devices(
        upnpDiscoverDevice(deviceType.c_str(), delayMs, localIp.empty() ? nullptr : localIp.c_str(), "",
                           UPNP_LOCAL_PORT_ANY, 0, kSearchTtl, &error));
    size_t tried = 0;
    for (UPNPDev* d = devices.get(); d && tried < m_settings.maxDevices && !m_cancelled->load();
         d = d->pNext, ++tried) {
        if (!d->descURL)
            continue;
        if (std::unique_ptr<UpnpGateway> gateway = fromDescriptionUrl(d->descURL, d->scope_id))
            return gateway;
    }
    return nullptr;
}

std::unique_ptr<UpnpGateway> UpnpGatewayFinder::fromDescriptionUrl(const std::string& descriptionUrl,
                                                                   unsigned scopeId) const
{
    UpnpExchangeLimits searching = m_settings.exchange;
    searching.cancelled = m_cancelled;
    std::optional<UpnpHttpAnswer> answer = upnpHttpGet(descriptionUrl, searching);
    if (!answer || answer->status != 200)
        return nullptr;
    std::optional<UpnpControlPoint> point = readUpnpDescription(answer->body, descriptionUrl, scopeId);
    if (!point)
        return nullptr;
    auto gateway = std::make_unique<UpnpGateway>(std::move(*point), m_settings.exchange);
    if (m_cancelled->load() || !gateway->connected())
        return nullptr;
    return gateway;
}

}  // namespace trv
