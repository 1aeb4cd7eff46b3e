#pragma once

#include "service/HttpUrl.h"

#include <cstdint>
#include <functional>
#include <optional>
#include <string>

namespace trv {

struct ProxyServer {
    static constexpr uint16_t kDefaultPort = 1080; // as libcurl, so both HTTP clients of the viewer agree

    std::string host;
    uint16_t port = kDefaultPort;
    std::string user; // basic authentication when not empty
    std::string password;
};

// How a connection to a URL goes: directly, through a proxy, or not at all (`error`: a proxy is set that this
// client cannot use, and going round it would ignore the user's setting).
struct ProxyChoice {
    std::optional<ProxyServer> proxy;
    std::string error;
};

// Reads one environment variable; nullopt when unset.
using EnvironmentLookup = std::function<std::optional<std::string>(const char* name)>;
EnvironmentLookup processEnvironment();

// The system's proxy settings for `target`, read as libcurl reads them: http_proxy for http (not the upper-case
// form, which a CGI request can set), https_proxy or HTTPS_PROXY for https, all_proxy or ALL_PROXY otherwise;
// none when no_proxy or NO_PROXY lists the host ("*", a host, a domain that the host ends in, or an address
// block such as 127.0.0.0/8). Empty variables count as unset. Only http proxies are used.
ProxyChoice proxyFor(const HttpUrl& target, const EnvironmentLookup& environment);

// Whether a no_proxy list exempts `host` (lower case, IPv6 without brackets).
bool noProxyMatches(std::string_view list, std::string_view host);

} // namespace trv
