// The stream server's picture of the tree: which nodes it offers as parents, what the reports change, and
// when silent nodes go. Times are passed in; nothing here reads a clock.
#include "TreeRegistry.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <map>
#include <set>
#include <string>
#include <vector>

namespace trvserver {
namespace {

using trv::NetAddress;

constexpr uint32_t kT0 = 50'000;
constexpr uint32_t kShowId = 4711;
constexpr uint32_t kRequesterPublicIp = 0x50000001;

// Node `n` of a test: local 192.168.<n>.1, public 80.0.<n>.1 unless it shares another public IP.
NetAddress localOf(int n)
{
    return {40123, 0xC0A80001u | static_cast<uint32_t>(n) << 8};
}

NetAddress publicOf(int n)
{
    return {static_cast<uint16_t>(41000 + n), 0x50000001u | static_cast<uint32_t>(n) << 8};
}

const NetAddress kProducer{40300, 0x0A000002};
const NetAddress kRequesterLocal = localOf(99);
const NetAddress kRequesterPublic{41099, kRequesterPublicIp};

trv::TreeStatus statusOf(
    const NetAddress& local, const NetAddress* parent, uint16_t depth, uint8_t freeFull, uint8_t freeLan = 0)
{
    trv::TreeStatus s;
    s.local = local;
    s.showId = kShowId;
    s.hasParent = parent != nullptr;
    if (parent)
        s.parent = *parent;
    s.depth = depth;
    s.freeFullPlaces = freeFull;
    s.freeLanPlaces = freeLan;
    s.maxFullChildren = 2;
    return s;
}

std::vector<NetAddress> localsOf(const std::vector<trv::TreeCandidate>& candidates)
{
    std::vector<NetAddress> out;
    for (const auto& c : candidates)
        out.push_back(c.local);
    return out;
}

// ---- candidatesFor, as a table ----------------------------------------------------------------------------

struct NodeSpec {
    int id; // 0 is the producer
    int parent; // -1: none
    uint16_t depth;
    uint8_t freeFull;
    uint8_t freeLan = 0;
    bool behindRequesterIp = false; // shares the requester's public IP
};

struct CandidateCase {
    std::string name;
    uint8_t producerRoom;
    std::vector<NodeSpec> nodes;
    int requester; // -1: the newcomer kRequesterLocal
    std::vector<int> expected; // node ids in order; 0 is the producer
};

NetAddress specLocal(int id)
{
    return id == 0 ? kProducer : localOf(id);
}

NetAddress specPublic(const NodeSpec& n)
{
    if (n.id == 0)
        return kProducer;
    return n.behindRequesterIp ? NetAddress{static_cast<uint16_t>(42000 + n.id), kRequesterPublicIp} : publicOf(n.id);
}

void build(TreeRegistry& registry, const CandidateCase& c)
{
    registry.setRoot(kProducer, c.producerRoom);
    std::map<int, NodeSpec> byId;
    for (const NodeSpec& n : c.nodes)
        byId[n.id] = n;
    for (const NodeSpec& n : c.nodes) {
        // A child names its parent as it connected to it: the local address on a LAN, else the public one.
        NetAddress parent;
        if (n.parent == 0) {
            parent = kProducer;
        } else if (n.parent > 0) {
            const NodeSpec& p = byId.at(n.parent);
            parent = p.behindRequesterIp && n.behindRequesterIp ? localOf(p.id) : specPublic(p);
        }
        auto status = statusOf(specLocal(n.id), n.parent >= 0 ? &parent : nullptr, n.depth, n.freeFull, n.freeLan);
        registry.noteStatus(status, specPublic(n), kT0);
    }
}

// Failures name the case instead of dumping its bytes.
void PrintTo(const CandidateCase& c, std::ostream* os)
{
    *os << c.name;
}

class CandidatesFor : public ::testing::TestWithParam<CandidateCase> { };

TEST_P(CandidatesFor, OffersTheRightNodesInOrder)
{
    const CandidateCase& c = GetParam();
    TreeRegistry registry;
    build(registry, c);
    const NetAddress requesterLocal = c.requester < 0 ? kRequesterLocal : specLocal(c.requester);
    NetAddress requesterPublic = kRequesterPublic;
    for (const NodeSpec& n : c.nodes)
        if (n.id == c.requester)
            requesterPublic = specPublic(n);
    const auto candidates = registry.candidatesFor(requesterLocal, requesterPublic);
    std::vector<NetAddress> expected;
    for (int id : c.expected)
        expected.push_back(specLocal(id));
    EXPECT_EQ(localsOf(candidates), expected);
    for (const auto& candidate : candidates) {
        EXPECT_NE(candidate.local, requesterLocal);
        EXPECT_TRUE(candidate.relay.isNone());
        const NodeSpec* spec = nullptr;
        for (const NodeSpec& n : c.nodes)
            if (specLocal(n.id) == candidate.local)
                spec = &n;
        // Each candidate carries the public address the server saw it at.
        EXPECT_EQ(candidate.publicAddress, spec ? specPublic(*spec) : kProducer);
    }
}

std::vector<NodeSpec> manyAtDepths(int count)
{
    std::vector<NodeSpec> nodes;
    for (int i = 1; i <= count; ++i)
        nodes.push_back({i, 0, static_cast<uint16_t>(1 + (count - i) / 4), 1});
    return nodes;
}

INSTANTIATE_TEST_SUITE_P(Table, CandidatesFor,
    ::testing::Values(CandidateCase{"ProducerWithRoomComesFirst", 2, {{1, 0, 1, 2}, {2, 0, 1, 1}}, -1, {0, 1, 2}},
        CandidateCase{"FullProducerIsLeftOut", 2,
            {{0, -1, 0, 0}, {1, 0, 1, 2}}, // the producer's own status says it is full
            -1, {1}},
        CandidateCase{"FullNodesAreLeftOut", 0, {{1, 0, 1, 0}, {2, 0, 1, 1}, {3, 2, 2, 0}}, -1, {2}},
        CandidateCase{"ShallowBeforeDeep", 0, {{3, 2, 3, 1}, {1, 0, 1, 1}, {2, 1, 2, 1}}, -1, {1, 2, 3}},
        CandidateCase{"NodesWithoutParentCarryNoStream", 0, {{1, -1, 1, 2}, {2, 0, 1, 2}}, -1, {2}},
        CandidateCase{"NeverTheRequesterNorItsDescendants", 1, {{1, 0, 1, 1}, {2, 1, 2, 1}, {3, 2, 3, 1}, {4, 0, 1, 1}},
            1, {0, 4}},
        // 2 names 1 by its local address (one LAN), 3 names 2 by its public one: both lead up to 1.
        CandidateCase{"DescendantsAreFoundByLocalAndPublicNames", 0,
            {{1, 0, 1, 1, 1, true}, {2, 1, 2, 1, 1, true}, {3, 2, 3, 1}, {4, 0, 1, 1}}, 1, {4}},
        CandidateCase{"LanPlaceBehindTheSameIpEvenWhenFull", 1, {{1, 0, 1, 0, 1, true}, {2, 0, 1, 1}}, -1, {1, 0, 2}},
        CandidateCase{"BehindTheSameIpOnlyALanPlaceCounts", 0, {{1, 0, 1, 2, 0, true}, {2, 0, 1, 1, 2}}, -1, {2}},
        CandidateCase{"AtMostSixteenTheShallowest", 0, manyAtDepths(20), -1,
            {17, 18, 19, 20, 13, 14, 15, 16, 9, 10, 11, 12, 5, 6, 7, 8}}),
    [](const ::testing::TestParamInfo<CandidateCase>& info) { return info.param.name; });

// ---- Taking turns -----------------------------------------------------------------------------------------

TEST(TreeRegistry, NodesOfEqualDepthTakeTurnsAcrossRequests)
{
    TreeRegistry registry;
    registry.setRoot(kProducer, 0);
    for (int i = 1; i <= 3; ++i)
        registry.noteStatus(statusOf(localOf(i), &kProducer, 1, 1), publicOf(i), kT0);
    const auto deep = statusOf(localOf(4), &kProducer, 2, 1);
    registry.noteStatus(deep, publicOf(4), kT0);

    std::set<uint32_t> firsts;
    for (int request = 0; request < 3; ++request) {
        const auto locals = localsOf(registry.candidatesFor(kRequesterLocal, kRequesterPublic));
        ASSERT_EQ(locals.size(), 4u);
        // Every node of depth 1 is offered each time, before the deeper one.
        EXPECT_EQ(locals.back(), localOf(4));
        std::set<uint32_t> shallow;
        for (size_t i = 0; i < 3; ++i)
            shallow.insert(locals[i].ip);
        EXPECT_EQ(shallow, (std::set<uint32_t>{localOf(1).ip, localOf(2).ip, localOf(3).ip}));
        firsts.insert(locals.front().ip);
    }
    EXPECT_EQ(firsts.size(), 3u) << "three requests in a row start with three different nodes";
}

// ---- Reports ----------------------------------------------------------------------------------------------

TEST(TreeRegistry, LinkLostForgetsTheParentOnlyWhenTheParentWasLost)
{
    TreeRegistry registry;
    registry.setRoot(kProducer, 2);
    const NetAddress parentPublic = publicOf(1);
    registry.noteStatus(statusOf(localOf(1), &kProducer, 1, 2), publicOf(1), kT0);
    registry.noteStatus(statusOf(localOf(2), &parentPublic, 2, 2), publicOf(2), kT0);

    trv::LinkLost childLost; // node 1 lost its child, node 2
    childLost.local = localOf(1);
    childLost.showId = kShowId;
    childLost.peerLocal = localOf(2);
    childLost.peerConnection = publicOf(2);
    registry.noteLinkLost(childLost, kT0 + 10);
    EXPECT_TRUE(registry.find(localOf(1))->hasParent);
    EXPECT_EQ(registry.find(localOf(1))->linksLost, 1u);

    // Node 2 names its lost parent by the connection's address.
    trv::LinkLost parentLost;
    parentLost.local = localOf(2);
    parentLost.showId = kShowId;
    parentLost.peerLocal = localOf(1);
    parentLost.peerConnection = parentPublic;
    registry.noteLinkLost(parentLost, kT0 + 20);
    const TreeRegistry::Node* two = registry.find(localOf(2));
    ASSERT_NE(two, nullptr);
    EXPECT_FALSE(two->hasParent);
    EXPECT_TRUE(two->parent.isNone());
    EXPECT_EQ(two->lastHeardMs, kT0 + 20);
    // It carries no stream any more: no longer a candidate.
    EXPECT_EQ(localsOf(registry.candidatesFor(kRequesterLocal, kRequesterPublic)),
        (std::vector<NetAddress>{kProducer, localOf(1)}));
}

TEST(TreeRegistry, ParentRequestMeansTheNodeHasNoParentNow)
{
    TreeRegistry registry;
    registry.setRoot(kProducer, 0);
    registry.noteStatus(statusOf(localOf(1), &kProducer, 1, 2), publicOf(1), kT0);
    trv::ParentRequest request;
    request.local = localOf(1);
    request.showId = kShowId;
    registry.noteParentRequest(request, kT0 + 100);
    EXPECT_FALSE(registry.find(localOf(1))->hasParent);
    EXPECT_TRUE(registry.candidatesFor(kRequesterLocal, kRequesterPublic).empty());
    // A request of a node the server never heard of makes no node.
    request.local = localOf(7);
    registry.noteParentRequest(request, kT0 + 100);
    EXPECT_EQ(registry.size(), 2u);
}

TEST(TreeRegistry, ReportsOfUnknownNodesMakeNoNodes)
{
    TreeRegistry registry;
    trv::LinkLost lost;
    lost.local = localOf(5);
    registry.noteLinkLost(lost, kT0);
    trv::SlowParent slow;
    slow.local = localOf(6);
    registry.noteSlowParent(slow, kT0);
    EXPECT_EQ(registry.size(), 0u);

    registry.noteStatus(statusOf(localOf(6), &kProducer, 1, 0), publicOf(6), kT0);
    registry.noteSlowParent(slow, kT0 + 5);
    registry.noteSlowParent(slow, kT0 + 6);
    EXPECT_EQ(registry.find(localOf(6))->slowParentReports, 2u);
    EXPECT_EQ(registry.find(localOf(6))->lastHeardMs, kT0 + 6);
}

TEST(TreeRegistry, HelloFromBehindANatAndTheStatusAfterItAreOneNode)
{
    TreeRegistry registry;
    const NetAddress realLocal{40123, 0xC0A80105};
    const NetAddress source{51234, 0x50000005};
    // HELLO carries the port only; the server guesses the source's IP.
    registry.noteHello({realLocal.port, source.ip}, source, kT0);
    EXPECT_EQ(registry.size(), 1u);
    registry.noteStatus(statusOf(realLocal, &kProducer, 1, 1), source, kT0 + 1);
    ASSERT_EQ(registry.size(), 1u);
    EXPECT_EQ(registry.nodes().front().local, realLocal);
    EXPECT_EQ(registry.nodes().front().publicAddress, source);
    // A later HELLO from the same source refreshes that node instead of making another one.
    registry.noteHello({realLocal.port, source.ip}, source, kT0 + 2);
    ASSERT_EQ(registry.size(), 1u);
    EXPECT_EQ(registry.find(realLocal)->lastHeardMs, kT0 + 2);
    EXPECT_TRUE(registry.find(realLocal)->hasParent);
}

TEST(TreeRegistry, ConnectFailuresCallForRelayHelpersAtTheThirdInARow)
{
    TreeRegistry registry;
    registry.setRoot(kProducer, 1);
    const NetAddress onePublic = publicOf(1);
    registry.noteStatus(statusOf(localOf(1), &kProducer, 1, 1), publicOf(1), kT0);
    registry.noteStatus(statusOf(localOf(2), &onePublic, 2, 1), publicOf(2), kT0);
    registry.noteStatus(statusOf(localOf(3), &kProducer, 1, 0), publicOf(3), kT0); // full

    trv::ConnectFailed failed;
    failed.local = kRequesterLocal;
    failed.showId = kShowId;
    failed.failed = {localOf(1), publicOf(1)};
    for (uint8_t count = 1; count <= 4; ++count) {
        failed.failedConnects = count;
        EXPECT_EQ(registry.noteConnectFailed(failed, kRequesterPublic, kT0 + count), count >= 3) << int{count};
    }
    // Nodes with room, shallow first, reached where the server sees them (the producer at its own address).
    EXPECT_EQ(
        registry.relayHelpersFor(kRequesterLocal, 8), (std::vector<NetAddress>{kProducer, publicOf(1), publicOf(2)}));
    EXPECT_EQ(registry.relayHelpersFor(kRequesterLocal, 2), (std::vector<NetAddress>{kProducer, publicOf(1)}));
    // A failing node that still has children is not helped by them.
    EXPECT_EQ(registry.relayHelpersFor(localOf(1), 8), (std::vector<NetAddress>{kProducer}));
    // A status with a parent ends the streak.
    registry.noteStatus(statusOf(kRequesterLocal, &kProducer, 1, 2), kRequesterPublic, kT0 + 10);
    EXPECT_EQ(registry.find(kRequesterLocal)->failedConnects, 0);
}

TEST(TreeRegistry, RelayHelpersBehindTheJoinersIpNeedALanPlace)
{
    TreeRegistry registry;
    registry.setRoot(kProducer, 0);
    const NetAddress sameIpFull{42001, kRequesterPublicIp};
    const NetAddress sameIpLan{42002, kRequesterPublicIp};
    registry.noteStatus(statusOf(localOf(1), &kProducer, 1, 2, 0), sameIpFull, kT0);
    registry.noteStatus(statusOf(localOf(2), &kProducer, 1, 0, 1), sameIpLan, kT0);
    trv::ConnectFailed failed;
    failed.local = kRequesterLocal;
    failed.showId = kShowId;
    failed.failedConnects = 3;
    ASSERT_TRUE(registry.noteConnectFailed(failed, kRequesterPublic, kT0));
    EXPECT_EQ(registry.relayHelpersFor(kRequesterLocal, 8), (std::vector<NetAddress>{sameIpLan}));
}

// ---- Expiry -----------------------------------------------------------------------------------------------

TEST(TreeRegistry, SilentNodesGoAfterFifteenSecondsTheProducerNever)
{
    struct Case {
        uint32_t heardMs;
        uint32_t nowMs;
        bool stays;
    };
    const Case cases[] = {
        {kT0, kT0 + TreeRegistry::kSilentNodeMs, true},
        {kT0, kT0 + TreeRegistry::kSilentNodeMs + 1, false},
        {kT0, kT0, true},
        // The tick count wraps: a node heard just before the wrap is still fresh just after it.
        {0xFFFFF000u, 0xFFFFF000u + 10'000u, true},
        {0xFFFFF000u, 0xFFFFF000u + 16'000u, false},
    };
    for (const Case& c : cases) {
        TreeRegistry registry;
        registry.setRoot(kProducer, 2);
        registry.noteStatus(statusOf(localOf(1), &kProducer, 1, 1), publicOf(1), c.heardMs);
        registry.noteStatus(statusOf(kProducer, nullptr, 0, 2), kProducer, c.heardMs);
        EXPECT_EQ(registry.expire(c.nowMs), c.stays ? 0u : 1u) << c.heardMs << " " << c.nowMs;
        EXPECT_EQ(registry.find(localOf(1)) != nullptr, c.stays);
        ASSERT_NE(registry.find(kProducer), nullptr);
        EXPECT_TRUE(registry.find(kProducer)->root);
    }
}

// ---- Loops in what nodes report ---------------------------------------------------------------------------

TEST(TreeRegistry, ALoopOfReportedParentsDoesNotHang)
{
    TreeRegistry registry;
    registry.setRoot(kProducer, 0);
    const NetAddress a = localOf(1);
    const NetAddress b = localOf(2);
    const NetAddress self = localOf(3);
    registry.noteStatus(statusOf(a, &b, 2, 1), publicOf(1), kT0);
    registry.noteStatus(statusOf(b, &a, 2, 1), publicOf(2), kT0);
    registry.noteStatus(statusOf(self, &self, 1, 1), publicOf(3), kT0); // its own parent

    EXPECT_EQ(
        localsOf(registry.candidatesFor(kRequesterLocal, kRequesterPublic)), (std::vector<NetAddress>{self, a, b}));
    // Each of the two descends from the other, so neither is offered to the other.
    EXPECT_EQ(localsOf(registry.candidatesFor(a, publicOf(1))), (std::vector<NetAddress>{self}));
    EXPECT_EQ(registry.relayHelpersFor(b, 8), (std::vector<NetAddress>{publicOf(3)}));
}

// A crowd of newcomers: each is offered places nobody else holds, at most three nodes at a time; a place comes
// back when its hold runs out or the joiner reports that it failed.
TEST(TreeRegistry, PlacesOfferedToACrowdAreHeldForEachRequester)
{
    TreeRegistry registry;
    registry.holdPlaces(3000, 3);
    for (int n = 1; n <= 4; ++n)
        registry.noteStatus(statusOf(localOf(n), &kProducer, 1, 1), publicOf(n), kT0);
    // Six places: the producer's two (it grew to take more children) and one at each of four nodes.
    registry.setRoot(kProducer, 2);
    const NetAddress a = localOf(10), b = localOf(11), c = localOf(12);
    auto first = localsOf(registry.candidatesFor(a, publicOf(10), kT0));
    auto second = localsOf(registry.candidatesFor(b, publicOf(11), kT0));
    auto third = localsOf(registry.candidatesFor(c, publicOf(12), kT0));
    ASSERT_EQ(first.size(), 3u);
    EXPECT_EQ(first[0], kProducer);
    ASSERT_EQ(second.size(), 3u);
    EXPECT_EQ(second[0], kProducer) << "the producer's second place";
    EXPECT_TRUE(third.empty()) << "a and b hold all six places, " << third.size() << " offered";
    std::vector<NetAddress> oneplace(first.begin() + 1, first.end());
    for (auto it = second.begin() + 1; it != second.end(); ++it) {
        EXPECT_EQ(std::count(oneplace.begin(), oneplace.end(), *it), 0) << "a one-place node offered twice";
        oneplace.push_back(*it);
    }

    // a could not reach one of its nodes: that place is free again, for c.
    trv::ConnectFailed failed;
    failed.local = a;
    failed.showId = kShowId;
    failed.failed = {first[1], {}};
    failed.failedConnects = 1;
    registry.noteConnectFailed(failed, publicOf(10), kT0 + 100);
    EXPECT_EQ(localsOf(registry.candidatesFor(c, publicOf(12), kT0 + 100)), std::vector<NetAddress>{first[1]});

    // b joined the producer, which says it has one place left: that one is held for a.
    trv::TreeStatus producer = statusOf(kProducer, nullptr, 0, 1);
    registry.noteStatus(producer, kProducer, kT0 + 200);
    const NetAddress d = localOf(13);
    for (const auto& l : localsOf(registry.candidatesFor(d, publicOf(13), kT0 + 200)))
        EXPECT_NE(l, kProducer) << "its last place is held for a";

    // Once the holds have run out, every place is offered again.
    auto later = localsOf(registry.candidatesFor(d, publicOf(13), kT0 + 3200));
    ASSERT_EQ(later.size(), 3u);
    EXPECT_EQ(later[0], kProducer);
}

} // namespace
} // namespace trvserver
