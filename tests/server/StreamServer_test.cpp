// The stream server over a real transport on the fake datagram network, in virtual time: viewers' messages
// built with the viewer's own writers and enciphered as a viewer sends them, the answers deciphered and read
// with the viewer's own parsers.
#include "StreamServer.h"

#include "net/ControlMessages.h"
#include "net/PacketBuffer.h"
#include "net/PacketCipher.h"
#include "net/ProbePackets.h"
#include "net/ServerMessages.h"
#include "net/ViewerMessages.h"
#include "net/support/FakeDatagramNetwork.h"
#include "net/support/TreeTestbed.h"
#include "platform/Clock.h"

#include <gtest/gtest.h>

#include <array>
#include <vector>

namespace trvserver {
namespace {

using trv::ControlCode;
using trv::NetAddress;
using trv::test::FakeDatagramNetwork;

constexpr uint32_t kShowId = 4711;
constexpr uint32_t kStreamMs = 987'654;
constexpr uint32_t kWaitMs = 2000; // virtual time for an answer that comes at once

// Address the server's transport is attached at; every answer a viewer reads comes from here.
const NetAddress kServer{40200, 0x7F000A01};
// The producer is made the root with room for two in SetUp. It is therefore offered first as a
// candidate and can receive relay offers, but it gets no viewer orders.
const NetAddress kProducer{40300, 0x7F000A02};

// Gives each n its own port and IP. For example, n = 1 gives port 40124 at 0x7F000B01, so tests
// that use different n never share an endpoint.
NetAddress viewerAt(uint32_t n)
{
    return {static_cast<uint16_t>(40123 + n), 0x7F000B00u + n};
}

// The values here come back in answers the tests check. rateUnit, oldestUsable and historyWindow
// appear in TREE_INFO, statusRefreshSeconds in CLOCK_SYNC and holdSeconds in PUBLIC_ADDRESS. The
// bandwidth bounds clamp every probe answer, with 65'536 as the floor and 20'000'000 as the
// ceiling.
StreamServerSettings testSettings()
{
    StreamServerSettings s;
    s.showId = kShowId;
    s.rateUnit = 32;
    s.oldestUsable = 77;
    s.historyWindow = 2500;
    s.statusRefreshSeconds = 5;
    s.minBandwidthBitsPerSecond = 65'536;
    s.maxBandwidthBitsPerSecond = 20'000'000;
    s.holdSeconds = 3;
    // These tests read whole candidate lists; the places held for a crowd are the registry's, tested there,
    // and the tree tests join with the defaults.
    s.placeHoldMs = 0;
    return s;
}

// A datagram that reached a test endpoint, its payload deciphered when it is a CONTROL datagram.
struct Arrival {
    std::vector<uint8_t> datagram;
    // The sender of a received datagram. For the reachability probe's records, it is the address
    // the probe was sent to.
    NetAddress from;

    // Parses on each call. code() and payload() dereference the result, so call them only on a
    // datagram that parses as CONTROL.
    std::optional<trv::ControlView> control() const { return trv::ControlView::parse(datagram); }
    ControlCode code() const { return control()->code; }
    std::span<const uint8_t> payload() const { return control()->payload; }
};

class StreamServerTest : public ::testing::Test {
protected:
    // Virtual time that the fake network advances. It is declared first because the network is
    // built on it.
    plat::ScopedManualClock clock;
    FakeDatagramNetwork network{*clock};
    // Keyed with the same control key the test cipher gets in SetUp, so what the test enciphers
    // the server can read, and the reverse.
    trv::TransportManager transport{trv::test::treeControlKey()};
    uint64_t arrivalUs = 0;
    // Declared after transport, which it uses, and after arrivalUs. The stream clock always reads
    // kStreamMs, which is echoed in CLOCK_SYNC. The arrival clock reads arrivalUs at each probe,
    // so probe tests set probe timing directly.
    StreamServer server{transport, testSettings(), [] { return kStreamMs; }, [this] { return arrivalUs; }};
    trv::PacketCipher cipher;
    std::vector<Arrival> reachabilityTests; // what the second socket sent, deciphered

