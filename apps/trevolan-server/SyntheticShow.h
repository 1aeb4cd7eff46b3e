#pragma once

#include <cstdint>
#include <optional>
#include <span>
#include <vector>

namespace trvserver {

// A show source for tests and the demo: numbered messages at a steady bit rate, of a kind the viewer accepts
// and ignores (14, no element of its own), each carrying its sequence number and the time it was made so that
// a receiver can measure how long it travelled.
//   0  u8   kind 14
//   1  u32  sequence number, from 1
//   5  u64  when it was made, microseconds of the sender's clock
//  13  ...  filler up to the message size
class SyntheticShow {
public:
    static constexpr uint8_t kKindByte = 0x0E;
    static constexpr size_t kStampBytes = 13;
    static constexpr size_t kMinMessageBytes = kStampBytes;

    struct Stamp {
        uint32_t sequence = 0;
        uint64_t madeUs = 0;
    };

    SyntheticShow(uint32_t bitsPerSecond, size_t messageBytes);

    // The messages due at `nowMs` of the show's clock (the first call starts the show), stamped with
    // `madeUs`. Never more than a second's worth at once, so that a stalled caller does not burst.
    std::vector<std::vector<uint8_t>> due(uint32_t nowMs, uint64_t madeUs);
    uint32_t sent() const { return m_sequence; }

    // The stamp of one of these messages; nothing for any other message.
    static std::optional<Stamp> readStamp(std::span<const uint8_t> body);

private:
    uint32_t m_bitsPerSecond;
    size_t m_messageBytes;
    bool m_started = false;
    uint32_t m_lastMs = 0;
    uint64_t m_creditBitMs = 0;  // bits times milliseconds
    uint32_t m_sequence = 0;
};

}  // namespace trvserver
