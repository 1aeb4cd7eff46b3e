// Real tree clients under the stream server, in one process and in virtual time: viewers that say HELLO learn
// that they are reachable, find parents through the server's candidates, report where they are, and obey
// the operator's notices. The server's picture of the tree must match the tree the clients built.
#include "StreamServer.h"

#include "net/TickCount.h"
#include "net/support/FakeDatagramNetwork.h"
#include "net/support/TreeTestbed.h"
#include "platform/Clock.h"

#include <gtest/gtest.h>

#include <map>
#include <memory>
#include <vector>

namespace trvserver {
namespace {

using trv::NetAddress;
using trv::test::TreeNode;

// Six viewers under a producer that takes two leave at least four viewers for deeper levels, which
// the first test's depth check relies on.
constexpr int kViewers = 6;
// Passed to setRoot as the producer's child limit.
constexpr uint8_t kProducerChildren = 2;
// The feed actor stores one message in the producer's history this often in virtual time.
constexpr uint32_t kMessageSpacingMs = 100;

const NetAddress kServer{40200, 0x7F001401};
const NetAddress kProducer{40300, 0x7F001402};
// Reachability datagrams come from this address rather than kServer's.
const NetAddress kOutside{40400, 0x7F001403}; // the socket reachability tests come from

NetAddress viewerAt(int i)
{
    // All viewers share one port; each gets its own ip, counting up from i.
    return {40123, 0x7F001500u + static_cast<uint32_t>(i)};
}

class StreamServerTree : public ::testing::Test {
protected:
    // Members are initialised in declaration order: the network needs the clock, and outside needs
    // the network, so these lines must stay in this order.
    plat::ScopedManualClock clock;
    trv::test::FakeDatagramNetwork network{*clock};
    trv::TransportManager serverTransport{trv::test::treeControlKey()};
    // The server reads virtual time through plat::tickCount; the fourth callback always returns 0.
    StreamServer server{serverTransport, settings(), [] { return plat::tickCount(); }, [] { return uint64_t{0}; }};
    trv::test::FakeDatagramNetwork::Endpoint& outside = network.addEndpoint(kOutside);
    std::unique_ptr<TreeNode> root;
    std::vector<std::unique_ptr<TreeNode>> viewers;
    uint32_t fed = 0;
    uint32_t nextFeedMs = 0;

    static StreamServerSettings settings()
    {
        StreamServerSettings s;
        s.showId = trv::test::kTestShowId;
        s.rateUnit = trv::test::kTestRateUnit;
        return s;
    }

    void SetUp() override
    {
        // The server's probes leave through the outside endpoint, so a viewer receives them from
        // an address other than the server's.
        server.setReachabilityProbe(
            [this](std::span<const uint8_t> datagram, const NetAddress& to) { outside.sendTo(datagram, to); });
        ASSERT_TRUE(network.attach(serverTransport, server, kServer));
        root = std::make_unique<TreeNode>(kProducer, kServer, trv::NodeRole::Root);
        ASSERT_TRUE(network.attach(root->manager, *root->client, root->address));
        // setRoot comes after the producer is attached, and gives its address and child limit.
        server.setRoot(root->address, kProducerChildren);
        for (int i = 1; i <= kViewers; ++i) {
            viewers.push_back(std::make_unique<TreeNode>(viewerAt(i), kServer, trv::NodeRole::Viewer));
            ASSERT_TRUE(network.attach(viewers.back()->manager, *viewers.back()->client, viewers.back()->address));
        }
        // Starting at the current tick makes the first feed call store message 1 at once.
        nextFeedMs = plat::tickCount();
        network.addActor([this] { return feed(); });
    }

    void TearDown() override
    {
        for (auto& v : viewers)
            network.detach(v->manager);
        network.detach(root->manager);
        network.detach(serverTransport);
    }

