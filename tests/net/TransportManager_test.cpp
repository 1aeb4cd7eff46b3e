// The transport manager on the fake network in virtual time: incoming CONNECT handling, the slot table,
// routing and dropping, stop, control datagrams, ciphers. Peers are either real managers or raw endpoints
// that inject hand-made datagrams and read what comes back.
#include "net/ConnectionPayloads.h"
#include "net/PacketCipher.h"
#include "net/TransportManager.h"
#include "net/support/FakeDatagramNetwork.h"
#include "net/support/StreamEndpoint.h"
#include "net/support/TestListener.h"
#include "util/Deployment.h"

#include <gtest/gtest.h>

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

struct Node {
    TestListener listener;
    TransportManager manager{controlKey()};
    NetAddress where;
    std::vector<std::unique_ptr<StreamEndpoint>> streams;
};

class Transport : public ::testing::Test {
protected:
    plat::ScopedManualClock clock;
    FakeDatagramNetwork network{*clock};
    std::deque<Node> nodes;

    Node& node(uint32_t ip, const FaultPlan* plan = nullptr)
    {
        Node& n = nodes.emplace_back();
        n.where = {40123, ip};
        EXPECT_TRUE(network.attach(n.manager, n.listener, n.where, plan));
        return n;
    }
    FakeDatagramNetwork::Endpoint& endpointOf(const Node& n) { return network.addEndpoint(n.where); }

    void TearDown() override
    {
        for (Node& n : nodes)
            network.detach(n.manager);
        nodes.clear();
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
        network.runFor(2);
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
}

TEST_F(Transport, ListenerRefusalEmptiesTheSlotAndAnswersClose6)
{
    Node& m = node(0x0A000001);
    auto& inbox = endpointOf(m);
    auto& peer = network.addEndpoint({40123, 0x0B000001});
    // A listener that closes with its own reason first (a JoinRecord it could not read) is still answered 6.
    m.listener.onAccept = [](Connection& c, auto) {
        c.close(CloseReason::JoinRecordUnreadable);
        return false;
    };
    inbox.inject(connectDatagram(3, 1), peer.address());
    network.runFor(50);
    auto replies = drain(peer);
    ASSERT_EQ(replies.size(), 1u);  // no ACCEPT, no CLOSE burst of the discarded connection
    EXPECT_EQ(replies[0].header.kind(), PacketKind::CLOSE);
    EXPECT_EQ(replies[0].header.sequence, 6);
    EXPECT_EQ(replies[0].header.slot, 3);
    EXPECT_EQ(m.manager.connectionCount(), 0u);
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
    ASSERT_TRUE(network.runUntil(
        [&] {
            return a.streams[0]->received() == 400'000 && b.streams[0]->received() == 400'000 &&
                   a.streams[0]->allAcknowledged() && b.streams[0]->allAcknowledged();
        },
        20'000));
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
    Node& a = node(0x0A000001);
    Node& b = node(0x0A000002);
    ASSERT_TRUE(a.manager.setSessionKey("closed show"));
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
        Node& a = node(ip++);
        Node& b = node(ip++);
        EXPECT_EQ(a.manager.setSessionKey(c.keyA), *c.keyA != 0);
        EXPECT_EQ(b.manager.setSessionKey(c.keyB), *c.keyB != 0);
        ASSERT_TRUE(connect(a, b, 20'000)) << c.keyA;
        network.runUntil([&] { return b.streams[0]->received() >= 20'000 || b.streams[0]->corrupt(); }, 2000);
        EXPECT_EQ(!b.streams[0]->corrupt() && b.streams[0]->received() == 20'000, c.readable) << c.keyB;
    }
    // A viewer without a session key drops DATA enciphered with one, unread.
    Node& a = node(ip++);
    Node& b = node(ip++);
    ASSERT_TRUE(connect(a, b, 0));
    a.manager.setSessionKey("stream key");
    a.streams[0]->connection()->sendData(std::vector<uint8_t>(1016, 0));
    uint64_t before = b.manager.droppedMalformed();
    network.runFor(20);
    EXPECT_GT(b.manager.droppedMalformed(), before);
    EXPECT_EQ(b.streams[0]->connection()->packetsReceived(), 0u);
}

// Sends fail while `failing` is set.
class FailingLayer final : public DatagramSocket {
public:
    explicit FailingLayer(DatagramSocket& inner) : m_inner(inner) {}
    int sendTo(std::span<const uint8_t> datagram, const NetAddress& to) override
    {
        ++attempts;
        return failing ? -1 : m_inner.sendTo(datagram, to);
    }
    int receiveFrom(std::span<uint8_t> buffer, NetAddress& from) override { return m_inner.receiveFrom(buffer, from); }
    bool waitForDatagram(uint32_t timeoutMs) override { return m_inner.waitForDatagram(timeoutMs); }
    bool failing = true;
    int attempts = 0;

private:
    DatagramSocket& m_inner;
};

TEST_F(Transport, FailedSendKeepsTheControlQueueHeadForTheNextPass)
{
    Node& m = node(0x0A000001);
    FailingLayer layer(endpointOf(m));
    m.manager.setDatagramLayer(&layer);
    auto& peer = network.addEndpoint({40123, 0x0B000001});
    endpointOf(m).inject(connectDatagram(3, 1), peer.address());
    network.runFor(30);
    Connection* connection = m.manager.connectionAt(1);
    ASSERT_TRUE(connection);
    EXPECT_EQ(connection->controlQueue().count(), 1u);  // the ACCEPT, tried every pass
    EXPECT_GE(layer.attempts, 10);
    EXPECT_TRUE(drain(peer).empty());
    layer.failing = false;
    network.runFor(2);
    EXPECT_EQ(connection->controlQueue().count(), 0u);
    auto replies = drain(peer);
    ASSERT_EQ(replies.size(), 1u);
    EXPECT_EQ(replies[0].header.kind(), PacketKind::ACCEPT);
    EXPECT_GT(m.manager.bytesSent(), 10u * 5);  // failed sends count as sent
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
}

}  // namespace
}  // namespace trv::test
