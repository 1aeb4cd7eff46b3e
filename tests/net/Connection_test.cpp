// A connection pair wired back to back in virtual time: each step is one send pass each way, with a filter
// that may drop any packet. No transport, no sockets.
#include "net/Connection.h"
#include "net/ConnectionPayloads.h"
#include "net/support/StreamEndpoint.h"
#include "platform/Clock.h"

#include <gtest/gtest.h>

#include <functional>
#include <map>
#include <vector>

namespace trv {
namespace {

using test::StreamEndpoint;

class FakeHost : public ConnectionHost {
public:
    std::function<void()> onPump;
    bool stop = false;
    bool inSlot = true;
    std::vector<uint16_t> closesNoted;
    int detaches = 0;
    struct Burst {
        NetAddress to;
        uint8_t slot;
        uint16_t reason;
    };
    std::vector<Burst> bursts;

    uint32_t nowMs() const override { return plat::tickCount(); }
    bool stopping() const override { return stop; }
    bool pump(const Connection&) override
    {
        if (onPump)
            onPump();
        return inSlot;
    }
    void noteCloseReceived(uint16_t reason) override { closesNoted.push_back(reason); }
    void detach(Connection&) override { ++detaches; }
    void sendCloseBurst(const NetAddress& to, uint8_t slot, uint16_t reason) override
    {
        bursts.push_back({to, slot, reason});
    }
};

ConnectionSetup setup(uint8_t slot, NetAddress remote, uint8_t remoteSlot, ConnectionState state)
{
    ConnectionSetup s;
    s.localSlot = slot;
    s.remote = remote;
    s.remoteSlot = remoteSlot;
    s.ackInterval = 16;
    s.nonce = 0x1234;
    s.state = state;
    s.nowMs = plat::tickCount();
    return s;
}

class ConnectionPair : public ::testing::Test {
protected:
    plat::ScopedManualClock clock;
    NetAddress addrA{40123, 0x0A000001};
    NetAddress addrB{40124, 0x0A000002};
    FakeHost hostA, hostB;
    Connection a{hostA, setup(1, addrB, 2, ConnectionState::Connected)};
    Connection b{hostB, setup(2, addrA, 1, ConnectionState::Connected)};
    // Drops a packet when it answers true; `fromA` tells the direction.
    std::function<bool(const PacketBuffer&, bool fromA)> drop;
    std::map<PacketKind, int> sentByA, sentByB;

    void SetUp() override
    {
        hostA.onPump = hostB.onPump = [this] { idle(); };
    }

