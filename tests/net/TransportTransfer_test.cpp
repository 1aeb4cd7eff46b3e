// Whole transfers between transports: a byte stream of megabytes and calls in both directions, direct and
// through a relaying third transport, clean and behind the fault shim. First in virtual time on the fake
// network (exact and repeatable), then with real threads and sockets on loopback.
#include "net/TransportManager.h"
#include "net/support/FakeDatagramNetwork.h"
#include "net/support/NetworkNamespace.h"
#include "net/support/StreamEndpoint.h"
#include "net/support/TestListener.h"
#include "util/Deployment.h"

#include <gtest/gtest.h>

#include <unistd.h>

#include <atomic>
#include <cstdio>
#include <deque>
#include <functional>
#include <memory>
#include <string>
#include <thread>

namespace trv::test {
namespace {

std::string controlKey()
{
    auto key = Deployment::load().controlKey();
    return key ? *key : std::string("test-key");
}

NetAddress address(uint32_t ip, uint16_t port = 40123)
{
    return {port, ip};
}

struct Node {
    TestListener listener;
    TransportManager manager{controlKey()};
    std::unique_ptr<StreamEndpoint> stream;
    DatagramFaultShim* shim = nullptr;
    NetAddress where;
};

// Calls with a counter in them; the peer answers every byte plus one.
bool callRoundTrip(Connection& connection, uint8_t tag)
{
    std::array<uint8_t, 40> request{};
    for (size_t i = 0; i < request.size(); ++i)
        request[i] = static_cast<uint8_t>(tag + i);
    CallResult result = connection.call(request, 2000);
    if (result.status != CallResult::Status::Reply)
        return false;
    auto reply = result.reply->payload();
    if (reply.size() != request.size())
        return false;
    for (size_t i = 0; i < request.size(); ++i)
        if (reply[i] != static_cast<uint8_t>(request[i] + 1))
            return false;
    return true;
}

// 5 % loss, 2 % duplicates, 5 % reordered.
FaultPlan lossyPlan(uint64_t seed)
{
    FaultPlan plan;
    plan.seed = seed;
    plan.dropPpm = 50'000;
    plan.duplicatePpm = 20'000;
    plan.reorderPpm = 50'000;
    return plan;
}

class VirtualTransfer : public ::testing::Test {
protected:
    plat::ScopedManualClock clock;
    FakeDatagramNetwork network{*clock};
    std::vector<std::unique_ptr<StreamEndpoint>> quiet;
    std::deque<Node> nodes;

    Node& node(uint32_t ip, const FaultPlan* plan)
    {
        Node& n = nodes.emplace_back();
        attach(n, ip, plan);
        return n;
    }

    void TearDown() override
    {
        for (Node& n : nodes)
            network.detach(n.manager);
        nodes.clear();
    }

    void attach(Node& node, uint32_t ip, const FaultPlan* plan)
    {
        node.where = address(ip);
        ASSERT_TRUE(network.attach(node.manager, node.listener, node.where, plan));
        node.shim = network.shimOf(node.manager);
    }

    // Accepts on `server` with a stream endpoint that sends `bytes` (connections from `quietPeer` get one
    // that sends nothing).
    void serveStream(Node& server, uint64_t bytes, uint8_t sendSeed, uint8_t receiveSeed, uint32_t floorBps,
                     const NetAddress& quietPeer = {})
    {
        server.listener.onAccept = [this, &server, bytes, sendSeed, receiveSeed, floorBps, quietPeer](Connection& c,
                                                                                                     auto) {
            if (!quietPeer.isNone() && c.remoteAddress().sameIp(quietPeer)) {
                quiet.push_back(std::make_unique<StreamEndpoint>(c, 0, 0, 0));
                return true;
            }
            server.stream = std::make_unique<StreamEndpoint>(c, bytes, sendSeed, receiveSeed);
            c.setRateFloor(floorBps);
            return true;
        };
    }

    // Links `relay` to `b` with a silent stream, so that `relay` can pass CONNECTs on to `b`.
    void link(Node& relay, Node& b)
    {
        Connection* connection = nullptr;
        relay.listener.post([&] { connection = relay.manager.connectTo(b.where, {}, 16, 4000, {}); });
        ASSERT_TRUE(network.runUntil([&] { return connection != nullptr; }, 5000));
        quiet.push_back(std::make_unique<StreamEndpoint>(*connection, 0, 0, 0));
    }

