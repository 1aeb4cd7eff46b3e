/*
 * Reads and writes the tree-control message bodies, each of which opens with a one-byte type tag.
 * treeControlType and treeControlContent split that tag from the rest of the body. Each record's
 * read skips the tag and each write emits it first, so a read and its write must keep the same
 * field order. Keep-alives reuse the counters record padded with zeros, and only the body length
 * tells them apart from real counters.
 */
#include "net/TreeControl.h"

namespace trv {

std::optional<TreeControlType> treeControlType(std::span<const uint8_t> body)
{
    if (body.empty())
        return std::nullopt;
    return static_cast<TreeControlType>(body[0]);
}

std::span<const uint8_t> treeControlContent(std::span<const uint8_t> body)
{
    return body.empty() ? body : body.subspan(1);
}

ReportStatusRequest ReportStatusRequest::read(ByteReader& reader)
{
    reader.skip(1);
    // Only bit 0 of the flags byte is used; the other bits are ignored.
    return {static_cast<bool>(reader.u8() & 0x01)};
}

void ReportStatusRequest::write(ByteWriter& writer) const
{
    writer.u8(static_cast<uint8_t>(TreeControlType::REPORT_STATUS));
    writer.u8(freePlaceOnly ? 1 : 0);
}

std::optional<ShowCounters> ShowCounters::parse(std::span<const uint8_t> body)
{
    if (body.size() != kSize)
        return std::nullopt;
    return decodeTreeControl<ShowCounters>(body, TreeControlType::SHOW_COUNTERS);
}

ShowCounters ShowCounters::read(ByteReader& reader)
{
    ShowCounters m;
    reader.skip(1);
    m.viewers = reader.le32();
    m.secondCounter = reader.le32();
    return m;
}

void ShowCounters::write(ByteWriter& writer) const
{
    writer.u8(static_cast<uint8_t>(TreeControlType::SHOW_COUNTERS));
    writer.le32(viewers);
    writer.le32(secondCounter);
}

size_t ShowCounters::writeKeepAlive(std::span<uint8_t> out, size_t size) const
{
    if (size < kSize)
        return 0;
    ByteWriter writer(out);
    write(writer);
    // For size 1016: 9 counter bytes, then 1007 zeros, and 1016 is returned. If out is shorter
    // than size, the writer is no longer ok and 0 is returned.
    writer.zeros(size - kSize);
    return writer.ok() ? writer.position() : 0;
}

bool isKeepAlive(std::span<const uint8_t> body)
{
    // Any other length counts as a keep-alive, even a 1-byte body.
    return treeControlType(body) == TreeControlType::SHOW_COUNTERS && body.size() != ShowCounters::kSize;
}

FindParent FindParent::fromRelayOffer(const RelayOffer& offer)
{
    FindParent m;
    m.joiner = offer.joiner;
    m.hopCount = offer.hopCount;
    // Only bits 0-1 of the offer's flags are kept; bit 1 is the priority flag.
    m.flags = offer.flags & 0x03;
    return m;
}

FindParent FindParent::read(ByteReader& reader)
{
    FindParent m;
    reader.skip(1);
    m.joiner = AddressPair::read(reader);
    m.hopCount = reader.le16();
    m.flags = reader.u8();
    return m;
}

void FindParent::write(ByteWriter& writer) const
{
    writer.u8(static_cast<uint8_t>(TreeControlType::FIND_PARENT));
    joiner.write(writer);
    writer.le16(hopCount);
    writer.u8(flags);
}

AddressedNote AddressedNote::fromAddressCheck(const AddressCheck& check)
{
    AddressedNote m;
    m.target = check.target;
    // The two low bits swap places: 0x01 becomes 0x02, 0x02 becomes 0x01, and 0x03 stays 0x03.
    m.nodeFlags = static_cast<uint8_t>(((check.flags & 0x01) << 1) | ((check.flags & 0x02) >> 1));
    return m;
}

AddressedNote AddressedNote::read(ByteReader& reader)
{
    AddressedNote m;
    reader.skip(1);
    m.target = AddressPair::read(reader);
    m.nodeFlags = reader.u8() & 0x03;
    // Skips the two padding bytes that write emits as zeros.
    reader.skip(2);
    return m;
}

void AddressedNote::write(ByteWriter& writer) const
{
    writer.u8(static_cast<uint8_t>(TreeControlType::ADDRESSED_NOTE));
    target.write(writer);
    writer.u8(nodeFlags & 0x03);
    writer.zeros(2);
}

PingByReceiveId PingByReceiveId::read(ByteReader& reader)
{
    reader.skip(1);
    return {reader.le32()};
}

void PingByReceiveId::write(ByteWriter& writer) const
{
    writer.u8(static_cast<uint8_t>(TreeControlType::PING));
    writer.le32(receiveId);
}

}  // namespace trv
