/*
 * Exercises `TreeClient` policy on a node attached to a fake datagram network driven by a manual
 * clock: accepting and refusing children, parent requests and their limit, slow-parent reports,
 * who may send control, keep-alive spacing, forwarding of tree control, and the farewell status
 * exchange. The fixture keys a `PacketCipher` with the tree control key, so it can encipher join
 * records and server answers and decipher what the node sends to the server. Time moves only when
 * a test advances the clock and calls `tick()`, and datagrams are consumed by draining endpoints
 * or the node's manager by hand. Tests that build their own nodes detach the fixture node first
 * and set `nodeDetached`.
 */
#include "util/ByteWriter.h"
#include "net/ControlMessages.h"
#include "net/PacketHeader.h"
#include "net/support/ScriptedConnection.h"
#include "net/support/TreeTestbed.h"
#include "net/JoinMessages.h"
#include "net/TreeControl.h"

#include <gtest/gtest.h>

#include <memory>
#include <vector>

// The tree client's rules, one at a time: a node on the fake network, a server endpoint the test reads
// itself, and scripted connections standing in for children and parents.
namespace trv::test {
namespace {

class TreeClientTest : public ::testing::Test {
protected:
    // Declared before the network, so it exists when the network is built on it.
    plat::ScopedManualClock clock;
    FakeDatagramNetwork network{*clock};
    NetAddress serverAddress{40100, 0x0A0000FE};
    // A reference bound during construction; it relies on `network` being declared above it.
    FakeDatagramNetwork::Endpoint& serverEndpoint = network.addEndpoint(serverAddress);
    // Outlive the node, whose links point at them.
    NullHost host;
    std::vector<std::unique_ptr<ScriptedConnection>> connections;
    TreeNode node{{40123, 0x0A000101}, serverAddress, NodeRole::Viewer};
    // The key is set in `SetUp`, before any record is enciphered.
    PacketCipher cipher;

    void SetUp() override
    {
        cipher.setKey(treeControlKey());
        ASSERT_TRUE(network.attach(node.manager, *node.client, node.address));
        // The limits follow from this rate unit; with it the first test expects two full-child
        // places.
        node.client->fixLimits(kTestRateUnit);
        // Numbers 1 to 100 are stored, so the newest number is 100 and a child asking to start at
        // 100 or later cannot be served.
        for (uint32_t n = 1; n <= 100; ++n)
            ASSERT_TRUE(node.history.store(std::vector<uint8_t>(20, static_cast<uint8_t>(n)), n));
    }
    void TearDown() override
    {
        // Skipped when a test has already detached the node, so it is never detached twice.
        if (!nodeDetached)
            network.detach(node.manager);
    }
    bool nodeDetached = false;

    ScriptedConnection& newConnection(uint32_t ip)
    {
        // Connections live in the fixture's vector, so they outlive the node's links to them.
        connections.push_back(std::make_unique<ScriptedConnection>(host, NetAddress{40123, ip}));
        return *connections.back();
    }

    // A JoinRecord as a joining node sends it, enciphered.
    std::vector<uint8_t> joinRecord(uint32_t ip, uint8_t flags, uint32_t start = 50, uint32_t show = kTestShowId)
    {
        JoinRecord r;
        r.showId = show;
        r.bandwidthBitsPerSecond = 1'000'000;
        r.startPosition = start;
        r.local = {40123, ip};
        r.publicAddress = {40123, ip};
        r.flags = flags;
        auto plain = encodeRecord(r);
        // Only the record is enciphered; the caller hands it to `accept` as the connection's user
        // data.
        return *cipher.encipher(plain);
    }

    // Control datagrams that reached the server, deciphered, by code.
    std::vector<std::vector<uint8_t>> drainServer(ControlCode code) { return drainControl(serverEndpoint, code); }

