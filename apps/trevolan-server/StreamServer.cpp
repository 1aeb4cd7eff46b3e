/*
 * Runs the stream server's side of the control protocol on the network thread. Datagrams arrive
 * through onControl or onProbe and must parse and carry this show's id. Each accepted one updates
 * the TreeRegistry under m_treeMutex and is answered straight away to its source. Operator orders
 * are queued under m_ordersMutex from any thread; tick drains them, sends each notice, wakes
 * awaitOrdersCarried, and expires the tree about once a second. A timing probe followed by a bulk
 * probe from the same source gives a bandwidth estimate from the gap between their arrivals.
 */
#include "StreamServer.h"

#include "net/ControlMessages.h"
#include "net/PacketBuffer.h"
#include "net/PacketHeader.h"
#include "net/ProbePackets.h"
#include "net/ServerMessages.h"
#include "net/ViewerMessages.h"
#include "platform/Clock.h"

#include <algorithm>
#include <array>

namespace trvserver {

using trv::ControlCode;
using trv::NetAddress;

namespace {

// At most three nodes are asked to help a joiner whose connects keep failing, and each RELAY_OFFER
// may be passed on for two hops.
constexpr size_t kRelayHelpers = 3;
constexpr uint16_t kRelayHops = 2;
constexpr uint32_t kExpireEveryMs = 1000;
constexpr size_t kMaxProbeSources = 4096;  // timing arrivals kept; a flood of sources cannot grow it further

}  // namespace

StreamServer::StreamServer(trv::TransportManager& transport, StreamServerSettings settings,
                           std::function<uint32_t()> streamClockMs, ClockUs arrivalUs)
    : m_transport(transport)
    , m_settings(settings)
    , m_streamClockMs(std::move(streamClockMs))
    , m_arrivalUs(std::move(arrivalUs))
{
    // holdPlaces is called only when a hold time is set; with 0 the registry keeps whatever it
    // starts with.
    if (m_settings.placeHoldMs != 0)
        m_tree.holdPlaces(m_settings.placeHoldMs, m_settings.candidatesPerAnswer);
}

void StreamServer::setRoot(const NetAddress& producerLocal, uint8_t maxFullChildren)
{
    // Taken because snapshot may read the tree from another thread while the root is being set.
    std::lock_guard guard(m_treeMutex);
    m_tree.setRoot(producerLocal, maxFullChildren);
}

void StreamServer::setReachabilityProbe(std::function<void(std::span<const uint8_t>, const NetAddress&)> send)
{
    m_reachabilityProbe = std::move(send);
}

void StreamServer::order(const ServerOrder& order)
{
    std::lock_guard guard(m_ordersMutex);
    m_orders.push_back(order);
}

bool StreamServer::awaitOrdersCarried(uint32_t guardMs)
{
    std::unique_lock lock(m_ordersMutex);
    // An empty queue alone is not enough: tick swaps the whole queue out before sending, so
    // m_ordersInHand stays nonzero until every order it took has gone out, and only then can the
    // wait end with true.
    return m_ordersCarried.wait_for(lock, std::chrono::milliseconds(guardMs),
                                    [this] { return m_orders.empty() && m_ordersInHand == 0; });
}

std::vector<TreeRegistry::Node> StreamServer::snapshot() const
{
    std::lock_guard guard(m_treeMutex);
    return m_tree.nodes();
}

uint32_t StreamServer::nowMs() const
{
    return plat::tickCount();
}

bool StreamServer::accept(trv::Connection&, std::span<const uint8_t>)
{
    return false;  // the server carries no stream
}

void StreamServer::onControl(const trv::PacketBuffer& datagram)
{
    handleControl(datagram.datagram(), datagram.peer());
}

void StreamServer::sendDatagram(std::span<const uint8_t> datagram, const NetAddress& to)
{
    // When a writer produced no bytes the span is empty, and nothing is sent for it.
    if (!datagram.empty())
        m_transport.sendPacket(datagram, to);
}

template <typename R>
void StreamServer::sendRecord(const R& record, const NetAddress& to)
{
    // Each record is written into a zeroed buffer of the largest datagram size, and writeControl's
    // return value is the length that goes out.
    std::array<uint8_t, trv::kMaxDatagramSize> out{};
    sendDatagram(std::span(out).first(trv::writeControl(out, record)), to);
}

void StreamServer::handleControl(std::span<const uint8_t> datagram, const NetAddress& source)
{
    auto view = trv::ControlView::parse(datagram);
    // A datagram that fails to parse, or has the wrong length for a server-bound code, is counted
    // as ignored and gets no answer.
    if (!view || !trv::controlLengthOk(*view, trv::ControlDirection::ToServer)) {
        m_ignored.fetch_add(1, std::memory_order_relaxed);
        return;
    }
    const std::span<const uint8_t> payload = view->payload;
    // The time is read once here for LINK_LOST and SLOW_PARENT; the other handlers read the clock
    // themselves.
    const uint32_t now = nowMs();
    switch (view->code) {
    case ControlCode::HELLO:
        onHello(payload, source);
        return;
    case ControlCode::PARENT_REQUEST:
        onParentRequest(payload, source);
        return;
    case ControlCode::TREE_STATUS:
        onTreeStatus(payload, source);
        return;
    case ControlCode::CONNECT_FAILED:
        onConnectFailed(payload, source);
        return;
    case ControlCode::LINK_LOST:
        // Decoded inline: a record that fails to decode or names another show breaks out of the
        // switch and is counted as ignored below, like an unknown code.
        if (auto lost = trv::decodeRecord<trv::LinkLost>(payload); lost && lost->showId == m_settings.showId) {
            std::lock_guard guard(m_treeMutex);
            m_tree.noteLinkLost(*lost, now);
            return;
        }
        break;
    case ControlCode::SLOW_PARENT:
        if (auto slow = trv::decodeRecord<trv::SlowParent>(payload); slow && slow->showId == m_settings.showId) {
            std::lock_guard guard(m_treeMutex);
            m_tree.noteSlowParent(*slow, now);
            return;
        }
        break;
    default:
        break;
    }
    m_ignored.fetch_add(1, std::memory_order_relaxed);
}

void StreamServer::onHello(std::span<const uint8_t> payload, const NetAddress& source)
{
    auto hello = trv::decodeRecord<trv::Hello>(payload);
    // Records for another show are counted and dropped before the tree sees them; each handler
    // below does the same.
    if (!hello || hello->showId != m_settings.showId) {
        m_ignored.fetch_add(1, std::memory_order_relaxed);
        return;
    }
    {
        std::lock_guard guard(m_treeMutex);
        // The node is keyed by the port it reports and the IP its datagram came from, and the
        // source as seen here is stored as its public address.
        m_tree.noteHello({hello->localPort, source.ip}, source, nowMs());
    }
    trv::PublicAddress answer;
    // PUBLIC_ADDRESS tells the viewer the address its datagram arrived from, which can differ from
    // its own local address.
    answer.publicAddress = source;
    answer.serverTransmission = m_transmissionNumber;
    answer.holdSeconds = m_settings.holdSeconds;
    sendRecord(answer, source);
    // Reachable from outside: the test comes from another socket, as an unrelated host would send it.
    if (m_reachabilityProbe) {
        trv::ReachablePort test;
        test.showId = m_settings.showId;
        test.localPort = hello->localPort;
        std::array<uint8_t, trv::kMaxDatagramSize> out{};
        size_t n = trv::writeControl(out, test);
        // Only the payload after the packet header is enciphered with the control cipher and
        // written back in place. If encipher gives nothing, no test is sent. The test goes out
        // through m_reachabilityProbe rather than m_transport, so it leaves from the other socket.
        if (auto enciphered = m_transport.encipher(std::span(out).subspan(trv::kPacketHeaderSize, n - trv::kPacketHeaderSize),
                                                   trv::CipherChoice::Control)) {
            std::copy(enciphered->begin(), enciphered->end(), out.begin() + trv::kPacketHeaderSize);
            m_reachabilityProbe(std::span(out).first(n), source);
        }
    }
}

void StreamServer::onParentRequest(std::span<const uint8_t> payload, const NetAddress& source)
{
    auto request = trv::decodeRecord<trv::ParentRequest>(payload);
    if (!request || request->showId != m_settings.showId) {
        m_ignored.fetch_add(1, std::memory_order_relaxed);
        return;
    }
    trv::TreeInfo info;
    // TREE_INFO carries the source address as seen here, alongside the show's fixed settings.
    info.publicAddress = source;
    info.rateUnit = m_settings.rateUnit;
    info.oldestUsable = m_settings.oldestUsable;
    info.historyWindow = m_settings.historyWindow;
    std::vector<trv::TreeCandidate> candidates;
    {
        std::lock_guard guard(m_treeMutex);
        // The request is recorded and candidates are chosen in one locked step, so the choice
        // already reflects this request.
        m_tree.noteParentRequest(*request, nowMs());
        candidates = m_tree.candidatesFor(request->local, source, nowMs());
    }
    // Candidates fill TREE_INFO's slots in the order the registry returned them.
    for (const trv::TreeCandidate& c : candidates)
        info.candidates[info.candidateCount++] = c;
    std::array<uint8_t, trv::kMaxDatagramSize> out{};
    sendDatagram(std::span(out).first(info.build(out)), source);
}

void StreamServer::onTreeStatus(std::span<const uint8_t> payload, const NetAddress& source)
{
    auto status = trv::decodeRecord<trv::TreeStatus>(payload);
    if (!status || status->showId != m_settings.showId) {
        m_ignored.fetch_add(1, std::memory_order_relaxed);
        return;
    }
    {
        std::lock_guard guard(m_treeMutex);
        m_tree.noteStatus(*status, source, nowMs());
    }
    // The bytes as they came, not as this server would encode what it read: the viewer compares them with
    // the status it sent.
    trv::ClockSync sync;
    // The echo is copied straight from the received payload at kEchoOffset, after decodeRecord has
    // accepted the record.
    std::copy_n(payload.begin() + trv::TreeStatus::kEchoOffset, sync.echo.size(), sync.echo.begin());
    sync.refreshSeconds = m_settings.statusRefreshSeconds;
    // Without a stream clock, the server time is sent as 0.
    sync.serverTimeMs = m_streamClockMs ? m_streamClockMs() : 0;
    sendRecord(sync, source);
    // A viewer ignores STATUS_ACK while its network runs; after it stopped, this ends its farewell.
    sendRecord(trv::StatusAck{}, source);
}

void StreamServer::onConnectFailed(std::span<const uint8_t> payload, const NetAddress& source)
{
    auto failed = trv::decodeRecord<trv::ConnectFailed>(payload);
    if (!failed || failed->showId != m_settings.showId) {
        m_ignored.fetch_add(1, std::memory_order_relaxed);
        return;
    }
    std::vector<NetAddress> helpers;
    {
        std::lock_guard guard(m_treeMutex);
        // Helpers are looked up only when noteConnectFailed returns true; otherwise the list stays
        // empty and no RELAY_OFFER is sent.
        if (m_tree.noteConnectFailed(*failed, source, nowMs()))
            helpers = m_tree.relayHelpersFor(failed->local, kRelayHelpers);
    }
    // Nodes with room offer themselves to the joiner, and pass the offer on to their children.
    trv::RelayOffer offer;
    // The joiner is named by both its reported local address and the address its datagram came
    // from.
    offer.joiner = {failed->local, source};
    offer.hopCount = kRelayHops;
    for (const NetAddress& helper : helpers)
        sendRecord(offer, helper);
}

void StreamServer::onProbe(const trv::PacketBuffer& datagram)
{
    auto probe = trv::ProbeView::parse(datagram.payload());
    if (!probe || probe->showId != m_settings.showId) {
        m_ignored.fetch_add(1, std::memory_order_relaxed);
        return;
    }
    const NetAddress source = datagram.peer();
    // The arrival time is read before any map work, so the gap between the two probes reflects
    // their arrival rather than the handling.
    const uint64_t arrival = m_arrivalUs();
    switch (probe->subtype) {
    case trv::ProbeSubtype::Timing:
        // When 4096 sources are held, the whole map is cleared before the new entry goes in. A
        // source whose timing entry was lost this way gets the floor for its bulk probe.
        if (m_timingArrivalUs.size() >= kMaxProbeSources)
            m_timingArrivalUs.clear();
        m_timingArrivalUs[source.key()] = arrival;
        return;
    case trv::ProbeSubtype::Bulk: {
        // The bulk probe follows the timing probe at once: its bits over the gap between them is what the
        // path carried. Without a timing probe the gap is unknown and the floor is reported.
        uint64_t bandwidth = m_settings.minBandwidthBitsPerSecond;
        if (auto it = m_timingArrivalUs.find(source.key()); it != m_timingArrivalUs.end()) {
            // An arrival at or before the timing arrival gives a gap of 0, which reports the
            // ceiling instead of dividing by zero. Example: a 1200-byte bulk datagram arriving
            // 1000 µs after its timing probe gives 9600 × 1,000,000 / 1000 = 9,600,000 bit/s.
            const uint64_t gapUs = arrival > it->second ? arrival - it->second : 0;
            const uint64_t bits = uint64_t{datagram.length()} * 8;
            bandwidth = gapUs == 0 ? m_settings.maxBandwidthBitsPerSecond : bits * 1'000'000 / gapUs;
            // Each timing entry is used once; a second bulk probe without a new timing probe gets
            // the floor.
            m_timingArrivalUs.erase(it);
        }
        // The clamp keeps the estimate within the settings' limits, so it fits the 32-bit field
        // below.
        bandwidth = std::clamp<uint64_t>(bandwidth, m_settings.minBandwidthBitsPerSecond,
                                         m_settings.maxBandwidthBitsPerSecond);
        trv::ProbeAnswer answer{0, source, static_cast<uint32_t>(bandwidth)};
        std::array<uint8_t, 16> out{};
        // The answer is sent only when build fills exactly the 16-byte buffer.
        if (answer.build(out) == out.size())
            m_transport.sendPacket(out, source);
        return;
    }
    default:
        return;  // the final report says what the viewer settled on; nothing to answer
    }
}

void StreamServer::carryOut(const ServerOrder& order)
{
    std::vector<NetAddress> targets;
    // An order with an address goes only to that address; otherwise every non-root node with a
    // known public address receives it.
    if (order.to) {
        targets.push_back(*order.to);
    } else {
        std::lock_guard guard(m_treeMutex);
        // The tree lock is held only while collecting targets; sending happens after this block
        // ends, without it.
        for (const TreeRegistry::Node& n : m_tree.nodes())
            if (!n.root && !n.publicAddress.isNone())
                targets.push_back(n.publicAddress);
        // One viewer, one notice, however many entries it left behind.
        std::sort(targets.begin(), targets.end(),
                  [](const NetAddress& a, const NetAddress& b) { return a.key() < b.key(); });
        // unique removes the duplicates that the sort by key has placed side by side.
        targets.erase(std::unique(targets.begin(), targets.end()), targets.end());
    }
    for (const NetAddress& to : targets) {
        if (order.kind == ServerOrder::Kind::Error) {
            trv::ErrorNotice notice;
            notice.errorNumber = order.errorNumber;
            sendRecord(notice, to);
        } else {
            trv::FlagsUpdate update;
            update.word0 = order.word0;
            update.word1 = order.word1;
            sendRecord(update, to);
        }
        // Counted once per target, so an order for every node adds the number of distinct
        // addresses.
        m_sentNotices.fetch_add(1, std::memory_order_relaxed);
    }
}

void StreamServer::tick()
{
    std::deque<ServerOrder> orders;
    {
        std::lock_guard guard(m_ordersMutex);
        // The queue is taken whole and m_ordersInHand is set under the same lock, so
        // awaitOrdersCarried never sees an empty queue while these orders are still unsent.
        // Sending then runs without the lock, so order can keep queuing.
        orders.swap(m_orders);
        m_ordersInHand = orders.size();
    }
    for (const ServerOrder& o : orders)
        carryOut(o);
    // Only a pass that took orders resets the count and wakes the waiters.
    if (!orders.empty()) {
        std::lock_guard guard(m_ordersMutex);
        m_ordersInHand = 0;
        m_ordersCarried.notify_all();
    }
    const uint32_t now = nowMs();
    // Unsigned subtraction keeps the test correct when the tick count wraps. Since m_lastExpireMs
    // starts at 0, the first expiry happens on the first pass with a tick count of 1000 or more.
    if (now - m_lastExpireMs >= kExpireEveryMs) {
        m_lastExpireMs = now;
        std::lock_guard guard(m_treeMutex);
        m_tree.expire(now);
    }
}

}  // namespace trvserver
