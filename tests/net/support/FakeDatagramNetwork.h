#pragma once

#include "net/DatagramFaultShim.h"
#include "net/DatagramSocket.h"
#include "net/TransportManager.h"
#include "platform/Clock.h"

#include <cstdint>
#include <deque>
#include <functional>
#include <map>
#include <memory>
#include <vector>

namespace trv::test {

// A datagram network in virtual time for transport tests: endpoints by address, instant delivery, and the
// passes of every attached transport run from one thread. A transport that would sleep (an idle pass, a
// wait inside connect or call) runs the other transports instead, and the manual clock advances only when
// nobody has anything to do, so a test is exact and repeatable. A caller that waits on an endpoint
// (waitForDatagram) runs the network the same way until something reaches that endpoint.
class FakeDatagramNetwork {
public:
    class Endpoint final : public DatagramSocket {
    public:
        Endpoint(FakeDatagramNetwork& network, NetAddress address) : m_network(network), m_address(address) {}
        int sendTo(std::span<const uint8_t> datagram, const NetAddress& to) override;
        int receiveFrom(std::span<uint8_t> buffer, NetAddress& from) override;
        // In virtual time: runs the rest of the network (and advances the manual clock when it is idle)
        // until the inbox holds a datagram or `timeoutMs` passed on the clock.
        bool waitForDatagram(uint32_t timeoutMs) override;
        NetAddress address() const { return m_address; }
        size_t waiting() const { return m_inbox.size(); }
        // Injects a datagram as if `from` had sent it.
        void inject(std::span<const uint8_t> datagram, const NetAddress& from);

    private:
        friend class FakeDatagramNetwork;
        FakeDatagramNetwork& m_network;
        NetAddress m_address;
        std::deque<std::pair<std::vector<uint8_t>, NetAddress>> m_inbox;
    };

    explicit FakeDatagramNetwork(plat::ManualClock& clock) : m_clock(clock) {}
    // Detaches every transport still attached.
    ~FakeDatagramNetwork();
    FakeDatagramNetwork(const FakeDatagramNetwork&) = delete;
    FakeDatagramNetwork& operator=(const FakeDatagramNetwork&) = delete;

    Endpoint& addEndpoint(const NetAddress& address);
    // Opens `manager` for driving on the endpoint at `address`, behind a fault shim when a plan is given.
    // The manager's own socket is opened on 127.0.0.1 but never carries anything.
    bool attach(TransportManager& manager, TransportListener& listener, const NetAddress& address,
                const FaultPlan* plan = nullptr);
    // The shim in front of `manager`, nullptr without one.
    DatagramFaultShim* shimOf(const TransportManager& manager) const;
    // Takes `manager` off the network (its sends go to its own idle socket from then on); what it still
    // waits for passes in virtual time. Before a transport is destroyed, so that stopping it does not run
    // the others.
    void detach(TransportManager& manager);

    // A test's own scripted peer (a stream server, say): `step` runs once per round beside the transports
    // and whenever they idle or an endpoint waits, and answers whether it did something. It must not wait
    // on the network itself.
    void addActor(std::function<bool()> step);

    // One pass of every attached transport and actor; whether any of them did something.
    bool round();
    // Runs until `done` holds or `limitMs` of virtual time passed; whether `done` held.
    bool runUntil(const std::function<bool()>& done, uint32_t limitMs);
    void runFor(uint32_t ms) { runUntil([] { return false; }, ms); }

    uint32_t nowMs() const { return plat::tickCount(); }
    uint64_t delivered() const { return m_delivered; }

private:
    struct Node {
        TransportManager* manager = nullptr;
        Endpoint* endpoint = nullptr;
        std::unique_ptr<DatagramFaultShim> shim;
        int depth = 0;  // > 0 while the node is inside its own loop: only plain passes for it then
    };
    // Inbox limit per endpoint, as a socket buffer would have.
    static constexpr size_t kInboxLimit = 8192;
    // Busy rounds that cost one millisecond: work takes time even in virtual time.
    static constexpr uint32_t kRoundsPerMs = 64;

    void deliver(const NetAddress& from, const NetAddress& to, std::span<const uint8_t> datagram);
    bool waitOn(const Endpoint& endpoint, uint32_t timeoutMs);
    // The transport that reads `endpoint`, nullptr when a test reads it itself.
    Node* readerOf(const Endpoint& endpoint);
    bool runNodes(Node* except);
    void idleFrom(TransportManager& manager);
    void tickBusy(bool busy);

    plat::ManualClock& m_clock;
    std::map<uint64_t, std::unique_ptr<Endpoint>> m_endpoints;
    std::vector<std::unique_ptr<Node>> m_nodes;
    std::vector<std::function<bool()>> m_actors;
    uint32_t m_busyRounds = 0;
    uint64_t m_delivered = 0;
};

}  // namespace trv::test
