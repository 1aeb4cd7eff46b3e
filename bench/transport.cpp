// The transport measured on loopback, as a table:
//  1. goodput and CPU per megabyte of one connection at 0, 1 and 5 % loss (fault shim), each end on its
//     own network thread, next to ENet's reliable channel over the same loss;
//  2. the cost per datagram of the whole path (receive, decipher, window, deliver, send) with one thread
//     driving both ends, next to a bare sendto/recvfrom loop (the physical limit) and ENet driven the same way;
//  3. a 2 Mbit/s stream at 5 % loss with relay-tree pacing: delivered in order, and how late.
// Usage: bench_transport [megabytes per run, default 16] [goodput|cost|stream: only that table] (--help)
#include "Percentile.h"
#include "ProcessTimes.h"
#include "net/DatagramFaultShim.h"
#include "net/PacketCipher.h"
#include "net/TransportManager.h"
#include "net/UdpSocket.h"
#include "net/support/TestListener.h"
#include "platform/Clock.h"
#include "util/Deployment.h"

#ifdef TREVOLAN_HAVE_ENET
#include <enet/enet.h>
#endif

#include <sys/socket.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <deque>
#include <functional>
#include <iterator>
#include <map>
#include <memory>
#include <mutex>
#include <random>
#include <string>
#include <thread>

using namespace trv;
using namespace trv::bench;

namespace {

constexpr size_t kPayload = 1016;
constexpr uint64_t kKeepAlive = UINT64_MAX;

std::string controlKey()
{
    auto key = Deployment::load().controlKey();
    return key ? *key : std::string("bench-ck");
}

struct Result {
    double seconds = 0;
    double cpuSeconds = 0;
    uint64_t bytes = 0;
    uint64_t datagrams = 0;
    uint64_t dataDatagrams = 0; // of them DATA, the enciphered ones
    bool inOrder = true;
    double mbitPerSecond() const { return seconds > 0 ? bytes * 8 / seconds / 1e6 : 0; }
    double cpuMsPerMegabyte() const { return bytes ? cpuSeconds * 1000 / (bytes / 1e6) : 0; }
};

// ---- The transport's side --------------------------------------------------------------------------------

// Sends `packets` payloads (u64 index first), optionally offered at a fixed rate, and checks the order of
// what it receives. At the end it keeps a few keep-alives in flight until the last data is acknowledged,
// as the relay tree's links do.
class Stream final : public ConnectionConsumer {
public:
    Stream(Connection& connection, uint64_t packets, uint32_t offeredBitsPerSecond)
        : m_connection(&connection)
        , m_packets(packets)
        , m_offeredBps(offeredBitsPerSecond)
        , m_startMs(plat::tickCount())
    {
        connection.setConsumer(this);
    }

    bool deliver(std::span<const uint8_t> payload) override
    {
        uint64_t index = 0;
        std::memcpy(&index, payload.data(), sizeof index);
        if (index == kKeepAlive)
            return true;
        if (index != received.load())
            outOfOrder = true;
        received = index + 1;
        lastDeliveryMs = plat::tickCount();
        return true;
    }
    bool spaceFreed() override
    {
        if (++m_acked >= m_data && m_sent >= m_packets)
            allAcknowledged = true;
        return true;
    }
    void nothingToSend() override
    {
        if (!m_connection)
            return;
        uint64_t due = m_packets;
        if (m_offeredBps) {
            uint64_t elapsed = plat::tickCount() - m_startMs;
            due = std::min<uint64_t>(m_packets, elapsed * m_offeredBps / 8000 / kPayload + 1);
        }
        while (m_sent < due && send(m_sent))
            ++m_sent;
        if (m_sent < m_packets || allAcknowledged)
            return;
        uint32_t now = plat::tickCount();
        if (m_queued - m_acked < 2u * m_connection->ackInterval() || now - m_lastKeepAliveMs >= 10) {
            if (send(kKeepAlive))
                m_lastKeepAliveMs = now;
        }
    }
    void connectionClosed(Connection&) override
    {
        m_connection = nullptr;
        closed = true;
    }
    bool handleCall(std::span<uint8_t>, size_t&) override { return true; }

    std::atomic<uint64_t> received{0};
    std::atomic<uint32_t> lastDeliveryMs{0};
    std::atomic<bool> outOfOrder{false};
    std::atomic<bool> allAcknowledged{false};
    std::atomic<bool> closed{false};

private:
    bool send(uint64_t index)
    {
        std::array<uint8_t, kPayload> payload{};
        std::memcpy(payload.data(), &index, sizeof index);
        if (!m_connection->sendData(payload))
            return false;
        ++m_queued;
        if (index != kKeepAlive)
            ++m_data;
        return true;
    }

    Connection* m_connection;
    uint64_t m_packets;
    uint32_t m_offeredBps;
    uint32_t m_startMs;
    uint64_t m_sent = 0;
    uint64_t m_data = 0;
    uint64_t m_queued = 0;
    uint64_t m_acked = 0;
    uint32_t m_lastKeepAliveMs = 0;
};

struct Node {
    test::TestListener listener;
    TransportManager manager{controlKey()};
    std::unique_ptr<DatagramFaultShim> shim;
    std::unique_ptr<Stream> stream;
    std::atomic<Stream*> ready{nullptr};
    NetAddress where;

