#pragma once

#include "net/NetAddress.h"
#include "net/WireFormat.h"

#include <cstdint>
#include <optional>
#include <span>

namespace trv {

// The 4 clear bytes in front of every datagram: u16 sequence (meaning depends on the kind), u8 slot (or the
// control code), u8 flags (kind in bits 0-3, session-key bit 4).
struct PacketHeader {
    static constexpr size_t kSize = kPacketHeaderSize;

    uint16_t sequence = 0;
    uint8_t slot = 0;
    uint8_t flags = 0;

    static PacketHeader make(PacketKind kind, uint16_t sequence, uint8_t slot);

    uint8_t kindBits() const { return flags & kFlagKindMask; }
    PacketKind kind() const { return static_cast<PacketKind>(kindBits()); }
    // Kinds 8 and 10-15 are not part of the protocol.
    bool knownKind() const;
    bool sessionKeyFlag() const { return flags & kFlagSessionKey; }
    ControlCode controlCode() const { return static_cast<ControlCode>(slot); }

    static PacketHeader read(ByteReader& reader);
    void write(ByteWriter& writer) const;

    bool operator==(const PacketHeader&) const = default;
};

// A datagram as received: header and a view of the payload. Datagrams of 3 bytes or fewer, and datagrams
// longer than the largest the protocol sends, are refused.
struct DatagramView {
    PacketHeader header;
    std::span<const uint8_t> payload;

    static std::optional<DatagramView> parse(std::span<const uint8_t> datagram);
    size_t length() const { return kPacketHeaderSize + payload.size(); }
};

// Writes header and payload into `out`; returns the datagram length, or 0 when the payload exceeds the
// protocol's limit or `out` is too small.
size_t writeDatagram(std::span<uint8_t> out, const PacketHeader& header, std::span<const uint8_t> payload);

// Which cipher covers a payload.
enum class PayloadCipher : uint8_t {
    Clear,
    Control,
    // The session cipher object: it holds the control key until a session key is set.
    Session,
};

// Outgoing: DATA goes with the session cipher when a session key is set (and then carries flag bit 4), else
// with the control cipher; CONNECT, CALL and CONTROL with the control cipher; the rest in the clear.
PayloadCipher outgoingCipher(PacketKind kind, bool sessionKeySet);

// Incoming: nothing when the datagram must be dropped unread (DATA flagged for a session key that is not
// set). Every other DATA is deciphered with the session cipher object.
std::optional<PayloadCipher> incomingCipher(const PacketHeader& header, bool sessionKeySet);

// An enciphered payload must be a non-empty whole number of cipher blocks.
inline bool cipherableLength(size_t length)
{
    return length != 0 && length % kCipherBlockSize == 0;
}

// The 8 bytes in front of a queued datagram: the peer (source when received, destination when sent) and
// the datagram's length.
struct PacketPrefix {
    static constexpr size_t kSize = kPacketPrefixSize;

    NetAddress peer;
    uint16_t length = 0;

    static PacketPrefix read(ByteReader& reader);
    void write(ByteWriter& writer) const;
};

// The datagram inside a queued packet buffer, or nothing when the stored length is below 4 or runs past
// the buffer.
std::optional<std::span<const uint8_t>> datagramInBuffer(std::span<const uint8_t> buffer);

}  // namespace trv
