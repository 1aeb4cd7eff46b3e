#pragma once

#include "net/ConnectionPayloads.h"
#include "net/PacketBuffer.h"
#include "util/CriticalSection.h"

#include <array>
#include <cstdint>
#include <vector>

namespace trv {

class ConnectionConsumer;

// The sending half of a connection: 256 DATA packets from the oldest unacknowledged on, the last ACK's
// missing list as the retransmission list, and the choice of the next packet (retransmissions first).
// No I/O and no clock.
class SendWindow {
public:
    static constexpr size_t kSlots = 256;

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
    AckResult takeAck(uint16_t cumulative, const AckView& ack);

    // A copy of the next packet to send (a listed retransmission, else the next first send); nullptr when
    // there is nothing. The copy is addressed by the caller.
    PacketPtr next();
    // A copy of the oldest unacknowledged packet, nullptr when none is held.
    PacketPtr oldest() const;

    uint16_t baseSequence() const;
    uint16_t nextSequence() const;
    uint16_t nextToSend() const;
    // Packets held (sent or not) and not yet acknowledged.
    size_t held() const;

private:
    static size_t slotOf(uint16_t sequence) { return sequence % kSlots; }
    PacketPtr copyIfHeld(uint16_t sequence) const;

    mutable CriticalSection m_lock;  // re-entrant: a freed-space notice may send more data
    std::array<PacketPtr, kSlots> m_slots;  // guarded by m_lock
    uint16_t m_base = 0;        // guarded by m_lock: oldest unacknowledged
    uint16_t m_next = 0;        // guarded by m_lock: next number to assign
    uint16_t m_nextToSend = 0;  // guarded by m_lock: next number to send for the first time
    std::vector<uint16_t> m_missing;  // guarded by m_lock: the stored ACK's list
    size_t m_cursor = 0;              // guarded by m_lock
    bool m_ackStored = false;         // guarded by m_lock
    ConnectionConsumer* m_consumer = nullptr;  // guarded by m_lock
};

}  // namespace trv
