/*
 * Tests a wrapper around a datagram socket that drops, duplicates, reorders, delays or passes
 * outgoing datagrams according to a seeded plan or a per-datagram rule. Most tests wrap a Sink
 * that records each datagram's two-byte index, so the order and count that got through can be
 * compared. A manual clock keeps time still until a test advances it. Held datagrams go out when a
 * later call on the shim (send, receive, wait or flush) finds them due. The last test runs the
 * shim over a fake network with an echoing peer to show a wait releasing held traffic.
 */
#include "net/DatagramFaultShim.h"
#include "net/support/FakeDatagramNetwork.h"
#include "platform/Clock.h"

#include <gtest/gtest.h>

#include <vector>

namespace trv {
namespace {

// Records what reaches it: the first byte of each datagram.
struct Sink final : DatagramSocket {
    std::vector<int> got;
    int sendTo(std::span<const uint8_t> datagram, const NetAddress&) override
    {
        // Reads bytes 0 and 1 as a little-endian number, so indices up to 65535 written by run
        // come back whole.
        got.push_back(datagram[0] | (datagram[1] << 8));
        return static_cast<int>(datagram.size());
    }
    // Never yields data, so the shim's receive calls against this sink get nothing back and serve
    // only to let it release held datagrams.
    int receiveFrom(std::span<uint8_t>, NetAddress&) override { return -1; }
    bool waitForDatagram(uint32_t) override { return false; }
};

// Sends count indexed datagrams through a fresh shim and returns the indices the sink saw, in
// arrival order; flush pushes out anything still held so it is counted too.
std::vector<int> run(const FaultPlan& plan, int count)
{
    Sink sink;
    DatagramFaultShim shim(sink, plan);
    for (int i = 0; i < count; ++i) {
        uint8_t bytes[2] = {static_cast<uint8_t>(i), static_cast<uint8_t>(i >> 8)};
        EXPECT_EQ(shim.sendTo(bytes, {}), 2);  // a dropped datagram looks sent, as on a real network
    }
    shim.flush();
    return sink.got;
}

TEST(DatagramFaultShim, SameSeedSameFaults)
{
    plat::ScopedManualClock clock;
    FaultPlan plan;
    plan.seed = 99;
    plan.dropPpm = 50'000;
    plan.duplicatePpm = 50'000;
    plan.reorderPpm = 50'000;
    std::vector<int> first = run(plan, 5000);
    // The same seed must reproduce exactly the same drops, duplicates and order.
    EXPECT_EQ(run(plan, 5000), first);
    // With 5% of each fault over 5000 datagrams, a different seed is all but sure to give a
    // different sequence.
    plan.seed = 100;
    EXPECT_NE(run(plan, 5000), first);
}

TEST(DatagramFaultShim, RatesFollowThePlan)
{
    plat::ScopedManualClock clock;
    Sink sink;
    FaultPlan plan = FaultPlan::lossy(5, 5);
    plan.duplicatePpm = 20'000;
    DatagramFaultShim shim(sink, plan);
    uint8_t bytes[2] = {};
    for (int i = 0; i < 100'000; ++i)
        shim.sendTo(bytes, {});
    DatagramFaultShim::Counters c = shim.counters();
    EXPECT_EQ(c.offered, 100'000u);
    // Expects a 5% drop rate, 5,000 of 100,000, with 300 allowed for random spread.
    EXPECT_NEAR(static_cast<double>(c.dropped), 5000, 300);
    // Duplicates are expected only among datagrams that are not dropped: 2% (20,000 ppm) of the
    // 95,000 kept is 1,900.
    EXPECT_NEAR(static_cast<double>(c.duplicated), 0.95 * 2000, 200);
    // Each duplicate adds one extra send, so about 100,000 - 5,000 + 1,900 = 96,900.
    EXPECT_EQ(c.sent, c.offered - c.dropped + c.duplicated);
    EXPECT_EQ(sink.got.size(), c.sent);
}

TEST(DatagramFaultShim, ReorderedDatagramGoesOutAfterLaterOnes)
{
    plat::ScopedManualClock clock;
    FaultPlan plan;
    plan.reorderPpm = 1'000'000;  // every datagram is held for 1 later one
    plan.reorderSpan = 1;
    Sink sink;
    DatagramFaultShim shim(sink, plan);
    for (int i = 0; i < 4; ++i) {
        uint8_t bytes[2] = {static_cast<uint8_t>(i), 0};
        shim.sendTo(bytes, {});
    }
    // Though every datagram is chosen for reordering, the sink sees 0, 1, 2 in order, and only the
    // last is left held because nothing follows it.
    EXPECT_EQ(sink.got, (std::vector<int>{0, 1, 2}));
    EXPECT_EQ(shim.heldCount(), 1u);
    // The last one is not stuck: it goes out when held too long.
    clock->advance(50);
    NetAddress from;
    uint8_t buffer[4];
    // The receive call lets the shim notice the overdue datagram and send it; advancing the clock
    // alone releases nothing.
    shim.receiveFrom(buffer, from);
    EXPECT_EQ(sink.got, (std::vector<int>{0, 1, 2, 3}));
}

TEST(DatagramFaultShim, DelayedDatagramGoesOutWhenDue)
{
    plat::ScopedManualClock clock;
    FaultPlan plan;
    plan.delayPpm = 1'000'000;
    plan.delayMaxMs = 1;  // exactly 1 ms late
    Sink sink;
    DatagramFaultShim shim(sink, plan);
    uint8_t bytes[2] = {7, 0};
    shim.sendTo(bytes, {});
    NetAddress from;
    uint8_t buffer[4];
    // At time zero the datagram is not yet due, so this receive leaves it held.
    shim.receiveFrom(buffer, from);
    EXPECT_TRUE(sink.got.empty());
    clock->advance(1);
    shim.receiveFrom(buffer, from);
    EXPECT_EQ(sink.got, (std::vector<int>{7}));
}

// A path's delay holds every datagram, in order, and adds to a random delay; lost ones stay lost.
TEST(DatagramFaultShim, LatencyHoldsEveryDatagramForThePathsDelay)
{
    plat::ScopedManualClock clock;
    FaultPlan plan;
    plan.latencyMs = 25;
    plan.delayPpm = 500'000;
    plan.delayMaxMs = 1;
    Sink sink;
    DatagramFaultShim shim(sink, plan);
    for (uint8_t i = 0; i < 6; ++i) {
        uint8_t bytes[2] = {i, 0};
        shim.sendTo(bytes, {});
    }
    NetAddress from;
    uint8_t buffer[4];
    // 24 ms is one short of the 25 ms path delay, so nothing may have gone out yet.
    clock->advance(24);
    shim.receiveFrom(buffer, from);
    EXPECT_TRUE(sink.got.empty());
    clock->advance(1);
    shim.receiveFrom(buffer, from);
    const size_t onTime = sink.got.size();
    EXPECT_GT(onTime, 0u);
    EXPECT_LT(onTime, 6u) << "the randomly delayed ones wait 1 ms more";
    clock->advance(1);
    shim.receiveFrom(buffer, from);
    EXPECT_EQ(sink.got.size(), 6u);
    // No drop is planned, so each of the six is counted as sent exactly once.
    EXPECT_EQ(shim.counters().sent, 6u);
}

TEST(DatagramFaultShim, RuleDecidesBeforeThePlan)
{
    FaultPlan plan = FaultPlan::lossy(1, 100);  // the plan alone drops everything
    Sink sink;
    DatagramFaultShim shim(sink, plan);
    // Pass sends datagram 1 whatever the plan says; Plan hands 0 and 2 to the plan, which drops
    // them.
    shim.setRule([](std::span<const uint8_t> d, const NetAddress&) {
        return d[0] == 1 ? DatagramFaultShim::Verdict::Pass : DatagramFaultShim::Verdict::Plan;
    });
    for (uint8_t i = 0; i < 3; ++i) {
        uint8_t bytes[2] = {i, 0};
        shim.sendTo(bytes, {});
    }
    EXPECT_EQ(sink.got, (std::vector<int>{1}));
}

// A wait on the shim lets what it holds back go out when due: here the answer depends on it.
TEST(DatagramFaultShim, WaitReleasesHeldDatagramsSoTheirAnswersCanArrive)
{
    plat::ScopedManualClock clock;
    test::FakeDatagramNetwork network(*clock);
    const NetAddress here{40123, 0x0A000001}, echo{40123, 0x0A000002};
    auto& endpoint = network.addEndpoint(here);
    auto& echoer = network.addEndpoint(echo);
    // Echoes each datagram the echoer receives back to its sender and reports whether it had
    // anything to do.
    network.addActor([&] {
        std::array<uint8_t, 64> buffer;
        NetAddress from;
        int n = echoer.receiveFrom(buffer, from);
        if (n > 0)
            echoer.sendTo(std::span(buffer).first(static_cast<size_t>(n)), from);
        return n > 0;
    });
    FaultPlan plan;
    plan.delayPpm = 1'000'000;
    plan.delayMaxMs = 20;
    DatagramFaultShim shim(endpoint, plan);
    uint32_t startMs = network.nowMs();

    uint8_t bytes[2] = {5, 0};
    shim.sendTo(bytes, echo);
    ASSERT_EQ(shim.heldCount(), 1u);
    // The wait must send the held datagram once its delay expires, let the echo come back and
    // report it within the 100 ms time-out.
    EXPECT_TRUE(shim.waitForDatagram(100));
    EXPECT_EQ(shim.heldCount(), 0u);
    EXPECT_GE(network.nowMs() - startMs, 1u);  // went out late, as planned
    EXPECT_LE(network.nowMs() - startMs, 20u);
    NetAddress from;
    uint8_t buffer[4];
    EXPECT_EQ(shim.receiveFrom(buffer, from), 2);
    EXPECT_EQ(from, echo);

    // Nothing held, nothing coming: the whole time-out passes on the inner endpoint.
    startMs = network.nowMs();
    EXPECT_FALSE(shim.waitForDatagram(100));
    EXPECT_EQ(network.nowMs() - startMs, 100u);
}

}  // namespace
}  // namespace trv
