#pragma once

#include <cstddef>
#include <cstdint>
#include <optional>
#include <span>

namespace trv {

// The Vorbis packets of an audio message's payload, in order: each a u16 little-endian length and that many
// bytes, back to back to the end of the payload. A length that runs past the end (or a lone last byte) ends
// the reading: the packets before it stand, the rest of the payload is dropped.
class AudioPacketReader {
public:
    static constexpr size_t kLengthBytes = 2;

    explicit AudioPacketReader(std::span<const uint8_t> payload) : m_payload(payload) {}

    // The next packet (possibly empty), or none at the end of the payload or at a malformed length.
    std::optional<std::span<const uint8_t>> next();
    // A length ran past the payload.
    bool malformed() const { return m_malformed; }
    // Payload bytes read so far: lengths and packets.
    size_t consumed() const { return m_consumed; }

private:
    std::span<const uint8_t> m_payload;
    size_t m_consumed = 0;
    bool m_malformed = false;
};

}  // namespace trv
