/*
 * Encodes and decodes the payloads of the connection packet kinds. An AckView reads the rate and
 * the missing list from a received payload, and buildAck and buildClose write whole datagrams with
 * a PacketHeader in front. ConnectPayload and AcceptPayload are records whose read and write
 * handle the fields in the same order.
 */
#include "net/ConnectionPayloads.h"

#include <algorithm>
#include <cstring>

namespace trv {

uint16_t AckView::missing(size_t index) const
{
    // An index past the list answers 0 instead of reading beyond missingBytes.
    if (index >= missingCount())
        return 0;
    // Little-endian: the bytes 0x34 then 0x12 give 0x1234.
    return static_cast<uint16_t>(missingBytes[2 * index] | (missingBytes[2 * index + 1] << 8));
}

std::optional<AckView> AckView::parse(std::span<const uint8_t> payload)
{
    if (payload.size() < kAckHeaderSize)
        return std::nullopt;
    // Everything after the rate is the missing list, so a 10-byte payload leaves 6 bytes, which is
    // three entries.
    size_t listBytes = payload.size() - kAckHeaderSize;
    // An odd byte count would split an entry, and more than kMaxAckMissing entries is more than
    // writeAckPayload ever writes.
    if (listBytes % 2 != 0 || listBytes / 2 > kMaxAckMissing)
        return std::nullopt;
    ByteReader reader(payload);
    AckView view;
    view.rateBitsPerSecond = reader.le32();
    view.missingBytes = reader.rest();
    return view;
}

size_t writeAckPayload(ByteWriter& writer, uint32_t rateBitsPerSecond, std::span<const uint16_t> missing)
{
    // Entries past kMaxAckMissing are dropped without notice, and the returned count shows how
    // many were kept.
    size_t count = std::min(missing.size(), kMaxAckMissing);
    writer.le32(rateBitsPerSecond);
    for (size_t i = 0; i < count; ++i)
        writer.le16(missing[i]);
    return count;
}

size_t buildAck(std::span<uint8_t> out, uint8_t slot, uint16_t cumulative, uint32_t rateBitsPerSecond,
                std::span<const uint16_t> missing)
{
    ByteWriter writer(out);
    PacketHeader::make(PacketKind::ACK, cumulative, slot).write(writer);
    writeAckPayload(writer, rateBitsPerSecond, missing);
    // A short `out` yields 0 rather than a partial datagram's length.
    return writer.ok() ? writer.position() : 0;
}

size_t buildClose(std::span<uint8_t> out, uint8_t slot, CloseReason reason)
{
    ByteWriter writer(out);
    PacketHeader::make(PacketKind::CLOSE, static_cast<uint16_t>(reason), slot).write(writer);
    // The zero padding gives every CLOSE the same fixed size.
    writer.zeros(kClosePayloadSize);
    return writer.ok() ? writer.position() : 0;
}

std::optional<ConnectPayload> ConnectPayload::make(uint16_t ackInterval, NetAddress forward, uint64_t nonce,
                                                   std::span<const uint8_t> userData, bool relay)
{
    if (userData.size() > kConnectUserDataMax)
        return std::nullopt;
    ConnectPayload payload;
    payload.ackInterval = ackInterval;
    payload.forward = forward;
    payload.nonce = nonce;
    payload.userDataLength = static_cast<uint16_t>(userData.size());
    // Only the given bytes are copied, and the rest of userData keeps the zeros of its
    // initializer.
    std::copy(userData.begin(), userData.end(), payload.userData.begin());
    payload.flags = relay ? kFlagRelay : 0;
    return payload;
}

std::optional<ConnectPayload> ConnectPayload::parse(std::span<const uint8_t> payload)
{
    auto connect = decodeRecord<ConnectPayload>(payload);
    // A decoded length above the array's size is refused instead of being clamped.
    if (!connect || connect->userDataLength > kConnectUserDataMax)
        return std::nullopt;
    return connect;
}

ConnectPayload ConnectPayload::read(ByteReader& reader)
{
    ConnectPayload payload;
    payload.ackInterval = reader.le16();
    payload.forward = NetAddress::read(reader);
    payload.nonce = reader.le64();
    payload.userDataLength = reader.le16();
    reader.copyTo(payload.userData);
    payload.flags = reader.u8();
    return payload;
}

void ConnectPayload::write(ByteWriter& writer) const
{
    writer.le16(ackInterval);
    forward.write(writer);
    writer.le64(nonce);
    // Unused user data bytes always go out as zero.
    size_t used = std::min<size_t>(userDataLength, kConnectUserDataMax);
    writer.le16(userDataLength);
    writer.bytes(std::span(userData).first(used));
    writer.zeros(kConnectUserDataMax - used);
    writer.u8(flags);
}

AcceptPayload AcceptPayload::read(ByteReader& reader)
{
    return {reader.u8()};
}

void AcceptPayload::write(ByteWriter& writer) const
{
    writer.u8(acceptorSlot);
}

}  // namespace trv
