// The start-up bandwidth probe against a scripted stream server on the fake network, in virtual time.
#include "net/BandwidthProbe.h"
#include "net/TickCount.h"
#include "net/TransportManager.h"
#include "net/support/FakeDatagramNetwork.h"
#include "net/support/TestListener.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <deque>
#include <functional>
#include <vector>

namespace trv::test {
namespace {

constexpr NetAddress kViewer{40123, 0x0A000005};         // 10.0.0.5, also the viewer's local IP
constexpr NetAddress kServer{8000, 0xC6336401};          // 198.51.100.1
constexpr NetAddress kBehindNat{51000, 0xCB007107};      // 203.0.113.7: how a NAT shows the viewer
constexpr NetAddress kNoNat{51000, kViewer.ip};          // the viewer's own IP, at the port the server saw
// 40 * 8192 = 327680 bits per second, passed to every probe builder in these tests.
constexpr uint32_t kStreamRate = 40 * 8192;
constexpr uint32_t kShowId = 0x01020304;

// One answer of the server: what ProbeAnswer carries, cut to `length` bytes.
struct Reply {
    // Copied into a ProbeAnswer. A length below kProbeAnswerMinDatagram cuts the sent datagram
    // short, which the short-answer test uses.
    uint8_t exchangesLeft = 0;
    NetAddress publicAddress;
    uint32_t measuredBitsPerSecond = 0;
    size_t length = kProbeAnswerMinDatagram;
};

// The byte right after the packet header names the probe subtype; a datagram no longer than the
// header gives 0.
uint8_t probeSubtype(const std::vector<uint8_t>& datagram)
{
    return datagram.size() > kPacketHeaderSize ? datagram[kPacketHeaderSize] : 0;
}

// A stream server that answers each bulk probe with the next reply of its script, `replyDelayMs` later, and
// keeps everything it receives. Silent once the script is used up.
class ScriptedServer {
public:
    // step is registered as an actor of the fake network with this captured, so the server must
    // stay at one address for the network's lifetime.
    ScriptedServer(FakeDatagramNetwork& network, const NetAddress& address)
        : m_network(network)
        , m_endpoint(network.addEndpoint(address))
    {
        network.addActor([this] { return step(); });
    }

    // Replies are used in order, one per bulk probe received; timing probes and final reports are
    // only recorded.
    std::vector<Reply> script;
    uint32_t replyDelayMs = 0;
    std::vector<std::vector<uint8_t>> received;

    std::vector<std::vector<uint8_t>> receivedOfSubtype(ProbeSubtype subtype) const
    {
        std::vector<std::vector<uint8_t>> out;
        for (const auto& datagram : received)
            if (probeSubtype(datagram) == static_cast<uint8_t>(subtype))
                out.push_back(datagram);
        return out;
    }

private:
    struct Pending {
        uint32_t dueMs;
        Reply reply;
        NetAddress to;
    };

    // Drains every waiting datagram first, queueing for each bulk probe a reply due at now +
    // replyDelayMs, addressed to the sender. Then it sends the queued replies whose time has come,
    // oldest first. Since the delay is the same for all, the queue stays ordered by due time and
    // checking the front is enough. Returns whether anything was received or sent.
    bool step()
    {
        bool busy = false;
        std::array<uint8_t, kMaxDatagramSize> buffer;
        NetAddress from;
        int n;
        while ((n = m_endpoint.receiveFrom(buffer, from)) > 0) {
            busy = true;
            received.emplace_back(buffer.begin(), buffer.begin() + n);
            if (probeSubtype(received.back()) == static_cast<uint8_t>(ProbeSubtype::Bulk) && m_next < script.size())
                m_pending.push_back({m_network.nowMs() + replyDelayMs, script[m_next++], from});
        }
        while (!m_pending.empty() && tickReached(m_network.nowMs(), m_pending.front().dueMs)) {
            const Reply& reply = m_pending.front().reply;
            ProbeAnswer answer{reply.exchangesLeft, reply.publicAddress, reply.measuredBitsPerSecond};
            std::array<uint8_t, kProbeAnswerMinDatagram> bytes;
            EXPECT_EQ(answer.build(bytes), bytes.size());
            // The answer is always built at full size, then cut to reply.length, for example 12
            // bytes for a short answer.
            m_endpoint.sendTo(std::span(bytes).first(reply.length), m_pending.front().to);
            m_pending.pop_front();
            busy = true;
        }
        return busy;
    }

