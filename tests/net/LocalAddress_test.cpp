#include "net/LocalAddress.h"

#include <gtest/gtest.h>

#include <algorithm>

namespace trv {
namespace {

// /proc/net/route prints addresses as the number their network-order bytes make in memory.
constexpr const char* kRouteTable =
    "Iface\tDestination\tGateway \tFlags\tRefCnt\tUse\tMetric\tMask\t\tMTU\tWindow\tIRTT\n"
    "eth0\t00000000\t0100A8C0\t0003\t0\t0\t100\t00000000\t0\t0\t0\n"
    "eth0\t0000A8C0\t00000000\t0001\t0\t0\t100\t00FFFFFF\t0\t0\t0\n"
    "wlan0\t00000000\t0101A8C0\t0003\t0\t0\t600\t00000000\t0\t0\t0\n"
    "wlan0\t00000000\t0201A8C0\t0003\t0\t0\t50\t00000000\t0\t0\t0\n"
    "tun0\t00000000\t00000000\t0001\t0\t0\t0\t00000000\t0\t0\t0\n"
    "garbage line\n"
    "eth1\tzz\t0100A8C0\t0003\t0\t0\t0\t00000000\t0\t0\t0\n";

TEST(LocalAddress, GatewayFromTheRoutingTable)
{
    struct Case {
        std::vector<std::string> interfaces;
        uint32_t gateway;
    };
    const Case cases[] = {
        {{"eth0"}, 0xC0A80001},           // 192.168.0.1
        {{"wlan0"}, 0xC0A80102},          // the lower metric of two default routes
        {{"eth0", "wlan0"}, 0xC0A80102},  // the best over all interfaces that hold the address
        {{"tun0"}, 0},                    // a default route without a gateway
        {{"eth1"}, 0},                    // unreadable line
        {{"lo"}, 0},
        {{}, 0},
    };
    for (const Case& c : cases)
        EXPECT_EQ(gatewayFromRouteTable(kRouteTable, c.interfaces), c.gateway) << c.interfaces.size();
    EXPECT_EQ(gatewayFromRouteTable("", {"eth0"}), 0u);
}

TEST(LocalAddress, LoopbackRoutesToItself)
{
    auto local = localAddressFor(0x7F000001);
    ASSERT_TRUE(local);
    EXPECT_EQ(*local, 0x7F000001u);
    auto interfaces = interfacesHolding(0x7F000001);
    EXPECT_NE(std::find(interfaces.begin(), interfaces.end(), "lo"), interfaces.end());
    EXPECT_EQ(gatewayFor(0x7F000001), 0u);  // loopback has no default route
    EXPECT_EQ(gatewayFor(0x01020304), 0u);  // an address on no interface
}

}  // namespace
}  // namespace trv
