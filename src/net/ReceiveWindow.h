#pragma once

#include "net/PacketBuffer.h"
#include "net/WireFormat.h"
#include "util/CriticalSection.h"

#include <array>
#include <atomic>
#include <cstdint>

namespace trv {

class ConnectionConsumer;

// The receive rate a connection estimates, averaged over `windowMs` and started at the stream rate.
struct ReceiveRateSettings {
    uint32_t windowMs = 10000;
    uint32_t streamRateBitsPerSecond = 0;
};

// The receiving half of a connection: 256 slots from the next expected sequence on, in-order delivery to
// the consumer, the acknowledgement (cumulative number and missing list) and the receive-rate estimate.
// No I/O and no clock: callers pass the time.
class ReceiveWindow {
public:
    static constexpr size_t kSlots = 256;

    enum class TakeResult {
        Stored,      // a new packet; whatever became contiguous was delivered
        StoredPastGap,  // as Stored, and it skipped numbers never seen before: a fresh loss
        Duplicate,   // a number already received
        Discarded,   // short, or beyond the window
        Refused,     // the consumer refused a delivery
        NoConsumer,  // a packet was due for delivery and no consumer was there
    };

    struct Ack {
        uint16_t cumulative = 0;
        uint32_t rateBitsPerSecond = 0;
        std::array<uint16_t, kMaxAckMissing> missing{};
        size_t missingCount = 0;
        std::span<const uint16_t> missingList() const { return std::span(missing).first(missingCount); }
    };

    ReceiveWindow(uint32_t nowMs, const ReceiveRateSettings& rate);
    ~ReceiveWindow();
    ReceiveWindow(const ReceiveWindow&) = delete;
    ReceiveWindow& operator=(const ReceiveWindow&) = delete;

    void setConsumer(ConnectionConsumer* consumer);

    // Takes a DATA packet (any outcome: the window owns it from here).
    TakeResult take(PacketPtr packet, uint32_t nowMs);
    // The acknowledgement of what is held now; resets the bytes counted for the rate.
    Ack buildAck(uint32_t nowMs);

    // Feeds `bytes` into the estimate and answers it; with 0 bytes only reads it (decayed by the time that
    // passed without data).
    uint32_t feedRate(uint32_t bytes, uint32_t nowMs);
    void resetRate(uint32_t nowMs);

    uint16_t expected() const;
    // Packets held beyond a gap, waiting for a missing one.
    size_t heldBeyondGap() const;
    uint32_t lastAckMs() const;
    uint64_t totalBytes() const { return m_totalBytes.load(std::memory_order_relaxed); }
    uint32_t packetsReceived() const { return m_packets.load(std::memory_order_relaxed); }
    uint32_t missingReported() const { return m_missingReported.load(std::memory_order_relaxed); }

private:
    size_t slotOf(uint16_t sequence) const;

    mutable CriticalSection m_lock;  // re-entrant: a delivery may pump the loop and bring the next packet
    std::array<PacketPtr, kSlots> m_slots;  // guarded by m_lock
    uint16_t m_head = 0;                    // guarded by m_lock: the slot of m_expected
    uint16_t m_expected = 0;                // guarded by m_lock
    uint16_t m_reach = 0;                   // guarded by m_lock: one past the highest number stored
    size_t m_held = 0;                      // guarded by m_lock: filled slots
    ConnectionConsumer* m_consumer = nullptr;  // guarded by m_lock
    uint32_t m_bytesSinceAck = 0;           // guarded by m_lock
    uint32_t m_lastAckMs;                   // guarded by m_lock
    ReceiveRateSettings m_rateSettings;     // guarded by m_lock
    uint32_t m_rateEstimate = 0;            // guarded by m_lock
    uint32_t m_rateTickMs;                  // guarded by m_lock
    // Read by the diagnostics without the lock.
    std::atomic<uint64_t> m_totalBytes{0};
    std::atomic<uint32_t> m_packets{0};
    std::atomic<uint32_t> m_missingReported{0};
};

}  // namespace trv
