#pragma once

#include "TreeRegistry.h"
#include "net/TransportListener.h"
#include "net/TransportManager.h"

#include <atomic>
#include <condition_variable>
#include <cstdint>
#include <deque>
#include <functional>
#include <map>
#include <mutex>
#include <optional>
#include <string>
#include <vector>

namespace trvserver {

// What the stream server answers with, fixed for a show.
struct StreamServerSettings {
    uint32_t showId = 0;
    uint8_t rateUnit = 32;
    uint32_t oldestUsable = 0;      // in TREE_INFO; 0 lets every offer count
    uint16_t historyWindow = 0;     // in TREE_INFO; 0 means 3000
    uint8_t statusRefreshSeconds = 5;
    uint32_t minBandwidthBitsPerSecond = 65536;
    uint32_t maxBandwidthBitsPerSecond = 100'000'000;
    uint16_t holdSeconds = 0;       // in PUBLIC_ADDRESS
    // A place offered to a requester is held for it until its next request (0: nothing is held), and each
    // answer names at most this many nodes, so that a crowd of newcomers spreads over the tree.
    uint32_t placeHoldMs = 3000;
    size_t candidatesPerAnswer = 1;
};

// An operator's order for the network thread: an error notice or new show flags, to one node or every node.
struct ServerOrder {
    enum class Kind { Error, Flags };
    Kind kind = Kind::Error;
    uint32_t errorNumber = 0;
    uint32_t word0 = 0;
    uint32_t word1 = 0;
    std::optional<trv::NetAddress> to;  // none: every node
};

// The stream server: keeps the tree together without carrying the stream. It measures each newcomer's
// bandwidth from its probe, tells it the address it comes from, hands out parent candidates with room,
// answers status reports with the clock and an acknowledgement, helps nodes that keep failing through
// RELAY_OFFER, and carries the operator's notices. Everything runs on its transport's network thread;
// `order` and `snapshot` may be called from any thread.
class StreamServer final : public trv::TransportListener {
public:
    using ClockUs = std::function<uint64_t()>;

    // `streamClockMs` gives the show's stream time for CLOCK_SYNC; `arrivalUs` times probe arrivals.
    StreamServer(trv::TransportManager& transport, StreamServerSettings settings,
                 std::function<uint32_t()> streamClockMs, ClockUs arrivalUs);

    void setRoot(const trv::NetAddress& producerLocal, uint8_t maxFullChildren);
    // The socket REACHABLE tests come from: a second one, as an outside host would be.
    void setReachabilityProbe(std::function<void(std::span<const uint8_t>, const trv::NetAddress&)> send);

    // Any thread: queued for the next loop pass.
    void order(const ServerOrder& order);
    // Any thread: waits until every order given so far went out; false when `guardMs` passed first.
    bool awaitOrdersCarried(uint32_t guardMs);
    // Any thread: the tree as it stands.
    std::vector<TreeRegistry::Node> snapshot() const;
    uint64_t ignoredDatagrams() const { return m_ignored.load(std::memory_order_relaxed); }
    uint64_t sentNotices() const { return m_sentNotices.load(std::memory_order_relaxed); }

    // ---- TransportListener (network thread).
    bool accept(trv::Connection& connection, std::span<const uint8_t> userData) override;
    void onControl(const trv::PacketBuffer& datagram) override;
    void onProbe(const trv::PacketBuffer& datagram) override;
    void tick() override;
    void farewell() override {}

    // The body of onControl for a deciphered datagram from `source`; for tests and the fuzz target.
    void handleControl(std::span<const uint8_t> datagram, const trv::NetAddress& source);

private:
    template <typename R>
    void sendRecord(const R& record, const trv::NetAddress& to);
    void sendDatagram(std::span<const uint8_t> datagram, const trv::NetAddress& to);
    void onHello(std::span<const uint8_t> payload, const trv::NetAddress& source);
    void onParentRequest(std::span<const uint8_t> payload, const trv::NetAddress& source);
    void onTreeStatus(std::span<const uint8_t> payload, const trv::NetAddress& source);
    void onConnectFailed(std::span<const uint8_t> payload, const trv::NetAddress& source);
    void carryOut(const ServerOrder& order);
    uint32_t nowMs() const;

    trv::TransportManager& m_transport;
    const StreamServerSettings m_settings;
    std::function<uint32_t()> m_streamClockMs;
    ClockUs m_arrivalUs;
    std::function<void(std::span<const uint8_t>, const trv::NetAddress&)> m_reachabilityProbe;

    mutable std::mutex m_treeMutex;  // guards m_tree: the network thread writes, snapshot reads
    TreeRegistry m_tree;

    std::mutex m_ordersMutex;  // guards m_orders and m_ordersInHand
    std::condition_variable m_ordersCarried;
    std::deque<ServerOrder> m_orders;
    size_t m_ordersInHand = 0;  // taken by the network thread, not yet sent

    // Network thread: when each source's timing probe arrived.
    std::map<uint64_t, uint64_t> m_timingArrivalUs;
    uint16_t m_transmissionNumber = 0;
    uint32_t m_lastExpireMs = 0;
    std::atomic<uint64_t> m_ignored{0};
    std::atomic<uint64_t> m_sentNotices{0};
};

}  // namespace trvserver
