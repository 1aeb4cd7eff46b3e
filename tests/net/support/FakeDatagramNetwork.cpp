/*
 * Simulates a datagram network for transport tests on one thread and a manual clock. A send goes
 * straight into the inbox of the endpoint at the target address. attach gives each transport an
 * endpoint, optionally behind a fault shim, and an idle hook, so a transport or endpoint that
 * would sleep instead runs every other transport and actor through runNodes, and tickBusy moves
 * the clock. A node's depth marks that it is already inside its own loop, so nested runs give it
 * only pass().
 */
#include "net/support/FakeDatagramNetwork.h"

#include <cstring>

namespace trv::test {

namespace {

uint64_t key(const NetAddress& address)
{
    // Port in the low 16 bits, IP above them, so distinct address and port pairs get distinct
    // keys: ip 0x0A000009 with port 40200 gives (0x0A000009 << 16) | 40200.
    return (uint64_t{address.ip} << 16) | address.port;
}

}  // namespace

int FakeDatagramNetwork::Endpoint::sendTo(std::span<const uint8_t> datagram, const NetAddress& to)
{
    m_network.deliver(m_address, to, datagram);
    // The full size is reported even when deliver drops the datagram (unknown address or full
    // inbox), as a datagram socket would do.
    return static_cast<int>(datagram.size());
}

int FakeDatagramNetwork::Endpoint::receiveFrom(std::span<uint8_t> buffer, NetAddress& from)
{
    if (m_inbox.empty())
        return -1;
    auto [bytes, source] = std::move(m_inbox.front());
    m_inbox.pop_front();
    // The buffer is zeroed first; a datagram longer than the buffer is cut to the buffer's size
    // and the rest is lost.
    std::memset(buffer.data(), 0, buffer.size());
    size_t n = std::min(bytes.size(), buffer.size());
    if (n == 0)
        return -1;  // an empty datagram is read and dropped, as the socket does
    std::memcpy(buffer.data(), bytes.data(), n);
    from = source;
    return static_cast<int>(n);
}

bool FakeDatagramNetwork::Endpoint::waitForDatagram(uint32_t timeoutMs)
{
    return m_network.waitOn(*this, timeoutMs);
}

void FakeDatagramNetwork::Endpoint::inject(std::span<const uint8_t> datagram, const NetAddress& from)
{
    m_inbox.emplace_back(std::vector<uint8_t>(datagram.begin(), datagram.end()), from);
}

FakeDatagramNetwork::Endpoint& FakeDatagramNetwork::addEndpoint(const NetAddress& address)
{
    // operator[] makes an empty slot on first use; the same address later returns the same
    // endpoint, which stays at one place because the map owns it through unique_ptr.
    auto& slot = m_endpoints[key(address)];
    if (!slot)
        slot = std::make_unique<Endpoint>(*this, address);
    return *slot;
}

void FakeDatagramNetwork::deliver(const NetAddress& from, const NetAddress& to, std::span<const uint8_t> datagram)
{
    auto it = m_endpoints.find(key(to));
    if (it == m_endpoints.end() || it->second->m_inbox.size() >= kInboxLimit)
        return;
    it->second->inject(datagram, from);
    ++m_delivered;
}

bool FakeDatagramNetwork::attach(TransportManager& manager, TransportListener& listener, const NetAddress& address,
                                 const FaultPlan* plan)
{
    auto node = std::make_unique<Node>();
    node->manager = &manager;
    node->endpoint = &addEndpoint(address);
    if (plan)
        node->shim = std::make_unique<DatagramFaultShim>(*node->endpoint, *plan);
    if (!manager.openEndpoint(&listener, 0, "127.0.0.1"))
        return false;
    manager.setDatagramLayer(node->shim ? static_cast<DatagramSocket*>(node->shim.get()) : node->endpoint);
    // From now on an idle pass of this manager runs the rest of the network instead of sleeping.
    manager.setIdleWait([this, &manager] { idleFrom(manager); });
    if (!manager.startDriven())
        return false;
    m_nodes.push_back(std::move(node));
    return true;
}

DatagramFaultShim* FakeDatagramNetwork::shimOf(const TransportManager& manager) const
{
    for (const auto& node : m_nodes)
        if (node->manager == &manager)
            return node->shim.get();
    return nullptr;
}

void FakeDatagramNetwork::detach(TransportManager& manager)
{
    // After detaching, each wait of the manager only moves the clock by 1 ms and runs no other
    // transport.
    manager.setIdleWait([&clock = m_clock] { clock.advance(1); });
    manager.setDatagramLayer(nullptr);
    std::erase_if(m_nodes, [&](const auto& node) { return node->manager == &manager; });
}

FakeDatagramNetwork::~FakeDatagramNetwork()
{
    while (!m_nodes.empty())
        detach(*m_nodes.back()->manager);
}

void FakeDatagramNetwork::addActor(std::function<bool()> step)
{
    m_actors.push_back(std::move(step));
}

bool FakeDatagramNetwork::runNodes(Node* except)
{
    bool busy = false;
    for (size_t i = 0; i < m_actors.size(); ++i)
        busy |= m_actors[i]();
    // By index: a transport's loop may attach nothing, but keep the iteration safe anyway.
    for (size_t i = 0; i < m_nodes.size(); ++i) {
        Node* node = m_nodes[i].get();
        if (node == except)
            continue;
        ++node->depth;
        // A node already inside its own loop gets only pass(). Example: a node in waitOn has depth
        // 1, which rises to 2 here, so it gets pass() and not runOnce().
        busy |= node->depth > 1 ? node->manager->pass() : node->manager->runOnce();
        --node->depth;
    }
    return busy;
}

void FakeDatagramNetwork::tickBusy(bool busy)
{
    // An idle round costs 1 ms at once; busy rounds cost 1 ms per kRoundsPerMs of them, so 64 busy
    // rounds in a row move the clock by 1 ms.
    if (!busy || ++m_busyRounds >= kRoundsPerMs) {
        m_busyRounds = 0;
        m_clock.advance(1);
    }
}

bool FakeDatagramNetwork::round()
{
    bool busy = runNodes(nullptr);
    tickBusy(busy);
    return busy;
}

void FakeDatagramNetwork::idleFrom(TransportManager& manager)
{
    Node* self = nullptr;
    for (auto& node : m_nodes)
        if (node->manager == &manager)
            self = node.get();
    // runNodes skips the idling manager, and its depth goes up so that it gets only pass() if
    // another node's wait runs the network again meanwhile.
    if (self)
        ++self->depth;
    bool busy = runNodes(self);
    if (self)
        --self->depth;
    tickBusy(busy);
}

FakeDatagramNetwork::Node* FakeDatagramNetwork::readerOf(const Endpoint& endpoint)
{
    for (auto& node : m_nodes)
        if (node->endpoint == &endpoint)
            return node.get();
    return nullptr;
}

bool FakeDatagramNetwork::waitOn(const Endpoint& endpoint, uint32_t timeoutMs)
{
    // The endpoint's own transport must not run meanwhile: it would read what the waiter waits for.
    Node* self = readerOf(endpoint);
    if (self)
        ++self->depth;
    uint32_t start = nowMs();
    // Checked before anything runs, so a datagram already queued returns true at once, even with
    // timeoutMs 0.
    bool arrived = !endpoint.m_inbox.empty();
    while (!arrived && nowMs() - start < timeoutMs) {
        tickBusy(runNodes(self));
        arrived = !endpoint.m_inbox.empty();
    }
    if (self)
        --self->depth;
    return arrived;
}

bool FakeDatagramNetwork::runUntil(const std::function<bool()>& done, uint32_t limitMs)
{
    uint32_t start = nowMs();
    while (!done()) {
        // Unsigned subtraction keeps the elapsed time right across a clock wrap-around; done() is
        // tested before the limit on each turn.
        if (nowMs() - start >= limitMs)
            return false;
        round();
    }
    return true;
}

}  // namespace trv::test
