#pragma once

#include "net/NetAddress.h"
#include "net/PacketHeader.h"
#include "net/WireFormat.h"

#include <array>
#include <cstdint>
#include <memory>
#include <span>

namespace trv {

// One datagram as every queue of the transport keeps it: the peer's address (source when received,
// destination when queued to send) and the datagram's length in the 8-byte prefix, then the datagram
// itself. 1028 bytes in all, zeroed when made.
class PacketBuffer {
public:
    static constexpr size_t kSize = kPacketBufferSize;

    // A zeroed buffer, or nullptr when memory runs out.
    static std::unique_ptr<PacketBuffer> allocate();
    // A buffer holding header and payload addressed to `peer`; nullptr when the payload exceeds 1016
    // bytes or memory runs out.
    static std::unique_ptr<PacketBuffer> make(const NetAddress& peer, const PacketHeader& header,
                                              std::span<const uint8_t> payload);
    // A copy of prefix and datagram; nullptr when memory runs out.
    std::unique_ptr<PacketBuffer> clone() const;

    NetAddress peer() const;
    void setPeer(const NetAddress& peer);
    // The stored datagram length, never beyond the buffer.
    size_t length() const;
    // Clamped to 1020.
    void setLength(size_t length);

    PacketHeader header() const;
    void setHeader(const PacketHeader& header);
    PacketKind kind() const { return header().kind(); }

    // The datagram (header and payload) of the stored length.
    std::span<uint8_t> datagram() { return std::span(m_bytes).subspan(kPacketPrefixSize, length()); }
    std::span<const uint8_t> datagram() const { return std::span(m_bytes).subspan(kPacketPrefixSize, length()); }
    // The payload after the header; empty for a datagram of 4 bytes or fewer.
    std::span<uint8_t> payload();
    std::span<const uint8_t> payload() const;
    // The room a datagram is read into: everything after the prefix (1020 bytes).
    std::span<uint8_t> datagramSpace() { return std::span(m_bytes).subspan(kPacketPrefixSize); }
    // The whole buffer, prefix included.
    std::span<const uint8_t> bytes() const { return m_bytes; }

private:
    std::array<uint8_t, kSize> m_bytes{};
};

using PacketPtr = std::unique_ptr<PacketBuffer>;

}  // namespace trv
