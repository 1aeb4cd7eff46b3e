// The transport manager on the fake network in virtual time: incoming CONNECT handling, the answer budget
// for unproven addresses, the slot table, routing and dropping, stop, control datagrams, ciphers. Peers are either real managers or raw endpoints
// that inject hand-made datagrams and read what comes back.
#include "net/AnswerLimiter.h"
#include "net/BandwidthProbe.h"
#include "net/ConnectionPayloads.h"
#include "net/PacketCipher.h"
#include "net/ProbePackets.h"
#include "net/TransportManager.h"
#include "net/support/FakeDatagramNetwork.h"
#include "net/support/StreamEndpoint.h"
#include "net/support/TestListener.h"
#include "util/Deployment.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <deque>
#include <random>

namespace trv::test {
namespace {

std::string controlKey()
{
    auto key = Deployment::load().controlKey();
    return key ? *key : std::string("test-key");
}

// A datagram as a peer would send it: header, payload enciphered with the control key where the kind asks.
std::vector<uint8_t> datagram(PacketKind kind, uint16_t sequence, uint8_t slot, std::span<const uint8_t> payload)
{
    std::vector<uint8_t> out(kPacketHeaderSize + payload.size());
    writeDatagram(out, PacketHeader::make(kind, sequence, slot), payload);
    if (outgoingCipher(kind, false) != PayloadCipher::Clear) {
        PacketCipher cipher;
        cipher.setKey(controlKey());
        EXPECT_TRUE(cipher.encipherInPlace(std::span(out).subspan(kPacketHeaderSize)));
    }
    return out;
}

std::vector<uint8_t> connectDatagram(uint8_t slot, uint64_t nonce, std::span<const uint8_t> userData = {},
                                     uint16_t ackInterval = 16)
{
    auto payload = ConnectPayload::make(ackInterval, {}, nonce, userData, false);
    auto bytes = encodeRecord(*payload);
    return datagram(PacketKind::CONNECT, 0, slot, bytes);
}

// A CONNECT as a relay passes it on: `forward` is the one to answer, not the sender.
std::vector<uint8_t> connectFor(const NetAddress& forward, uint8_t slot, uint64_t nonce)
{
    auto payload = ConnectPayload::make(16, forward, nonce, {}, false);
    auto bytes = encodeRecord(*payload);
    return datagram(PacketKind::CONNECT, 0, slot, bytes);
}

struct Reply {
    PacketHeader header;
    std::vector<uint8_t> payload;
};

// Everything waiting at a raw endpoint.
std::vector<Reply> drain(FakeDatagramNetwork::Endpoint& endpoint)
{
    std::vector<Reply> replies;
    std::array<uint8_t, kMaxDatagramSize> buffer;
    NetAddress from;
    int n;
    while ((n = endpoint.receiveFrom(buffer, from)) > 0) {
        auto view = DatagramView::parse(std::span(buffer).first(static_cast<size_t>(n)));
        if (view)
            replies.push_back({view->header, std::vector<uint8_t>(view->payload.begin(), view->payload.end())});
    }
    return replies;
}

// A stream server's listener: keeps every PROBE datagram and hands it to `answer`, on the network thread.
class ProbeListener : public TestListener {
public:
    void onProbe(const PacketBuffer& datagram) override
    {
        probes.push_back(datagram.clone());
        if (answer)
            answer(datagram);
    }

    std::function<void(const PacketBuffer&)> answer;
    std::vector<PacketPtr> probes;  // network thread
};

template <typename Listener>
struct NodeWith {
    Listener listener;
    TransportManager manager{controlKey()};
    NetAddress where;
    std::vector<std::unique_ptr<StreamEndpoint>> streams;
};
// A viewer-like node: its listener keeps the transport's default for PROBE datagrams.
using Node = NodeWith<TestListener>;
using ServerNode = NodeWith<ProbeListener>;

class Transport : public ::testing::Test {
protected:
    plat::ScopedManualClock clock;
    FakeDatagramNetwork network{*clock};
    std::deque<Node> nodes;
    std::deque<ServerNode> servers;

    Node& node(uint32_t ip, const FaultPlan* plan = nullptr)
    {
        Node& n = nodes.emplace_back();
        n.where = {40123, ip};
        EXPECT_TRUE(network.attach(n.manager, n.listener, n.where, plan));
        return n;
    }
    ServerNode& serverNode(uint32_t ip)
    {
        ServerNode& n = servers.emplace_back();
        n.where = {8000, ip};
        EXPECT_TRUE(network.attach(n.manager, n.listener, n.where));
        return n;
    }
    // A node keyed before it starts, as a viewer keys its transport; `keyed` is what setSessionKey said.
    Node& keyedNode(uint32_t ip, std::string_view sessionKey, bool* keyed = nullptr)
    {
        Node& n = nodes.emplace_back();
        n.where = {40123, ip};
        bool result = n.manager.setSessionKey(sessionKey);
        if (keyed)
            *keyed = result;
        EXPECT_TRUE(network.attach(n.manager, n.listener, n.where));
        return n;
    }
    FakeDatagramNetwork::Endpoint& endpointOf(const Node& n) { return network.addEndpoint(n.where); }

    void TearDown() override
    {
        for (Node& n : nodes)
            network.detach(n.manager);
        for (ServerNode& n : servers)
            network.detach(n.manager);
        nodes.clear();
        servers.clear();
    }

