#pragma once

#include <cstdint>
#include <optional>
#include <string_view>

namespace trv {

// The variable that names the local address the transport binds to, so that several viewers on one machine
// take part in a tree as distinct hosts.
constexpr const char* kBindAddressVariable = "TREVOLAN_BIND_ADDRESS";

// A dotted IPv4 address as a number whose most significant byte is the first octet; nullopt for anything
// else.
std::optional<uint32_t> parseDottedIpv4(std::string_view text);
// The variable's address; 0 (any) when it is unset or not an address.
uint32_t bindAddressFromEnvironment();

}  // namespace trv
