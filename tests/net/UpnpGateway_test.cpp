// The gateway client against a real miniupnpd in network namespaces (root only; skips and says why elsewhere).
#include "net/UpnpGateway.h"
#include "net/UpnpGatewayFinder.h"
#include "net/support/GatewayTestbed.h"

#include <gtest/gtest.h>

#include <arpa/inet.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <memory>
#include <optional>
#include <string>

namespace trv::test {
namespace {

constexpr const char* kGatewayDevice = "urn:schemas-upnp-org:device:InternetGatewayDevice:1";
constexpr const char* kDescription = "trevolan test";

// Sets searchTimeMs to 1000 and the exchange time-out to 3000 ms for every finder in this file;
// the search test without a daemon lowers searchTimeMs further to 500.
UpnpSearchSettings testSettings()
{
    UpnpSearchSettings s;
    s.searchTimeMs = 1000;
    s.exchange.timeoutMs = 3000;
    return s;
}

// A UDP socket bound to `ip`:`port`, made inside namespace `ns`; -1 when that fails.
int udpSocketIn(const std::string& ns, const char* ip, uint16_t port)
{
    // fd starts at -1, so if the lambda never runs the caller still gets the failure value.
    int fd = -1;
    runInNamespace(ns, [&] {
        // The socket is made inside the lambda, so it belongs to namespace `ns` and keeps that
        // namespace after the thread leaves it.
        fd = socket(AF_INET, SOCK_DGRAM | SOCK_CLOEXEC, 0);
        sockaddr_in a{};
        a.sin_family = AF_INET;
        a.sin_port = htons(port);
        inet_pton(AF_INET, ip, &a.sin_addr);
        // A failed bind closes the descriptor and reports -1, so the caller's Fd holds either a
        // bound socket or -1. Port 0 lets the kernel pick a free port, as the wan senders do.
        if (fd >= 0 && bind(fd, reinterpret_cast<sockaddr*>(&a), sizeof a) != 0) {
            close(fd);
            fd = -1;
        }
    });
    return fd;
}

// Sends `text` as one datagram; true only when the whole string went out in that single call.
bool sendTo(int fd, const char* ip, uint16_t port, const std::string& text)
{
    sockaddr_in a{};
    a.sin_family = AF_INET;
    a.sin_port = htons(port);
    inet_pton(AF_INET, ip, &a.sin_addr);
    return sendto(fd, text.data(), text.size(), 0, reinterpret_cast<sockaddr*>(&a), sizeof a) ==
           static_cast<ssize_t>(text.size());
}

// The next datagram on `fd`; nothing after the guard (a hung test, not a measurement).
std::optional<std::string> receive(int fd)
{
    // poll returns 1 only when fd is readable; a time-out (0) or an error (-1) gives nullopt
    // without reading.
    pollfd p{fd, POLLIN, 0};
    if (poll(&p, 1, 10'000) != 1)
        return std::nullopt;
    // Enough for the short payloads sent here; recv cuts a longer datagram to the buffer's size.
    char buffer[512];
    ssize_t n = recv(fd, buffer, sizeof buffer, 0);
    return n < 0 ? std::nullopt : std::optional<std::string>(std::string(buffer, static_cast<size_t>(n)));
}

// Closes the wrapped descriptor at scope end and leaves -1 alone, so a failed udpSocketIn still
// lets the ASSERT_GE checks report it.
struct Fd {
    int fd;
    ~Fd()
    {
        if (fd >= 0)
            close(fd);
    }
};

// Each test gets a fresh testbed with the daemon started and a gateway found from the lan side.
// SetUp skips when whyNot is non-empty, and fails with the daemon's log when no gateway was found.
class UpnpGatewayTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        m_testbed = std::make_unique<GatewayTestbed>(GatewayTestbed::Daemon::Started);
        if (!m_testbed->whyNot().empty())
            GTEST_SKIP() << m_testbed->whyNot();
        // The finder's search runs inside inLan, since its sockets must come from the lan
        // namespace to reach the gateway.
        inLan([&] { m_gateway = m_finder.find(kGatewayDevice, GatewayTestbed::kLanIp); });
        ASSERT_NE(m_gateway, nullptr) << m_testbed->daemonLog();
    }

    // Gateway calls make their sockets in the calling thread's namespace: the lan one here.
    template <typename F>
    void inLan(F&& work)
    {
        // An ASSERT here returns only from inLan, not from the test; the caller's checks then fail
        // on the values the lambda never set.
        ASSERT_TRUE(runInNamespace(m_testbed->lan(), work));
    }

    // Uses `port` for both port fields and the testbed's lan address as the client, enabled, with
    // kDescription.
    GatewayMapping mapping(uint16_t port) const
    {
        return {port, "UDP", port, GatewayTestbed::kLanIp, true, kDescription};
    }

    std::unique_ptr<GatewayTestbed> m_testbed;
    UpnpGatewayFinder m_finder{testSettings()};
    // Null until SetUp's find succeeds; SetUp asserts it is non-null, so the test bodies
    // dereference it directly.
    std::unique_ptr<Gateway> m_gateway;
};

TEST_F(UpnpGatewayTest, FindsTheGatewayFromTheLanAndReadsItsOutsideAddress)
{
    std::string address;
    inLan([&] { address = m_gateway->externalAddress(); });
    EXPECT_EQ(address, GatewayTestbed::kExternalIp);
}

TEST_F(UpnpGatewayTest, AddedMappingIsListedByUpnpcAndSeenByHasMapping)
{
    if (!trvtest::findOnPath("upnpc"))
        GTEST_SKIP() << "upnpc is missing (Debian package miniupnpc)";
    // Each starts opposite to its expected result, so a lambda that never ran fails every check.
    bool added = false, seen = false, otherProtocol = true;
    std::optional<GatewayMapping> entry;
    inLan([&] {
        added = m_gateway->addMapping(mapping(40001));
        seen = m_gateway->hasMapping(40001, "UDP");
        otherProtocol = m_gateway->hasMapping(40001, "TCP");
        // mappingEntry is reached through the concrete UpnpGateway, hence the cast from the
        // Gateway that find returns.
        entry = static_cast<UpnpGateway&>(*m_gateway).mappingEntry(40001, "UDP");
    });
    EXPECT_TRUE(added) << m_testbed->daemonLog();
    EXPECT_TRUE(seen);
    EXPECT_FALSE(otherProtocol);
    ASSERT_TRUE(entry);
    EXPECT_EQ(entry->internalPort, 40001);
    EXPECT_EQ(entry->internalClient, GatewayTestbed::kLanIp);
    EXPECT_EQ(entry->description, kDescription);
    // upnpc reads the daemon's table on its own, so the mapping is checked on the gateway itself
    // and not only through the client.
    CommandResult listed = m_testbed->upnpc("-l");
    ASSERT_TRUE(listed.ok) << listed.output;
    EXPECT_NE(listed.output.find("UDP 40001->10.77.0.2:40001 'trevolan test'"), std::string::npos) << listed.output;
}

TEST_F(UpnpGatewayTest, MappingMadeByUpnpcIsSeenAndRemoved)
{
    if (!trvtest::findOnPath("upnpc"))
        GTEST_SKIP() << "upnpc is missing (Debian package miniupnpc)";
    // Made by upnpc under another description, so the client must see and remove an entry it did
    // not add.
    CommandResult made = m_testbed->upnpc("-e other -a 10.77.0.2 40002 40002 UDP");
    ASSERT_TRUE(made.ok) << made.output;
    bool before = false, removed = false, after = true;
    inLan([&] {
        before = m_gateway->hasMapping(40002, "UDP");
        removed = m_gateway->removeMapping(40002, "UDP");
        after = m_gateway->hasMapping(40002, "UDP");
    });
    EXPECT_TRUE(before);
    EXPECT_TRUE(removed);
    EXPECT_FALSE(after);
    CommandResult listed = m_testbed->upnpc("-l");
    // No line of the listing may still name the port as a mapping.
    EXPECT_EQ(listed.output.find("40002->"), std::string::npos) << listed.output;
}

TEST_F(UpnpGatewayTest, DatagramFromOutsideReachesTheLanOnlyAfterTheMapping)
{
    constexpr uint16_t kPort = 40003;
    Fd inside{udpSocketIn(m_testbed->lan(), GatewayTestbed::kLanIp, kPort)};
    // Two senders: the gateway's connection tracking keeps the verdict of a flow's first datagram.
    Fd early{udpSocketIn(m_testbed->wan(), GatewayTestbed::kWanPeerIp, 0)};
    Fd late{udpSocketIn(m_testbed->wan(), GatewayTestbed::kWanPeerIp, 0)};
    ASSERT_GE(inside.fd, 0);
    ASSERT_GE(early.fd, 0);
    ASSERT_GE(late.fd, 0);
    // "before" goes out while no mapping exists, so the gateway's verdict for early's flow is set
    // by a refused datagram.
    ASSERT_TRUE(sendTo(early.fd, GatewayTestbed::kExternalIp, kPort, "before"));
    bool added = false;
    inLan([&] { added = m_gateway->addMapping(mapping(kPort)); });
    ASSERT_TRUE(added) << m_testbed->daemonLog();
    // late is bound to its own kernel-chosen port, so its flow is new and its first datagram meets
    // the mapping.
    ASSERT_TRUE(sendTo(late.fd, GatewayTestbed::kExternalIp, kPort, "after"));
    // Had the gateway let "before" through, it would have arrived first on the same path.
    EXPECT_EQ(receive(inside.fd), "after");
}

TEST(UpnpGatewaySearch, WithoutAGatewayFindGivesNothing)
{
    // Daemon::None builds the namespaces without a daemon, so no device can answer the search.
    GatewayTestbed testbed(GatewayTestbed::Daemon::None);
    if (!testbed.whyNot().empty())
        GTEST_SKIP() << testbed.whyNot();
    UpnpSearchSettings settings = testSettings();
    settings.searchTimeMs = 500;
    UpnpGatewayFinder finder(settings);
    std::unique_ptr<Gateway> gateway;
    // ran is checked apart from gateway: a namespace switch that failed would also leave gateway
    // null.
    bool ran = runInNamespace(testbed.lan(), [&] { gateway = finder.find(kGatewayDevice, GatewayTestbed::kLanIp); });
    EXPECT_TRUE(ran);
    EXPECT_EQ(gateway, nullptr);
}

}  // namespace
}  // namespace trv::test
