#pragma once

#include "net/Gateway.h"
#include "net/UpnpDescription.h"
#include "net/UpnpHttp.h"
#include "net/UpnpSoap.h"

namespace trv {

// The port forwardings of one UPnP Internet gateway device, through the SOAP actions of its connection
// service. Every call is one exchange, bounded by the limits; a device that fails, faults or answers with
// anything malformed gives the negative answer. Calls may come from any thread, one at a time or several.
class UpnpGateway final : public Gateway {
public:
    UpnpGateway(UpnpControlPoint point, UpnpExchangeLimits limits);

    bool hasMapping(uint16_t externalPort, const std::string& protocol) override;
    bool addMapping(const GatewayMapping& mapping) override;
    bool removeMapping(uint16_t externalPort, const std::string& protocol) override;
    std::string externalAddress() override;

    // The forwarding the device holds for (externalPort, protocol), with its fields.
    std::optional<GatewayMapping> mappingEntry(uint16_t externalPort, const std::string& protocol);
    // Whether the device says its outside connection is up.
    bool connected();

    const UpnpControlPoint& controlPoint() const { return m_point; }

private:
    // The answer body of a successful (200) action; nothing for a failed exchange or any other status.
    std::optional<std::string> call(const std::string& action, const UpnpArguments& args);

    const UpnpControlPoint m_point;
    const UpnpExchangeLimits m_limits;
};

}  // namespace trv
