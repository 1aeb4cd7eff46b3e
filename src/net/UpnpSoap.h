#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "net/Gateway.h"

namespace trv {

// The SOAP side of the gateway's control: requests we build and the device's answers, which are outside input.
// Answers are parsed by miniupnpc's reply parser; the values we use are checked here before anyone sees them.

using UpnpArguments = std::vector<std::pair<std::string, std::string>>;

// The request body of `action` of `serviceType`, with the argument values XML-escaped.
std::string upnpSoapEnvelope(const std::string& serviceType, const std::string& action, const UpnpArguments& args);

// The leaf elements of an answer by name (prefix dropped), in the order of the text. miniupnpc keeps at most
// 63 characters of a name and 127 of a value.
std::vector<std::pair<std::string, std::string>> upnpAnswerValues(std::string_view body);

// A dotted IPv4 address in its plain form ("10.0.0.2"); nothing for any other text.
std::optional<std::string> parseUpnpIpv4(std::string_view text);

// GetExternalIPAddress's answer: the address, when it is a dotted IPv4.
std::optional<std::string> readExternalAddress(std::string_view body);
// GetStatusInfo's answer: whether the connection status is "Connected".
bool readConnected(std::string_view body);
// GetSpecificPortMappingEntry's answer for (externalPort, protocol): the forwarding, when every field we
// read is present and well formed.
std::optional<GatewayMapping> readMappingEntry(std::string_view body, uint16_t externalPort,
                                               const std::string& protocol);
// Whether the answer is a SOAP fault (it carries a UPnP errorCode).
bool isUpnpFault(std::string_view body);
// Whether the answer acknowledges `action`: its "<prefix:actionResponse" element is there and no fault.
bool acknowledges(std::string_view body, const std::string& action);

}  // namespace trv