    // Connects a to b, both ends with a stream endpoint sending `bytes`.
    Connection* connect(Node& a, Node& b, uint64_t bytes = 0)
    {
        // A floor far above what the fake network limits, so transfers take little virtual time.
        constexpr uint32_t kFloor = 50'000'000;
        b.listener.onAccept = [&b, bytes](Connection& c, auto) {
            b.streams.push_back(std::make_unique<StreamEndpoint>(c, bytes, 2, 1));
            c.setRateFloor(kFloor);
            return true;
        };
        Connection* connection = nullptr;
        a.listener.post([&] {
            connection = a.manager.connectTo(b.where, {}, 16, 2000, {});
            if (connection) {
                a.streams.push_back(std::make_unique<StreamEndpoint>(*connection, bytes, 1, 2));
                connection->setRateFloor(kFloor);
            }
        });
        network.runUntil([&] { return connection != nullptr; }, 3000);
        return connection;
    }
    // Runs until both ends of the first connection have received `bytes` and seen all they sent acknowledged.
    bool exchanged(Node& a, Node& b, uint64_t bytes)
    {
        return network.runUntil(
            [&] {
                return a.streams[0]->received() == bytes && b.streams[0]->received() == bytes &&
                       a.streams[0]->allAcknowledged() && b.streams[0]->allAcknowledged();
            },
            20'000);
    }
};

TEST_F(Transport, ConnectsAndHandsTheUserDataToTheListener)
{
    Node& a = node(0x0A000001);
    Node& b = node(0x0A000002);
    std::vector<uint8_t> seen;
    b.listener.onAccept = [&](Connection& c, std::span<const uint8_t> user) {
        seen.assign(user.begin(), user.end());
        b.streams.push_back(std::make_unique<StreamEndpoint>(c, 0, 0, 0));
        return true;
    };
    std::vector<uint8_t> user(32);
    for (size_t i = 0; i < user.size(); ++i)
        user[i] = static_cast<uint8_t>(i * 7);
    Connection* connection = nullptr;
    a.listener.post([&] { connection = a.manager.connectTo(b.where, {}, 16, 2000, user); });
    ASSERT_TRUE(network.runUntil([&] { return connection != nullptr; }, 3000));
    EXPECT_EQ(seen, user);
    EXPECT_EQ(connection->state(), ConnectionState::Connected);
    EXPECT_EQ(connection->localSlot(), 1);  // the search starts after the last slot handed out, 0
    ASSERT_EQ(b.listener.accepted.size(), 1u);
    Connection* far = b.listener.accepted[0];
    EXPECT_EQ(far->remoteAddress(), a.where);
    EXPECT_EQ(connection->remoteSlot(), far->localSlot());
    EXPECT_EQ(far->remoteSlot(), connection->localSlot());
    EXPECT_EQ(far->nonce(), connection->nonce());
    EXPECT_EQ(b.manager.suppressedAnswers(), 0u);

    // A second connection to the same IP is refused on this side.
    Connection* again = reinterpret_cast<Connection*>(1);
    a.listener.post([&] { again = a.manager.connectTo({50000, b.where.ip}, {}, 16, 2000, {}); });
    network.runUntil([&] { return again != reinterpret_cast<Connection*>(1); }, 100);
    EXPECT_EQ(again, nullptr);
}

TEST_F(Transport, ConnectNotAcceptedInTimeClosesWithReason11)
{
    Node& a = node(0x0A000001);
    auto& silent = network.addEndpoint({40123, 0x0A000077});
    Connection* connection = reinterpret_cast<Connection*>(1);
    uint32_t start = network.nowMs();
    a.listener.post([&] { connection = a.manager.connectTo(silent.address(), {}, 16, 800, {}); });
    ASSERT_TRUE(network.runUntil([&] { return connection != reinterpret_cast<Connection*>(1); }, 2000));
    EXPECT_EQ(connection, nullptr);
    EXPECT_GE(network.nowMs() - start, 800u);
    network.runFor(100);
    auto replies = drain(silent);
    ASSERT_EQ(replies.size(), 8u + 3);  // eight CONNECTs, then CLOSE 11 three times
    EXPECT_EQ(replies[8].header.kind(), PacketKind::CLOSE);
    EXPECT_EQ(replies[8].header.sequence, 11);
    EXPECT_EQ(a.manager.connectionCount(), 0u);
}

TEST_F(Transport, SlotNumbersWrapAndAFloodEndsInClose2)
{
    Node& m = node(0x0A000001);
    auto& inbox = endpointOf(m);
    const uint8_t requesterSlot = 3;
    auto requester = [](int i) { return NetAddress{40123, 0x0B000000u + static_cast<uint32_t>(i)}; };
    std::vector<int> acceptedSlots;
    for (int i = 0; i < 257; ++i) {
        auto& peer = network.addEndpoint(requester(i));
        inbox.inject(connectDatagram(requesterSlot, 1000 + i), peer.address());
        // One stranger per refill of the budget all strangers share, so that each is answered.
        network.runFor(AnswerLimiter::kTotalIntervalMs);
        auto replies = drain(peer);
        ASSERT_EQ(replies.size(), 1u) << i;
        EXPECT_EQ(replies[0].header.slot, requesterSlot);
        if (replies[0].header.kind() == PacketKind::ACCEPT) {
            acceptedSlots.push_back(replies[0].payload[0]);
        } else {
            EXPECT_EQ(replies[0].header.kind(), PacketKind::CLOSE) << i;
            EXPECT_EQ(replies[0].header.sequence, 2) << i;  // no free slot
            EXPECT_GE(i, 255);
        }
    }
    ASSERT_EQ(acceptedSlots.size(), 255u);
    EXPECT_EQ(m.manager.suppressedAnswers(), 0u);
    EXPECT_EQ(acceptedSlots[0], 1);
    EXPECT_EQ(acceptedSlots[253], 254);
    EXPECT_EQ(acceptedSlots[254], 0);  // after 254 the search goes on at 0; 255 is never used
    EXPECT_EQ(m.manager.connectionCount(), 255u);

    // A slot that frees up is found again.
    m.manager.closeSlot(100, CloseReason::ShuttingDown);
    network.runFor(50);
    auto& late = network.addEndpoint(requester(999));
    inbox.inject(connectDatagram(requesterSlot, 5), late.address());
    network.runFor(2);
    auto replies = drain(late);
    ASSERT_EQ(replies.size(), 1u);
    EXPECT_EQ(replies[0].header.kind(), PacketKind::ACCEPT);
    EXPECT_EQ(replies[0].payload[0], 100);
}

TEST_F(Transport, RepeatedConnectGetsAnotherAcceptAndAnotherNonceGetsClose22)
{
    Node& m = node(0x0A000001);
    auto& inbox = endpointOf(m);
    auto& peer = network.addEndpoint({40123, 0x0B000001});
    struct Case {
        const char* what;
        uint8_t slot;
        uint64_t nonce;
        PacketKind answer;
        uint16_t reason;
    };
    const Case cases[] = {
        {"first", 3, 77, PacketKind::ACCEPT, 0},
        {"repeat: same slot and nonce", 3, 77, PacketKind::ACCEPT, 0},
        {"same IP, another nonce", 3, 78, PacketKind::CLOSE, 22},
        {"same IP, another slot", 4, 77, PacketKind::CLOSE, 22},
    };
    for (const Case& c : cases) {
        inbox.inject(connectDatagram(c.slot, c.nonce), peer.address());
        network.runFor(2);
        auto replies = drain(peer);
        ASSERT_EQ(replies.size(), 1u) << c.what;
        EXPECT_EQ(replies[0].header.kind(), c.answer) << c.what;
        EXPECT_EQ(replies[0].header.slot, c.slot) << c.what;
        if (c.answer == PacketKind::ACCEPT)
            EXPECT_EQ(replies[0].payload, (std::vector<uint8_t>{1})) << c.what;
        else
            EXPECT_EQ(replies[0].header.sequence, c.reason) << c.what;
        EXPECT_EQ(m.manager.connectionCount(), 1u) << c.what;
    }
    EXPECT_EQ(m.listener.acceptCalls, 1);
    EXPECT_EQ(m.manager.suppressedAnswers(), 0u);
}

TEST_F(Transport, ListenerRefusalEmptiesTheSlotAndAnswersWithTheListenersReasonOr6)
{
    Node& m = node(0x0A000001);
    auto& inbox = endpointOf(m);
    // A listener that closes with its own reason first (a join record it could not read) is answered with
    // that reason; one that only says no, with 6.
    struct Case {
        uint32_t peerIp;
        std::optional<CloseReason> own;
        uint16_t answered;
    };
    for (const Case& k : {Case{0x0B000001, CloseReason::JoinRecordUnreadable, 8}, Case{0x0B000002, std::nullopt, 6},
                          Case{0x0B000003, CloseReason::OtherShow, 9}}) {
        auto& peer = network.addEndpoint({40123, k.peerIp});
        m.listener.onAccept = [&k](Connection& c, auto) {
            if (k.own)
                c.close(*k.own);
            return false;
        };
        inbox.inject(connectDatagram(3, 1), peer.address());
        network.runFor(50);
        auto replies = drain(peer);
        ASSERT_EQ(replies.size(), 1u);  // no ACCEPT, no CLOSE burst of the discarded connection
        EXPECT_EQ(replies[0].header.kind(), PacketKind::CLOSE);
        EXPECT_EQ(replies[0].header.sequence, k.answered);
        EXPECT_EQ(replies[0].header.slot, 3);
        EXPECT_EQ(m.manager.connectionCount(), 0u);
    }
}

TEST_F(Transport, MalformedAndUnroutedDatagramsAreDroppedUnanswered)
{
    Node& m = node(0x0A000001);
    auto& inbox = endpointOf(m);
    auto& peer = network.addEndpoint({40123, 0x0B000001});
    std::vector<uint8_t> user(37);
    std::array<uint8_t, 4> ackPayload{};
    std::array<uint8_t, 12> oddControl{};
    std::vector<uint8_t> tooMuchUserData = connectDatagram(3, 1, user);
    {
        // A user data length of 40 points past the record.
        PacketCipher cipher;
        cipher.setKey(controlKey());
        cipher.decipherInPlace(std::span(tooMuchUserData).subspan(4));
        tooMuchUserData[4 + 16] = 40;
        cipher.encipherInPlace(std::span(tooMuchUserData).subspan(4));
    }
    std::vector<uint8_t> controlOdd(4 + oddControl.size());
    writeDatagram(controlOdd, PacketHeader::make(PacketKind::CONTROL, 0, 206), oddControl);
    const std::vector<uint8_t> malformed[] = {
        {},                                   // empty
        {1, 2, 3},                            // three bytes
        {0, 0, 0, 8},                         // kind 8 is no kind
        connectDatagram(3, 1, {}, 0),         // acknowledgement interval 0
        tooMuchUserData,
        controlOdd,                           // 12 payload bytes cannot have been enciphered
    };
    for (const auto& bytes : malformed)
        inbox.inject(bytes, peer.address());
    // DATA flagged for a session key this side does not have.
    std::vector<uint8_t> sessionData = datagram(PacketKind::DATA, 0, 1, std::vector<uint8_t>(16));
    sessionData[3] |= kFlagSessionKey;
    inbox.inject(sessionData, peer.address());
    network.runFor(20);
    EXPECT_EQ(m.manager.droppedMalformed(), 6u);  // the empty datagram is not even read
    // An ACK for a slot that holds nothing.
    inbox.inject(datagram(PacketKind::ACK, 5, 9, ackPayload), peer.address());
    network.runFor(20);
    EXPECT_EQ(m.manager.droppedUnrouted(), 1u);
    EXPECT_TRUE(drain(peer).empty());
    EXPECT_EQ(m.manager.connectionCount(), 0u);
    EXPECT_EQ(m.listener.controlCount(), 0u);
}

TEST_F(Transport, AckOfAnEmptySlotClosesWithReason1AtBothEnds)
{
    Node& a = node(0x0A000001);
    Node& b = node(0x0A000002);
    Connection* connection = connect(a, b);
    ASSERT_TRUE(connection);
    // b acknowledges number 5, which a never sent.
    std::array<uint8_t, 4> rate{};
    endpointOf(a).inject(datagram(PacketKind::ACK, 5, connection->localSlot(), rate), b.where);
    ASSERT_TRUE(network.runUntil([&] { return b.streams[0]->closed(); }, 1000));
    EXPECT_TRUE(a.streams[0]->closed());
    EXPECT_EQ(b.manager.lastCloseReason(), 1);
    EXPECT_EQ(a.manager.connectionCount(), 0u);
    EXPECT_EQ(b.manager.connectionCount(), 0u);
}

TEST_F(Transport, StrangersGarbageNeitherCrashesNorTouchesAConnection)
{
    Node& a = node(0x0A000001);
    Node& b = node(0x0A000002);
    // Only the real peer is accepted, so random CONNECTs that happen to decipher leave no connection.
    Connection* connection = connect(a, b, 400'000);
    ASSERT_TRUE(connection);
    b.listener.onAccept = [](Connection&, auto) { return false; };
    a.listener.onAccept = [](Connection&, auto) { return false; };

    std::mt19937 random(7);
    auto& inboxA = endpointOf(a);
    auto& inboxB = endpointOf(b);
    for (int i = 0; i < 4000; ++i) {
        NetAddress stranger{static_cast<uint16_t>(random()), static_cast<uint32_t>(0x0C000000u | (random() & 0xFFFF))};
        std::vector<uint8_t> bytes(1 + random() % kMaxDatagramSize);
        for (auto& byte : bytes)
            byte = static_cast<uint8_t>(random());
        if (i % 2) {
            // Well formed clear kinds aimed at the live slots.
            bytes.resize(std::max<size_t>(bytes.size(), kPacketHeaderSize));
            static const PacketKind kinds[]
                = {PacketKind::ACK, PacketKind::CLOSE, PacketKind::ACCEPT, PacketKind::CALL_REPLY, PacketKind::DATA};
            bytes[3] = static_cast<uint8_t>(kinds[random() % std::size(kinds)]);
            bytes[2] = static_cast<uint8_t>(random() % 3);
        }
        (i % 3 ? inboxA : inboxB).inject(bytes, stranger);
        network.round();
    }
    ASSERT_TRUE(exchanged(a, b, 400'000));
    EXPECT_FALSE(a.streams[0]->corrupt());
    EXPECT_FALSE(b.streams[0]->corrupt());
    EXPECT_FALSE(a.streams[0]->closed());
    EXPECT_EQ(a.manager.connectionCount(), 1u);
    EXPECT_EQ(b.manager.connectionCount(), 1u);
    EXPECT_EQ(connection->remoteAddress(), b.where);
    EXPECT_GT(a.manager.droppedMalformed() + a.manager.droppedUnrouted(), 100u);
}

TEST_F(Transport, StopClosesEveryConnectionWithReason10AndSaysFarewell)
{
    bool keyed = false;
    Node& a = keyedNode(0x0A000001, "closed show", &keyed);
    Node& b = node(0x0A000002);
    ASSERT_TRUE(keyed);
    ASSERT_TRUE(connect(a, b));
    a.manager.stop(Quiet::No);
    EXPECT_EQ(a.listener.farewells, 1);
    EXPECT_FALSE(a.manager.sessionKeySet());
    EXPECT_FALSE(a.manager.socket().isOpen());
    EXPECT_EQ(a.manager.connectionCount(), 0u);
    ASSERT_TRUE(network.runUntil([&] { return b.streams[0]->closed(); }, 1000));
    EXPECT_EQ(b.manager.lastCloseReason(), 10);
    // A stopped transport connects nowhere, and a pump returns at once.
    EXPECT_EQ(a.manager.connectTo(b.where, {}, 16, 100, {}), nullptr);
    EXPECT_TRUE(a.manager.pump(uint8_t{1}));
    // A quiet stop says no farewell.
    b.manager.stop(Quiet::Yes);
    EXPECT_EQ(b.listener.farewells, 0);
}

TEST_F(Transport, ControlDatagramsReachTheListenerDeciphered)
{
    Node& a = node(0x0A000001);
    Node& b = node(0x0A000002);
    std::array<uint8_t, 16> hello{};
    for (size_t i = 0; i < hello.size(); ++i)
        hello[i] = static_cast<uint8_t>(i + 1);
    EXPECT_TRUE(a.manager.sendControl(hello, b.where, ControlCode::HELLO));
    EXPECT_FALSE(a.manager.sendControl({}, b.where, ControlCode::HELLO));
    EXPECT_FALSE(a.manager.sendControl(std::vector<uint8_t>(kMaxPayloadSize + 8), b.where, ControlCode::HELLO));
    EXPECT_FALSE(a.manager.sendControl(std::vector<uint8_t>(12), b.where, ControlCode::HELLO));  // not 8-aligned
    network.runFor(5);
    ASSERT_EQ(b.listener.controlCount(), 1u);
    const PacketBuffer& got = *b.listener.controls[0];
    EXPECT_EQ(got.peer(), a.where);
    EXPECT_EQ(got.length(), 20u);
    EXPECT_EQ(got.header().slot, static_cast<uint8_t>(ControlCode::HELLO));
    EXPECT_TRUE(std::equal(hello.begin(), hello.end(), got.payload().begin()));
    EXPECT_EQ(a.manager.bytesSent(), 20u);
    EXPECT_EQ(b.manager.bytesReceived(), 20u);
}

TEST_F(Transport, AServerMeasuresProbesInItsLoopAndAnswersInTheClear)
{
    constexpr uint32_t kMeasured = 777'000;
    ServerNode& server = serverNode(0xC6336401);
    // As a stream server: the bulk probe is measured and answered from the transport's own socket.
    server.listener.answer = [&](const PacketBuffer& datagram) {
        auto probe = ProbeView::parse(datagram.payload());
        if (!probe || probe->subtype != ProbeSubtype::Bulk)
            return;
        std::array<uint8_t, kProbeAnswerMinDatagram> answer;
        ASSERT_EQ((ProbeAnswer{0, datagram.peer(), kMeasured}.build(answer)), answer.size());
        EXPECT_TRUE(server.manager.sendPacket(answer, datagram.peer()));
    };
    auto& viewer = network.addEndpoint({40123, 0x0A000031});
    ProbeSetup setup;
    setup.server = server.where;
    setup.streamRateBitsPerSecond = 40 * 8192;
    setup.showId = 0x01020304;
    setup.localIp = viewer.address().ip;

    ProbeResult result = BandwidthProbe(viewer, setup).run();
    network.runFor(5);  // the final report, which nobody waits for

    // The answer went out unenciphered: the viewer's probe read the figure and its own address from it.
    EXPECT_EQ(result.answers, 1);
    EXPECT_EQ(result.exchanges, 1);
    EXPECT_EQ(result.bandwidthBitsPerSecond, kMeasured);
    EXPECT_EQ(result.publicAddress, viewer.address());
    EXPECT_FALSE(result.natDetected);
    EXPECT_EQ(server.manager.bytesSent(), kProbeAnswerMinDatagram);

    struct Seen {
        ProbeSubtype subtype;
        size_t datagramLength;
    };
    const Seen seen[] = {{ProbeSubtype::Timing, 4 + kTimingProbeSize},
                         {ProbeSubtype::Bulk, 4 + kBulkProbeSize},
                         {ProbeSubtype::FinalReport, 4 + kFinalReportSize}};
    ASSERT_EQ(server.listener.probes.size(), std::size(seen));
    for (size_t i = 0; i < std::size(seen); ++i) {
        const PacketBuffer& got = *server.listener.probes[i];
        EXPECT_EQ(got.peer(), viewer.address());
        EXPECT_EQ(got.length(), seen[i].datagramLength);
        auto probe = ProbeView::parse(got.payload());
        ASSERT_TRUE(probe);
        EXPECT_EQ(probe->subtype, seen[i].subtype);
        EXPECT_EQ(probe->showId, setup.showId);
    }
    EXPECT_EQ(server.manager.droppedMalformed(), 0u);
    EXPECT_EQ(server.listener.controlCount(), 0u);
}

TEST_F(Transport, WithoutAProbeHandlerProbeDatagramsAreReadAndIgnored)
{
    Node& a = node(0x0A000041);
    Node& b = node(0x0A000042);
    Connection* connection = connect(a, b, 200'000);
    ASSERT_TRUE(connection);
    auto& stranger = network.addEndpoint({40123, 0x0B000041});
    const uint8_t slot = connection->localSlot();
    std::vector<uint8_t> timing(4 + kTimingProbeSize);
    ASSERT_NE(buildTimingProbe(timing, 1000, 1, VersionTag::viewer()), 0u);
    std::array<uint8_t, kProbeAnswerMinDatagram> answer;
    ASSERT_NE((ProbeAnswer{3, b.where, 5000}.build(answer)), 0u);
    std::array<uint8_t, 32> garbage;
    std::fill(garbage.begin(), garbage.end(), 0xA5);
    const std::vector<uint8_t> probes[] = {
        timing,
        {answer.begin(), answer.end()},
        datagram(PacketKind::PROBE, 1, slot, garbage),  // aimed at the live slot
        {0, 0, slot, 9},                               // a bare header
    };
    for (const auto& bytes : probes) {
        endpointOf(a).inject(bytes, b.where);
        endpointOf(a).inject(bytes, stranger.address());
    }
    ASSERT_TRUE(exchanged(a, b, 200'000));
    EXPECT_FALSE(a.streams[0]->corrupt());
    EXPECT_FALSE(a.streams[0]->closed());
    EXPECT_EQ(a.manager.connectionCount(), 1u);
    EXPECT_EQ(a.manager.droppedMalformed(), 0u);
    EXPECT_EQ(a.manager.droppedUnrouted(), 0u);
    EXPECT_EQ(a.listener.controlCount(), 0u);
    EXPECT_TRUE(drain(stranger).empty());
}

TEST_F(Transport, SessionKeyGuardsTheStream)
{
    struct Case {
        const char* keyA;
        const char* keyB;
        bool readable;
    };
    const Case cases[] = {
        {"stream key", "stream key", true},
        {"stream key", "other key", false},
        {"", "", true},  // no session key: the control key covers the stream
    };
    uint32_t ip = 0x0A000001;
    for (const Case& c : cases) {
        bool keyedA = false;
        bool keyedB = false;
        Node& a = keyedNode(ip++, c.keyA, &keyedA);
        Node& b = keyedNode(ip++, c.keyB, &keyedB);
        EXPECT_EQ(keyedA, *c.keyA != 0);
        EXPECT_EQ(keyedB, *c.keyB != 0);
        EXPECT_EQ(a.manager.sessionKeySet(), keyedA);
        ASSERT_TRUE(connect(a, b, 20'000)) << c.keyA;
        network.runUntil([&] { return b.streams[0]->received() >= 20'000 || b.streams[0]->corrupt(); }, 2000);
        EXPECT_EQ(!b.streams[0]->corrupt() && b.streams[0]->received() == 20'000, c.readable) << c.keyB;
    }
    // A viewer without a session key drops DATA enciphered with one, unread.
    Node& a = keyedNode(ip++, "stream key");
    Node& b = node(ip++);
    ASSERT_TRUE(connect(a, b, 0));
    a.streams[0]->connection()->sendData(std::vector<uint8_t>(1016, 0));
    uint64_t before = b.manager.droppedMalformed();
    network.runFor(20);
    EXPECT_GT(b.manager.droppedMalformed(), before);
    EXPECT_EQ(b.streams[0]->connection()->packetsReceived(), 0u);
}

TEST_F(Transport, SessionKeyIsRefusedWhileTheTransportRuns)
{
    const std::vector<uint8_t> block(16, 0x5A);
    PacketCipher streamKey;
    ASSERT_TRUE(streamKey.setKey("stream key"));
    PacketCipher otherKey;
    ASSERT_TRUE(otherKey.setKey("other key"));

    // Keyed before it started: a second key while it runs changes nothing.
    Node& keyed = keyedNode(0x0A000001, "stream key");
    ASSERT_TRUE(keyed.manager.sessionKeySet());
    EXPECT_FALSE(keyed.manager.setSessionKey("other key"));
    EXPECT_TRUE(keyed.manager.sessionKeySet());
    EXPECT_EQ(keyed.manager.encipher(block, CipherChoice::Session), streamKey.encipher(block));

    // Started without a key: it stays on the control key, and its stream stays readable to a peer
    // without one.
    Node& a = node(0x0A000002);
    Node& b = node(0x0A000003);
    EXPECT_FALSE(a.manager.setSessionKey("stream key"));
    EXPECT_FALSE(a.manager.sessionKeySet());
    EXPECT_EQ(a.manager.encipher(block, CipherChoice::Session), a.manager.encipher(block, CipherChoice::Control));
    ASSERT_TRUE(connect(a, b, 20'000));
    ASSERT_TRUE(network.runUntil([&] { return b.streams[0]->received() == 20'000 || b.streams[0]->corrupt(); },
                                 2000));
    EXPECT_FALSE(b.streams[0]->corrupt());

    // Stopped, it takes a key again.
    network.detach(keyed.manager);
    keyed.manager.stop(Quiet::Yes);
    EXPECT_FALSE(keyed.manager.sessionKeySet());  // stop went back to the control key
    EXPECT_TRUE(keyed.manager.setSessionKey("other key"));
    EXPECT_TRUE(keyed.manager.sessionKeySet());
    EXPECT_EQ(keyed.manager.encipher(block, CipherChoice::Session), otherKey.encipher(block));
}

// The most one unproven address may be answered within a virtual second.
constexpr size_t kAnswersPerSecond = AnswerLimiter::kPerAddressBurst + 1000 / AnswerLimiter::kPerAddressIntervalMs;

// How a flood names the stranger it wants answered.
enum class Aim { ForwardField, ForgedSource };

// Floods a node with CONNECTs that name a victim, four every virtual millisecond for three seconds, while a
// real peer connects halfway through. Every CONNECT of the flood asks for exactly one answer (the first an
// ACCEPT, then a repeated ACCEPT or CLOSE 22 in turn), so what the victim does not get was suppressed.
void floodVictim(Aim aim)
{
    plat::ScopedManualClock clock;
    Node m;
    m.where = {40123, 0x0A000001};
    Node real;
    real.where = {40123, 0x0A000002};
    // After the nodes: it goes first and takes them off the network before they stop.
    FakeDatagramNetwork network(*clock);
    ASSERT_TRUE(network.attach(m.manager, m.listener, m.where));
    ASSERT_TRUE(network.attach(real.manager, real.listener, real.where));
    auto& inbox = network.addEndpoint(m.where);
    auto& attacker = network.addEndpoint({40123, 0x0B000001});
    auto& victim = network.addEndpoint({40123, 0x0C000001});

    constexpr uint32_t kFloodMs = 3000;
    constexpr int kPerMs = 4;
    const uint32_t start = network.nowMs();
    uint32_t lastFloodMs = start - 1;
    uint64_t flooded = 0;
    std::vector<uint32_t> arrivals;  // when each datagram reached the victim
    network.addActor([&] {
        bool busy = false;
        uint32_t now = network.nowMs();
        if (now != lastFloodMs && now - start < kFloodMs) {
            lastFloodMs = now;
            for (int i = 0; i < kPerMs; ++i, ++flooded) {
                uint64_t nonce = 1 + flooded % 2;
                if (aim == Aim::ForwardField)
                    inbox.inject(connectFor(victim.address(), 3, nonce), attacker.address());
                else
                    inbox.inject(connectDatagram(3, nonce), victim.address());
            }
            busy = true;
        }
        for (const Reply& reply : drain(victim)) {
            EXPECT_TRUE(reply.header.kind() == PacketKind::ACCEPT || reply.header.kind() == PacketKind::CLOSE);
            arrivals.push_back(now);
            busy = true;
        }
        return busy;
    });

    network.runFor(kFloodMs / 2);
    Connection* connection = nullptr;
    real.listener.post([&] { connection = real.manager.connectTo(m.where, {}, 16, 2000, {}); });
    ASSERT_TRUE(network.runUntil([&] { return connection != nullptr; }, 1000));
    EXPECT_EQ(connection->state(), ConnectionState::Connected);
    ASSERT_LT(network.nowMs() - start, kFloodMs);
    network.runFor(kFloodMs - (network.nowMs() - start));
    network.runFor(100);  // the last CONNECTs are read and answered

    ASSERT_GT(flooded, 10'000u);
    for (size_t i = 0; i < arrivals.size(); ++i) {
        size_t inSecond = std::count_if(arrivals.begin() + i, arrivals.end(),
                                        [&](uint32_t t) { return t - arrivals[i] < 1000; });
        EXPECT_LE(inSecond, kAnswersPerSecond) << "from " << arrivals[i] - start << " ms";
    }
    ASSERT_GE(arrivals.size(), AnswerLimiter::kPerAddressBurst);  // a limit, not a ban
    EXPECT_LE(arrivals.size(),
              AnswerLimiter::kPerAddressBurst + (arrivals.back() - start) / AnswerLimiter::kPerAddressIntervalMs);
    EXPECT_EQ(m.manager.suppressedAnswers(), flooded - arrivals.size());
    EXPECT_TRUE(drain(attacker).empty());
    // The victim's connection, never heard from, and the real peer's.
    EXPECT_EQ(m.manager.connectionCount(), 2u);
    ASSERT_EQ(m.listener.accepted.size(), 2u);
    EXPECT_EQ(m.listener.accepted[1]->remoteAddress(), real.where);
}

TEST(TransportAnswers, AFloodThroughTheForwardFieldGetsTheVictimOnlyTheBudget)
{
    floodVictim(Aim::ForwardField);
}

TEST(TransportAnswers, AFloodFromAForgedSourceGetsTheVictimOnlyTheBudget)
{
    floodVictim(Aim::ForgedSource);
}

TEST_F(Transport, AllUnprovenAddressesShareOneAnswerBudget)
{
    Node& m = node(0x0A000001);
    auto& inbox = endpointOf(m);
    constexpr int kStrangers = 400;
    std::vector<FakeDatagramNetwork::Endpoint*> strangers;
    for (int i = 0; i < kStrangers; ++i)
        strangers.push_back(&network.addEndpoint({40123, 0x0C000000u + static_cast<uint32_t>(i)}));
    // Two a virtual millisecond, each from an address of its own: no bucket of one address runs dry.
    const uint32_t start = network.nowMs();
    for (int i = 0; i < kStrangers; ++i) {
        inbox.inject(connectDatagram(3, 1), strangers[i]->address());
        if (i % 2)
            network.runFor(1);
    }
    network.runUntil([&] { return inbox.waiting() == 0; }, 100);
    network.round();  // the ACCEPTs of the last ones go out
    const uint32_t elapsedMs = network.nowMs() - start;

    size_t answered = 0;
    for (auto* stranger : strangers) {
        auto replies = drain(*stranger);
        ASSERT_LE(replies.size(), 1u);
        if (!replies.empty()) {
            EXPECT_EQ(replies[0].header.kind(), PacketKind::ACCEPT);
            ++answered;
        }
    }
    EXPECT_GE(answered, AnswerLimiter::kTotalBurst);
    EXPECT_LE(answered, AnswerLimiter::kTotalBurst + elapsedMs / AnswerLimiter::kTotalIntervalMs);
    EXPECT_EQ(m.manager.suppressedAnswers(), kStrangers - answered);
    // A CONNECT that was not answered took no slot.
    EXPECT_EQ(m.manager.connectionCount(), answered);
}

TEST_F(Transport, PeersThatCompletedTheHandshakeAreAnsweredWithoutLimit)
{
    Node& m = node(0x0A000001);
    Node& b = node(0x0A000002);
    ASSERT_TRUE(connect(b, m, 20'000));
    // m has heard b on the connection: the handshake is complete.
    ASSERT_TRUE(network.runUntil([&] { return m.streams[0]->received() > 0; }, 1000));
    auto& attacker = network.addEndpoint({40123, 0x0B000001});
    uint64_t unroutedBefore = b.manager.droppedUnrouted();
    // Forty CONNECTs naming b at once, for a slot b does not use: each is answered with CLOSE 22, which
    // b drops as unrouted.
    constexpr int kConnects = 40;
    for (int i = 0; i < kConnects; ++i)
        endpointOf(m).inject(connectFor(b.where, 200, 100 + i), attacker.address());
    network.runFor(20);
    EXPECT_EQ(m.manager.suppressedAnswers(), 0u);
    EXPECT_EQ(b.manager.droppedUnrouted() - unroutedBefore, static_cast<uint64_t>(kConnects));
    EXPECT_FALSE(b.streams[0]->closed());
}

// Records each batch the transport hands over; fails every send while `failAll` is set, and the datagrams
// listed in `failNext` of the next batch.
class BatchRecorder final : public DatagramSocket {
public:
    explicit BatchRecorder(DatagramSocket& inner) : m_inner(inner) {}
    int sendTo(std::span<const uint8_t> datagram, const NetAddress& to) override
    {
        batchSizes.push_back(1);
        ++attempts;
        if (failAll)
            return -1;
        sentTo.push_back(to);
        return m_inner.sendTo(datagram, to);
    }
    void sendBatch(std::span<OutgoingDatagram> batch) override
    {
        batchSizes.push_back(batch.size());
        attempts += static_cast<int>(batch.size());
        for (size_t i = 0; i < batch.size(); ++i) {
            bool fail = failAll || std::find(failNext.begin(), failNext.end(), i) != failNext.end();
            batch[i].result = fail ? -1 : m_inner.sendTo(batch[i].bytes, batch[i].to);
            if (!fail)
                sentTo.push_back(batch[i].to);
        }
        failNext.clear();
    }
    int receiveFrom(std::span<uint8_t> buffer, NetAddress& from) override { return m_inner.receiveFrom(buffer, from); }
    bool waitForDatagram(uint32_t timeoutMs) override { return m_inner.waitForDatagram(timeoutMs); }
    bool failAll = true;
    std::vector<size_t> failNext;
    std::vector<size_t> batchSizes;
    std::vector<NetAddress> sentTo;  // where each datagram that went out was addressed
    int attempts = 0;

private:
    DatagramSocket& m_inner;
};

TEST_F(Transport, FailedSendKeepsTheControlQueueHeadForTheNextPass)
{
    Node& m = node(0x0A000001);
    BatchRecorder layer(endpointOf(m));
    m.manager.setDatagramLayer(&layer);
    auto& peer = network.addEndpoint({40123, 0x0B000001});
    endpointOf(m).inject(connectDatagram(3, 1), peer.address());
    network.runFor(30);
    Connection* connection = m.manager.connectionAt(1);
    ASSERT_TRUE(connection);
    EXPECT_EQ(connection->controlQueue().count(), 1u);  // the ACCEPT, tried every pass
    EXPECT_GE(layer.attempts, 10);
    EXPECT_TRUE(drain(peer).empty());
    layer.failAll = false;
    network.runFor(2);
    EXPECT_EQ(connection->controlQueue().count(), 0u);
    auto replies = drain(peer);
    ASSERT_EQ(replies.size(), 1u);
    EXPECT_EQ(replies[0].header.kind(), PacketKind::ACCEPT);
    EXPECT_GT(m.manager.bytesSent(), 10u * 5);  // failed sends count as sent
}

TEST_F(Transport, OnePassSendsEveryConnectionsPacketInOneBatchAndRepeatsOnlyAFailedOne)
{
    Node& m = node(0x0A000001);
    BatchRecorder layer(endpointOf(m));
    m.manager.setDatagramLayer(&layer);
    std::vector<FakeDatagramNetwork::Endpoint*> peers;
    for (uint32_t i = 0; i < 3; ++i) {
        peers.push_back(&network.addEndpoint({40123, 0x0B000001 + i}));
        endpointOf(m).inject(connectDatagram(3, 1 + i), peers.back()->address());
    }
    // Every send fails until all three connections wait with their ACCEPT at the head of their queues.
    network.runFor(30);
    for (uint8_t slot = 1; slot <= 3; ++slot)
        ASSERT_TRUE(m.manager.connectionAt(slot)) << int{slot};
    layer.failAll = false;
    layer.failNext = {1};
    layer.batchSizes.clear();
    m.manager.runOnce();
    EXPECT_EQ(layer.batchSizes, (std::vector<size_t>{3}));
    EXPECT_EQ(drain(*peers[0]).size(), 1u);
    EXPECT_TRUE(drain(*peers[1]).empty());
    EXPECT_EQ(drain(*peers[2]).size(), 1u);
    // Only the one that failed goes again, and the others are not repeated.
    layer.batchSizes.clear();
    m.manager.runOnce();
    EXPECT_EQ(layer.batchSizes, (std::vector<size_t>{1}));
    auto second = drain(*peers[1]);
    ASSERT_EQ(second.size(), 1u);
    EXPECT_EQ(second[0].header.kind(), PacketKind::ACCEPT);
    EXPECT_TRUE(drain(*peers[0]).empty());
    EXPECT_TRUE(drain(*peers[2]).empty());
}

// Runs `nested` the first time its connection has nothing to send, as a consumer whose call waits (and so
// runs passes of its own) would.
class NestingConsumer final : public ConnectionConsumer {
public:
    NestingConsumer(Connection& connection, std::function<void()> nested)
        : m_connection(connection)
        , m_nested(std::move(nested))
    {
        connection.setConsumer(this);
    }
    // The node outlives the test's body, and its stop tells the consumer about the close.
    ~NestingConsumer() override { m_connection.setConsumer(nullptr); }
    bool deliver(std::span<const uint8_t>) override { return true; }
    bool spaceFreed() override { return true; }
    void nothingToSend() override
    {
        if (std::exchange(nestedRan, true))
            return;
        m_nested();
    }
    void connectionClosed(Connection&) override {}
    bool handleCall(std::span<uint8_t>, size_t&) override { return true; }
    bool nestedRan = false;

private:
    Connection& m_connection;
    std::function<void()> m_nested;
};

TEST_F(Transport, PacketSentByAPassNestedInTheCollectingOneIsNotSentAgain)
{
    Node& m = node(0x0A000001);
    BatchRecorder layer(endpointOf(m));
    m.manager.setDatagramLayer(&layer);
    auto& first = network.addEndpoint({40123, 0x0B000001});
    auto& second = network.addEndpoint({40123, 0x0B000002});
    endpointOf(m).inject(connectDatagram(3, 1), first.address());
    endpointOf(m).inject(connectDatagram(3, 2), second.address());
    network.runFor(30);
    Connection* one = m.manager.connectionAt(1);
    Connection* two = m.manager.connectionAt(2);
    ASSERT_TRUE(one && two);
    // Slot 2's ACCEPT goes, slot 1's fails and stays at the head of its queue.
    layer.failAll = false;
    layer.failNext = {0};
    m.manager.runOnce();
    ASSERT_EQ(one->controlQueue().count(), 1u);
    ASSERT_EQ(two->controlQueue().count(), 0u);
    ASSERT_EQ(drain(second).size(), 1u);
    // The next pass collects slot 1's ACCEPT, then asks slot 2 for data: its consumer runs a pass of its
    // own, which sends that ACCEPT and frees it before the collecting pass sends.
    // Right after that pass, a packet of the same size is made: the allocator tends to hand it the freed
    // ACCEPT's memory, so a pass that still used the freed packet would send this one, to `elsewhere`.
    const NetAddress elsewhere{40999, 0x0C000001};
    PacketPtr ghost;
    NestingConsumer nesting(*two, [&] {
        m.manager.pump(uint8_t{2});
        const std::array<uint8_t, 8> payload{};
        ghost = PacketBuffer::make(elsewhere, PacketHeader::make(PacketKind::CONTROL, 0, 0), payload);
    });
    layer.sentTo.clear();
    m.manager.runOnce();
    EXPECT_TRUE(nesting.nestedRan);
    EXPECT_EQ(std::count(layer.sentTo.begin(), layer.sentTo.end(), first.address()), 1);
    EXPECT_EQ(std::count(layer.sentTo.begin(), layer.sentTo.end(), elsewhere), 0);

    auto atFirst = drain(first);
    ASSERT_EQ(atFirst.size(), 1u);
    EXPECT_EQ(atFirst[0].header.kind(), PacketKind::ACCEPT);
    EXPECT_EQ(one->controlQueue().count(), 0u);
}

// The endpoint's life on real sockets.
TEST(TransportLifecycle, OpenStartRestartStop)
{
    TestListener listener;
    TransportManager manager(controlKey());
    EXPECT_FALSE(manager.startThread());                       // not open
    EXPECT_FALSE(manager.openEndpoint(nullptr, 0, "127.0.0.1"));  // no listener
    ASSERT_TRUE(manager.openEndpoint(&listener, 0, "127.0.0.1"));
    uint16_t port = manager.localAddress().port;
    EXPECT_NE(port, 0);
    EXPECT_FALSE(manager.openEndpoint(&listener, 0, "127.0.0.1"));  // already open

    // The port is taken now: a second transport cannot bind it, and says so after stopping.
    TestListener otherListener;
    TransportManager other(controlKey());
    EXPECT_FALSE(other.openEndpoint(&otherListener, port, "127.0.0.1"));
    EXPECT_EQ(otherListener.farewells, 1);
    EXPECT_FALSE(other.socket().isOpen());

    ASSERT_TRUE(manager.startThread());
    EXPECT_FALSE(manager.openEndpoint(&listener, 0, "127.0.0.1"));  // running: refused, nothing changes
    EXPECT_FALSE(manager.setSessionKey("stream key"));              // the thread uses the cipher
    EXPECT_FALSE(manager.sessionKeySet());
    EXPECT_EQ(manager.localAddress().port, port);
    // A restart runs on the network thread, from the listener's tick (polled: the thread runs on its own).
    std::atomic<int> restarted{-1};
    uint16_t newPort = 0;
    listener.post([&] {
        bool ok = manager.restart(uint16_t{0}, "127.0.0.1");
        newPort = manager.localAddress().port;
        restarted = ok;
    });
    for (int i = 0; i < 60'000 && restarted < 0; ++i)  // a minute at most: the thread may be slow to get a core
        plat::sleepMs(1);
    EXPECT_EQ(restarted, 1);
    EXPECT_GT(listener.ticks, 0);
    manager.stop(Quiet::No);
    EXPECT_NE(newPort, 0);
    EXPECT_EQ(listener.farewells, 1);
    EXPECT_FALSE(manager.socket().isOpen());
    EXPECT_FALSE(manager.restart(uint16_t{0}, "127.0.0.1"));  // only while open
    EXPECT_TRUE(manager.setSessionKey("stream key"));          // stopped: keyed for the next start
}

}  // namespace
}  // namespace trv::test