    // `latencyMs`: every datagram this node sends is held that long (the path's one-way delay).
    bool open(const char* ip, uint32_t lossPercent, uint64_t seed, uint32_t latencyMs = 0)
    {
        if (!manager.openEndpoint(&listener, 0, ip))
            return false;
        // Room for bursts: the default receive buffer overflows at full speed on loopback.
        manager.socket().setReceiveBuffer(4 << 20);
        where = manager.localAddress();
        FaultPlan plan = FaultPlan::lossy(seed, lossPercent);
        plan.latencyMs = latencyMs;
        shim = std::make_unique<DatagramFaultShim>(manager.socket(), plan);
        manager.setDatagramLayer(shim.get());
        return true;
    }
    ~Node() { manager.stop(Quiet::Yes); }
};

struct Pacing {
    uint32_t offeredBps = 0; // 0: as fast as the connection goes
    uint32_t floorBps = 0;
    uint32_t capBps = 0;
};

// A to B over two network threads; B streams nothing back but acknowledges.
Result transportThreads(uint64_t bytes, uint32_t lossPercent, const Pacing& pacing, uint32_t limitMs)
{
    Result result;
    Node a, b;
    if (!a.open("127.0.0.1", lossPercent, 1) || !b.open("127.0.0.2", lossPercent, 2))
        return result;
    uint64_t packets = bytes / kPayload;
    b.listener.onAccept = [&](Connection& c, auto) {
        b.stream = std::make_unique<Stream>(c, 0, 0);
        b.ready = b.stream.get();
        return true;
    };
    a.listener.post([&] {
        Connection* c = a.manager.connectTo(b.where, {}, 16, 4000, {});
        if (!c)
            return;
        c->setRateFloor(pacing.floorBps);
        c->setRateCap(pacing.capBps);
        a.stream = std::make_unique<Stream>(*c, packets, pacing.offeredBps);
        a.ready = a.stream.get();
    });
    if (!a.manager.startThread() || !b.manager.startThread())
        return result;
    uint32_t start = plat::tickCount();
    while ((!a.ready || !b.ready) && plat::tickCount() - start < 5000)
        plat::sleepMs(1);
    if (!a.ready || !b.ready)
        return result;
    double wall0 = wallSeconds();
    double cpu0 = cpuSeconds();
    uint32_t started = plat::tickCount();
    Stream& sink = *b.ready;
    Stream& source = *a.ready;
    while (sink.received < packets && plat::tickCount() - started < limitMs)
        plat::sleepMs(1);
    result.seconds = (sink.lastDeliveryMs - started) / 1000.0;
    result.cpuSeconds = cpuSeconds() - cpu0;
    if (sink.received < packets)
        result.seconds = wallSeconds() - wall0;
    result.bytes = sink.received * kPayload;
    result.inOrder = !sink.outOfOrder && sink.received == packets;
    while (!source.allAcknowledged && plat::tickCount() - started < limitMs)
        plat::sleepMs(1);
    result.datagrams = a.shim->counters().offered + b.shim->counters().offered;
    return result;
}

// Counts the datagrams a transport sends, and nothing else.
class Counting final : public DatagramSocket {
public:
    explicit Counting(DatagramSocket& inner)
        : m_inner(inner)
    {
    }
    int sendTo(std::span<const uint8_t> datagram, const NetAddress& to) override
    {
        ++sent;
        if ((datagram[3] & kFlagKindMask) == static_cast<uint8_t>(PacketKind::DATA))
            ++data;
        return m_inner.sendTo(datagram, to);
    }
    void sendBatch(std::span<OutgoingDatagram> batch) override
    {
        for (const OutgoingDatagram& datagram : batch) {
            ++sent;
            if ((datagram.bytes[3] & kFlagKindMask) == static_cast<uint8_t>(PacketKind::DATA))
                ++data;
        }
        m_inner.sendBatch(batch);
    }
    int receiveFrom(std::span<uint8_t> buffer, NetAddress& from) override { return m_inner.receiveFrom(buffer, from); }
    bool waitForDatagram(uint32_t timeoutMs) override { return m_inner.waitForDatagram(timeoutMs); }
    uint64_t sent = 0;
    uint64_t data = 0;

private:
    DatagramSocket& m_inner;
};

// Both ends driven by this thread, no loss: the cost of every datagram's whole path.
Result transportDriven(uint64_t bytes)
{
    Result result;
    Node a, b;
    if (!a.open("127.0.0.1", 0, 1) || !b.open("127.0.0.2", 0, 2))
        return result;
    Counting countA(a.manager.socket());
    Counting countB(b.manager.socket());
    a.manager.setDatagramLayer(&countA);
    b.manager.setDatagramLayer(&countB);
    if (!a.manager.startDriven() || !b.manager.startDriven())
        return result;
    uint64_t packets = bytes / kPayload;
    b.listener.onAccept = [&](Connection& c, auto) {
        b.stream = std::make_unique<Stream>(c, 0, 0);
        return true;
    };
    a.manager.setIdleWait([&] { b.manager.runOnce(); });
    // a's stop still runs passes; by then b is gone, so a's waits must no longer drive it.
    struct IdleWaitReset {
        TransportManager& manager;
        ~IdleWaitReset() { manager.setIdleWait({}); }
    } idleWaitReset{a.manager};
    Connection* c = a.manager.connectTo(b.where, {}, 16, 4000, {});
    if (!c || !b.stream)
        return result;
    c->setRateFloor(UINT32_MAX);
    a.stream = std::make_unique<Stream>(*c, packets, 0);
    uint64_t sent0 = countA.sent + countB.sent;
    double wall0 = wallSeconds();
    double cpu0 = cpuSeconds();
    while (!a.stream->allAcknowledged) {
        a.manager.runOnce();
        b.manager.runOnce();
    }
    result.seconds = wallSeconds() - wall0;
    result.cpuSeconds = cpuSeconds() - cpu0;
    result.bytes = b.stream->received * kPayload;
    result.inOrder = !b.stream->outOfOrder && b.stream->received == packets;
    result.datagrams = countA.sent + countB.sent - sent0;
    result.dataDatagrams = countA.data + countB.data;
    return result;
}

// Enciphering and deciphering one DATA payload with the packet cipher, which every DATA datagram goes
// through once on each side: nanoseconds of CPU.
double cipherPairNs(uint64_t rounds)
{
    PacketCipher cipher;
    cipher.setKey(controlKey());
    std::array<uint8_t, kPayload> payload{};
    double cpu0 = cpuSeconds();
    for (uint64_t i = 0; i < rounds; ++i) {
        cipher.encipherInPlace(payload);
        cipher.decipherInPlace(payload);
    }
    return (cpuSeconds() - cpu0) * 1e9 / rounds;
}

// sendto and recvfrom of one 1020-byte datagram at a time between two sockets of this thread.
Result bareLoop(uint64_t datagrams)
{
    Result result;
    UdpSocket a, b;
    if (!a.openUdp(0, "127.0.0.1", 0, Blocking::No) || !b.openUdp(0, "127.0.0.2", 0, Blocking::No))
        return result;
    a.setBlocking(Blocking::No);
    b.setBlocking(Blocking::No);
    std::array<uint8_t, kMaxDatagramSize> out{};
    std::array<uint8_t, kMaxDatagramSize> in{};
    NetAddress to = b.localAddress();
    NetAddress from;
    double wall0 = wallSeconds();
    double cpu0 = cpuSeconds();
    for (uint64_t i = 0; i < datagrams; ++i) {
        std::memcpy(out.data(), &i, sizeof i);
        if (a.sendTo(out, to) != static_cast<int>(out.size()))
            return result;
        while (b.receiveFrom(in, from) < 0) { }
        if (std::memcmp(in.data(), &i, sizeof i) != 0)
            result.inOrder = false;
    }
    result.seconds = wallSeconds() - wall0;
    result.cpuSeconds = cpuSeconds() - cpu0;
    result.datagrams = datagrams;
    result.bytes = datagrams * kPayload;
    return result;
}

// `batch` 1020-byte datagrams at a time between two sockets of this thread, sent with the transport's own
// UdpSocket::sendBatch (sendmmsg) and read with recvmmsg: what batching the system calls could save at most.
Result bareBatchLoop(uint64_t datagrams, unsigned batch)
{
    Result result;
    UdpSocket a, b;
    if (!a.openUdp(0, "127.0.0.1", 0, Blocking::No) || !b.openUdp(0, "127.0.0.2", 0, Blocking::No) ||
        !a.setBlocking(Blocking::No) || !b.setBlocking(Blocking::No) || !b.setReceiveBuffer(4 << 20))
        return result;
    const NetAddress to = b.localAddress();
    std::vector<std::array<uint8_t, kMaxDatagramSize>> out(batch), in(batch);
    std::vector<OutgoingDatagram> outgoing(batch);
    std::vector<iovec> inIo(batch);
    std::vector<mmsghdr> inMsg(batch);
    for (unsigned i = 0; i < batch; ++i) {
        outgoing[i] = {out[i], to};
        inIo[i] = {in[i].data(), in[i].size()};
        inMsg[i].msg_hdr.msg_iov = &inIo[i];
        inMsg[i].msg_hdr.msg_iovlen = 1;
    }
    double wall0 = wallSeconds();
    double cpu0 = cpuSeconds();
    uint64_t done = 0;
    result.inOrder = true;
    while (done < datagrams) {
        unsigned n = static_cast<unsigned>(std::min<uint64_t>(batch, datagrams - done));
        for (unsigned i = 0; i < n; ++i) {
            uint64_t index = done + i;
            std::memcpy(out[i].data(), &index, sizeof index);
        }
        a.sendBatch(std::span(outgoing).first(n));
        if (outgoing[n - 1].result != static_cast<int>(kMaxDatagramSize))
            break;
        bool lost = false;
        for (unsigned got = 0; got < n && !lost;) {
            int r = ::recvmmsg(b.handle(), inMsg.data(), n - got, 0, nullptr);
            for (int i = 0; i < r; ++i) {
                uint64_t index = done + got + i;
                if (std::memcmp(in[i].data(), &index, sizeof index) != 0)
                    result.inOrder = false;
            }
            if (r > 0) {
                got += static_cast<unsigned>(r);
                continue;
            }
            // Loopback may drop under pressure: a datagram not there within a second is lost, and so is the run.
            lost = !b.waitForDatagram(1000);
        }
        if (lost) {
            result.inOrder = false;
            break;
        }
        done += n;
    }
    result.seconds = wallSeconds() - wall0;
    result.cpuSeconds = cpuSeconds() - cpu0;
    result.datagrams = done;
    result.bytes = done * kPayload;
    return result;
}

// ---- The delay a relaying hop adds ----------------------------------------------------------------------

uint64_t steadyNs()
{
    return static_cast<uint64_t>(
        std::chrono::duration_cast<std::chrono::nanoseconds>(std::chrono::steady_clock::now().time_since_epoch())
            .count());
}

// The consumer of a relay's connection to its child: what the relay received goes on as the tree relays it,
// on the relay's network thread, queued while the connection's window is full.
class Relay final : public ConnectionConsumer {
public:
    explicit Relay(Connection& out)
        : m_out(&out)
    {
        out.setConsumer(this);
    }
    void push(std::span<const uint8_t> payload)
    {
        m_pending.emplace_back();
        std::copy(payload.begin(), payload.end(), m_pending.back().begin());
        flush();
    }
    bool deliver(std::span<const uint8_t>) override { return true; }
    bool spaceFreed() override
    {
        flush();
        return true;
    }
    void nothingToSend() override { flush(); }
    void connectionClosed(Connection&) override { m_out = nullptr; }
    bool handleCall(std::span<uint8_t>, size_t&) override { return true; }

private:
    void flush()
    {
        while (m_out && !m_pending.empty() && m_out->sendData(m_pending.front()))
            m_pending.pop_front();
    }
    Connection* m_out;
    std::deque<std::array<uint8_t, kPayload>> m_pending;
};

// Notes when each message arrived (steady clock, ns) and hands it to the relay, if any.
class Arrivals final : public ConnectionConsumer {
public:
    Arrivals(Connection& in, std::vector<std::atomic<uint64_t>>& at, Relay* relay)
        : m_at(at)
        , m_relay(relay)
    {
        in.setConsumer(this);
    }
    bool deliver(std::span<const uint8_t> payload) override
    {
        const uint64_t now = steadyNs();
        uint64_t index = 0;
        std::memcpy(&index, payload.data(), sizeof index);
        if (index == kKeepAlive || index >= m_at.size())
            return true;
        uint64_t none = 0;
        m_at[index].compare_exchange_strong(none, now);
        received.fetch_add(1);
        if (m_relay)
            m_relay->push(payload);
        return true;
    }
    bool spaceFreed() override { return true; }
    void nothingToSend() override {}
    void connectionClosed(Connection&) override {}
    bool handleCall(std::span<uint8_t>, size_t&) override { return true; }
    std::atomic<uint64_t> received{0};

private:
    std::vector<std::atomic<uint64_t>>& m_at;
    Relay* m_relay;
};

struct HopResult {
    uint64_t offered = 0;
    uint64_t delivered = 0;  // at the relay's child
    double medianMs = 0, p99Ms = 0, worstMs = 0;
};

// A source streams 1016-byte messages at `offeredBps` to a relay, which passes each on to its child as it
// arrives, every node on its own network thread and loopback address, every link paced as the tree paces a
// child. Each node's datagrams cross a fault shim: `lossPercent` lost, and held `rttMs` / 2 (the path's
// one-way delay). The figure is the relay's hop: from the message's arrival at the relay to its arrival at the
// child.
HopResult hopDelays(uint32_t lossPercent, uint32_t rttMs, uint32_t offeredBps, uint32_t seconds)
{
    HopResult result;
    constexpr uint32_t kStreamRate = 300 * 8192;
    const uint64_t packets = uint64_t{offeredBps} / 8 * seconds / kPayload;
    result.offered = packets;
    // Before the nodes, so that on every way out the nodes' threads stop before what they call goes.
    std::vector<std::atomic<uint64_t>> atRelay(packets), atChild(packets);
    std::unique_ptr<Relay> relayOut;
    std::unique_ptr<Arrivals> relayIn, childIn;
    std::atomic<bool> linked{false};
    Node source, relay, child;
    if (!source.open("127.0.0.1", lossPercent, 11, rttMs / 2) || !relay.open("127.0.0.2", lossPercent, 12, rttMs / 2) ||
        !child.open("127.0.0.3", lossPercent, 13, rttMs / 2))
        return result;
    auto pace = [&](Connection& c) {
        c.setRateFloor(kStreamRate * 70 / 100);
        c.setRateCap(kStreamRate);
    };
    child.listener.onAccept = [&](Connection& c, auto) {
        childIn = std::make_unique<Arrivals>(c, atChild, nullptr);
        return true;
    };
    relay.listener.onAccept = [&](Connection& c, auto) {
        relayIn = std::make_unique<Arrivals>(c, atRelay, relayOut.get());
        return true;
    };
    relay.listener.post([&] {
        Connection* c = relay.manager.connectTo(child.where, {}, 16, 4000, {});
        if (!c)
            return;
        pace(*c);
        relayOut = std::make_unique<Relay>(*c);
        linked = true;
    });
    if (!source.manager.startThread() || !relay.manager.startThread() || !child.manager.startThread())
        return result;
    uint32_t start = plat::tickCount();
    while (!linked && plat::tickCount() - start < 5000)
        plat::sleepMs(1);
    if (!linked)
        return result;
    source.listener.post([&] {
        Connection* c = source.manager.connectTo(relay.where, {}, 16, 4000, {});
        if (!c)
            return;
        pace(*c);
        source.stream = std::make_unique<Stream>(*c, packets, offeredBps);
        source.ready = source.stream.get();
    });
    const uint32_t limitMs = seconds * 1000 + 30'000;
    start = plat::tickCount();
    while ((!childIn || childIn->received < packets) && plat::tickCount() - start < limitMs)
        plat::sleepMs(5);
    std::vector<double> hops;
    for (uint64_t i = 0; i < packets; ++i) {
        const uint64_t b = atRelay[i].load(), c = atChild[i].load();
        if (c)
            ++result.delivered;
        if (b && c)
            hops.push_back((static_cast<double>(c) - static_cast<double>(b)) / 1e6);
    }
    if (!hops.empty()) {
        result.worstMs = *std::max_element(hops.begin(), hops.end());
        result.p99Ms = percentile(hops, 0.99);
        result.medianMs = percentile(hops, 0.5);
    }
    return result;
}

// ---- The producer's fan-out -----------------------------------------------------------------------------

// CPU time of the calling thread so far, in seconds.
double threadCpuSeconds()
{
    timespec ts{};
    clock_gettime(CLOCK_THREAD_CPUTIME_ID, &ts);
    return static_cast<double>(ts.tv_sec) + ts.tv_nsec / 1e9;
}

struct FanOutResult {
    size_t children = 0;
    size_t served = 0;          // children that got every message in order
    double producerCores = 0;   // the producer's network thread: CPU seconds per second
};

// A producer's node streams `offeredBps` to each of `count` children (each its own loopback address and
// transport), every link paced as the tree paces a child; the producer's network thread runs on its own, the
// children are driven by one other thread. What the producer's thread costs is the process's CPU less the
// children's thread and this one (which only waits).
FanOutResult fanOut(size_t count, uint32_t offeredBps, uint32_t seconds)
{
    FanOutResult result;
    result.children = count;
    constexpr uint32_t kStreamRate = 300 * 8192;
    const uint64_t packets = uint64_t{offeredBps} / 8 * seconds / kPayload;
    // Before the nodes, so that on every way out the nodes' threads stop before what they call goes.
    std::vector<std::unique_ptr<Stream>> sinks(count), sources(count);
    Node producer;
    if (!producer.open("127.0.22.1", 0, 21))
        return result;
    // Nothing to lose on this path: the producer sends straight to its socket, as it would in a show.
    producer.manager.setDatagramLayer(nullptr);
    std::vector<std::unique_ptr<Node>> children;
    for (size_t i = 0; i < count; ++i) {
        children.push_back(std::make_unique<Node>());
        const std::string ip = "127.0.23." + std::to_string(i + 1);
        if (!children.back()->open(ip.c_str(), 0, 100 + i) || !children.back()->manager.startDriven())
            return result;
        children.back()->listener.onAccept = [&sinks, i](Connection& c, auto) {
            sinks[i] = std::make_unique<Stream>(c, 0, 0);
            return true;
        };
    }
    std::atomic<bool> stop{false};
    // The measured window, as both threads see it: 1 from its start, 2 from its end.
    std::atomic<int> phase{0};
    std::atomic<double> childrenCpu{0};
    std::atomic<bool> childrenMeasured{false};
    std::thread driver([&] {
        double cpuAtStart = 0;
        int seen = 0;
        while (!stop) {
            const int now = phase.load();
            if (now != seen) {
                if (now == 1)
                    cpuAtStart = threadCpuSeconds();
                if (now == 2) {
                    childrenCpu = threadCpuSeconds() - cpuAtStart;
                    childrenMeasured = true;
                }
                seen = now;
            }
            bool any = false;
            for (auto& child : children)
                any = child->manager.runOnce() || any;
            if (!any)
                std::this_thread::yield();
        }
    });
    std::atomic<bool> triedAll{false};
    producer.listener.post([&] {
        for (size_t i = 0; i < count; ++i) {
            Connection* c = producer.manager.connectTo(children[i]->where, {}, 16, 4000, {});
            if (!c)
                continue;
            c->setRateFloor(kStreamRate * 70 / 100);
            c->setRateCap(kStreamRate);
            sources[i] = std::make_unique<Stream>(*c, packets, offeredBps);
        }
        triedAll = true;
    });
    if (!producer.manager.startThread()) {
        stop = true;
        driver.join();
        return result;
    }
    while (!triedAll)
        plat::sleepMs(5);
    phase = 1;
    const double wall0 = wallSeconds();
    const double cpu0 = cpuSeconds();
    auto done = [&] {
        for (size_t i = 0; i < count; ++i)
            if (!sinks[i] || sinks[i]->received < packets)
                return false;
        return true;
    };
    const uint32_t limitMs = seconds * 1000 + 30'000;
    const uint32_t started = plat::tickCount();
    while (!done() && plat::tickCount() - started < limitMs)
        plat::sleepMs(5);
    const double wall = wallSeconds() - wall0;
    const double cpu = cpuSeconds() - cpu0;
    phase = 2;
    while (!childrenMeasured)
        std::this_thread::yield();
    producer.manager.stop(Quiet::Yes);
    stop = true;
    driver.join();
    for (size_t i = 0; i < count; ++i)
        result.served += sinks[i] && sinks[i]->received == packets && !sinks[i]->outOfOrder ? 1 : 0;
    result.producerCores = wall > 0 ? std::max(0.0, cpu - childrenCpu.load()) / wall : 0;
    for (auto& child : children)
        child->manager.stop(Quiet::Yes);
    return result;
}

// ---- ENet's reliable channel over the same loopback ------------------------------------------------------
#ifdef TREVOLAN_HAVE_ENET

struct EnetLoss {
    std::mt19937_64 random;
    uint32_t ppm = 0;
};
std::map<ENetHost*, EnetLoss*> s_enetLoss; // written before the hosts run

// Drops received datagrams by the same kind of seeded plan as the shim.
int ENET_CALLBACK enetIntercept(ENetHost* host, ENetEvent*)
{
    EnetLoss* loss = s_enetLoss[host];
    return loss && loss->ppm && loss->random() % 1'000'000 < loss->ppm ? 1 : 0;
}

struct EnetPair {
    ENetHost* server = nullptr;
    ENetHost* client = nullptr;
    ENetPeer* peer = nullptr; // the client's peer of the server
    EnetLoss lossServer, lossClient;