    bool move(Connection& from, Connection& to, const NetAddress& source, bool fromA)
    {
        OutgoingPacket out = from.nextPacket(plat::tickCount());
        if (!out)
            return false;
        PacketPtr copy = out.packet()->clone();
        from.packetSent(out, true);
        copy->setPeer(source);
        (fromA ? sentByA : sentByB)[copy->kind()]++;
        if (!drop || !drop(*copy, fromA))
            to.receive(std::move(copy), plat::tickCount());
        return true;
    }
    bool step()
    {
        bool busy = move(a, b, addrA, true);
        busy |= move(b, a, addrB, false);
        return busy;
    }
    void idle()
    {
        if (!step())
            clock->advance(1);
    }
    bool runUntil(const std::function<bool()>& done, uint32_t limitMs)
    {
        uint32_t start = plat::tickCount();
        while (!done() && plat::tickCount() - start < limitMs)
            idle();
        return done();
    }
    void inject(Connection& to, PacketKind kind, uint16_t sequence, std::span<const uint8_t> payload, NetAddress from)
    {
        to.receive(
            PacketBuffer::make(from, PacketHeader::make(kind, sequence, to.localSlot()), payload), plat::tickCount());
    }
};

TEST_F(ConnectionPair, AcknowledgesEveryNPackets)
{
    StreamEndpoint sa(a, 16 * 1014 * 10, 1, 2);
    StreamEndpoint sb(b, 0, 2, 1);
    a.setRateFloor(100'000'000);
    ASSERT_TRUE(runUntil([&] { return sb.received() == 16u * 1014 * 10; }, 5000));
    EXPECT_EQ(sentByA[PacketKind::DATA], 160);
    EXPECT_EQ(sentByB[PacketKind::ACK], 10);
    EXPECT_EQ(a.outstandingAckIntervals(), 0);
    EXPECT_GT(a.highestPeerRate(), 0u);
    EXPECT_EQ(a.probesSent(), 0u);
}

TEST_F(ConnectionPair, OutstandingIntervalsCountWhatWentOutSinceTheLastAck)
{
    drop = [](const PacketBuffer& p, bool) { return p.kind() == PacketKind::ACK; };
    StreamEndpoint sa(a, 1014 * 50, 1, 2);
    StreamEndpoint sb(b, 0, 2, 1);
    a.setRateFloor(100'000'000);
    ASSERT_TRUE(runUntil([&] { return sb.received() == 1014u * 50; }, 1000));
    EXPECT_GE(a.highestSent(), 49);
    EXPECT_EQ(a.outstandingAckIntervals(), a.highestSent() / 16);
    a.close(CloseReason::None);
    EXPECT_EQ(a.outstandingAckIntervals(), -1);
}

// Pacing: the rate is max(16384, highest peer rate * 1.2), then the floor, then the cap; a 1020-byte
// packet at r bit/s takes 1020 * 8000 / r ms, kept to the microsecond.
TEST_F(ConnectionPair, PacingFollowsPeerRateFloorAndCap)
{
    struct Case {
        uint32_t peerRate, floor, cap;
        uint32_t expectedRate;
    };
    const Case cases[] = {
        {0, 0, 0, 16384},                    // nothing known yet
        {100'000, 0, 0, 120'000},            // 20 % above the best the peer reported
        {100'000, 816'000, 0, 816'000},      // the floor lifts it
        {1'000'000, 0, 408'000, 408'000},    // the cap holds it
        {0, 816'000, 408'000, 408'000},      // the cap wins over the floor
    };
    for (const Case& c : cases) {
        FakeHost host;
        Connection conn(host, setup(1, addrB, 2, ConnectionState::Connected));
        if (c.peerRate) {
            std::array<uint8_t, 4> rate{static_cast<uint8_t>(c.peerRate), static_cast<uint8_t>(c.peerRate >> 8),
                                        static_cast<uint8_t>(c.peerRate >> 16), static_cast<uint8_t>(c.peerRate >> 24)};
            conn.receive(
                PacketBuffer::make(addrB, PacketHeader::make(PacketKind::ACK, 65535, 1), rate), plat::tickCount());
            ASSERT_EQ(conn.highestPeerRate(), c.peerRate);
        }
        conn.setRateFloor(c.floor);
        conn.setRateCap(c.cap);
        std::vector<uint8_t> payload(1016, 7);
        for (int i = 0; i < 10; ++i)
            ASSERT_TRUE(conn.sendData(payload));
        uint32_t start = plat::tickCount();
        for (int i = 0; i < 10; ++i) {
            while (!conn.nextPacket(plat::tickCount()))
                clock->advance(1);
        }
        // Ten packets went out; the next may go when ten packets' worth of time has passed since the first.
        uint64_t owedUs = 10ull * 1020 * 8'000'000 / c.expectedRate;
        EXPECT_EQ(conn.nextSendTime() - start, owedUs / 1000) << c.expectedRate;
    }
}

TEST_F(ConnectionPair, SendCreditNeverExceedsHalfASecond)
{
    // 816000 bit/s: one 1020-byte packet every 10 ms. After 400 ms the 40 packets owed go at once; after
    // 600 ms the credit is cut to now and one goes.
    std::vector<uint8_t> payload(1016, 7);
    struct Case {
        uint32_t idleMs;
        int burst;  // packets that go out at once after the idle time
    };
    for (const Case c : {Case{400, 40}, Case{600, 1}}) {
        FakeHost host;
        Connection conn(host, setup(1, addrB, 2, ConnectionState::Connected));
        conn.setRateFloor(816'000);
        conn.setRateCap(816'000);
        ASSERT_TRUE(conn.sendData(payload));
        ASSERT_TRUE(conn.nextPacket(plat::tickCount()));  // the clock of the pacing starts here
        clock->advance(c.idleMs);
        for (int i = 0; i < 100; ++i)
            conn.sendData(payload);
        int burst = 0;
        while (conn.nextPacket(plat::tickCount()))
            ++burst;
        EXPECT_EQ(burst, c.burst) << c.idleMs;
    }
}

TEST_F(ConnectionPair, CallsAreAnsweredByThePeersHandler)
{
    StreamEndpoint sa(a, 0, 1, 2);
    StreamEndpoint sb(b, 0, 2, 1);
    std::vector<uint8_t> request{1, 2, 3};
    CallResult result = a.call(request, 1000);
    ASSERT_EQ(result.status, CallResult::Status::Reply);
    EXPECT_EQ(result.reply->kind(), PacketKind::CALL_REPLY);
    EXPECT_EQ(std::vector<uint8_t>(result.reply->payload().begin(), result.reply->payload().end()),
              (std::vector<uint8_t>{2, 3, 4}));
    EXPECT_EQ(sb.callsHandled(), 1u);
    EXPECT_EQ(b.call(request, 1000).status, CallResult::Status::Reply);
    EXPECT_EQ(sa.callsHandled(), 1u);
}

TEST_F(ConnectionPair, RepeatedCallIsAnsweredWithoutCallingTheHandlerAgain)
{
    StreamEndpoint sa(a, 0, 1, 2);
    StreamEndpoint sb(b, 0, 2, 1);
    int repliesDropped = 0;
    drop = [&](const PacketBuffer& p, bool fromA) {
        return !fromA && p.kind() == PacketKind::CALL_REPLY && repliesDropped++ == 0;
    };
    std::vector<uint8_t> request{10, 20};
    uint32_t start = plat::tickCount();
    CallResult result = a.call(request, 1000);
    ASSERT_EQ(result.status, CallResult::Status::Reply);
    EXPECT_GE(plat::tickCount() - start, Connection::kCallResendMs);  // it took the resend
    EXPECT_EQ(sentByA[PacketKind::CALL], 2);
    EXPECT_EQ(sb.callsHandled(), 1u);
    // The repeat got the reply the handler gave the first time.
    EXPECT_EQ(std::vector<uint8_t>(result.reply->payload().begin(), result.reply->payload().end()),
              (std::vector<uint8_t>{11, 21}));

    // An older repeat (not the last call) is answered with its own request, unchanged.
    EXPECT_EQ(a.call(request, 1000).status, CallResult::Status::Reply);
    EXPECT_EQ(sb.callsHandled(), 2u);
    std::vector<uint8_t> old{5, 6, 7, 8};
    inject(b, PacketKind::CALL, 1, old, addrA);
    ASSERT_EQ(b.controlQueue().count(), 1u);
    const PacketBuffer* echo = b.controlQueue().front();
    EXPECT_EQ(echo->kind(), PacketKind::CALL_REPLY);
    EXPECT_EQ(echo->header().sequence, 1);
    EXPECT_EQ(echo->header().slot, 1);
    EXPECT_EQ(echo->peer(), addrA);
    EXPECT_EQ(std::vector<uint8_t>(echo->payload().begin(), echo->payload().end()), old);
    EXPECT_EQ(sb.callsHandled(), 2u);
    // A call from the future is dropped unanswered.
    inject(b, PacketKind::CALL, 9, old, addrA);
    EXPECT_EQ(b.controlQueue().count(), 1u);
    EXPECT_EQ(sb.callsHandled(), 2u);
}

TEST_F(ConnectionPair, CallReplyForNoCallIsDropped)
{
    StreamEndpoint sa(a, 0, 1, 2);
    std::vector<uint8_t> reply{1, 2, 3};
    PacketPtr packet = PacketBuffer::make(addrB, PacketHeader::make(PacketKind::CALL_REPLY, 77, 1), reply);
    EXPECT_FALSE(a.receive(std::move(packet), plat::tickCount()));
    EXPECT_EQ(a.state(), ConnectionState::Connected);
}

TEST_F(ConnectionPair, CallIsResentPastItsDeadlineWhileThePeerKeepsTalking)
{
    StreamEndpoint sa(a, 0, 1, 2);
    StreamEndpoint sb(b, 1014ull * 1000, 2, 1);  // b streams to a all along
    b.setRateFloor(816'000);                     // a packet every 10 ms
    b.setRateCap(816'000);
    bool peerTalks = true;
    drop = [&](const PacketBuffer& p, bool fromA) {
        if (fromA)
            return false;
        return p.kind() == PacketKind::CALL_REPLY || !peerTalks;
    };
    uint32_t start = plat::tickCount();
    hostA.onPump = [&] {
        idle();
        if (plat::tickCount() - start >= 3000)
            peerTalks = false;
    };
    CallResult result = a.call(std::vector<uint8_t>{1}, 500);
    uint32_t elapsed = plat::tickCount() - start;
    EXPECT_EQ(result.status, CallResult::Status::NoReply);
    // Resent every 200 ms for as long as the peer talked, then given up 500 ms after it fell silent.
    EXPECT_GE(elapsed, 3000u + 500);
    EXPECT_LT(elapsed, 3000u + 500 + 2 * Connection::kCallResendMs);
    EXPECT_GE(sentByA[PacketKind::CALL], 3000 / 200);
}

TEST_F(ConnectionPair, CallWhoseConnectionVanishesFails)
{
    StreamEndpoint sb(b, 0, 2, 1);
    hostA.inSlot = false;
    EXPECT_EQ(a.call(std::vector<uint8_t>{1}, 1000).status, CallResult::Status::Vanished);
    // Only in the connected state, and only for 1..1016 bytes.
    hostA.inSlot = true;
    EXPECT_EQ(a.call({}, 1000).status, CallResult::Status::NoReply);
    EXPECT_EQ(a.call(std::vector<uint8_t>(1017), 1000).status, CallResult::Status::NoReply);
}

TEST_F(ConnectionPair, StalledWindowRecoversByProbe)
{
    // Every ACK is lost for the first second: a's window fills and nothing would ever make b acknowledge
    // again without the probe.
    uint32_t start = plat::tickCount();
    drop = [&](const PacketBuffer& p, bool fromA) {
        return !fromA && p.kind() == PacketKind::ACK && plat::tickCount() - start < 1000;
    };
    StreamEndpoint sa(a, 1014ull * 600, 1, 2);
    StreamEndpoint sb(b, 0, 2, 1);
    a.setRateFloor(100'000'000);
    ASSERT_TRUE(runUntil([&] { return sb.received() == 1014u * 600 && sa.allAcknowledged(); }, 10'000));
    EXPECT_GE(a.probesSent(), 1u);
    EXPECT_FALSE(sb.corrupt());
}

TEST_F(ConnectionPair, FreshLossIsReportedAtOnceAndAHeldGapAgainAsTimePasses)
{
    StreamEndpoint sb(b, 0, 2, 1);
    const std::vector<uint8_t> keepAlive(1016, 0);
    using Lists = std::vector<std::vector<uint16_t>>;
    // The missing lists of the ACKs b sends now.
    auto acks = [&] {
        Lists lists;
        while (OutgoingPacket out = b.nextPacket(plat::tickCount())) {
            if (out.packet()->kind() == PacketKind::ACK) {
                auto ack = AckView::parse(out.packet()->payload());
                lists.emplace_back();
                for (size_t i = 0; ack && i < ack->missingCount(); ++i)
                    lists.back().push_back(ack->missing(i));
            }
            b.packetSent(out, true);
        }
        return lists;
    };
    inject(b, PacketKind::DATA, 0, keepAlive, addrA);
    EXPECT_EQ(acks(), Lists{});
    inject(b, PacketKind::DATA, 2, keepAlive, addrA);
    EXPECT_EQ(acks(), (Lists{{1}})) << "a fresh loss, within the spacing of the ACKs kept for a held gap";
    inject(b, PacketKind::DATA, 3, keepAlive, addrA);
    EXPECT_EQ(acks(), Lists{}) << "nothing new is missing";
    clock->advance(Connection::kRecoveryAckSpacingMs - 1);
    EXPECT_EQ(acks(), Lists{});
    // Nothing arrives (the sender's own parent may be waiting for a resend): time alone repeats the list.
    for (int i = 0; i < 3; ++i) {
        clock->advance(i == 0 ? 1 : Connection::kRecoveryAckSpacingMs);
        EXPECT_EQ(acks(), (Lists{{1}})) << i;
    }
    inject(b, PacketKind::DATA, 1, keepAlive, addrA);
    acks();
    clock->advance(10 * Connection::kRecoveryAckSpacingMs);
    EXPECT_EQ(acks(), Lists{}) << "no gap held, no ACK by time";
    EXPECT_FALSE(sb.corrupt());
}

TEST_F(ConnectionPair, CloseReasons)
{
    // An ACK acknowledging a number whose slot is empty: reason 1.
    {
        StreamEndpoint sa(a, 0, 1, 2);
        std::array<uint8_t, 4> rate{};
        a.receive(PacketBuffer::make(addrB, PacketHeader::make(PacketKind::ACK, 0, 1), rate), plat::tickCount());
        EXPECT_EQ(a.state(), ConnectionState::Closed);
        EXPECT_EQ(a.closeReason(), CloseReason::NoConsumer);
    }
    // DATA or a CALL with no consumer: reason 1.
    for (PacketKind kind : {PacketKind::DATA, PacketKind::CALL}) {
        FakeHost host;
        Connection conn(host, setup(1, addrB, 2, ConnectionState::Connected));
        std::vector<uint8_t> payload(8, 1);
        conn.receive(PacketBuffer::make(addrB, PacketHeader::make(kind, kind == PacketKind::CALL ? 1 : 0, 1), payload),
                     plat::tickCount());
        EXPECT_EQ(conn.closeReason(), CloseReason::NoConsumer);
    }
    // A CLOSE from the peer: its reason, noted for the transport; the first reason stays.
    {
        FakeHost host;
        Connection conn(host, setup(1, addrB, 2, ConnectionState::Connected));
        std::vector<uint8_t> zeros(kClosePayloadSize);
        conn.receive(PacketBuffer::make(addrB, PacketHeader::make(PacketKind::CLOSE, 25, 1), zeros), plat::tickCount());
        conn.close(CloseReason::ShuttingDown);
        EXPECT_EQ(conn.closeReason(), CloseReason::PredictPorts25);
        EXPECT_EQ(host.closesNoted, (std::vector<uint16_t>{25}));
    }
}

TEST_F(ConnectionPair, CloseWithNotifyLeavesSendsCloseAndTellsTheConsumer)
{
    StreamEndpoint sa(a, 1014 * 3, 1, 2);
    ASSERT_TRUE(a.queueAccept());  // something in the control queue
    a.close(CloseReason::BetterParent);
    EXPECT_EQ(hostA.bursts.size(), 0u);
    a.close(CloseReason::None, Notify::Yes);
    ASSERT_EQ(hostA.bursts.size(), 1u);
    EXPECT_EQ(hostA.bursts[0].to, addrB);
    EXPECT_EQ(hostA.bursts[0].slot, 2);
    EXPECT_EQ(hostA.bursts[0].reason, 19);
    EXPECT_EQ(hostA.detaches, 1);
    EXPECT_TRUE(sa.closed());
    EXPECT_EQ(a.consumer(), nullptr);
    EXPECT_EQ(a.controlQueue().count(), 0u);
    EXPECT_FALSE(a.nextPacket(plat::tickCount()));
    a.close(CloseReason::None, Notify::Yes);  // once only
    EXPECT_EQ(hostA.bursts.size(), 1u);
}

TEST_F(ConnectionPair, ThirdPartyCannotCloseFeedOrRedirect)
{
    StreamEndpoint sa(a, 0, 1, 2);
    NetAddress stranger{40123, 0x0A000009};
    std::vector<uint8_t> zeros(kClosePayloadSize);
    std::vector<uint8_t> data(1016, 0);
    std::array<uint8_t, 4> rate{};
    std::array<uint8_t, 1> slot{9};
    inject(a, PacketKind::CLOSE, 2, zeros, stranger);
    inject(a, PacketKind::DATA, 0, data, stranger);
    inject(a, PacketKind::ACK, 500, rate, stranger);
    inject(a, PacketKind::ACCEPT, 0, slot, stranger);
    EXPECT_EQ(a.state(), ConnectionState::Connected);
    EXPECT_EQ(a.remoteAddress(), addrB);
    EXPECT_EQ(a.remoteSlot(), 2);
    EXPECT_EQ(a.packetsReceived(), 0u);
    // The peer itself may move to another port.
    NetAddress moved{50000, addrB.ip};
    inject(a, PacketKind::DATA, 0, data, moved);
    EXPECT_EQ(a.remoteAddress(), moved);
    EXPECT_EQ(a.packetsReceived(), 1u);
}

TEST(ConnectionHandshake, EightAttemptsThenFailure)
{
    plat::ScopedManualClock clock;
    FakeHost host;
    NetAddress parent{40123, 0x0A000002};
    NetAddress relay{40123, 0x0A000003};
    Connection conn(host, setup(7, parent, 0, ConnectionState::Connecting));
    std::vector<PacketPtr> sent;
    host.onPump = [&] {
        while (OutgoingPacket out = conn.nextPacket(plat::tickCount())) {
            sent.push_back(out.packet()->clone());
            conn.packetSent(out, true);
        }
        clock->advance(1);
    };
    std::vector<uint8_t> user(32, 0xAB);
    uint32_t start = plat::tickCount();
    EXPECT_FALSE(conn.connect(relay, 800, user));
    EXPECT_EQ(plat::tickCount() - start, 800u);
    ASSERT_EQ(sent.size(), 8u);
    // Through the relay: flag bit 0, the parent in the forward field, the own slot in the header.
    EXPECT_EQ(sent[0]->peer(), relay);
    EXPECT_EQ(sent[0]->header().slot, 7);
    auto connect = ConnectPayload::parse(sent[0]->payload());
    ASSERT_TRUE(connect);
    EXPECT_TRUE(connect->relay());
    EXPECT_EQ(connect->forward, parent);
    EXPECT_EQ(connect->nonce, 0x1234u);
    EXPECT_EQ(connect->ackInterval, 16);
    EXPECT_EQ(connect->userDataLength, 32);

    // A relay with the parent's own IP is no relay: direct, forward field zero.
    sent.clear();
    EXPECT_FALSE(conn.connect({999, parent.ip}, 80, user));
    ASSERT_FALSE(sent.empty());
    EXPECT_EQ(sent[0]->peer(), parent);
    EXPECT_FALSE(ConnectPayload::parse(sent[0]->payload())->relay());
    EXPECT_TRUE(ConnectPayload::parse(sent[0]->payload())->forward.isNone());
    EXPECT_FALSE(conn.connect({}, 80, std::vector<uint8_t>(38)));  // user data over 37 bytes
}

TEST(ConnectionHandshake, AcceptEndsTheWaitAndARefusalEndsItAtOnce)
{
    plat::ScopedManualClock clock;
    FakeHost host;
    NetAddress parent{40123, 0x0A000002};
    Connection conn(host, setup(7, parent, 0, ConnectionState::Connecting));
    int pumps = 0;
    PacketKind answer = PacketKind::ACCEPT;
    host.onPump = [&] {
        clock->advance(1);
        if (++pumps == 30) {
            std::array<uint8_t, kClosePayloadSize> payload{42};
            size_t length = answer == PacketKind::ACCEPT ? 1 : payload.size();
            conn.receive(
                PacketBuffer::make(parent, PacketHeader::make(answer, 22, 7), std::span(payload).first(length)),
                plat::tickCount());
        }
    };
    EXPECT_TRUE(conn.connect({}, 8000, {}));
    EXPECT_EQ(conn.remoteSlot(), 42);
    EXPECT_EQ(pumps, 30);

    Connection refused(host, setup(8, parent, 0, ConnectionState::Connecting));
    host.onPump = [&] {
        clock->advance(1);
        if (++pumps == 40) {
            std::array<uint8_t, kClosePayloadSize> zeros{};
            refused.receive(PacketBuffer::make(parent, PacketHeader::make(PacketKind::CLOSE, 22, 8), zeros),
                            plat::tickCount());
        }
    };
    pumps = 0;
    EXPECT_FALSE(refused.connect({}, 8000, {}));
    EXPECT_EQ(pumps, 40);
    EXPECT_EQ(refused.closeReason(), CloseReason::SameIpConnected);
}

}  // namespace
}  // namespace trv
