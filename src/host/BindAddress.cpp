/*
 * Turns a dotted IPv4 text, taken from the environment, into a host-order number, with 0 when it
 * is unset or does not parse.
 */
#include "host/BindAddress.h"

#include <arpa/inet.h>

#include <cstdlib>
#include <string>

namespace trv {

std::optional<uint32_t> parseDottedIpv4(std::string_view text)
{
    // inet_pton needs a terminated string, and a string_view need not end in one.
    std::string copy(text);
    in_addr address {};
    if (::inet_pton(AF_INET, copy.c_str(), &address) != 1)
        return std::nullopt;
    return ntohl(address.s_addr);
}

uint32_t bindAddressFromEnvironment()
{
    const char* value = std::getenv(kBindAddressVariable);
    if (!value)
        return 0;
    return parseDottedIpv4(value).value_or(0);
}

}  // namespace trv