    // Order matters: the reachability hook must be installed before attach so that the first
    // HELLO's test is caught, and the root is set only once the server is attached.
    void SetUp() override
    {
        ASSERT_TRUE(cipher.setKey(trv::test::treeControlKey()));
        // Rather than going out on the network, each datagram from the second socket is deciphered
        // and kept with its destination.
        server.setReachabilityProbe([this](std::span<const uint8_t> datagram, const NetAddress& to) {
            reachabilityTests.push_back({deciphered(datagram), to});
        });
        // A failed ASSERT here stops the test before its body runs.
        ASSERT_TRUE(network.attach(transport, server, kServer));
        server.setRoot(kProducer, 2);
    }

    // Detaches so the network holds no reference to this fixture's transport.
    void TearDown() override { network.detach(transport); }

    // Works on a copy. Only a CONTROL datagram's payload past the header is deciphered; probe
    // answers and other kinds come back unchanged.
    std::vector<uint8_t> deciphered(std::span<const uint8_t> datagram) const
    {
        std::vector<uint8_t> out(datagram.begin(), datagram.end());
        auto header = trv::DatagramView::parse(out);
        if (header && header->header.kind() == trv::PacketKind::CONTROL) {
            EXPECT_TRUE(cipher.decipherInPlace(std::span(out).subspan(trv::kPacketHeaderSize)));
        }
        return out;
    }

    // As a viewer sends it: the writer's datagram, its payload enciphered with the control key.
    template <typename R> void send(FakeDatagramNetwork::Endpoint& from, const R& record)
    {
        std::array<uint8_t, trv::kMaxDatagramSize> out{};
        // writeControl returns 0 when it cannot write the record, which the next line turns into a
        // test failure.
        const size_t n = trv::writeControl(out, record);
        ASSERT_NE(n, 0u);
        sendRaw(from, std::span(out).first(n));
    }

    void sendRaw(FakeDatagramNetwork::Endpoint& from, std::span<const uint8_t> datagram)
    {
        // Copies so the caller's buffer keeps its plaintext. The TreeStatus test later compares
        // its own bytes with the echo.
        std::vector<uint8_t> bytes(datagram.begin(), datagram.end());
        // The header stays in the clear and only the payload is enciphered, mirroring
        // deciphered().
        ASSERT_TRUE(cipher.encipherInPlace(std::span(bytes).subspan(trv::kPacketHeaderSize)));
        from.sendTo(bytes, kServer);
    }

    // Runs the network until `count` datagrams wait at `at`, then a while longer so that one too many
    // would show, and takes them all.
    std::vector<Arrival> arrivals(FakeDatagramNetwork::Endpoint& at, size_t count)
    {
        // Stops when the count is reached or after kWaitMs of virtual time. With count 0 it
        // returns at once, and only the extra 50 ms then shows whether anything arrives.
        network.runUntil([&] { return at.waiting() >= count; }, kWaitMs);
        network.runFor(50);
        std::vector<Arrival> out;
        std::array<uint8_t, trv::kMaxDatagramSize> buffer;
        NetAddress from;
        // receiveFrom returns the byte count. The loop stops at the first result of 0 or below,
        // which empties the queue.
        for (int n; (n = at.receiveFrom(buffer, from)) > 0;)
            out.push_back({deciphered(std::span(buffer).first(static_cast<size_t>(n))), from});
        return out;
    }

    // A viewer in the tree: a status with a parent and room, whose answers are taken. Its local address is
    // where it sends from unless it sits behind a NAT.
    void joinTree(FakeDatagramNetwork::Endpoint& viewer, const NetAddress& parent, uint16_t depth, uint8_t freeFull,
        std::optional<NetAddress> local = std::nullopt)
    {
        // A status is answered with CLOCK_SYNC and STATUS_ACK. Both are taken here so they are not
        // counted by a test's later arrivals.
        trv::TreeStatus status;
        // The NAT test passes a private address that differs from the one the datagram comes from.
        status.local = local.value_or(viewer.address());
        status.parent = parent;
        status.hasParent = true;
        status.showId = kShowId;
        status.depth = depth;
        status.freeFullPlaces = freeFull;
        status.maxFullChildren = 2;
        send(viewer, status);
        ASSERT_EQ(arrivals(viewer, 2).size(), 2u);
    }

