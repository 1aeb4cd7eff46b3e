#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

namespace trv {

// The parts of an http or https URL that decide where a connection goes.
struct HttpUrl {
    std::string scheme; // "http" or "https", lower case
    std::string host; // lower case; an IPv6 address without its brackets
    uint16_t port = 0; // the URL's port, else the scheme's

    bool secure() const { return scheme == "https"; }
};

// Only http and https URLs with a host; nullopt for anything else, also for a port outside 1 to 65535.
std::optional<HttpUrl> parseHttpUrl(std::string_view url);

// `authority` = [user[:password]@]host[:port]; splits it, percent-decoding the user and password.
struct Authority {
    std::string user;
    std::string password;
    std::string host; // lower case, without brackets
    std::optional<uint16_t> port; // nullopt when not written
};
std::optional<Authority> parseAuthority(std::string_view authority);

} // namespace trv
