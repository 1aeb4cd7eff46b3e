#pragma once

#include "net/NetAddress.h"
#include "net/PacketHeader.h"
#include "net/WireFormat.h"

#include <algorithm>
#include <array>
#include <cstdint>
#include <optional>
#include <span>

namespace trv {

// Payloads of the connection kinds (DATA to CALL_REPLY). The header carries the rest: the sequence for
// DATA, the cumulative acknowledgement for ACK, the reason for CLOSE, the call number for CALL and
// CALL_REPLY.

// DATA and CALL carry 1..1016 bytes of their owner's data.
inline bool streamPayloadLengthOk(size_t length)
{
    return length >= 1 && length <= kMaxPayloadSize;
}

// ACK: u32 receive rate (bits per second), then up to 506 u16 missing sequence numbers in ascending order.
struct AckView {
    uint32_t rateBitsPerSecond = 0;
    std::span<const uint8_t> missingBytes;

    size_t missingCount() const { return missingBytes.size() / 2; }
    uint16_t missing(size_t index) const;

    // Refuses payloads shorter than 4 bytes, with an odd list or with more than 506 entries.
    static std::optional<AckView> parse(std::span<const uint8_t> payload);
};

// Writes an ACK payload with at most the first 506 of `missing`; returns how many were written.
size_t writeAckPayload(ByteWriter& writer, uint32_t rateBitsPerSecond, std::span<const uint16_t> missing);

// A whole ACK datagram (8 + 2n bytes) into `out`; 0 when `out` is too small.
size_t buildAck(std::span<uint8_t> out, uint8_t slot, uint16_t cumulative, uint32_t rateBitsPerSecond,
                std::span<const uint16_t> missing);

// CLOSE: the reason in the sequence field and 1016 zero bytes (1020-byte datagram).
size_t buildClose(std::span<uint8_t> out, uint8_t slot, CloseReason reason);
inline CloseReason closeReasonOf(const PacketHeader& header)
{
    return static_cast<CloseReason>(header.sequence);
}

// CONNECT (56 bytes, control key). The forward address is zero for a direct request; a relayed request
// carries the target there with the relay flag set, and the intermediary rewrites it to the requester.
struct ConnectPayload {
    static constexpr size_t kSize = kConnectPayloadSize;
    static constexpr uint8_t kFlagRelay = 0x01;

    uint16_t ackInterval = 0;
    NetAddress forward;
    uint64_t nonce = 0;
    uint16_t userDataLength = 0;
    std::array<uint8_t, kConnectUserDataMax> userData{};
    uint8_t flags = 0;

    // Nothing when the user data is longer than 37 bytes.
    static std::optional<ConnectPayload> make(uint16_t ackInterval, NetAddress forward, uint64_t nonce,
                                              std::span<const uint8_t> userData, bool relay);

    bool relay() const { return flags & kFlagRelay; }
    std::span<const uint8_t> userDataBytes() const
    {
        return std::span(userData).first(std::min<size_t>(userDataLength, kConnectUserDataMax));
    }

    // Refuses short input and a user data length above 37, which would point past the record.
    static std::optional<ConnectPayload> parse(std::span<const uint8_t> payload);
    static ConnectPayload read(ByteReader& reader);
    void write(ByteWriter& writer) const;
};

// ACCEPT: the accepting side's own slot; the header's slot is the requester's.
struct AcceptPayload {
    static constexpr size_t kSize = kAcceptPayloadSize;

    uint8_t acceptorSlot = 0;

    static AcceptPayload read(ByteReader& reader);
    void write(ByteWriter& writer) const;
};

}  // namespace trv
