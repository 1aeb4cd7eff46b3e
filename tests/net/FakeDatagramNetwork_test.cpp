// Waiting on a fake endpoint runs the rest of the network in virtual time.
#include "net/support/FakeDatagramNetwork.h"

#include <gtest/gtest.h>

#include <array>

namespace trv::test {
namespace {

// Both endpoints use the same port and differ only in IP, so a send to kWaiter must be routed by
// the full address.
constexpr NetAddress kWaiter{40123, 0x0A000001};
constexpr NetAddress kPeer{40123, 0x0A000002};

class FakeWait : public ::testing::Test {
protected:
    plat::ScopedManualClock clock;
    FakeDatagramNetwork network{*clock};
    FakeDatagramNetwork::Endpoint& waiter = network.addEndpoint(kWaiter);
    FakeDatagramNetwork::Endpoint& peer = network.addEndpoint(kPeer);
    // startMs is read after both endpoints exist, so elapsedMs counts only the virtual time that a
    // test's own waits advance.
    uint32_t startMs = network.nowMs();

    uint32_t elapsedMs() const { return network.nowMs() - startMs; }
    // The peer sends one datagram to the waiter once `atMs` of virtual time has passed.
    void peerSendsAt(uint32_t atMs)
    {
        // The actor returns false until atMs has elapsed, and true only on the one call that
        // sends; the mutable `sent` keeps every later call from sending again.
        network.addActor([this, atMs, sent = false]() mutable {
            if (sent || elapsedMs() < atMs)
                return false;
            const uint8_t bytes[] = {1, 2, 3, 4};
            peer.sendTo(bytes, kWaiter);
            sent = true;
            return true;
        });
    }
};

TEST_F(FakeWait, TimesOutAfterExactlyTheTimeoutInVirtualTime)
{
    // With nothing coming, the wait moves the virtual clock by the whole 333 ms timeout; a zero
    // timeout then returns at once and leaves the clock where it was.
    EXPECT_FALSE(waiter.waitForDatagram(333));
    EXPECT_EQ(elapsedMs(), 333u);
    EXPECT_FALSE(waiter.waitForDatagram(0));
    EXPECT_EQ(elapsedMs(), 333u);
}

TEST_F(FakeWait, WakesWhenAnotherNodeSends)
{
    peerSendsAt(120);
    // The wait ends at the actor's 120 ms rather than the 333 ms timeout, and the datagram stays
    // queued so that receiveFrom can read 4 bytes and the peer's address.
    EXPECT_TRUE(waiter.waitForDatagram(333));
    EXPECT_EQ(elapsedMs(), 120u);
    std::array<uint8_t, 16> buffer;
    NetAddress from;
    EXPECT_EQ(waiter.receiveFrom(buffer, from), 4);
    EXPECT_EQ(from, kPeer);
}

TEST_F(FakeWait, ADatagramAlreadyWaitingAnswersAtOnce)
{
    const uint8_t bytes[] = {9, 9, 9, 9};
    // inject queues the datagram as if kPeer had sent it, so the wait finds it without advancing
    // time.
    waiter.inject(bytes, kPeer);
    EXPECT_TRUE(waiter.waitForDatagram(333));
    EXPECT_EQ(elapsedMs(), 0u);
}

TEST_F(FakeWait, ADatagramAfterTheTimeoutIsLeftForTheNextWait)
{
    peerSendsAt(500);
    // The first wait times out at 333 ms with nothing queued, and the second runs 167 ms further,
    // to the 500 ms mark where the actor sends.
    EXPECT_FALSE(waiter.waitForDatagram(333));
    EXPECT_EQ(waiter.waiting(), 0u);
    EXPECT_TRUE(waiter.waitForDatagram(333));
    EXPECT_EQ(elapsedMs(), 500u);
}

}  // namespace
}  // namespace trv::test