    bool open(uint32_t lossPercent)
    {
        ENetAddress address{};
        enet_address_set_host_ip(&address, "127.0.0.2");
        address.port = 0;
        server = enet_host_create(&address, 1, 1, 0, 0);
        client = enet_host_create(nullptr, 1, 1, 0, 0);
        if (!server || !client)
            return false;
        enet_socket_get_address(server->socket, &address);
        enet_address_set_host_ip(&address, "127.0.0.2");
        lossServer.random.seed(3);
        lossClient.random.seed(4);
        lossServer.ppm = lossClient.ppm = lossPercent * 10'000;
        s_enetLoss[server] = &lossServer;
        s_enetLoss[client] = &lossClient;
        server->intercept = enetIntercept;
        client->intercept = enetIntercept;
        peer = enet_host_connect(client, &address, 1, 0);
        ENetEvent event;
        bool up = false;
        bool accepted = false;
        for (int i = 0; i < 5000 && !(up && accepted); ++i) {
            if (enet_host_service(client, &event, 1) > 0 && event.type == ENET_EVENT_TYPE_CONNECT)
                up = true;
            if (enet_host_service(server, &event, 1) > 0 && event.type == ENET_EVENT_TYPE_CONNECT)
                accepted = true;
        }
        return up && accepted;
    }
    ~EnetPair()
    {
        s_enetLoss.erase(server);
        s_enetLoss.erase(client);
        if (client)
            enet_host_destroy(client);
        if (server)
            enet_host_destroy(server);
    }
};

bool enetSend(ENetPeer* peer, uint64_t index)
{
    std::array<uint8_t, kPayload> payload{};
    std::memcpy(payload.data(), &index, sizeof index);
    ENetPacket* packet = enet_packet_create(payload.data(), payload.size(), ENET_PACKET_FLAG_RELIABLE);
    return packet && enet_peer_send(peer, 0, packet) == 0;
}

// What the receiving host got, in order or not.
struct EnetSink {
    uint64_t received = 0;
    bool outOfOrder = false;
    void take(const ENetEvent& event)
    {
        if (event.type != ENET_EVENT_TYPE_RECEIVE)
            return;
        uint64_t index = 0;
        std::memcpy(&index, event.packet->data, sizeof index);
        outOfOrder |= index != received;
        received = index + 1;
        enet_packet_destroy(event.packet);
    }
};

// Each host on its own thread, as the transport's ends are; the sender keeps up to 1024 packets queued.
Result enetThreads(uint64_t bytes, uint32_t lossPercent, uint32_t limitMs)
{
    Result result;
    EnetPair pair;
    if (!pair.open(lossPercent))
        return result;
    uint64_t packets = bytes / kPayload;
    std::atomic<uint64_t> received{0};
    std::atomic<bool> stop{false};
    EnetSink sink;
    uint32_t sent0 = pair.client->totalSentPackets + pair.server->totalSentPackets;
    double wall0 = wallSeconds();
    double cpu0 = cpuSeconds();
    std::thread receiver([&] {
        ENetEvent event;
        while (!stop && sink.received < packets) {
            if (enet_host_service(pair.server, &event, 1) > 0) {
                sink.take(event);
                received = sink.received;
            }
        }
    });
    std::thread sender([&] {
        ENetEvent event;
        uint64_t sent = 0;
        while (!stop) {
            while (sent < packets && sent - received < 1024 && enetSend(pair.peer, sent))
                ++sent;
            enet_host_service(pair.client, &event, 1);
        }
    });
    uint32_t started = plat::tickCount();
    while (received < packets && plat::tickCount() - started < limitMs)
        plat::sleepMs(1);
    result.seconds = wallSeconds() - wall0;
    result.cpuSeconds = cpuSeconds() - cpu0;
    stop = true;
    receiver.join();
    sender.join();
    result.bytes = sink.received * kPayload;
    result.inOrder = !sink.outOfOrder && sink.received == packets;
    result.datagrams = pair.client->totalSentPackets + pair.server->totalSentPackets - sent0;
    return result;
}

// Both hosts serviced by this thread, no loss.
Result enetDriven(uint64_t bytes)
{
    Result result;
    EnetPair pair;
    if (!pair.open(0))
        return result;
    uint64_t packets = bytes / kPayload;
    EnetSink sink;
    uint64_t sent = 0;
    uint32_t sent0 = pair.client->totalSentPackets + pair.server->totalSentPackets;
    double wall0 = wallSeconds();
    double cpu0 = cpuSeconds();
    ENetEvent event;
    while (sink.received < packets) {
        while (sent < packets && sent - sink.received < 1024 && enetSend(pair.peer, sent))
            ++sent;
        enet_host_service(pair.client, &event, 0);
        while (enet_host_service(pair.server, &event, 0) > 0)
            sink.take(event);
    }
    result.seconds = wallSeconds() - wall0;
    result.cpuSeconds = cpuSeconds() - cpu0;
    result.bytes = sink.received * kPayload;
    result.inOrder = !sink.outOfOrder;
    result.datagrams = pair.client->totalSentPackets + pair.server->totalSentPackets - sent0;
    return result;
}

#endif

void printGoodput(const char* peer, uint32_t loss, const Result& r)
{
    std::printf("| %-22s | %3u %% | %8.1f | %8.1f | %9.0f | %-8s |\n", peer, loss, r.mbitPerSecond(),
        r.cpuMsPerMegabyte(), r.bytes ? r.datagrams / (r.bytes / 1e6) : 0.0, r.inOrder ? "yes" : "NO");
}

void printCost(const char* path, const Result& r, double bareNs)
{
    double ns = r.datagrams ? r.cpuSeconds * 1e9 / r.datagrams : 0;
    std::printf("| %-40s | %9llu | %8.0f | %5.2f |\n", path, static_cast<unsigned long long>(r.datagrams), ns,
        bareNs > 0 ? ns / bareNs : 0.0);
}

constexpr char kUsage[] =
    "usage: bench_transport [MEGABYTES] [goodput|cost|stream|hops|fanout]\n"
    "  MEGABYTES  per run, default 16\n"
    "  goodput    goodput and CPU per megabyte at 0, 1 and 5 % loss, next to ENet\n"
    "  cost       cost per datagram of the whole path, next to a bare socket loop and ENet\n"
    "  stream     a 2 Mbit/s stream at 5 % loss with relay-tree pacing\n"
    "  hops       the delay a relaying node adds, without loss and at 5 % loss with 50/100/200 ms round trips\n"
    "  fanout     a producer's network thread streaming 2 Mbit/s to 25, 50 and 100 children: CPU, children per core\n"
    "Without a table name all run.\n";

constexpr const char* kTables[] = {"goodput", "cost", "stream", "hops", "fanout"};

}  // namespace

