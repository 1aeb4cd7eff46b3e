#include "net/support/TreeTestbed.h"

#include "net/TickCount.h"
#include "platform/Clock.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <memory>
#include <vector>

// A whole tree in one process and in virtual time: a scripted stream server, a root that feeds numbered
// messages, and viewers on a lossy fake network that find parents, relay and recover when a third of them
// vanish at once.
namespace trv::test {
namespace {

constexpr int kViewers = 30;
constexpr uint32_t kMessageBytes = 250;
constexpr uint32_t kMessageSpacingMs = 20;      // 100 kbit/s, well inside the stream rate of 262 kbit/s
constexpr uint32_t kJoiningSpacingMs = 500;     // while the tree forms: a trickle, so joiners catch up at once

NetAddress nodeAddress(int i)
{
    return {40123, 0x0A000100u + static_cast<uint32_t>(i)};
}

class TreeVirtual : public ::testing::Test {
protected:
    plat::ScopedManualClock clock;
    FakeDatagramNetwork network{*clock};
    NetAddress serverAddress{40100, 0x0A0000FE};
    ScriptedStreamServer server{network.addEndpoint(serverAddress), serverAddress};
    std::unique_ptr<TreeNode> root;
    std::vector<std::unique_ptr<TreeNode>> viewers;
    uint32_t fed = 0;
    uint32_t nextFeedMs = 0;
    uint32_t spacingMs = kMessageSpacingMs;
    bool feeding = false;

    void SetUp() override
    {
        network.addActor([this] { return server.step(); });
        network.addActor([this] { return feed(); });
        root = std::make_unique<TreeNode>(nodeAddress(0), serverAddress, NodeRole::Root);
        root->values.maxFullChildren = 4;
        ASSERT_TRUE(network.attach(root->manager, *root->client, root->address));
        server.markRoot(root->address);
        for (int i = 1; i <= kViewers; ++i) {
            auto node = std::make_unique<TreeNode>(nodeAddress(i), serverAddress, NodeRole::Viewer);
            FaultPlan plan;
            plan.seed = static_cast<uint64_t>(i);
            plan.dropPpm = 10'000;
            plan.duplicatePpm = 5'000;
            plan.reorderPpm = 10'000;
            ASSERT_TRUE(network.attach(node->manager, *node->client, node->address, &plan));
            viewers.push_back(std::move(node));
        }
    }

    void TearDown() override
    {
        for (auto& v : viewers)
            if (v)
                network.detach(v->manager);
        network.detach(root->manager);
    }

    bool feed()
    {
        if (!feeding || tickBefore(plat::tickCount(), nextFeedMs))
            return false;
        ++fed;
        std::vector<uint8_t> body(kMessageBytes, static_cast<uint8_t>(fed));
        root->history.store(body, fed);
        nextFeedMs += spacingMs;
        return true;
    }

    void startFeeding(uint32_t spacing = kMessageSpacingMs)
    {
        feeding = true;
        spacingMs = spacing;
        nextFeedMs = plat::tickCount();
    }

    bool allHaveParents() const
    {
        for (const auto& v : viewers)
            if (v && !v->client->hasParent())
                return false;
        return true;
    }

    bool allHold(uint32_t newest) const
    {
        for (const auto& v : viewers)
            if (v && v->history.newest() != newest)
                return false;
        return true;
    }

    void expectLimitsHeld()
    {
        for (const auto& v : viewers) {
            if (!v)
                continue;
            EXPECT_LE(v->client->links().fullChildCount(), 2u);
            EXPECT_LE(v->client->links().lanChildCount(), 2u);
            EXPECT_EQ(v->host.errorCode(), 0);
        }
        EXPECT_LE(root->client->links().fullChildCount(), 4u);
    }
};

TEST_F(TreeVirtual, ThirtyViewersJoinRelayEveryMessageAndRecoverFromLosingAThird)
{
    startFeeding(kJoiningSpacingMs);
    ASSERT_TRUE(network.runUntil([&] { return allHaveParents(); }, 120'000)) << "not every viewer found a parent";
    expectLimitsHeld();
    uint16_t deepest = 0;
    for (const auto& v : viewers)
        deepest = std::max(deepest, v->values.depth.load());
    EXPECT_GE(deepest, 3) << "thirty viewers under a root of four and nodes of two make at least three levels";

    // The full stream: every viewer holds every message so far, in order.
    startFeeding();
    network.runFor(10'000);
    feeding = false;
    const uint32_t firstPart = fed;
    ASSERT_TRUE(network.runUntil([&] { return allHold(firstPart); }, 30'000));
    for (const auto& v : viewers)
        EXPECT_TRUE(holdsEveryMessage(v->history, firstPart)) << v->address.text();

    // A third of the viewers vanish at once.
    for (int i = 0; i < kViewers; i += 3) {
        network.detach(viewers[static_cast<size_t>(i)]->manager);
        server.forget(viewers[static_cast<size_t>(i)]->address);
        viewers[static_cast<size_t>(i)].reset();
    }
    startFeeding();
    ASSERT_TRUE(network.runUntil([&] { return allHaveParents() && fed > firstPart + 500; }, 120'000))
        << "a survivor found no new parent";
    network.runFor(5'000);
    feeding = false;
    const uint32_t total = fed;
    ASSERT_TRUE(network.runUntil([&] { return allHold(total); }, 60'000));
    expectLimitsHeld();
    // No survivor has a gap: each new parent continued where the old one stopped.
    for (const auto& v : viewers) {
        if (v) {
            EXPECT_TRUE(holdsEveryMessage(v->history, total)) << v->address.text();
        }
    }
}

}  // namespace
}  // namespace trv::test
