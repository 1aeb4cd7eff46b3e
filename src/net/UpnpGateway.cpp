/*
 * Drives the port forwardings of one device. Each public action checks its arguments locally and
 * builds the SOAP argument list. It then hands the list to call, which posts the envelope to the
 * control URL and returns the body only for status 200. The readers of UpnpSoap turn that body
 * into the answer. Input that fails the local checks never reaches the device.
 */
#include "net/UpnpGateway.h"

namespace trv {

namespace {

bool knownProtocol(const std::string& protocol)
{
    // Only these two upper-case protocol names pass; "udp" is refused.
    return protocol == "UDP" || protocol == "TCP";
}

}  // namespace

UpnpGateway::UpnpGateway(UpnpControlPoint point, UpnpExchangeLimits limits)
    : m_point(std::move(point))
    , m_limits(limits)
{
}

std::optional<std::string> UpnpGateway::call(const std::string& action, const UpnpArguments& args)
{
    // The SOAPAction header is "serviceType#action", for example
    // "urn:schemas-upnp-org:service:WANIPConnection:1#AddPortMapping".
    std::optional<UpnpHttpAnswer> answer = upnpHttpPost(
        m_point.controlUrl, m_point.serviceType + "#" + action, upnpSoapEnvelope(m_point.serviceType, action, args),
        m_limits);
    // UPnP faults come with status 500, so a fault ends here as nothing.
    if (!answer || answer->status != 200)
        return std::nullopt;
    return std::move(answer->body);
}

std::optional<GatewayMapping> UpnpGateway::mappingEntry(uint16_t externalPort, const std::string& protocol)
{
    if (!knownProtocol(protocol) || externalPort == 0)
        return std::nullopt;
    // readMappingEntry copies the port and protocol asked for into the mapping, because the answer
    // does not need to repeat them.
    std::optional<std::string> body = call("GetSpecificPortMappingEntry", {{"NewRemoteHost", ""},
                                                                           {"NewExternalPort", std::to_string(externalPort)},
                                                                           {"NewProtocol", protocol}});
    if (!body)
        return std::nullopt;
    return readMappingEntry(*body, externalPort, protocol);
}

bool UpnpGateway::hasMapping(uint16_t externalPort, const std::string& protocol)
{
    // Refused arguments, a failed exchange, a fault and an unreadable entry all count as no
    // mapping.
    return mappingEntry(externalPort, protocol).has_value();
}

bool UpnpGateway::addMapping(const GatewayMapping& mapping)
{
    // The protocol, both ports and the internal client's dotted IPv4 text are checked before
    // anything is sent; a zero port is refused.
    if (!knownProtocol(mapping.protocol) || mapping.externalPort == 0 || mapping.internalPort == 0 ||
        !parseUpnpIpv4(mapping.internalClient))
        return false;
    // An empty NewRemoteHost applies the forwarding to any remote host, and a lease of 0 asks for
    // one without expiry.
    std::optional<std::string> body = call("AddPortMapping", {{"NewRemoteHost", ""},
                                                              {"NewExternalPort", std::to_string(mapping.externalPort)},
                                                              {"NewProtocol", mapping.protocol},
                                                              {"NewInternalPort", std::to_string(mapping.internalPort)},
                                                              {"NewInternalClient", mapping.internalClient},
                                                              {"NewEnabled", mapping.enabled ? "1" : "0"},
                                                              {"NewPortMappingDescription", mapping.description},
                                                              {"NewLeaseDuration", "0"}});
    // A 200 answer alone is not enough: the body must also hold the AddPortMappingResponse element
    // and no fault.
    return body && acknowledges(*body, "AddPortMapping");
}

bool UpnpGateway::removeMapping(uint16_t externalPort, const std::string& protocol)
{
    if (!knownProtocol(protocol) || externalPort == 0)
        return false;
    std::optional<std::string> body = call("DeletePortMapping", {{"NewRemoteHost", ""},
                                                                 {"NewExternalPort", std::to_string(externalPort)},
                                                                 {"NewProtocol", protocol}});
    return body && acknowledges(*body, "DeletePortMapping");
}

std::string UpnpGateway::externalAddress()
{
    std::optional<std::string> body = call("GetExternalIPAddress", {});
    if (!body)
        return {};
    // An address that is not dotted IPv4 gives the same empty string as a failed exchange.
    return readExternalAddress(*body).value_or("");
}

bool UpnpGateway::connected()
{
    std::optional<std::string> body = call("GetStatusInfo", {});
    // Only the exact status "Connected" counts.
    return body && readConnected(*body);
}

}  // namespace trv
