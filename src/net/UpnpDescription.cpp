/*
 * Turns a gateway's root description into a UpnpControlPoint. First the host of the description
 * URL is taken. Then miniupnpc parses the XML into IGDdatas, and the first service it records must
 * be a WAN connection service with a control URL. GetUPNPUrls then resolves that URL against the
 * description URL, and its host must match the device's.
 */
#include "net/UpnpDescription.h"

#include <miniupnpc/igd_desc_parse.h>
#include <miniupnpc/miniupnpc.h>

#include <climits>
#include <memory>

namespace trv {

namespace {

bool isConnectionService(const char* serviceType)
{
    std::string_view type(serviceType);
    // Matches any version suffix, such as ":1" or ":2".
    return type.starts_with("urn:schemas-upnp-org:service:WANIPConnection:") ||
           type.starts_with("urn:schemas-upnp-org:service:WANPPPConnection:");
}

struct UrlsFree {
    void operator()(UPNPUrls* urls) const
    {
        // Frees the strings GetUPNPUrls allocated inside the struct, then the struct itself.
        FreeUPNPUrls(urls);
        delete urls;
    }
};

}  // namespace

std::optional<std::string> upnpUrlHost(std::string_view url)
{
    constexpr std::string_view kScheme = "http://";
    if (!url.starts_with(kScheme))
        return std::nullopt;
    std::string_view rest = url.substr(kScheme.size());
    std::string_view host = rest.substr(0, rest.find_first_of(":/?#"));
    // '@' marks user information and brackets mark an IPv6 literal; text with either of these, or
    // with whitespace, is refused.
    if (host.empty() || host.find_first_of("@[] \t\r\n") != std::string_view::npos)
        return std::nullopt;
    return std::string(host);
}

std::optional<UpnpControlPoint> readUpnpDescription(std::string_view xml, const std::string& descriptionUrl,
                                                    unsigned scopeId)
{
    std::optional<std::string> deviceHost = upnpUrlHost(descriptionUrl);
    // parserootdesc takes an int length, so a larger description is refused here.
    if (!deviceHost || xml.size() > static_cast<size_t>(INT_MAX))
        return std::nullopt;
    // About 3 KB of fixed fields; parserootdesc expects them zeroed.
    auto data = std::make_unique<IGDdatas>();
    parserootdesc(xml.data(), static_cast<int>(xml.size()), data.get());
    if (!isConnectionService(data->first.servicetype) || data->first.controlurl[0] == '\0')
        return std::nullopt;
    std::unique_ptr<UPNPUrls, UrlsFree> urls(new UPNPUrls{});
    GetUPNPUrls(urls.get(), data.get(), descriptionUrl.c_str(), scopeId);
    if (!urls->controlURL)
        return std::nullopt;
    UpnpControlPoint point{urls->controlURL, data->first.servicetype};
    // A control URL with no http host gives nothing, which never equals the engaged device host.
    if (upnpUrlHost(point.controlUrl) != deviceHost)
        return std::nullopt;
    return point;
}

}  // namespace trv
