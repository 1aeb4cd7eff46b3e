/*
 * Builds SOAP request envelopes and reads answer bodies. upnpAnswerValues flattens a body into
 * name/value pairs in document order using miniupnpc's reply parser. The readers then look up
 * single fields by name, and parseUpnpIpv4 normalises any address field. acknowledges works on the
 * raw text instead, because the parser drops the response element itself.
 */
#include "net/UpnpSoap.h"

#include "util/PortNumber.h"

#include <arpa/inet.h>
#include <miniupnpc/upnpreplyparse.h>

#include <algorithm>
#include <climits>

namespace trv {

namespace {

void appendEscaped(std::string& out, const std::string& text)
{
    // Escapes the five XML special characters: "a&b" becomes "a&amp;b".
    for (char c : text) {
        switch (c) {
        case '<': out += "&lt;"; break;
        case '>': out += "&gt;"; break;
        case '&': out += "&amp;"; break;
        case '"': out += "&quot;"; break;
        case '\'': out += "&apos;"; break;
        default: out += c;
        }
    }
}

std::optional<std::string> valueOf(const std::vector<std::pair<std::string, std::string>>& values,
                                   std::string_view name)
{
    // The first pair with the name wins; later duplicates are ignored.
    for (const auto& [n, v] : values) {
        if (n == name)
            return v;
    }
    return std::nullopt;
}

}  // namespace

std::string upnpSoapEnvelope(const std::string& serviceType, const std::string& action, const UpnpArguments& args)
{
    std::string out =
        "<?xml version=\"1.0\"?>\r\n"
        "<s:Envelope xmlns:s=\"http://schemas.xmlsoap.org/soap/envelope/\" "
        "s:encodingStyle=\"http://schemas.xmlsoap.org/soap/encoding/\"><s:Body><u:";
    // The action and argument names go in as they are; only the service type and the values are
    // escaped.
    out += action + " xmlns:u=\"";
    appendEscaped(out, serviceType);
    out += "\">";
    for (const auto& [name, value] : args) {
        out += "<" + name + ">";
        appendEscaped(out, value);
        out += "</" + name + ">";
    }
    // For GetExternalIPAddress with no arguments, the body holds an empty u:GetExternalIPAddress
    // element whose xmlns:u is the service type.
    out += "</u:" + action + "></s:Body></s:Envelope>\r\n";
    return out;
}

std::vector<std::pair<std::string, std::string>> upnpAnswerValues(std::string_view body)
{
    std::vector<std::pair<std::string, std::string>> values;
    // ParseNameValue takes an int length; a larger body yields no values.
    if (body.size() > static_cast<size_t>(INT_MAX))
        return values;
    NameValueParserData data{};
    ParseNameValue(body.data(), static_cast<int>(body.size()), &data);
    for (NameValue* nv = data.l_head; nv; nv = nv->l_next)
        values.emplace_back(nv->name, nv->value);
    // The pairs have been copied into std::string, so the parser's list can be freed here.
    ClearNameValueList(&data);
    // The parser's list is newest first.
    std::reverse(values.begin(), values.end());
    return values;
}

std::optional<std::string> parseUpnpIpv4(std::string_view text)
{
    // Only text of digits and dots, shorter than INET_ADDRSTRLEN (16), gets to inet_pton:
    // "0x0a.0.0.1" or text with spaces fails here.
    if (text.empty() || text.size() >= INET_ADDRSTRLEN ||
        text.find_first_not_of("0123456789.") != std::string_view::npos)
        return std::nullopt;
    // inet_pton accepts only the four-part decimal form, without inet_aton's octal and hexadecimal readings.
    std::string copy(text);
    in_addr addr{};
    if (inet_pton(AF_INET, copy.c_str(), &addr) != 1)
        return std::nullopt;
    // inet_ntop writes the canonical form, so the returned text is the normalised address.
    char plain[INET_ADDRSTRLEN] = {};
    if (!inet_ntop(AF_INET, &addr, plain, sizeof plain))
        return std::nullopt;
    return std::string(plain);
}

std::optional<std::string> readExternalAddress(std::string_view body)
{
    std::optional<std::string> text = valueOf(upnpAnswerValues(body), "NewExternalIPAddress");
    if (!text)
        return std::nullopt;
    return parseUpnpIpv4(*text);
}

bool readConnected(std::string_view body)
{
    return valueOf(upnpAnswerValues(body), "NewConnectionStatus") == "Connected";
}

std::optional<GatewayMapping> readMappingEntry(std::string_view body, uint16_t externalPort,
                                               const std::string& protocol)
{
    auto values = upnpAnswerValues(body);
    // A fault body carries errorCode; none of its other fields are read.
    if (valueOf(values, "errorCode"))
        return std::nullopt;
    std::optional<std::string> portText = valueOf(values, "NewInternalPort");
    std::optional<std::string> clientText = valueOf(values, "NewInternalClient");
    if (!portText || !clientText)
        return std::nullopt;
    std::optional<uint16_t> port = parsePortNumber(*portText);
    std::optional<std::string> client = parseUpnpIpv4(*clientText);
    if (!port || !client)
        return std::nullopt;
    GatewayMapping mapping;
    mapping.externalPort = externalPort;
    mapping.protocol = protocol;
    mapping.internalPort = *port;
    mapping.internalClient = *client;
    // A device that leaves NewEnabled out says nothing against the forwarding.
    std::optional<std::string> enabled = valueOf(values, "NewEnabled");
    // "1" and "true" count as enabled; "0", "false" or any other value counts as disabled.
    mapping.enabled = !enabled || *enabled == "1" || *enabled == "true";
    // A missing description gives an empty string.
    mapping.description = valueOf(values, "NewPortMappingDescription").value_or("");
    return mapping;
}

bool isUpnpFault(std::string_view body)
{
    return valueOf(upnpAnswerValues(body), "errorCode").has_value();
}

bool acknowledges(std::string_view body, const std::string& action)
{
    // The reply parser keeps only leaf elements, so the response element is looked for in the text.
    const std::string element = action + "Response";
    // Every occurrence is tried: "<u:AddPortMappingResponse" is accepted because ':' comes before
    // it, while a longer name such as "XAddPortMappingResponse" is skipped.
    for (size_t at = body.find(element); at != std::string_view::npos; at = body.find(element, at + 1)) {
        if (at > 0 && (body[at - 1] == ':' || body[at - 1] == '<'))
            return !isUpnpFault(body);
    }
    return false;
}

}  // namespace trv
