#pragma once

#include "net/ConnectionPayloads.h"
#include "net/PacketBuffer.h"
#include "net/RoundTripFloor.h"
#include "util/CriticalSection.h"

#include <array>
#include <cstdint>
#include <vector>

namespace trv {

class ConnectionConsumer;

// The sending half of a connection: 256 DATA packets from the oldest unacknowledged on, the last ACK's
// missing list as the retransmission list, and the choice of the next packet (retransmissions first).
// No I/O and no clock: the time comes with each call.
//
// The peer repeats its missing list every 20 ms while a gap is held, so on a long path a lost packet would be
// listed, and resent, many times before the first resend could even arrive; those copies crowd the paced
// stream and delay everything behind them. A packet is resent at its first four listings, its copies at least
// 10 ms apart: then a lost resend costs one ACK spacing instead of a round trip, and a lost resend is what
// holds a stream up longest. After that it goes again only when its last copy is more than a round trip old
// (the lowest round trip seen, a quarter more, and 2 ms; at most a second): an ACK that still lists it then
// saw that copy lost. Until the first round trip is measured every listing is resent. (Measured with bench_transport hops at 5 % loss: two free copies
// or none held the 99th percentile above 3 round trips at 100 or 200 ms; four kept it near 2 at all three.)
class SendWindow {
public:
    static constexpr size_t kSlots = 256;
    // Resends of a listed packet that wait for no round trip, and the least time between them.
    static constexpr uint8_t kFreeResends = 4;
    static constexpr uint32_t kFreeResendSpacingMs = 10;
    static constexpr uint32_t kMaxResendGuardMs = 1000;

    enum class AckResult {
        Accepted,
        Inconsistent,  // acknowledges or lists a number this side never sent
        Stopped,       // the consumer answered false to a freed packet
    };

    SendWindow();
    ~SendWindow();
    SendWindow(const SendWindow&) = delete;
    SendWindow& operator=(const SendWindow&) = delete;

    void setConsumer(ConnectionConsumer* consumer);

    // Appends one DATA packet of 1..1016 bytes under the next sequence number; false when the window is
    // full or memory runs out.
    bool append(std::span<const uint8_t> payload);
    bool hasRoom() const;

    // Frees everything up to `cumulative` (telling the consumer once a packet) and keeps the missing list.
    // An ACK that acknowledges a packet sent only once measures the round trip.
    AckResult takeAck(uint16_t cumulative, const AckView& ack, uint32_t nowMs);

    // A copy of the next packet to send (a listed retransmission not resent within the last round trip, else
    // the next first send); nullptr when there is nothing. The copy is addressed by the caller and counts as
    // sent at `nowMs`.
    PacketPtr next(uint32_t nowMs);
    // A copy of the oldest unacknowledged packet that was sent, counted as resent; nullptr when none.
    PacketPtr probeOldest(uint32_t nowMs);

    // How long a sent packet is not resent for; 0 until a round trip is measured.
    uint32_t resendGuardMs() const;

    uint16_t baseSequence() const;
    uint16_t nextSequence() const;
    uint16_t nextToSend() const;
    // Packets held (sent or not) and not yet acknowledged.
    size_t held() const;

private:
    static size_t slotOf(uint16_t sequence) { return sequence % kSlots; }
    PacketPtr copyIfHeld(uint16_t sequence) const;
    void noteSent(uint16_t sequence, uint32_t nowMs);
    bool copyInFlightLocked(uint16_t sequence, uint32_t nowMs, uint32_t guardMs) const;
    uint32_t resendGuardLockedMs() const;

    mutable CriticalSection m_lock;  // re-entrant: a freed-space notice may send more data
    std::array<PacketPtr, kSlots> m_slots;  // guarded by m_lock
    std::array<uint32_t, kSlots> m_sentMs{};     // guarded by m_lock: each held packet's last send
    std::array<uint8_t, kSlots> m_sendCount{};   // guarded by m_lock: sends, counted up to 1 + kFreeResends
    RoundTripFloor m_roundTrip;                  // guarded by m_lock
    uint16_t m_base = 0;        // guarded by m_lock: oldest unacknowledged
    uint16_t m_next = 0;        // guarded by m_lock: next number to assign
    uint16_t m_nextToSend = 0;  // guarded by m_lock: next number to send for the first time
    std::vector<uint16_t> m_missing;  // guarded by m_lock: the stored ACK's list
    size_t m_cursor = 0;              // guarded by m_lock
    bool m_ackStored = false;         // guarded by m_lock
    ConnectionConsumer* m_consumer = nullptr;  // guarded by m_lock
};

}  // namespace trv
