/*
 * Splits http and https URLs into the parts that decide where a connection goes. parseHttpUrl
 * checks the scheme, cuts the authority at the first '/', '?' or '#', and passes it to
 * parseAuthority. parseAuthority peels off the user info at the last '@', unwraps a bracketed IPv6
 * host, lower-cases the host and validates any port. A URL without a port gets 80 for http or 443
 * for https.
 */
#include "service/HttpUrl.h"

#include "util/PortNumber.h"

#include <algorithm>
#include <cctype>

namespace trv {

namespace {

std::string lower(std::string_view s)
{
    std::string out(s);
    // Each char is cast to unsigned char first, because passing a negative char to tolower is
    // undefined.
    std::transform(out.begin(), out.end(), out.begin(), [](unsigned char c) { return std::tolower(c); });
    return out;
}

int hexValue(char c)
{
    if (c >= '0' && c <= '9')
        return c - '0';
    c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
    // Any other character gives -1, which percentDecode treats as "not a hex digit".
    return c >= 'a' && c <= 'f' ? c - 'a' + 10 : -1;
}

// "%41" becomes "A"; a '%' not followed by two hex digits stays as written.
std::string percentDecode(std::string_view s)
{
    std::string out;
    for (size_t i = 0; i < s.size(); ++i) {
        // The bound requires two more characters after the '%'; a trailing "%4" is copied as it
        // stands.
        if (s[i] == '%' && i + 2 < s.size() && hexValue(s[i + 1]) >= 0 && hexValue(s[i + 2]) >= 0) {
            // For example, '4' and '1' give 4 * 16 + 1 = 65, the byte 'A'.
            out += static_cast<char>(hexValue(s[i + 1]) * 16 + hexValue(s[i + 2]));
            i += 2;
        } else {
            out += s[i];
        }
    }
    return out;
}

} // namespace

std::optional<Authority> parseAuthority(std::string_view authority)
{
    Authority a;
    // The last '@' is used, so "u:p@ss@host" gives user "u", password "p@ss" and host "host".
    size_t at = authority.rfind('@');
    if (at != std::string_view::npos) {
        std::string_view userinfo = authority.substr(0, at);
        // Only the first colon splits, so the password may itself contain colons.
        size_t colon = userinfo.find(':');
        a.user = percentDecode(userinfo.substr(0, colon));
        if (colon != std::string_view::npos)
            a.password = percentDecode(userinfo.substr(colon + 1));
        authority = authority.substr(at + 1);
    }
    std::string_view host = authority;
    std::string_view port;
    bool hasPort = false;
    if (!authority.empty() && authority.front() == '[') {
        size_t close = authority.find(']');
        if (close == std::string_view::npos)
            return std::nullopt;
        // For example, "[::1]:8080" gives host "::1" and rest ":8080".
        host = authority.substr(1, close - 1);
        std::string_view rest = authority.substr(close + 1);
        if (!rest.empty()) {
            // Anything after ']' other than ":port" rejects the whole authority.
            if (rest.front() != ':')
                return std::nullopt;
            port = rest.substr(1);
            hasPort = true;
        }
    } else if (size_t colon = authority.find(':'); colon != std::string_view::npos) {
        host = authority.substr(0, colon);
        port = authority.substr(colon + 1);
        hasPort = true;
    }
    // Rejects authorities such as "user@" or ":80" that name no host.
    if (host.empty())
        return std::nullopt;
    a.host = lower(host);
    if (hasPort) {
        // A written port that parsePortNumber refuses makes the whole authority invalid; it does
        // not fall back to the default port.
        a.port = parsePortNumber(port);
        if (!a.port)
            return std::nullopt;
    }
    return a;
}

std::optional<HttpUrl> parseHttpUrl(std::string_view url)
{
    size_t sep = url.find("://");
    if (sep == std::string_view::npos)
        return std::nullopt;
    HttpUrl parsed;
    parsed.scheme = lower(url.substr(0, sep));
    if (parsed.scheme != "http" && parsed.scheme != "https")
        return std::nullopt;
    std::string_view rest = url.substr(sep + 3);
    // If none of '/', '?' or '#' occurs, find_first_of returns npos and the whole rest is the
    // authority.
    std::string_view authority = rest.substr(0, rest.find_first_of("/?#"));
    std::optional<Authority> a = parseAuthority(authority);
    if (!a)
        return std::nullopt;
    parsed.host = a->host;
    parsed.port = a->port.value_or(parsed.secure() ? 443 : 80);
    return parsed;
}

} // namespace trv