    // Returns whether a message was stored; message n is 200 bytes, each holding the low byte of
    // n.
    bool feed()
    {
        if (trv::tickBefore(plat::tickCount(), nextFeedMs))
            return false;
        ++fed;
        std::vector<uint8_t> body(200, static_cast<uint8_t>(fed));
        root->history.store(body, fed);
        // Advancing from the schedule rather than from now keeps the spacing fixed; a late call is
        // followed by catch-up calls, one message each.
        nextFeedMs += kMessageSpacingMs;
        return true;
    }

    // Checks viewers only, never the producer.
    bool all(const std::function<bool(const TreeNode&)>& holds) const
    {
        for (const auto& v : viewers)
            if (!holds(*v))
                return false;
        return true;
    }
};

TEST_F(StreamServerTree, ViewersJoinThroughTheServerAndItsPictureMatchesTheTree)
{
    for (auto& v : viewers)
        v->client->sendHello();
    ASSERT_TRUE(
        network.runUntil([&] { return all([](const TreeNode& v) { return v.values.reachable.load(); }); }, 5'000))
        << "a viewer never saw the reachability test";

    ASSERT_TRUE(network.runUntil([&] { return all([](const TreeNode& v) { return v.client->hasParent(); }); }, 60'000))
        << "not every viewer found a parent";
    // Statuses go out at most every two seconds: let the last changes reach the server.
    network.runFor(5'000);

    std::map<uint64_t, TreeRegistry::Node> byLocal;
    for (const auto& n : server.snapshot())
        byLocal[uint64_t{n.local.port} << 32 | n.local.ip] = n;
    // 1 + 6 = 7: the producer and each viewer once.
    ASSERT_EQ(byLocal.size(), 1u + kViewers) << "one entry per node, no leftovers of HELLO";
    uint16_t deepest = 0;
    for (const auto& v : viewers) {
        const auto it = byLocal.find(uint64_t{v->address.port} << 32 | v->address.ip);
        ASSERT_NE(it, byLocal.end()) << v->address.text();
        const TreeRegistry::Node& n = it->second;
        EXPECT_TRUE(n.hasParent) << v->address.text();
        EXPECT_EQ(n.depth, v->values.depth.load()) << v->address.text();
        EXPECT_EQ(n.fullChildren, v->client->links().fullChildCount()) << v->address.text();
        // A nonzero number shows that fed messages reached the viewer through the tree.
        EXPECT_GT(n.newestHistoryNumber, 0u) << v->address.text();
        EXPECT_LE(v->client->links().fullChildCount(), 2u);
        EXPECT_EQ(v->host.errorCode(), 0);
        deepest = std::max(deepest, n.depth);
    }
    EXPECT_LE(root->client->links().fullChildCount(), kProducerChildren);
    // The producer holds at most two viewers, so the other four sit at depth 2 or lower.
    EXPECT_GE(deepest, 2) << "six viewers under a producer of two make at least two levels";
}

TEST_F(StreamServerTree, TheOperatorsNoticesReachEveryViewerButNotTheProducer)
{
    ASSERT_TRUE(network.runUntil([&] { return all([](const TreeNode& v) { return v.client->hasParent(); }); }, 60'000));
    network.runFor(3'000);

    ServerOrder flags;
    flags.kind = ServerOrder::Kind::Flags;
    flags.word0 = 0x00010000;
    flags.word1 = 0x00000004;
    server.order(flags);
    ServerOrder finished;
    // Left at its default kind, this order carries error number 9, which each viewer's host must
    // end up reporting.
    finished.errorNumber = 9;
    server.order(finished);
    ASSERT_TRUE(
        network.runUntil([&] { return all([](const TreeNode& v) { return v.host.errorCode() == 9; }); }, 5'000));
    for (const auto& v : viewers) {
        EXPECT_EQ(v->values.showFlags0.load(), 0x00010000u);
        EXPECT_EQ(v->values.showFlags1.load(), 0x00000004u);
    }
    EXPECT_EQ(root->host.errorCode(), 0);
    // Two notices to each of six viewers gives 12; none go to the producer.
    EXPECT_EQ(server.sentNotices(), 2u * kViewers);
}

} // namespace
} // namespace trvserver