    FakeDatagramNetwork& m_network;
    FakeDatagramNetwork::Endpoint& m_endpoint;
    std::deque<Pending> m_pending;
    size_t m_next = 0;
};

// With localIp at the viewer's own IP, an answer naming kNoNat matches it and means no NAT, while
// kBehindNat's different IP counts as a NAT.
ProbeSetup setupFor(uint32_t localIp = kViewer.ip)
{
    ProbeSetup setup;
    setup.server = kServer;
    setup.streamRateBitsPerSecond = kStreamRate;
    setup.showId = kShowId;
    setup.version = VersionTag::viewer();
    setup.localIp = localIp;
    return setup;
}

// Members initialise in declaration order: the clock before the network that reads it, and both
// endpoints before startMs is taken.
struct World {
    plat::ScopedManualClock clock;
    FakeDatagramNetwork network{*clock};
    FakeDatagramNetwork::Endpoint& viewer = network.addEndpoint(kViewer);
    ScriptedServer server{network, kServer};
    uint32_t startMs = network.nowMs();
    uint32_t endMs = startMs;

    ProbeResult probe(DatagramSocket& socket)
    {
        ProbeResult result = BandwidthProbe(socket, setupFor()).run();
        // endMs is read before the extra round, so elapsedMs counts only the probe's own virtual
        // time.
        endMs = network.nowMs();
        network.round();  // the server reads the final report, which nobody waits for
        return result;
    }
    ProbeResult probe() { return probe(viewer); }
    // Virtual time the probe took.
    uint32_t elapsedMs() const { return endMs - startMs; }
};

std::vector<uint8_t> finalReport(uint32_t bandwidth)
{
    std::vector<uint8_t> out(kPacketHeaderSize + kFinalReportSize);
    EXPECT_EQ(buildFinalReport(out, bandwidth, kShowId, VersionTag::viewer()), out.size());
    return out;
}

TEST(BandwidthProbe, AnswersDecideBandwidthExchangesNatAndReport)
{
    struct Case {
        const char* name;
        std::vector<Reply> script;
        uint32_t bandwidth;
        int exchanges;
        bool nat;
        uint32_t reported;  // the final report's figure; 0 = none sent
    };
    // Per this table, each answer's exchanges-left limits the total exchange count, capped at ten.
    // With answers 6, 6, 2, the third answer's 2 is already below the count of 3, so the probe
    // stops there. With 3 at every answer it stops after the third. After a single answer of 4,
    // exchanges 2 to 4 still run and time out.
    const std::vector<Case> cases = {
        {"the best measured figure wins",
         {{3, kNoNat, 300000}, {3, kNoNat, 500000}, {3, kNoNat, 400000}},
         500000, 3, false, 500000},
        {"exchanges-left 0 ends after this exchange",
         {{0, kNoNat, 250000}, {5, kNoNat, 999999}},
         250000, 1, false, 250000},
        {"exchanges-left above ten is capped at ten",
         std::vector<Reply>(12, {15, kNoNat, 100000}),
         100000, 10, false, 100000},
        {"a smaller exchanges-left ends the probe once the count reaches it",
         {{6, kNoNat, 100000}, {6, kNoNat, 120000}, {2, kNoNat, 110000}, {6, kNoNat, 800000}},
         120000, 3, false, 120000},
        {"a silent server leaves the allowed exchanges to run out",
         {{4, kNoNat, 150000}},
         150000, 4, false, 150000},
        {"behind a NAT a low figure is raised to the floor, the report keeps the measurement",
         {{0, kBehindNat, 20000}},
         BandwidthProbe::kNatFloorBitsPerSecond, 1, true, 20000},
        {"without a NAT a low figure stays",
         {{0, kNoNat, 20000}},
         20000, 1, false, 20000},
        {"behind a NAT a high figure stays",
         {{0, kBehindNat, 300000}},
         300000, 1, true, 300000},
        {"one answer through a NAT is enough",
         {{2, kBehindNat, 30000}, {2, kNoNat, 40000}},
         BandwidthProbe::kNatFloorBitsPerSecond, 2, true, 40000},
        {"a NAT answer that measured nothing: the floor, but nothing to report",
         {{0, kBehindNat, 0}},
         BandwidthProbe::kNatFloorBitsPerSecond, 1, true, 0},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        World world;
        world.server.script = c.script;
        ProbeResult result = world.probe();
        EXPECT_EQ(result.bandwidthBitsPerSecond, c.bandwidth);
        EXPECT_EQ(result.exchanges, c.exchanges);
        EXPECT_EQ(result.natDetected, c.nat);
        EXPECT_FALSE(result.sendFailed);
        // The server answers one bulk probe per script entry, so exchanges past the script go
        // unanswered; the silent-server case has 4 exchanges but 1 answer.
        int answered = std::min<int>(c.exchanges, static_cast<int>(c.script.size()));
        EXPECT_EQ(result.answers, answered);
        // The public address comes from the last answer. In the one-answer-through-a-NAT case it
        // is kNoNat while natDetected stays true.
        EXPECT_EQ(result.publicAddress, c.script[answered - 1].publicAddress);
        auto reports = world.server.receivedOfSubtype(ProbeSubtype::FinalReport);
        if (c.reported == 0) {
            EXPECT_TRUE(reports.empty());
        } else {
            ASSERT_EQ(reports.size(), 1u);
            EXPECT_EQ(reports[0], finalReport(c.reported));
            EXPECT_EQ(world.server.received.back(), reports[0]);  // after every exchange
        }
        // Every exchange, answered or not, sends exactly one timing probe and one bulk probe.
        EXPECT_EQ(world.server.receivedOfSubtype(ProbeSubtype::Timing).size(), static_cast<size_t>(c.exchanges));
        EXPECT_EQ(world.server.receivedOfSubtype(ProbeSubtype::Bulk).size(), static_cast<size_t>(c.exchanges));
    }
}

TEST(BandwidthProbe, NoAnswerGivesZeroAfterTenExchangesOf333Ms)
{
    World world;
    ProbeResult result = world.probe();
    EXPECT_EQ(result.bandwidthBitsPerSecond, 0u);
    EXPECT_EQ(result.exchanges, 10);
    EXPECT_EQ(result.answers, 0);
    EXPECT_FALSE(result.natDetected);
    EXPECT_FALSE(result.sendFailed);
    EXPECT_TRUE(result.publicAddress.isNone());
    // Ten unanswered exchanges each wait out the full answer time, so virtual time is 10 *
    // kAnswerWaitMs.
    EXPECT_EQ(world.elapsedMs(), 10u * BandwidthProbe::kAnswerWaitMs);
    ASSERT_EQ(world.server.received.size(), 20u);  // a timing and a bulk probe per exchange, no report
    for (size_t i = 0; i < world.server.received.size(); ++i)
        EXPECT_EQ(probeSubtype(world.server.received[i]), i % 2 == 0 ? 1 : 2) << i;
}

TEST(BandwidthProbe, AnExchangeEndsWhenTheAnswerArrives)
{
    World world;
    world.server.replyDelayMs = 200;
    world.server.script = {{3, kNoNat, 100000}, {3, kNoNat, 100000}, {3, kNoNat, 100000}};
    ProbeResult result = world.probe();
    EXPECT_EQ(result.exchanges, 3);
    EXPECT_EQ(result.answers, 3);
    // Each exchange ends when its 200 ms answer arrives, giving 600 ms instead of three full
    // waits.
    EXPECT_EQ(world.elapsedMs(), 3u * 200);
}

TEST(BandwidthProbe, ProbesAreTheBuildersBytesOnTheTransportsLayer)
{
    World world;
    TestListener listener;
    TransportManager manager("test-key");
    // The probe runs over the manager's datagram layer, pointed at the fake viewer endpoint, so
    // its bytes pass through the transport's layer before reaching the scripted server.
    ASSERT_TRUE(manager.openEndpoint(&listener, 0, "127.0.0.1"));
    manager.setDatagramLayer(&world.viewer);
    world.server.script = {{2, kNoNat, 70000}, {0, kNoNat, 90000}};

    ProbeResult result = world.probe(manager.datagramLayer());
    EXPECT_EQ(result.bandwidthBitsPerSecond, 90000u);

    // The expected datagrams are rebuilt with the same builders. A single filler serves both bulk
    // probes, so the byte sequence runs on across exchanges.
    ProbeFiller filler(kProbeFillerSeed);
    std::vector<std::vector<uint8_t>> expected;
    for (int exchange = 0; exchange < 2; ++exchange) {
        std::vector<uint8_t> timing(kPacketHeaderSize + kTimingProbeSize);
        ASSERT_EQ(buildTimingProbe(timing, kStreamRate, kShowId, VersionTag::viewer()), timing.size());
        std::vector<uint8_t> bulk(kPacketHeaderSize + kBulkProbeSize);
        ASSERT_EQ(buildBulkProbe(bulk, kStreamRate, kShowId, VersionTag::viewer(), filler), bulk.size());
        expected.push_back(timing);
        expected.push_back(bulk);
    }
    expected.push_back(finalReport(90000));
    EXPECT_EQ(world.server.received, expected);  // the second bulk probe continues the filler sequence

    manager.setDatagramLayer(nullptr);
    manager.stop(Quiet::Yes);
}

// Fails the sends `fails` picks; the rest go through.
class FailingSends final : public DatagramSocket {
public:
    // A send that fails picks returns -1 without reaching inner; every other send, each receive
    // and each wait go straight to inner.
    FailingSends(DatagramSocket& inner, std::function<bool(std::span<const uint8_t>)> fails)
        : m_inner(inner)
        , m_fails(std::move(fails))
    {
    }
    int sendTo(std::span<const uint8_t> datagram, const NetAddress& to) override
    {
        return m_fails(datagram) ? -1 : m_inner.sendTo(datagram, to);
    }
    int receiveFrom(std::span<uint8_t> buffer, NetAddress& from) override { return m_inner.receiveFrom(buffer, from); }
    bool waitForDatagram(uint32_t timeoutMs) override { return m_inner.waitForDatagram(timeoutMs); }

private:
    DatagramSocket& m_inner;
    std::function<bool(std::span<const uint8_t>)> m_fails;
};

TEST(BandwidthProbe, ATimingProbeThatCannotBeSentEndsTheProbeWithNothing)
{
    World world;
    world.server.script = {{5, kBehindNat, 200000}, {5, kBehindNat, 300000}};
    int timingProbes = 0;
    FailingSends layer(world.viewer, [&](std::span<const uint8_t> datagram) {
        // Timing probes are counted and only the second one fails, so the first exchange completes
        // and is answered.
        return datagram[kPacketHeaderSize] == static_cast<uint8_t>(ProbeSubtype::Timing) && ++timingProbes == 2;
    });
    // The failed timing send ends the probe at once with sendFailed set, and the first exchange's
    // answer is discarded.
    ProbeResult result = world.probe(layer);
    EXPECT_TRUE(result.sendFailed);
    EXPECT_EQ(result.bandwidthBitsPerSecond, 0u);  // not the first answer's figure, not the NAT floor
    EXPECT_EQ(result.exchanges, 1);
    EXPECT_EQ(result.answers, 1);
    EXPECT_EQ(world.server.received.size(), 2u);  // no bulk probe after the failure, no final report
}

TEST(BandwidthProbe, ABulkProbeThatCannotBeSentIsNoSendFailure)
{
    World world;
    // Every bulk probe fails, so the server never has one to answer and all ten exchanges time
    // out, yet sendFailed stays false.
    FailingSends layer(world.viewer, [](std::span<const uint8_t> datagram) {
        return datagram[kPacketHeaderSize] == static_cast<uint8_t>(ProbeSubtype::Bulk);
    });
    ProbeResult result = world.probe(layer);
    EXPECT_FALSE(result.sendFailed);
    EXPECT_EQ(result.exchanges, 10);
    EXPECT_EQ(world.server.receivedOfSubtype(ProbeSubtype::Timing).size(), 10u);
    EXPECT_TRUE(world.server.receivedOfSubtype(ProbeSubtype::Bulk).empty());
}

TEST(BandwidthProbe, StrangersCannotSetTheAddressOrTheBandwidth)
{
    World world;
    world.server.replyDelayMs = 50;
    world.server.script = {{0, kNoNat, 200000}};
    // Forged answers waiting before the probe starts: one from another host, one from the server's port on
    // another IP. Both say "done" with a huge figure and an address of the forger's choosing.
    ProbeAnswer forged{0, {6666, 0x0B0B0B0B}, 9'000'000};
    std::array<uint8_t, kProbeAnswerMinDatagram> bytes;
    ASSERT_EQ(forged.build(bytes), bytes.size());
    // Both forgeries wait in the viewer's queue before the probe starts. The second matches the
    // server's port but not its IP, so a datagram is only taken as the server's when both match.
    world.viewer.inject(bytes, {1234, 0x0B0B0B0B});
    world.viewer.inject(bytes, {kServer.port, kServer.ip + 1});

    ProbeResult result = world.probe();
    EXPECT_EQ(result.strangerDatagrams, 2);
    EXPECT_EQ(result.bandwidthBitsPerSecond, 200000u);
    EXPECT_EQ(result.publicAddress, kNoNat);
    EXPECT_FALSE(result.natDetected);
    EXPECT_EQ(result.exchanges, 1);
    EXPECT_EQ(result.answers, 1);
    EXPECT_EQ(world.elapsedMs(), 50u);  // the strangers did not cost the server's answer its exchange
    auto reports = world.server.receivedOfSubtype(ProbeSubtype::FinalReport);
    ASSERT_EQ(reports.size(), 1u);
    EXPECT_EQ(reports[0], finalReport(200000));
}

TEST(BandwidthProbe, AShortDatagramFromTheServerIsTheExchangesReadButAnswersNothing)
{
    World world;
    // The first reply is cut to 12 bytes. It is counted in shortAnswers, but its done flag, NAT
    // address and figure are all ignored, while the full second answer decides the result.
    world.server.script = {{0, kBehindNat, 500000, 12}, {0, kNoNat, 80000}};
    ProbeResult result = world.probe();
    EXPECT_EQ(result.shortAnswers, 1);
    EXPECT_EQ(result.exchanges, 2);  // the short "done" did not end the probe
    EXPECT_EQ(result.answers, 1);
    EXPECT_EQ(result.bandwidthBitsPerSecond, 80000u);
    EXPECT_FALSE(result.natDetected);
    EXPECT_EQ(world.elapsedMs(), 0u);  // neither exchange waited out its 333 ms
}

}  // namespace
}  // namespace trv::test
