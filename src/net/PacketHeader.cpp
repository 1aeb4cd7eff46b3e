/*
 * Reads and writes the 4-byte datagram header and the 8-byte queue prefix, checks the sizes of
 * received datagrams, and picks the cipher for each packet kind in each direction. The header's
 * sequence and the prefix's length are little-endian, while the prefix's peer goes through
 * NetAddress in network byte order. outgoingCipher and incomingCipher differ only for DATA.
 */
#include "net/PacketHeader.h"

#include <cstring>

namespace trv {

PacketHeader PacketHeader::make(PacketKind kind, uint16_t sequence, uint8_t slot)
{
    // Masking keeps only the 4 kind bits, so make never sets the session-key bit or any bit above
    // the kind.
    return {sequence, slot, static_cast<uint8_t>(static_cast<uint8_t>(kind) & kFlagKindMask)};
}

bool PacketHeader::knownKind() const
{
    uint8_t k = kindBits();
    return k <= static_cast<uint8_t>(PacketKind::CONTROL) || k == static_cast<uint8_t>(PacketKind::PROBE);
}

PacketHeader PacketHeader::read(ByteReader& reader)
{
    PacketHeader header;
    header.sequence = reader.le16();
    header.slot = reader.u8();
    header.flags = reader.u8();
    return header;
}

void PacketHeader::write(ByteWriter& writer) const
{
    writer.le16(sequence);
    writer.u8(slot);
    writer.u8(flags);
}

std::optional<DatagramView> DatagramView::parse(std::span<const uint8_t> datagram)
{
    // A 4-byte datagram passes with an empty payload; 3 bytes or fewer cannot hold the header.
    if (datagram.size() <= 3 || datagram.size() > kMaxDatagramSize)
        return std::nullopt;
    ByteReader reader(datagram);
    DatagramView view;
    view.header = PacketHeader::read(reader);
    view.payload = reader.rest();
    return view;
}

size_t writeDatagram(std::span<uint8_t> out, const PacketHeader& header, std::span<const uint8_t> payload)
{
    if (payload.size() > kMaxPayloadSize)
        return 0;
    ByteWriter writer(out);
    header.write(writer);
    writer.bytes(payload);
    // A write that ran past out leaves the writer not ok. The result is then 0 rather than a short
    // length.
    return writer.ok() ? writer.position() : 0;
}

PayloadCipher outgoingCipher(PacketKind kind, bool sessionKeySet)
{
    switch (kind) {
    case PacketKind::DATA:
        // Without a session key, DATA falls back to the control cipher.
        return sessionKeySet ? PayloadCipher::Session : PayloadCipher::Control;
    case PacketKind::CONNECT:
    case PacketKind::CALL:
    case PacketKind::CONTROL:
        return PayloadCipher::Control;
    default:
        return PayloadCipher::Clear;
    }
}

std::optional<PayloadCipher> incomingCipher(const PacketHeader& header, bool sessionKeySet)
{
    switch (header.kind()) {
    case PacketKind::DATA:
        // Unflagged DATA also answers Session, because the session cipher object serves both
        // cases.
        if (header.sessionKeyFlag() && !sessionKeySet)
            return std::nullopt;
        return PayloadCipher::Session;
    case PacketKind::CONNECT:
    case PacketKind::CALL:
    case PacketKind::CONTROL:
        return PayloadCipher::Control;
    // Every other kind, including bit patterns outside the protocol, is read in the clear.
    default:
        return PayloadCipher::Clear;
    }
}

PacketPrefix PacketPrefix::read(ByteReader& reader)
{
    PacketPrefix prefix;
    prefix.peer = NetAddress::read(reader);
    prefix.length = reader.le16();
    return prefix;
}

void PacketPrefix::write(ByteWriter& writer) const
{
    peer.write(writer);
    writer.le16(length);
}

std::optional<std::span<const uint8_t>> datagramInBuffer(std::span<const uint8_t> buffer)
{
    auto prefix = decodeRecord<PacketPrefix>(buffer);
    // The bound comes from the buffer actually passed. With a 1028-byte buffer, stored lengths 4
    // to 1020 pass and anything else yields nothing.
    if (!prefix || prefix->length < kPacketHeaderSize || prefix->length > buffer.size() - kPacketPrefixSize)
        return std::nullopt;
    return buffer.subspan(kPacketPrefixSize, prefix->length);
}

}  // namespace trv
