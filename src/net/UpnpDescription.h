#pragma once

#include <optional>
#include <string>
#include <string_view>

namespace trv {

// Where a gateway device takes the port forwarding actions: the control URL and service type of its first
// WANIPConnection or WANPPPConnection service.
struct UpnpControlPoint {
    std::string controlUrl;
    std::string serviceType;
};

// Reads a device's root description (outside input, any bytes) fetched from `descriptionUrl`, with
// miniupnpc's description parser. Nothing when it names no connection service, or when the control URL is
// not http on the same host as the description: a device cannot send our requests elsewhere.
std::optional<UpnpControlPoint> readUpnpDescription(std::string_view xml, const std::string& descriptionUrl,
                                                    unsigned scopeId = 0);

// The host of an "http://host[:port]/..." URL; nothing for any other text.
std::optional<std::string> upnpUrlHost(std::string_view url);

}  // namespace trv