int main(int argc, char** argv)
{
    uint64_t megabytes = 0;
    std::string only;
    for (int i = 1; i < argc; ++i) {
        std::string arg = argv[i];
        if (arg == "--help" || arg == "-h") {
            std::fputs(kUsage, stdout);
            return 0;
        }
        char* end = nullptr;
        unsigned long long number = std::strtoull(arg.c_str(), &end, 10);
        bool isNumber = !arg.empty() && arg[0] != '-' && *end == '\0';
        bool isTable = std::find(std::begin(kTables), std::end(kTables), arg) != std::end(kTables);
        const char* problem = nullptr;
        if (isNumber && megabytes)
            problem = "megabytes given twice:";
        else if (isNumber)
            problem = number == 0 || number > 100'000 ? "megabytes not in 1 to 100000:" : nullptr;
        else if (isTable)
            problem = only.empty() ? nullptr : "one table at most:";
        else
            problem = "unknown argument";
        if (problem) {
            std::fprintf(stderr, "bench_transport: %s %s\n%s", problem, arg.c_str(), kUsage);
            return 2;
        }
        if (isNumber)
            megabytes = number;
        else
            only = arg;
    }
    if (megabytes == 0)
        megabytes = 16;
    uint64_t bytes = megabytes * 1'000'000;
    auto wanted = [&](const char* table) { return only.empty() || only == table; };
#ifdef TREVOLAN_HAVE_ENET
    if (enet_initialize() != 0)
        return 1;
#endif

    if (wanted("goodput")) {
        std::printf(
            "Goodput of one connection, %llu MB of 1016-byte payloads on loopback, each end on its own thread\n\n",
            static_cast<unsigned long long>(megabytes));
        std::printf("| %-22s | loss  | Mbit/s   | CPU ms/MB| dgrams/MB | in order |\n", "peer");
        std::printf("|%s|-------|----------|----------|-----------|----------|\n", std::string(24, '-').c_str());
        for (uint32_t loss : {0u, 1u, 5u})
            printGoodput("trevolan connection", loss, transportThreads(bytes, loss, {0, 4'000'000'000u, 0}, 120'000));
#ifdef TREVOLAN_HAVE_ENET
        for (uint32_t loss : {0u, 1u, 5u})
            printGoodput("ENet reliable channel", loss, enetThreads(bytes, loss, 120'000));
#endif
    }

    if (wanted("cost")) {
        std::printf("\nCost per datagram, one thread drives both ends, no loss (CPU time / datagrams sent)\n\n");
        std::printf("| %-40s | datagrams | ns each  | × bare |\n", "path");
        std::printf("|%s|-----------|----------|--------|\n", std::string(42, '-').c_str());
        Result bare = bareLoop(bytes / kPayload);
        double bareNs = bare.cpuSeconds * 1e9 / std::max<uint64_t>(1, bare.datagrams);
        printCost("bare sendto + recvfrom", bare, bareNs);
        printCost("bare sendmmsg + recvmmsg, 32 at a time", bareBatchLoop(bytes / kPayload, 32), bareNs);
        Result driven = transportDriven(bytes);
        printCost("trevolan connection, whole path", driven, bareNs);
        // The wire format enciphers every DATA payload with Blowfish; its share, measured on its own.
        Result cipher = driven;
        cipher.cpuSeconds = cipherPairNs(driven.dataDatagrams) * driven.dataDatagrams / 1e9;
        printCost("  of which the packet cipher (Blowfish)", cipher, bareNs);
        Result rest = driven;
        rest.cpuSeconds = std::max(0.0, driven.cpuSeconds - cipher.cpuSeconds);
        printCost("  of which everything else", rest, bareNs);
#ifdef TREVOLAN_HAVE_ENET
        printCost("ENet reliable channel", enetDriven(bytes), bareNs);
#endif
    }

    // The relay tree's pacing for a stream rate R: floor 70 % of R, cap R; here R = 2.4576 Mbit/s (rate unit
    // 300) carries an offered 2 Mbit/s.
    if (wanted("stream")) {
        constexpr uint32_t kOffered = 2'000'000;
        constexpr uint32_t kStreamRate = 300 * 8192;
        constexpr uint32_t kSeconds = 10;
        Result stream = transportThreads(
            uint64_t{kOffered} / 8 * kSeconds, 5, {kOffered, kStreamRate * 70 / 100, kStreamRate}, 60'000);
        std::printf("\n2 Mbit/s stream for %u s at 5 %% loss, pacing floor %u bit/s, cap %u bit/s\n\n", kSeconds,
            kStreamRate * 70 / 100, kStreamRate);
        std::printf("| delivered bytes | in order | last byte after | goodput Mbit/s |\n");
        std::printf("|-----------------|----------|-----------------|----------------|\n");
        std::printf("| %15llu | %-8s | %12.2f s  | %14.2f |\n", static_cast<unsigned long long>(stream.bytes),
            stream.inOrder ? "yes" : "NO", stream.seconds, stream.mbitPerSecond());
    }
    if (wanted("hops")) {
        constexpr uint32_t kOffered = 2'000'000;
        constexpr uint32_t kSeconds = 10;
        std::printf("\nDelay a relaying node adds (its arrival to its child's), 2 Mbit/s for %u s, paced as the tree\n"
                    "paces a child\n\n", kSeconds);
        std::printf("| loss | round trip | delivered      | median ms | 99th %% ms | worst ms |\n");
        std::printf("|------|------------|----------------|-----------|-----------|----------|\n");
        for (auto [loss, rtt] : {std::pair{0u, 0u}, {5u, 50u}, {5u, 100u}, {5u, 200u}}) {
            HopResult h = hopDelays(loss, rtt, kOffered, kSeconds);
            std::printf("| %2u %% | %7u ms | %6llu / %-6llu | %9.2f | %9.2f | %8.2f |\n", loss, rtt,
                        static_cast<unsigned long long>(h.delivered), static_cast<unsigned long long>(h.offered),
                        h.medianMs, h.p99Ms, h.worstMs);
        }
    }
    if (wanted("fanout")) {
        constexpr uint32_t kOffered = 2'000'000;
        constexpr uint32_t kSeconds = 10;
        std::printf("\nA producer's network thread streaming 2 Mbit/s to each child for %u s, no loss, paced as the tree "
                    "paces\n\n", kSeconds);
        std::printf("| children | served whole | producer thread, cores | children per core |\n");
        std::printf("|----------|--------------|------------------------|-------------------|\n");
        for (size_t n : {25u, 50u, 100u}) {
            FanOutResult f = fanOut(n, kOffered, kSeconds);
            std::printf("| %8zu | %12zu | %22.3f | %17.0f |\n", f.children, f.served, f.producerCores,
                        f.producerCores > 0 ? f.children / f.producerCores : 0.0);
        }
    }
#ifdef TREVOLAN_HAVE_ENET
    enet_deinitialize();
#endif
    return 0;
}