    // The single PUBLIC_ADDRESS answer is consumed. The reachability test goes to
    // reachabilityTests, not to this endpoint.
    void hello(FakeDatagramNetwork::Endpoint& viewer)
    {
        trv::Hello h;
        h.showId = kShowId;
        h.localPort = viewer.address().port;
        h.publicIp = viewer.address().ip;
        send(viewer, h);
        ASSERT_EQ(arrivals(viewer, 1).size(), 1u);
    }

    // A probe as the viewer builds it, handed to the server as its transport would.
    void probe(trv::ProbeSubtype subtype, const NetAddress& from, uint32_t showId = kShowId)
    {
        // Probes skip the network and reach server.onProbe directly. Their arrival time is
        // therefore whatever arrivalUs holds, not virtual network time.
        std::array<uint8_t, trv::kMaxDatagramSize> out{};
        trv::ProbeFiller filler(trv::kProbeFillerSeed);
        const auto tag = trv::VersionTag::viewer();
        size_t n = 0;
        switch (subtype) {
        case trv::ProbeSubtype::Timing:
            n = trv::buildTimingProbe(out, 262'144, showId, tag);
            break;
        case trv::ProbeSubtype::Bulk:
            n = trv::buildBulkProbe(out, 262'144, showId, tag, filler);
            break;
        case trv::ProbeSubtype::FinalReport:
            n = trv::buildFinalReport(out, 1'000'000, showId, tag);
            break;
        }
        ASSERT_NE(n, 0u);
        // Allocation can fail, and that ends the helper.
        auto packet = trv::PacketBuffer::allocate();
        ASSERT_TRUE(packet);
        std::copy_n(out.begin(), n, packet->datagramSpace().begin());
        packet->setLength(n);
        // The peer set here is the address the server answers and keys its timing by.
        packet->setPeer(from);
        server.onProbe(*packet);
    }

    // A linear search of the server's snapshot by local address. It returns nullopt once the node
    // has gone.
    std::optional<TreeRegistry::Node> nodeAt(const NetAddress& local) const
    {
        for (const auto& n : server.snapshot())
            if (n.local == local)
                return n;
        return std::nullopt;
    }
};

TEST_F(StreamServerTest, HelloBringsThePublicAddressAndAReachabilityTestFromTheOtherSocket)
{
    auto& viewer = network.addEndpoint(viewerAt(1));
    trv::Hello h;
    h.showId = kShowId;
    h.localPort = viewerAt(1).port;
    h.publicIp = viewerAt(1).ip;
    send(viewer, h);

    // The HELLO's only direct answer is PUBLIC_ADDRESS, carrying the source address and the
    // settings' hold time.
    const auto got = arrivals(viewer, 1);
    ASSERT_EQ(got.size(), 1u);
    ASSERT_EQ(got[0].code(), ControlCode::PUBLIC_ADDRESS);
    EXPECT_EQ(got[0].from, kServer);
    ASSERT_TRUE(trv::controlLengthOk(*got[0].control(), trv::ControlDirection::ToViewer));
    auto answer = trv::decodeRecord<trv::PublicAddress>(got[0].payload());
    ASSERT_TRUE(answer);
    EXPECT_EQ(answer->publicAddress, viewerAt(1));
    EXPECT_EQ(answer->holdSeconds, 3);

    // Exactly one reachability test, sent to the public address and carrying the HELLO's local
    // port.
    ASSERT_EQ(reachabilityTests.size(), 1u);
    EXPECT_EQ(reachabilityTests[0].from, viewerAt(1)); // sent to the viewer's public address
    ASSERT_EQ(reachabilityTests[0].code(), ControlCode::REACHABLE_PORT);
    ASSERT_TRUE(trv::controlLengthOk(*reachabilityTests[0].control(), trv::ControlDirection::ToViewer));
    auto test = trv::decodeRecord<trv::ReachablePort>(reachabilityTests[0].payload());
    ASSERT_TRUE(test);
    EXPECT_EQ(test->showId, kShowId);
    EXPECT_EQ(test->localPort, viewerAt(1).port);

    // A HELLO alone makes a node with no parent.
    auto node = nodeAt(viewerAt(1));
    ASSERT_TRUE(node);
    EXPECT_EQ(node->publicAddress, viewerAt(1));
    EXPECT_FALSE(node->hasParent);
}

TEST_F(StreamServerTest, ParentRequestBringsCandidatesTheViewerReads)
{
    auto& deep = network.addEndpoint(viewerAt(2));
    auto& shallow = network.addEndpoint(viewerAt(3));
    auto& full = network.addEndpoint(viewerAt(4));
    // Shallow (depth 1, one place) and deep (depth 2 under shallow, two places) have room; full
    // (no places) must be left out.
    joinTree(shallow, kProducer, 1, 1);
    joinTree(deep, shallow.address(), 2, 2);
    joinTree(full, kProducer, 1, 0);

    auto& requester = network.addEndpoint(viewerAt(5));
    trv::ParentRequest request;
    request.local = viewerAt(5);
    request.showId = kShowId;
    request.version = trv::VersionTag::viewer();
    send(requester, request);

    const auto got = arrivals(requester, 1);
    ASSERT_EQ(got.size(), 1u);
    ASSERT_EQ(got[0].code(), ControlCode::TREE_INFO);
    ASSERT_TRUE(trv::controlLengthOk(*got[0].control(), trv::ControlDirection::ToViewer));
    auto info = trv::TreeInfo::parse(got[0].payload());
    ASSERT_TRUE(info);
    EXPECT_EQ(info->publicAddress, viewerAt(5));
    EXPECT_EQ(info->rateUnit, 32);
    EXPECT_EQ(info->oldestUsable, 77u);
    EXPECT_EQ(info->window(), 2500);
    // The viewer counts (datagram length - 29) / 18 entries: padding must not add one.
    EXPECT_EQ((got[0].datagram.size() - 29) / trv::TreeCandidate::kSize, info->candidateCount);
    ASSERT_EQ(info->candidateCount, 3);
    const auto list = info->candidateList();
    // The order is the producer, then depth 1, then depth 2; full is absent.
    EXPECT_EQ(list[0].local, kProducer);
    EXPECT_EQ(list[0].publicAddress, kProducer);
    EXPECT_EQ(list[1].local, viewerAt(3));
    EXPECT_EQ(list[1].publicAddress, viewerAt(3));
    EXPECT_EQ(list[2].local, viewerAt(2));
    for (const auto& c : list)
        EXPECT_TRUE(c.relay.isNone());

    // The node that offered room to its child asks for a parent itself: neither it nor its child is offered.
    trv::ParentRequest again = request;
    again.local = viewerAt(3);
    send(shallow, again);
    const auto second = arrivals(shallow, 1);
    ASSERT_EQ(second.size(), 1u);
    auto info2 = trv::TreeInfo::parse(second[0].payload());
    ASSERT_TRUE(info2);
    // Shallow is not offered to itself, deep is left out as its descendant, and full still has no
    // room, so only the producer remains.
    ASSERT_EQ(info2->candidateCount, 1);
    EXPECT_EQ(info2->candidates[0].local, kProducer);
}

TEST_F(StreamServerTest, TreeStatusBringsClockSyncWithTheEchoedBytesThenAnAcknowledgement)
{
    auto& viewer = network.addEndpoint(viewerAt(6));
    trv::TreeStatus status;
    status.local = viewerAt(6);
    status.parent = kProducer;
    status.hasParent = true;
    status.showId = kShowId;
    status.depth = 1;
    status.freeFullPlaces = 1;
    status.freeLanPlaces = 2;
    status.reachable = true;
    status.fullChildren = 1;
    status.newestHistoryNumber = 4242;
    status.maxFullChildren = 2;
    // Written by hand rather than with send() so that a byte can be altered before it is
    // enciphered.
    std::array<uint8_t, trv::kMaxDatagramSize> datagram{};
    const size_t n = trv::writeControl(datagram, status);
    // Bits of byte 19 this server does not interpret are echoed all the same.
    datagram[trv::kPacketHeaderSize + 19] |= 0x0A;
    sendRaw(viewer, std::span(datagram).first(n));

    const auto got = arrivals(viewer, 2);
    ASSERT_EQ(got.size(), 2u);
    ASSERT_EQ(got[0].code(), ControlCode::CLOCK_SYNC);
    ASSERT_TRUE(trv::controlLengthOk(*got[0].control(), trv::ControlDirection::ToViewer));
    auto sync = trv::decodeRecord<trv::ClockSync>(got[0].payload());
    ASSERT_TRUE(sync);
    // The echo window is taken from the plaintext that sendRaw left untouched, so the altered bits
    // must appear in sync->echo.
    const auto sent = std::span(datagram).subspan(
        trv::kPacketHeaderSize + trv::TreeStatus::kEchoOffset, trv::TreeStatus::kEchoSize);
    EXPECT_TRUE(std::equal(sent.begin(), sent.end(), sync->echo.begin()));
    EXPECT_EQ(sync->refreshSeconds, 5);
    EXPECT_EQ(sync->serverTimeMs, kStreamMs);
    // CLOCK_SYNC comes first and STATUS_ACK second.
    EXPECT_EQ(got[1].code(), ControlCode::STATUS_ACK);

    auto node = nodeAt(viewerAt(6));
    ASSERT_TRUE(node);
    EXPECT_TRUE(node->hasParent);
    EXPECT_EQ(node->parent, kProducer);
    EXPECT_EQ(node->newestHistoryNumber, 4242u);
    EXPECT_TRUE(node->reachable);
    // The first status accepted for this node sets the count to 1.
    EXPECT_EQ(node->statusReports, 1u);
}

TEST_F(StreamServerTest, TheThirdConnectFailureBringsRelayOffersToNodesWithRoom)
{
    // An endpoint at the producer's address makes datagrams sent to the producer visible.
    auto& producer = network.addEndpoint(kProducer);
    auto& helper = network.addEndpoint(viewerAt(7));
    auto& fullNode = network.addEndpoint(viewerAt(8));
    joinTree(helper, kProducer, 1, 1);
    joinTree(fullNode, kProducer, 1, 0);
    auto& joiner = network.addEndpoint(viewerAt(9));

    trv::ConnectFailed failed;
    failed.local = viewerAt(9);
    failed.showId = kShowId;
    failed.failed = {viewerAt(7), viewerAt(7)};
    // The first and second failures bring nothing to anyone; each is checked after 100 ms of
    // virtual time.
    for (uint8_t count = 1; count <= 2; ++count) {
        failed.failedConnects = count;
        send(joiner, failed);
        network.runFor(100);
        // int{count} prints the count as a number, not as a character.
        EXPECT_EQ(producer.waiting() + helper.waiting() + fullNode.waiting() + joiner.waiting(), 0u) << int{count};
    }
    failed.failedConnects = 3;
    send(joiner, failed);
    // At the third failure, only the nodes with room get an offer naming the joiner. These are the
    // producer and the helper, not the full node, and the joiner itself gets nothing.
    for (auto* at : {&producer, &helper}) {
        const auto got = arrivals(*at, 1);
        ASSERT_EQ(got.size(), 1u) << at->address().text();
        ASSERT_EQ(got[0].code(), ControlCode::RELAY_OFFER);
        auto offer = trv::decodeRecord<trv::RelayOffer>(got[0].payload());
        ASSERT_TRUE(offer);
        EXPECT_EQ(offer->joiner.local, viewerAt(9));
        EXPECT_EQ(offer->joiner.publicAddress, viewerAt(9));
        EXPECT_GT(offer->hopCount, 0);
    }
    EXPECT_EQ(fullNode.waiting(), 0u);
    EXPECT_EQ(joiner.waiting(), 0u);
}

TEST_F(StreamServerTest, MessagesOfAnotherShowOrMalformedAreIgnoredAndCounted)
{
    auto& viewer = network.addEndpoint(viewerAt(10));
    joinTree(viewer, kProducer, 1, 2);
    const auto before = server.snapshot();
    const uint64_t ignoredBefore = server.ignoredDatagrams();

    // Each message the server reads, from this viewer but for another show.
    auto inOtherShow = [&](auto record) {
        record.showId = kShowId + 1;
        if constexpr (requires { record.local; })
            record.local = viewerAt(10);
        send(viewer, record);
    };
    inOtherShow(trv::Hello{});
    inOtherShow(trv::ParentRequest{});
    inOtherShow(trv::TreeStatus{});
    trv::ConnectFailed failed;
    // Past the third failure, this would call for relay helpers if it were accepted.
    failed.failedConnects = 9;
    inOtherShow(failed);
    trv::LinkLost lost;
    // Accepted, this would cost the node its parent.
    lost.peerLocal = kProducer;
    inOtherShow(lost);
    inOtherShow(trv::SlowParent{});
    // A message only a server sends, and a HELLO cut short.
    trv::ErrorNotice notice;
    notice.errorNumber = 2;
    send(viewer, notice);
    const std::array<uint8_t, 8> shortPayload{};
    std::array<uint8_t, 12> shortHello{};
    // A 12-byte datagram holding an 8-byte payload, too short for a HELLO.
    ASSERT_EQ(trv::writeControlDatagram(shortHello, ControlCode::HELLO, shortPayload), shortHello.size());
    sendRaw(viewer, shortHello);

    // Eight ignored datagrams: six from another show, the notice and the short HELLO. Nothing
    // comes back, so the wait is on the counter.
    network.runUntil([&] { return server.ignoredDatagrams() >= ignoredBefore + 8; }, kWaitMs);
    EXPECT_EQ(arrivals(viewer, 0).size(), 0u);
    EXPECT_EQ(server.ignoredDatagrams(), ignoredBefore + 8);
    EXPECT_TRUE(reachabilityTests.empty());
    const auto after = server.snapshot();
    ASSERT_EQ(after.size(), before.size());
    // Every field the ignored reports could have changed is compared node by node.
    for (size_t i = 0; i < after.size(); ++i) {
        EXPECT_EQ(after[i].local, before[i].local);
        EXPECT_EQ(after[i].hasParent, before[i].hasParent);
        EXPECT_EQ(after[i].failedConnects, before[i].failedConnects);
        EXPECT_EQ(after[i].linksLost, before[i].linksLost);
        EXPECT_EQ(after[i].slowParentReports, before[i].slowParentReports);
    }
}

TEST_F(StreamServerTest, OrdersReachOneViewerOrEveryViewerOnce)
{
    auto& a = network.addEndpoint(viewerAt(11));
    auto& b = network.addEndpoint(viewerAt(12));
    auto& producer = network.addEndpoint(kProducer);
    hello(a);
    hello(b);
    // Behind a NAT: HELLO from the source, then a status that names a private local address.
    auto& natted = network.addEndpoint(viewerAt(13));
    hello(natted);
    // The HELLO made a node at the source address. This status names a private local address, yet
    // orders still reach the endpoint and it counts as one viewer.
    joinTree(natted, kProducer, 1, 0, NetAddress{viewerAt(13).port, 0xC0A80117});

    ServerOrder one;
    one.kind = ServerOrder::Kind::Error;
    one.errorNumber = 7;
    one.to = viewerAt(12);
    // An order with a destination goes only to that viewer.
    server.order(one);
    auto toB = arrivals(b, 1);
    ASSERT_EQ(toB.size(), 1u);
    ASSERT_EQ(toB[0].code(), ControlCode::ERROR_NOTICE);
    // 12 bytes for a whole ERROR_NOTICE datagram.
    EXPECT_EQ(toB[0].datagram.size(), 12u);
    EXPECT_EQ(trv::decodeRecord<trv::ErrorNotice>(toB[0].payload())->errorNumber, 7u);
    EXPECT_EQ(a.waiting() + natted.waiting(), 0u);
    EXPECT_EQ(server.sentNotices(), 1u);

    ServerOrder everyone;
    everyone.kind = ServerOrder::Kind::Error;
    everyone.errorNumber = 2;
    // With no destination set, the error and the flags go to every viewer, in the order they were
    // given.
    server.order(everyone);
    ServerOrder flags;
    flags.kind = ServerOrder::Kind::Flags;
    flags.word0 = 0x8001;
    flags.word1 = 0xDEADBEEF;
    server.order(flags);
    for (auto* at : {&a, &b, &natted}) {
        const auto got = arrivals(*at, 2);
        ASSERT_EQ(got.size(), 2u) << at->address().text();
        ASSERT_EQ(got[0].code(), ControlCode::ERROR_NOTICE);
        EXPECT_EQ(trv::decodeRecord<trv::ErrorNotice>(got[0].payload())->errorNumber, 2u);
        ASSERT_EQ(got[1].code(), ControlCode::FLAGS_UPDATE);
        EXPECT_EQ(got[1].datagram.size(), 12u);
        auto update = trv::decodeRecord<trv::FlagsUpdate>(got[1].payload());
        ASSERT_TRUE(update);
        EXPECT_EQ(update->word0, 0x8001u);
        EXPECT_EQ(update->word1, 0xDEADBEEFu);
    }
    EXPECT_EQ(producer.waiting(), 0u) << "the producer is not a viewer";
    // 1 + 3 viewers × 2 orders = 7.
    EXPECT_EQ(server.sentNotices(), 7u);
}

TEST_F(StreamServerTest, SilentViewersLeaveTheTreeTheProducerStays)
{
    auto& quiet = network.addEndpoint(viewerAt(14));
    auto& chatty = network.addEndpoint(viewerAt(15));
    joinTree(quiet, kProducer, 1, 2);
    joinTree(chatty, kProducer, 1, 2);
    // Chatty reports every second while quiet is silent. After 17 s of virtual time, quiet has
    // gone and the producer, as root, stays.
    for (int second = 0; second < 16; ++second) {
        network.runFor(1000);
        trv::SlowParent slow; // any report keeps a node alive
        slow.local = viewerAt(15);
        slow.showId = kShowId;
        send(chatty, slow);
    }
    network.runFor(1000);
    EXPECT_FALSE(nodeAt(viewerAt(14)));
    ASSERT_TRUE(nodeAt(viewerAt(15)));
    // One accepted report per loop.
    EXPECT_EQ(nodeAt(viewerAt(15))->slowParentReports, 16u);
    ASSERT_TRUE(nodeAt(kProducer));
    EXPECT_TRUE(nodeAt(kProducer)->root);
}

// ---- Probes -----------------------------------------------------------------------------------------------

struct ProbeCase {
    const char* name;
    // Whether a timing probe comes before the bulk one.
    bool timing;
    // Microseconds between the timing probe's arrival and the bulk probe's arrival.
    uint64_t gapUs;
    uint32_t expectedBitsPerSecond;
};

// Failure output names the case.
void PrintTo(const ProbeCase& c, std::ostream* os)
{
    *os << c.name;
}

class StreamServerProbe : public StreamServerTest, public ::testing::WithParamInterface<ProbeCase> { };

TEST_P(StreamServerProbe, AnswersTheBulkProbeWithTheMeasuredBandwidth)
{
    const ProbeCase& c = GetParam();
    auto& viewer = network.addEndpoint(viewerAt(20));
    // Arrival time of the first probe; the gap is added for the second.
    arrivalUs = 5'000'000;
    if (c.timing)
        probe(trv::ProbeSubtype::Timing, viewerAt(20));
    arrivalUs += c.gapUs;
    probe(trv::ProbeSubtype::Bulk, viewerAt(20));
    const auto got = arrivals(viewer, 1);
    ASSERT_EQ(got.size(), 1u);
    auto answer = trv::ProbeAnswer::parse(got[0].datagram);
    ASSERT_TRUE(answer);
    EXPECT_EQ(answer->publicAddress, viewerAt(20));
    EXPECT_EQ(answer->exchangesLeft, 0);
    // The answer is the bulk datagram's 8128 bits over the gap, clamped to the settings. For
    // example, 8128 µs gives 1'000'000. 813 µs gives 8'128'000'000 / 813 = 9'997'539, truncated.
    // 100 µs and 0 µs hit the ceiling, and 1 s or no timing probe gives the floor.
    EXPECT_EQ(answer->bandwidthBitsPerSecond, c.expectedBitsPerSecond);
}

// The bulk datagram is 1016 bytes: 8128 bits over the gap between the two arrivals.
INSTANTIATE_TEST_SUITE_P(Gaps, StreamServerProbe,
    ::testing::Values(ProbeCase{"OneMegabit", true, 8128, 1'000'000}, ProbeCase{"TenMegabits", true, 813, 9'997'539},
        ProbeCase{"FasterThanTheCeiling", true, 100, 20'000'000}, ProbeCase{"SameMicrosecond", true, 0, 20'000'000},
        ProbeCase{"SlowerThanTheFloor", true, 1'000'000, 65'536},
        ProbeCase{"BulkAloneGivesTheFloor", false, 0, 65'536}),
    [](const ::testing::TestParamInfo<ProbeCase>& info) { return info.param.name; });

TEST_F(StreamServerTest, ProbesAreTimedPerSourceAndOtherShowsGetNoAnswer)
{
    auto& first = network.addEndpoint(viewerAt(21));
    auto& second = network.addEndpoint(viewerAt(22));
    arrivalUs = 1'000'000;
    // The timing probe from viewerAt(21) is stamped 1'000'000 µs.
    probe(trv::ProbeSubtype::Timing, viewerAt(21));
    arrivalUs += 8128;
    // The other viewer's bulk probe does not use the first one's timing probe.
    probe(trv::ProbeSubtype::Bulk, viewerAt(22));
    auto got = arrivals(second, 1);
    ASSERT_EQ(got.size(), 1u);
    EXPECT_EQ(trv::ProbeAnswer::parse(got[0].datagram)->bandwidthBitsPerSecond, 65'536u);
    // arrivalUs is still 1'008'128, which is 8128 µs after this viewer's timing probe.
    probe(trv::ProbeSubtype::Bulk, viewerAt(21));
    got = arrivals(first, 1);
    ASSERT_EQ(got.size(), 1u);
    EXPECT_EQ(trv::ProbeAnswer::parse(got[0].datagram)->bandwidthBitsPerSecond, 1'000'000u);
    // A timing probe is used once: a second bulk probe alone gets the floor.
    probe(trv::ProbeSubtype::Bulk, viewerAt(21));
    got = arrivals(first, 1);
    ASSERT_EQ(got.size(), 1u);
    EXPECT_EQ(trv::ProbeAnswer::parse(got[0].datagram)->bandwidthBitsPerSecond, 65'536u);

    // Two probes from another show are counted as ignored. The final report gets no answer and is
    // not counted.
    const uint64_t ignored = server.ignoredDatagrams();
    probe(trv::ProbeSubtype::Timing, viewerAt(21), kShowId + 1);
    probe(trv::ProbeSubtype::Bulk, viewerAt(21), kShowId + 1);
    probe(trv::ProbeSubtype::FinalReport, viewerAt(21));
    EXPECT_TRUE(arrivals(first, 0).empty());
    EXPECT_EQ(server.ignoredDatagrams(), ignored + 2);
}

} // namespace
} // namespace trvserver
