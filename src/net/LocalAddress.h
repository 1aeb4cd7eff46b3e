#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace trv {

// IPv4 addresses here are plain values (127.0.0.1 is 0x7F000001).

// The local address the kernel would use to reach `serverIp`: a UDP socket is connected to it (which only
// picks the route; nothing is sent) and asked for its own address. When that gives 0, the first IPv4
// address of the host's name. Nothing when both fail.
std::optional<uint32_t> localAddressFor(uint32_t serverIp);

// The default gateway of the interface that holds `localIp`, from the kernel's routing table; 0 when the
// address is on no interface or that interface has no default route.
uint32_t gatewayFor(uint32_t localIp);

// The interfaces that hold `localIp`.
std::vector<std::string> interfacesHolding(uint32_t localIp);

// The gateway of the best default route (lowest metric) of any of `interfaces` in the text of
// /proc/net/route; 0 when there is none. Lines that do not parse are skipped.
uint32_t gatewayFromRouteTable(std::string_view routeTable, const std::vector<std::string>& interfaces);

}  // namespace trv
