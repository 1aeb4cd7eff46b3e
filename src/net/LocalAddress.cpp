/*
 * Finds this host's IPv4 address toward a server and, on Linux, the default gateway behind that
 * address. localAddressFor connects a UDP socket so the kernel picks the source address, falling
 * back to resolving the host name; gatewayFor maps the address to its interfaces and picks the
 * lowest-metric usable default route of those interfaces from the kernel's route table text.
 * Addresses are in host byte order throughout, and 0 or an empty result means none was found.
 */
#include "net/LocalAddress.h"

#include <arpa/inet.h>
#include <ifaddrs.h>
#include <net/route.h>
#include <netdb.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include <algorithm>
#include <charconv>
#include <fstream>
#include <sstream>

namespace trv {

namespace {

std::optional<uint32_t> addressOfHostName()
{
    char name[256] = {};
    // One byte is held back, and the array is zeroed, so the name stays terminated even if it is
    // truncated.
    if (gethostname(name, sizeof name - 1) != 0)
        return std::nullopt;
    addrinfo hints{};
    hints.ai_family = AF_INET;
    hints.ai_socktype = SOCK_DGRAM;
    addrinfo* result = nullptr;
    if (getaddrinfo(name, nullptr, &hints, &result) != 0 || !result)
        return std::nullopt;
    std::optional<uint32_t> address;
    for (addrinfo* ai = result; ai; ai = ai->ai_next) {
        // The first IPv4 result wins; later addresses of the host are ignored.
        if (ai->ai_family == AF_INET && ai->ai_addr) {
            address = ntohl(reinterpret_cast<const sockaddr_in*>(ai->ai_addr)->sin_addr.s_addr);
            break;
        }
    }
    freeaddrinfo(result);
    return address;
}

std::optional<uint32_t> parseNumber(std::string_view text, int base)
{
    uint32_t value = 0;
    // Fails on empty text, a value too large for 32 bits or any trailing character: "1F" in base
    // 16 gives 31, "1F " gives nothing.
    auto [end, error] = std::from_chars(text.data(), text.data() + text.size(), value, base);
    if (error != std::errc() || end != text.data() + text.size())
        return std::nullopt;
    return value;
}

std::vector<std::string_view> fields(std::string_view line)
{
    std::vector<std::string_view> out;
    size_t i = 0;
    while (i < line.size()) {
        // Runs of spaces and tabs separate fields, so leading, trailing and repeated separators
        // produce no empty fields.
        while (i < line.size() && (line[i] == ' ' || line[i] == '\t'))
            ++i;
        size_t start = i;
        while (i < line.size() && line[i] != ' ' && line[i] != '\t')
            ++i;
        if (i > start)
            out.push_back(line.substr(start, i - start));
    }
    return out;
}

}  // namespace

std::optional<uint32_t> localAddressFor(uint32_t serverIp)
{
    // A UDP connect sends nothing; it only fixes the route, and with it the source address that
    // getsockname then reports.
    int fd = ::socket(AF_INET, SOCK_DGRAM | SOCK_CLOEXEC, IPPROTO_UDP);
    uint32_t local = 0;
    if (fd >= 0) {
        sockaddr_in server{};
        server.sin_family = AF_INET;
        server.sin_port = htons(40123);
        server.sin_addr.s_addr = htonl(serverIp);
        if (::connect(fd, reinterpret_cast<const sockaddr*>(&server), sizeof server) == 0) {
            sockaddr_in own{};
            socklen_t size = sizeof own;
            if (::getsockname(fd, reinterpret_cast<sockaddr*>(&own), &size) == 0)
                local = ntohl(own.sin_addr.s_addr);
        }
        ::close(fd);
    }
    // A result of 0, from a failed socket, connect or getsockname, falls back to the host name's
    // address.
    if (local != 0)
        return local;
    return addressOfHostName();
}

std::vector<std::string> interfacesHolding(uint32_t localIp)
{
    std::vector<std::string> names;
    ifaddrs* list = nullptr;
    if (getifaddrs(&list) != 0)
        return names;
    for (ifaddrs* it = list; it; it = it->ifa_next) {
        if (!it->ifa_addr || it->ifa_addr->sa_family != AF_INET || !it->ifa_name)
            continue;
        uint32_t ip = ntohl(reinterpret_cast<const sockaddr_in*>(it->ifa_addr)->sin_addr.s_addr);
        // Each interface name is kept once even when several entries carry the address.
        if (ip == localIp && std::find(names.begin(), names.end(), it->ifa_name) == names.end())
            names.emplace_back(it->ifa_name);
    }
    freeifaddrs(list);
    return names;
}

uint32_t gatewayFromRouteTable(std::string_view routeTable, const std::vector<std::string>& interfaces)
{
    uint32_t best = 0;
    uint32_t bestMetric = UINT32_MAX;
    size_t pos = 0;
    bool header = true;
    while (pos < routeTable.size()) {
        size_t end = routeTable.find('\n', pos);
        if (end == std::string_view::npos)
            end = routeTable.size();
        std::string_view line = routeTable.substr(pos, end - pos);
        pos = end + 1;
        if (header) {  // "Iface Destination Gateway Flags RefCnt Use Metric Mask ..."
            header = false;
            continue;
        }
        auto f = fields(line);
        // Lines with fewer than eight fields, such as an empty last line, are skipped.
        if (f.size() < 8)
            continue;
        if (std::find(interfaces.begin(), interfaces.end(), f[0]) == interfaces.end())
            continue;
        // Fields are hex except the decimal metric: a gateway field of 0101A8C0 parses to
        // 0x0101A8C0, which ntohl below turns into 0xC0A80101 on a little-endian host.
        auto destination = parseNumber(f[1], 16);
        auto gateway = parseNumber(f[2], 16);
        auto flags = parseNumber(f[3], 16);
        auto metric = parseNumber(f[6], 10);
        auto mask = parseNumber(f[7], 16);
        if (!destination || !gateway || !flags || !metric || !mask)
            continue;
        // Only destination and mask both 0 make a default route; a gateway of 0 means direct
        // delivery and is not usable.
        bool defaultRoute = *destination == 0 && *mask == 0;
        bool usable = (*flags & RTF_UP) && (*flags & RTF_GATEWAY) && *gateway != 0;
        // A strictly lower metric wins, so at equal metrics the earlier line stays; metrics 100
        // and 600 pick 100.
        if (defaultRoute && usable && *metric < bestMetric) {
            // The kernel prints the address as the number its bytes in network order make in memory.
            best = ntohl(*gateway);
            bestMetric = *metric;
        }
    }
    return best;
}

uint32_t gatewayFor(uint32_t localIp)
{
    auto interfaces = interfacesHolding(localIp);
    // An address held by no interface can match no route line, so the table is not read.
    if (interfaces.empty())
        return 0;
    std::ifstream file("/proc/net/route");
    if (!file)
        return 0;
    std::ostringstream text;
    // The whole file is read first so gatewayFromRouteTable can work on plain text.
    text << file.rdbuf();
    return gatewayFromRouteTable(text.str(), interfaces);
}

}  // namespace trv
