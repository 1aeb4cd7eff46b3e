/*
 * Decides from environment variables whether a connection to an http or https target goes directly
 * or through an http proxy. proxyFor consults the no_proxy list first, then the scheme's proxy
 * variable, then all_proxy, and parses the chosen setting with parseAuthority. noProxyMatches
 * splits the list on commas, spaces and tabs. entryMatches then compares each entry as an address
 * block when the host is an IP address, and as a name or domain suffix otherwise. Variables are
 * read through an EnvironmentLookup, which processEnvironment backs with getenv.
 */
#include "service/ProxyChoice.h"

#include <arpa/inet.h>

#include <algorithm>
#include <array>
#include <cctype>
#include <cstdlib>
#include <cstring>

namespace trv {

namespace {

std::optional<std::string> firstSet(const EnvironmentLookup& environment, std::initializer_list<const char*> names)
{
    // The order of names decides which variable wins: the first one that is set and non-empty, so
    // "no_proxy" takes precedence over "NO_PROXY".
    for (const char* name : names) {
        std::optional<std::string> value = environment(name);
        if (value && !value->empty())
            return value;
    }
    return std::nullopt;
}

// An IPv4 or IPv6 address as 16 bytes (IPv4 in the first 4) and its length in bits; nullopt for a name.
struct IpAddress {
    std::array<uint8_t, 16> bytes{};
    unsigned bits = 0;
};

std::optional<IpAddress> parseIp(const std::string& text)
{
    IpAddress ip;
    // An IPv4 address fills the first 4 bytes; the rest stay zero.
    if (::inet_pton(AF_INET, text.c_str(), ip.bytes.data()) == 1) {
        ip.bits = 32;
        return ip;
    }
    if (::inet_pton(AF_INET6, text.c_str(), ip.bytes.data()) == 1) {
        ip.bits = 128;
        return ip;
    }
    return std::nullopt;
}

bool samePrefix(const IpAddress& a, const IpAddress& b, unsigned prefixBits)
{
    if (a.bits != b.bits || prefixBits > a.bits)
        return false;
    for (unsigned bit = 0; bit < prefixBits; ++bit) {
        // Bit 0 is the top bit of byte 0; bit 9, for example, tests byte 1 with mask 0x40.
        uint8_t mask = static_cast<uint8_t>(0x80 >> (bit % 8));
        if ((a.bytes[bit / 8] & mask) != (b.bytes[bit / 8] & mask))
            return false;
    }
    return true;
}

bool entryMatches(std::string entry, std::string_view host)
{
    std::transform(entry.begin(), entry.end(), entry.begin(), [](unsigned char c) { return std::tolower(c); });
    // A bracketed IPv6 entry such as "[::1]" is compared without its brackets.
    if (entry.size() >= 2 && entry.front() == '[' && entry.back() == ']')
        entry = entry.substr(1, entry.size() - 2);
    std::optional<IpAddress> hostIp = parseIp(std::string(host));
    if (hostIp) {
        size_t slash = entry.find('/');
        std::optional<IpAddress> entryIp = parseIp(entry.substr(0, slash));
        // A name entry never matches a host given as an IP address.
        if (!entryIp)
            return false;
        // Without "/bits" the whole address must match.
        unsigned prefixBits = entryIp->bits;
        if (slash != std::string::npos) {
            std::string digits = entry.substr(slash + 1);
            // At most three digits, so atoi cannot overflow; a value too large for the address
            // family is rejected by samePrefix.
            if (digits.empty() || digits.size() > 3 || !std::all_of(digits.begin(), digits.end(), ::isdigit))
                return false;
            prefixBits = static_cast<unsigned>(std::atoi(digits.c_str()));
        }
        return samePrefix(*hostIp, *entryIp, prefixBits);
    }
    // Leading dots are removed, so ".example.com" and "example.com" behave alike.
    while (!entry.empty() && entry.front() == '.')
        entry.erase(entry.begin());
    if (entry.empty())
        return false;
    if (host == entry)
        return true;
    return host.size() > entry.size() && host.substr(host.size() - entry.size()) == entry
        && host[host.size() - entry.size() - 1] == '.';
}

} // namespace

EnvironmentLookup processEnvironment()
{
    return [](const char* name) -> std::optional<std::string> {
        const char* value = std::getenv(name);
        return value ? std::optional<std::string>(value) : std::nullopt;
    };
}

bool noProxyMatches(std::string_view list, std::string_view host)
{
    size_t start = 0;
    while (start < list.size()) {
        // Each separator character ends an entry, so ", " produces an empty entry, which is
        // skipped below.
        size_t end = list.find_first_of(", \t", start);
        if (end == std::string_view::npos)
            end = list.size();
        std::string_view entry = list.substr(start, end - start);
        start = end + 1;
        if (entry.empty())
            continue;
        if (entry == "*" || entryMatches(std::string(entry), host))
            return true;
    }
    return false;
}

ProxyChoice proxyFor(const HttpUrl& target, const EnvironmentLookup& environment)
{
    std::optional<std::string> noProxy = firstSet(environment, {"no_proxy", "NO_PROXY"});
    // no_proxy is checked before any proxy variable, so a listed host always connects directly.
    if (noProxy && noProxyMatches(*noProxy, target.host))
        return {};
    std::optional<std::string> setting = target.secure() ? firstSet(environment, {"https_proxy", "HTTPS_PROXY"})
                                                         : firstSet(environment, {"http_proxy"});
    if (!setting)
        setting = firstSet(environment, {"all_proxy", "ALL_PROXY"});
    if (!setting)
        return {};

    std::string_view text = *setting;
    // A setting without "://" is read as a bare host and port of an http proxy.
    if (size_t sep = text.find("://"); sep != std::string_view::npos) {
        std::string scheme(text.substr(0, sep));
        std::transform(scheme.begin(), scheme.end(), scheme.begin(), [](unsigned char c) { return std::tolower(c); });
        if (scheme != "http")
            return {std::nullopt, "the proxy " + *setting + " is not an http proxy, the only kind this client uses"};
        text = text.substr(sep + 3);
    }
    std::optional<Authority> authority = parseAuthority(text.substr(0, text.find_first_of("/?#")));
    if (!authority)
        return {std::nullopt, "the proxy setting " + *setting + " is no host and port"};
    ProxyServer proxy;
    proxy.host = authority->host;
    proxy.port = authority->port.value_or(ProxyServer::kDefaultPort);
    proxy.user = authority->user;
    proxy.password = authority->password;
    return {proxy, {}};
}

} // namespace trv
