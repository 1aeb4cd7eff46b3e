#pragma once

#include <cstdint>
#include <memory>
#include <string>

namespace trv {

// One port forwarding on an Internet gateway device.
struct GatewayMapping {
    uint16_t externalPort = 0;
    std::string protocol;  // "UDP" or "TCP"
    uint16_t internalPort = 0;
    std::string internalClient;  // dotted IPv4
    bool enabled = true;
    std::string description;
};

// The port forwardings of one gateway device that a search found. Every call blocks for at most the finder's
// time-outs; a device that does not answer, or answers with anything malformed, gives a negative answer.
class Gateway {
public:
    virtual ~Gateway() = default;
    // Whether the device holds a forwarding for (externalPort, protocol); false also when it cannot say.
    virtual bool hasMapping(uint16_t externalPort, const std::string& protocol) = 0;
    virtual bool addMapping(const GatewayMapping& mapping) = 0;
    virtual bool removeMapping(uint16_t externalPort, const std::string& protocol) = 0;
    // The device's outside address as dotted IPv4; empty when it cannot say.
    virtual std::string externalAddress() = 0;
};

// Searches the LAN for gateway devices.
class GatewayFinder {
public:
    virtual ~GatewayFinder() = default;
    // The first device of `deviceType` that answers the search, reached from `localIp` (dotted; empty: any
    // interface); null when none answers within the search's time or its description is unusable.
    virtual std::unique_ptr<Gateway> find(const std::string& deviceType, const std::string& localIp) = 0;
    // Asks a running find() to end soon with null; later finds end at once. Devices found earlier keep
    // working. Any thread.
    virtual void cancel() {}
};

}  // namespace trv