    // An answer from the server with no candidates: the node hears it, but learns of nobody.
    void answerWithEmptyTreeInfo(const NetAddress& to)
    {
        TreeInfo info;
        info.publicAddress = to;
        info.rateUnit = kTestRateUnit;
        std::vector<uint8_t> datagram(kMaxDatagramSize);
        // `build` returns the datagram's length, and the vector is cut to it.
        datagram.resize(info.build(datagram));
        // The packet header stays in plain form and only what follows it is enciphered, as the
        // node expects from the server.
        cipher.encipherInPlace(std::span(datagram).subspan(kPacketHeaderSize));
        serverEndpoint.sendTo(datagram, to);
    }
};

TEST_F(TreeClientTest, AcceptsChildrenWithinTheLimitsAndAPriorityChildByDroppingEveryLink)
{
    TreeClient& c = *node.client;
    EXPECT_EQ(node.values.maxFullChildren.load(), 2);
    ASSERT_TRUE(c.accept(newConnection(0x0A000201), joinRecord(0x0A000201, 0)));
    ASSERT_TRUE(c.accept(newConnection(0x0A000202), joinRecord(0x0A000202, 0)));
    EXPECT_EQ(c.links().fullChildCount(), 2u);
    // A third full child is refused (the transport answers CLOSE 6).
    ScriptedConnection& third = newConnection(0x0A000203);
    // Refused by returning false without closing the connection itself.
    EXPECT_FALSE(c.accept(third, joinRecord(0x0A000203, 0)));
    EXPECT_EQ(c.links().fullChildCount(), 2u);
    // LAN children have places of their own.
    ASSERT_TRUE(c.accept(newConnection(0x0A000204), joinRecord(0x0A000204, JoinRecord::kFlagParentOnLan)));
    EXPECT_EQ(c.links().lanChildCount(), 1u);
    // A priority child is taken: every link is closed with reason 27 to make room.
    ScriptedConnection& priority = newConnection(0x0A000205);
    ASSERT_TRUE(c.accept(priority, joinRecord(0x0A000205, JoinRecord::kFlagPriority)));
    // Index 2 is the refused third child, so only the three accepted links are checked.
    for (size_t i : {0u, 1u, 3u})
        EXPECT_EQ(connections[i]->closedWith, CloseReason::PriorityChild) << i;
    EXPECT_FALSE(priority.closedWith);
    // The purge tells the closed links; the counts follow.
    for (size_t i : {0u, 1u, 3u})
        connections[i]->finishClose();
    EXPECT_EQ(c.links().fullChildCount(), 1u);
    EXPECT_EQ(c.links().lanChildCount(), 0u);
    // New children are paced between P % of R and R.
    const uint32_t r = node.values.streamRateBitsPerSecond();
    EXPECT_EQ(priority.rateCap, r);
    // The floor is 70 % of the stream rate; the keep-alive test relies on the same 70.
    EXPECT_EQ(priority.rateFloor, r * 70 / 100);
    EXPECT_TRUE(priority.consumer() != nullptr);
}

TEST_F(TreeClientTest, RefusesChildrenThatCannotBeServed)
{
    TreeClient& c = *node.client;
    struct Case {
        const char* what;
        std::vector<uint8_t> userData;
        std::optional<CloseReason> ownReason;  // closed by the client itself; else refused with CLOSE 6
    };
    const std::vector<Case> cases = {
        {"user data of the wrong length", std::vector<uint8_t>(31), CloseReason::BadUserDataLength},
        {"another show", joinRecord(0x0A000301, 0, 50, kTestShowId + 1), CloseReason::OtherShow},
        {"a start not older than our newest", joinRecord(0x0A000302, 0, 100), std::nullopt},
    };
    for (const Case& k : cases) {
        // The same IP can be used for every case because no case is accepted.
        ScriptedConnection& conn = newConnection(0x0A000300);
        EXPECT_FALSE(c.accept(conn, k.userData)) << k.what;
        EXPECT_EQ(conn.closedWith, k.ownReason) << k.what;
    }
    // A node already linked is refused.
    ASSERT_TRUE(c.accept(newConnection(0x0A000303), joinRecord(0x0A000303, 0)));
    // Its record repeats the address of the child just accepted, so it counts as already linked.
    EXPECT_FALSE(c.accept(newConnection(0x0A000304), joinRecord(0x0A000303, 0)));
    // Once an error ends the show, nobody is accepted.
    node.host.raiseError(5);
    EXPECT_FALSE(c.accept(newConnection(0x0A000305), joinRecord(0x0A000305, 0)));
    // Only the child accepted before the error remains.
    EXPECT_EQ(c.links().childCount(), 1u);
}

// A fresh node asks to continue from its own position only once it holds one: nobody holds number 0, so such a
// request would be refused by every candidate until three TREE_INFOs had passed.
TEST_F(TreeClientTest, TheFirstJoinRequestsAskForAPositionOnlyWithAHistory)
{
    // Only the fresh nodes made below may talk to the server, so that each drain counts just their
    // requests.
    network.detach(node.manager);
    nodeDetached = true;
    const NetAddress candidate{40123, 0x0A000150};
    FakeDatagramNetwork::Endpoint& candidateEndpoint = network.addEndpoint(candidate);
    for (bool holdsSome : {false, true}) {
        // Each pass uses its own address, so nothing left from the first pass is taken for the
        // second node's.
        TreeNode fresh({40123, holdsSome ? 0x0A000113u : 0x0A000112u}, serverAddress, NodeRole::Viewer);
        if (holdsSome)
            fresh.history.store(std::vector<uint8_t>(20, 1), 7);
        ASSERT_TRUE(network.attach(fresh.manager, *fresh.client, fresh.address));
        fresh.client->tick();
        // The first tick sends exactly one PARENT_REQUEST to the server.
        ASSERT_EQ(drainServer(ControlCode::PARENT_REQUEST).size(), 1u);
        TreeInfo info;
        info.publicAddress = fresh.address;
        info.rateUnit = kTestRateUnit;
        // One candidate whose local and public addresses are the same endpoint, which the test
        // reads.
        info.candidates[info.candidateCount++] = {candidate, candidate, {}};
        std::vector<uint8_t> datagram(kMaxDatagramSize);
        datagram.resize(info.build(datagram));
        cipher.encipherInPlace(std::span(datagram).subspan(kPacketHeaderSize));
        serverEndpoint.sendTo(datagram, fresh.address);
        // Empties the node's receive queue so the TREE_INFO is handled before the next tick.
        while (fresh.manager.receiveOne()) {
        }
        // Joining is paced; after one spacing, the next tick sends the JOIN_REQUEST to the
        // candidate.
        clock->advance(TreeClient::kBroadcastSpacingMs);
        fresh.client->tick();
        std::array<uint8_t, kMaxDatagramSize> buffer;
        NetAddress from;
        int n = candidateEndpoint.receiveFrom(buffer, from);
        ASSERT_GT(n, 0) << "no JOIN_REQUEST reached the candidate";
        auto bytes = std::span(buffer).first(static_cast<size_t>(n));
        ASSERT_TRUE(cipher.decipherInPlace(bytes.subspan(kPacketHeaderSize)));
        auto view = ControlView::parse(bytes);
        ASSERT_TRUE(view && view->code == ControlCode::JOIN_REQUEST);
        auto request = decodeRecord<JoinRequest>(view->payload);
        ASSERT_TRUE(request);
        EXPECT_EQ((request->flags & JoinRequest::kFlagContinue) != 0, holdsSome) << (holdsSome ? "holds 7" : "holds nothing");
        // With no history the newest number is reported as 0, which no candidate holds.
        EXPECT_EQ(request->newestHistoryNumber, holdsSome ? 7u : 0u);
        // Leaves the candidate's queue empty for the next pass.
        while (candidateEndpoint.receiveFrom(buffer, from) > 0) {
        }
        network.detach(fresh.manager);
    }
}

TEST_F(TreeClientTest, ParentRequestsEndInError11AfterThe23rdUnlessTheShowSaysNever)
{
    network.detach(node.manager);  // only the nodes made here ask
    nodeDetached = true;
    for (bool noLimit : {false, true}) {
        TreeNode fresh({40123, noLimit ? 0x0A000111u : 0x0A000110u}, serverAddress, NodeRole::Viewer);
        if (noLimit)
            fresh.values.showFlags0 = NodeValues::kWord0NoParentLimit;
        ASSERT_TRUE(network.attach(fresh.manager, *fresh.client, fresh.address));
        const uint32_t start = plat::tickCount();
        int requests = 0;
        uint32_t errorAt = 0;
        // Steps of 100 ms for up to 100 seconds, stopping at the first step where the host reports
        // an error.
        for (uint32_t t = 0; t < 100'000 && errorAt == 0; t += 100) {
            fresh.client->tick();
            int sent = static_cast<int>(drainServer(ControlCode::PARENT_REQUEST).size());
            requests += sent;
            for (int i = 0; i < sent; ++i)
                answerWithEmptyTreeInfo(fresh.address);
            while (fresh.manager.receiveOne()) {
            }
            if (fresh.host.errorCode() != 0)
                errorAt = plat::tickCount() - start;
            clock->advance(100);
        }
        network.detach(fresh.manager);
        if (noLimit) {
            EXPECT_EQ(fresh.host.errorCode(), 0);
            // With the no-limit flag the node keeps asking, more than 30 times in the 100 seconds,
            // and raises no error.
            EXPECT_GT(requests, 30);
        } else {
            EXPECT_EQ(fresh.host.errorCode(), 11);
            EXPECT_EQ(requests, 23);
            // The error comes one interval after each of the 23 requests: 23 times the request
            // interval after the start.
            EXPECT_EQ(errorAt, 23u * TreeClient::kParentRequestIntervalMs);
        }
    }
}

TEST_F(TreeClientTest, ASlowParentIsReportedEvery20SecondsWhileItStaysSlow)
{
    TreeClient& c = *node.client;
    ScriptedConnection& parent = newConnection(0x0A000401);
    // The parent echoes back whatever is sent to it.
    parent.answer = [](std::span<const uint8_t> r) { return std::vector<uint8_t>(r.begin(), r.end()); };
    const uint32_t r = node.values.streamRateBitsPerSecond();
    // 59 % of the stream rate counts as slow; 61 % (set at 45 s) does not.
    parent.rate = r * 59 / 100;
    // Receive time is refreshed before attaching and at every step, so only the rate, not silence,
    // marks the parent as slow.
    parent.lastReceive = plat::tickCount();
    c.attachParent(parent, parent.remoteAddress(), false, 50);
    // Discards anything sent while the parent was attached, so reports are timed from `start`.
    drainServer(ControlCode::SLOW_PARENT);
    std::vector<uint32_t> reportedAt;
    const uint32_t start = plat::tickCount();
    for (uint32_t t = 0; t <= 45'000; t += 500) {
        parent.lastReceive = plat::tickCount();
        if (t == 45'000)
            parent.rate = r * 61 / 100;  // recovered: no more reports
        c.tick();
        for (size_t i = 0, n = drainServer(ControlCode::SLOW_PARENT).size(); i < n; ++i)
            reportedAt.push_back(plat::tickCount() - start);
        clock->advance(500);
    }
    // The first report comes at once and the next ones every 20 s while the rate stays low.
    EXPECT_EQ(reportedAt, (std::vector<uint32_t>{0, 20'000, 40'000}));
    EXPECT_EQ(c.counters().slowParents.load(), 3u);
    EXPECT_TRUE(c.hasParent());  // no better offer: the parent stays
}

TEST_F(TreeClientTest, ControlFromAnyoneButTheServerIsIgnoredWhereOnlyTheServerMaySpeak)
{
    TreeClient& c = *node.client;
    FlagsUpdate flags;
    flags.word0 = 0xAAAA;
    flags.word1 = 0x5555;
    std::vector<uint8_t> datagram(kMaxDatagramSize);
    datagram.resize(writeControl(datagram, flags));
    // A packet from an address that is not the server's, carrying the FlagsUpdate's header and
    // payload.
    auto packet = PacketBuffer::make({40123, 0x0A000999}, DatagramView::parse(datagram)->header,
                                     DatagramView::parse(datagram)->payload);
    c.onControl(*packet);
    // Ignored flags change nothing; they only raise the counter.
    EXPECT_EQ(node.values.showFlags0.load(), 0u);
    EXPECT_EQ(c.counters().ignoredControl.load(), 1u);
    // The same packet, now from the server, is applied to both flag words.
    packet->setPeer(serverAddress);
    c.onControl(*packet);
    EXPECT_EQ(node.values.showFlags0.load(), 0xAAAAu);
    EXPECT_EQ(node.values.showFlags1.load(), 0x5555u);
}

TEST_F(TreeClientTest, KeepAlivesComeEveryHalfOfTheWindowAboveTheFloor)
{
    // (W - (P R / 100) W / R) / 2 = (10000 - 7000) / 2.
    EXPECT_EQ(node.client->keepAliveIntervalMs(), 1500u);
    node.values.rateUnit = 0;  // no rate known yet: the same fraction, no division by zero
    EXPECT_EQ(node.client->keepAliveIntervalMs(), 1500u);
}

// A node hosting one child: what each kind of tree control from the parent does, and whether it travels on.
class RecordingPresetHost : public RecordingTreeHost {
public:
    // Each preset's content is kept in arrival order.
    std::vector<std::vector<uint8_t>> presets;
    // How many times the companion player was asked to start.
    int companionStarts = 0;
    void presetArrived(std::span<const uint8_t> p) override { presets.emplace_back(p.begin(), p.end()); }
    void ensureCompanionPlayer() override { ++companionStarts; }
};

TEST_F(TreeClientTest, TreeControlFromTheParentActsAndIsForwardedAsItsTypeSays)
{
    network.detach(node.manager);
    nodeDetached = true;
    RecordingPresetHost presetHost;
    TreeNode n2({40123, 0x0A000120}, serverAddress, NodeRole::Viewer);
    // A client built on the recording host, so presets and companion starts can be observed.
    TreeClient c(n2.manager, n2.values, n2.history, n2.clock, presetHost);
    ASSERT_TRUE(network.attach(n2.manager, c, n2.address));
    c.fixLimits(kTestRateUnit);
    // The ping case {7, 4, 3, 2, 1} carries this id low byte first.
    n2.values.receiveId = 0x01020304;
    // The producer's public address is an endpoint read below: a ping for this node's receive id
    // sends one datagram there.
    n2.values.producerPublic.store({40123, 0x0A0000F0});
    n2.values.producerLocal.store({40123, 0x0A0000F1});
    // History entry 1 lets the child be accepted with a start of 0.
    ASSERT_TRUE(n2.history.store(std::vector<uint8_t>(10, 1), 1));
    ScriptedConnection& child = newConnection(0x0A000501);
    child.answer = [](std::span<const uint8_t> r) { return std::vector<uint8_t>(r.begin(), r.end()); };
    ASSERT_TRUE(c.accept(child, joinRecord(0x0A000501, 0, 0)));
    FakeDatagramNetwork::Endpoint& producer = network.addEndpoint({40123, 0x0A0000F0});
    FakeDatagramNetwork::Endpoint& joiner = network.addEndpoint({40200, 0x0A000777});
    // Asks the child's stream to frame what is pending and returns the bytes queued so far for the
    // only link.
    auto framedForChild = [&] {
        child.consumer()->nothingToSend();
        return c.links().snapshot().at(0).bytesQueued;
    };
    // Drains the endpoint and returns how many datagrams were waiting.
    auto waiting = [](FakeDatagramNetwork::Endpoint& e) {
        std::array<uint8_t, kMaxDatagramSize> buffer;
        NetAddress from;
        size_t n = 0;
        while (e.receiveFrom(buffer, from) > 0)
            ++n;
        return n;
    };
    auto body = [](std::initializer_list<uint8_t> bytes) { return std::vector<uint8_t>(bytes); };
    std::vector<uint8_t> findParent(FindParent::kSize);
    {
        FindParent f;
        // The joiner is an endpoint of its own, so answering the FindParent shows up as one
        // datagram there.
        f.joiner = {{40200, 0x0A000777}, {40200, 0x0A000777}};
        f.hopCount = 2;
        ByteWriter w(findParent);
        f.write(w);
    }
    std::vector<uint8_t> noteForUs(AddressedNote::kSize);
    {
        AddressedNote note;
        // Targeted at this node's own local and public addresses, with flag 2 set.
        note.target = {n2.values.local.load(), n2.values.publicAddress.load()};
        note.nodeFlags = 2;
        ByteWriter w(noteForUs);
        note.write(w);
    }
    std::vector<uint8_t> noteForOthers = noteForUs;
    // Byte 4 falls inside the local IP, after type 1 and the 2-byte port, so the note no longer
    // names this node.
    noteForOthers[4] ^= 0x55;  // another local IP

    struct Case {
        const char* what;
        std::vector<uint8_t> body;
        bool forwarded;
        std::function<void()> check;
    };
    const std::vector<Case> cases = {
        {"show counters", body({2, 9, 0, 0, 0, 7, 0, 0, 0}), true,
         [&] {
             EXPECT_EQ(n2.values.viewers.load(), 9u);
             EXPECT_EQ(n2.values.secondCounter.load(), 7u);
         }},
        {"keep-alive", std::vector<uint8_t>(10, 0), false, {}},
        {"preset", body({5, 0xAB, 0xCD}), false,
         [&] {
             ASSERT_EQ(presetHost.presets.size(), 1u);
             EXPECT_EQ(presetHost.presets[0], body({0xAB, 0xCD}));
         }},
        {"find a parent", findParent, true, [&] { EXPECT_EQ(waiting(joiner), 1u); }},
        {"a note for this node", noteForUs, false, [&] { EXPECT_TRUE(n2.values.nodeFlag2.load()); }},
        {"a note for another node", noteForOthers, true, {}},
        {"ping by our receive id", body({7, 4, 3, 2, 1}), true, [&] { EXPECT_EQ(waiting(producer), 1u); }},
        {"ping for someone else", body({7, 9, 9, 9, 9}), true, [&] { EXPECT_EQ(waiting(producer), 0u); }},
        {"for the companion player", body({8, 1, 2, 3}), false,
         [&] { EXPECT_EQ(presetHost.companionStarts, 1); }},
        {"LAN-limited", body({4, 1}), true, {}},
        {"an unknown type", body({99, 1, 2}), true, {}},
        {"report status", body({1, 0}), true, {}},
    };
    // The keep-alive body is type 2 of ten bytes.
    std::vector<uint8_t> keepAlive(10, 0);
    // The keep-alive case is built here with type byte 2; the ten zeros in its entry are replaced
    // in the loop.
    keepAlive[0] = 2;
    // The child's first keep-alive is queued at its first fill and framed at the next: out of the way first.
    framedForChild();
    // Two fills move the child's first keep-alive out of the way, so it does not enter any
    // measured difference.
    framedForChild();
    // Each case is copied, which lets the keep-alive case change its body.
    for (Case k : cases) {
        if (k.what == std::string("keep-alive"))
            k.body = keepAlive;
        const uint64_t before = framedForChild();
        c.onTreeMessage(k.body);
        const uint64_t after = framedForChild();
        // Time stands still here, so no keep-alive mixes in: exactly the message, or nothing.
        const uint64_t expected = k.forwarded ? kStreamPrefixSize + k.body.size() : 0;
        EXPECT_EQ(after - before, expected) << k.what;
        if (k.check)
            k.check();
    }
    network.detach(n2.manager);
    // The node was detached above, so the fixture's TearDown leaves it alone.
    n2.shutDown();
}

TEST_F(TreeClientTest, FarewellRepeatsTheStatusUntilTheServerAcknowledgesItTenTimesAtMost)
{
    struct Case {
        int ackOnStatus;  // 0: never
        int error;
        int expectedStatuses;
    };
    int statuses = 0;
    int ackOn = 0;
    NetAddress asking;
    // Stands in for the server: it counts every TREE_STATUS and acknowledges the one whose number
    // equals `ackOn`, then reports whether it saw any.
    network.addActor([&] {
        int got = static_cast<int>(drainServer(ControlCode::TREE_STATUS).size());
        for (int i = 0; i < got; ++i) {
            if (++statuses == ackOn) {
                std::vector<uint8_t> ack(kPacketHeaderSize + 8);
                writeControlDatagram(ack, ControlCode::STATUS_ACK, std::vector<uint8_t>(8));
                cipher.encipherInPlace(std::span(ack).subspan(kPacketHeaderSize));
                serverEndpoint.sendTo(ack, asking);
            }
        }
        return got > 0;
    });
    uint32_t ip = 0x0A000600;
    // Each case is the status to acknowledge (0 for none), an error to raise first, and the
    // statuses expected: at most ten with no acknowledgment, none for errors 9 and 2, and ten for
    // error 5.
    for (Case k : {Case{3, 0, 3}, Case{0, 0, 10}, Case{1, 0, 1}, Case{0, 9, 0}, Case{0, 2, 0}, Case{0, 5, 10}}) {
        TreeNode leaving({40123, ++ip}, serverAddress, NodeRole::Viewer);
        ASSERT_TRUE(network.attach(leaving.manager, *leaving.client, leaving.address));
        if (k.error)
            leaving.host.raiseError(k.error);
        // Drops statuses sent before the farewell, so only the farewell's are counted.
        drainServer(ControlCode::TREE_STATUS);
        statuses = 0;
        ackOn = k.ackOnStatus;
        asking = leaving.address;
        // `farewell` reads the answers itself, so the acknowledgment reaches it without the node's
        // loop.
        leaving.client->farewell();  // its loop is not running: it reads the answers itself
        // Adds statuses still waiting that the actor never drained.
        statuses += static_cast<int>(drainServer(ControlCode::TREE_STATUS).size());
        EXPECT_EQ(statuses, k.expectedStatuses) << "ack on " << k.ackOnStatus << ", error " << k.error;
        network.detach(leaving.manager);
    }
    // Cleared so that no later status is acknowledged.
    ackOn = 0;
}

}  // namespace
}  // namespace trv::test