    void runTransfer(Node& a, Node& b, const NetAddress& relay, uint64_t bytes, uint32_t floorBps, uint32_t limitMs)
    {
        serveStream(b, bytes, 2, 1, floorBps, relay);
        Connection* connection = nullptr;
        a.listener.post([&] {
            connection = a.manager.connectTo(b.where, relay, 16, 4000, {});
            if (connection) {
                a.stream = std::make_unique<StreamEndpoint>(*connection, bytes, 1, 2);
                connection->setRateFloor(floorBps);
            }
        });
        ASSERT_TRUE(network.runUntil([&] { return a.stream && b.stream; }, 5000));

        // Calls in both directions while the stream runs.
        int callsAtoB = 0;
        int callsBtoA = 0;
        for (int i = 0; i < 5; ++i) {
            a.listener.post([&, i] { callsAtoB += callRoundTrip(*a.stream->connection(), static_cast<uint8_t>(i)); });
            b.listener.post(
                [&, i] { callsBtoA += callRoundTrip(*b.stream->connection(), static_cast<uint8_t>(100 + i)); });
        }
        bool done = network.runUntil(
            [&] {
                return a.stream->received() == bytes && b.stream->received() == bytes && a.stream->allAcknowledged() &&
                       b.stream->allAcknowledged() && callsAtoB == 5 && callsBtoA == 5;
            },
            limitMs);
        EXPECT_TRUE(done) << "a got " << a.stream->received() << ", b got " << b.stream->received() << ", calls "
                          << callsAtoB << "/" << callsBtoA;
        EXPECT_FALSE(a.stream->corrupt());
        EXPECT_FALSE(b.stream->corrupt());
        EXPECT_FALSE(a.stream->closed());
        EXPECT_FALSE(b.stream->closed());
    }
};

TEST_F(VirtualTransfer, CleanDirectStream)
{
    Node& a = node(0x0A000001, nullptr);
    Node& b = node(0x0A000002, nullptr);
    runTransfer(a, b, {}, 2'000'000, 20'000'000, 20'000);
}

TEST_F(VirtualTransfer, LossyDuplicatingReorderingStream)
{
    FaultPlan planA = lossyPlan(11);
    FaultPlan planB = lossyPlan(12);
    planA.delayPpm = planB.delayPpm = 20'000;
    Node& a = node(0x0A000001, &planA);
    Node& b = node(0x0A000002, &planB);
    runTransfer(a, b, {}, 4'000'000, 20'000'000, 60'000);
    EXPECT_GT(a.shim->counters().dropped, 100u);
    EXPECT_GT(b.shim->counters().reordered, 10u);
}

TEST_F(VirtualTransfer, LossyStreamThroughRelay)
{
    FaultPlan planA = lossyPlan(21);
    FaultPlan planB = lossyPlan(22);
    Node& a = node(0x0A000001, &planA);
    Node& b = node(0x0A000002, &planB);
    Node& r = node(0x0A000003, nullptr);
    // The direct path from a to b is closed to handshakes: a must go through r.
    a.shim->setRule([&](std::span<const uint8_t> datagram, const NetAddress& to) {
        bool connect
            = datagram.size() > 3 && (datagram[3] & kFlagKindMask) == static_cast<uint8_t>(PacketKind::CONNECT);
        return connect && to == b.where ? DatagramFaultShim::Verdict::Drop : DatagramFaultShim::Verdict::Plan;
    });
    link(r, b);
    runTransfer(a, b, r.where, 3'000'000, 20'000'000, 60'000);
    EXPECT_GE(r.manager.relayedConnects(), 1u);
    // b took a's address from the relayed CONNECT, not from r.
    ASSERT_TRUE(b.stream && b.stream->connection());
    EXPECT_EQ(b.stream->connection()->remoteAddress(), a.where);
}

// ---- Real threads and sockets on loopback ---------------------------------------------------------------
// Each transport binds its own loopback address: one connection per peer IP is the rule on both sides.

struct ThreadNode {
    TestListener listener;
    TransportManager manager{controlKey()};
    std::unique_ptr<DatagramFaultShim> shim;
    std::unique_ptr<StreamEndpoint> stream;  // network thread
    std::atomic<StreamEndpoint*> published{nullptr};
    std::vector<std::unique_ptr<StreamEndpoint>> quiet;  // network thread
    NetAddress where;

    // With `netns` (a network namespace's name), the socket is made inside that namespace: by a thread
    // that joins it, since a socket belongs to the namespace of the thread that creates it.
    void open(const char* ip, const FaultPlan* plan, const std::string& netns = {})
    {
        if (netns.empty()) {
            ASSERT_TRUE(manager.openEndpoint(&listener, 0, ip));
        } else {
            bool opened = false;
            runInNamespace(netns, [&] { opened = manager.openEndpoint(&listener, 0, ip); });
            ASSERT_TRUE(opened);
        }
        where = manager.localAddress();
        if (plan) {
            shim = std::make_unique<DatagramFaultShim>(manager.socket(), *plan);
            manager.setDatagramLayer(shim.get());
        }
    }
    ~ThreadNode() { manager.stop(Quiet::Yes); }
};

// Waits in real time for work on other threads; a guard against hanging, not a measurement.
bool waitFor(const std::function<bool()>& done, uint32_t limitMs)
{
    for (uint32_t waited = 0; waited < limitMs; waited += 10) {
        if (done())
            return true;
        plat::sleepMs(10);
    }
    return done();
}

void threadedTransfer(ThreadNode& a, ThreadNode& b, ThreadNode* relay, uint64_t bytes)
{
    constexpr uint32_t kFloor = 40'000'000;
    b.listener.onAccept = [&](Connection& c, auto) {
        if (relay && c.remoteAddress().sameIp(relay->where)) {
            b.quiet.push_back(std::make_unique<StreamEndpoint>(c, 0, 0, 0));
            return true;
        }
        b.stream = std::make_unique<StreamEndpoint>(c, bytes, 2, 1);
        c.setRateFloor(kFloor);
        b.published = b.stream.get();
        return true;
    };
    // The threads start once the listeners are set up.
    for (ThreadNode* n : {&a, &b, relay}) {
        if (n) {
            ASSERT_TRUE(n->manager.startThread());
        }
    }
    if (relay) {
        std::atomic<bool> linked{false};
        relay->listener.post([&] {
            Connection* c = relay->manager.connectTo(b.where, {}, 16, 4000, {});
            if (c)
                relay->quiet.push_back(std::make_unique<StreamEndpoint>(*c, 0, 0, 0));
            linked = c != nullptr;
        });
        ASSERT_TRUE(waitFor([&] { return linked.load(); }, 10'000));
    }
    a.listener.post([&] {
        Connection* c = a.manager.connectTo(b.where, relay ? relay->where : NetAddress{}, 16, 4000, {});
        if (!c)
            return;
        a.stream = std::make_unique<StreamEndpoint>(*c, bytes, 1, 2);
        c->setRateFloor(kFloor);
        a.published = a.stream.get();
    });
    ASSERT_TRUE(waitFor([&] { return a.published.load() && b.published.load(); }, 10'000));
    StreamEndpoint& sa = *a.published.load();
    StreamEndpoint& sb = *b.published.load();

    std::atomic<int> callsAtoB{0};
    std::atomic<int> callsBtoA{0};
    for (int i = 0; i < 5; ++i) {
        a.listener.post([&, i] { callsAtoB += callRoundTrip(*a.stream->connection(), static_cast<uint8_t>(i)); });
        b.listener.post([&, i] { callsBtoA += callRoundTrip(*b.stream->connection(), static_cast<uint8_t>(50 + i)); });
    }
    bool done = waitFor(
        [&] {
            return sa.received() == bytes && sb.received() == bytes && sa.allAcknowledged() && sb.allAcknowledged() &&
                   callsAtoB == 5 && callsBtoA == 5;
        },
        50'000);
    EXPECT_TRUE(done) << "a got " << sa.received() << ", b got " << sb.received() << ", calls " << callsAtoB << "/"
                      << callsBtoA;
    if (!done) {
        for (ThreadNode* n : {&a, &b}) {
            if (Connection* c = n->stream->connection())
                ADD_FAILURE() << "window room " << c->sendWindowHasRoom() << ", outstanding "
                              << c->outstandingAckIntervals() << ", probes " << c->probesSent();
        }
    }
    EXPECT_FALSE(sa.corrupt());
    EXPECT_FALSE(sb.corrupt());
    EXPECT_FALSE(sa.closed());
    EXPECT_FALSE(sb.closed());
}

TEST(LoopbackTransfer, LossyStreamAndCallsBothWays)
{
    FaultPlan planA = lossyPlan(31);
    FaultPlan planB = lossyPlan(32);
    ThreadNode a, b;
    a.open("127.0.0.1", &planA);
    b.open("127.0.0.2", &planB);
    threadedTransfer(a, b, nullptr, 4'000'000);
    EXPECT_GT(a.shim->counters().dropped, 100u);
}

TEST(LoopbackTransfer, LossyStreamThroughRelay)
{
    FaultPlan planA = lossyPlan(41);
    FaultPlan planB = lossyPlan(42);
    ThreadNode a, b, r;
    a.open("127.0.0.1", &planA);
    b.open("127.0.0.2", &planB);
    r.open("127.0.0.3", nullptr);
    threadedTransfer(a, b, &r, 3'000'000);
    EXPECT_GE(r.manager.relayedConnects(), 1u);
}

// ---- Across network namespaces ------------------------------------------------------------------------
// Two namespaces joined by a veth pair, where the process may make them (root). The loss comes from tc netem
// on both ends when the kernel has it, else from the fault shim.

class NamespacePair {
public:
    NamespacePair()
    {
        if (geteuid() != 0) {
            m_whyNot = "needs root to make network namespaces (running as uid " + std::to_string(geteuid()) + ")";
            return;
        }
        std::string id = std::to_string(getpid() % 100000);
        m_a = std::make_unique<NetworkNamespace>("trvA" + id);
        if (!m_a->made()) {
            m_whyNot = m_a->error();
            return;
        }
        m_b = std::make_unique<NetworkNamespace>("trvB" + id);
        if (!m_b->made()) {
            m_whyNot = m_b->error();
            return;
        }
        // The veth ends live in the namespaces and go with them.
        std::string va = "tva" + id;
        std::string vb = "tvb" + id;
        for (const std::string& command : {
                 "ip link add " + va + " netns " + a() + " type veth peer name " + vb + " netns " + b(),
                 "ip -n " + a() + " addr add 10.201.0.1/24 dev " + va,
                 "ip -n " + b() + " addr add 10.201.0.2/24 dev " + vb,
                 "ip -n " + a() + " link set " + va + " up",
                 "ip -n " + b() + " link set " + vb + " up",
             }) {
            CommandResult r = runCommand(command);
            if (!r.ok) {
                m_whyNot = command + ": " + r.output;
                return;
            }
        }
        const std::string netem = " root netem delay 1ms loss 5% duplicate 2% reorder 5%";
        m_netem = runCommand("tc -n " + a() + " qdisc add dev " + va + netem).ok &&
                  runCommand("tc -n " + b() + " qdisc add dev " + vb + netem).ok;
    }

    bool ready() const { return m_whyNot.empty(); }
    // Why the pair could not be made; empty when it is ready.
    const std::string& whyNot() const { return m_whyNot; }
    bool netem() const { return m_netem; }
    const std::string& a() const { return m_a->name(); }
    const std::string& b() const { return m_b->name(); }

private:
    std::unique_ptr<NetworkNamespace> m_a, m_b;
    std::string m_whyNot;
    bool m_netem = false;
};

TEST(NamespaceTransfer, LossyStreamAndCallsAcrossAVethPair)
{
    NamespacePair namespaces;
    if (!namespaces.ready())
        GTEST_SKIP() << namespaces.whyNot();
    FaultPlan planA = lossyPlan(51);
    FaultPlan planB = lossyPlan(52);
    ThreadNode a, b;
    a.open("10.201.0.1", namespaces.netem() ? nullptr : &planA, namespaces.a());
    b.open("10.201.0.2", namespaces.netem() ? nullptr : &planB, namespaces.b());
    RecordProperty("loss", namespaces.netem() ? "tc netem" : "fault shim");
    threadedTransfer(a, b, nullptr, 2'000'000);
}

}  // namespace
}  // namespace trv::test
