/*
 * Serialises each viewer control record to and from its fixed wire layout. Every read takes fields
 * in exactly the order its write emits them, skipping the padding bytes that write fills with
 * zeros, so a record's byte offsets depend on both staying in step. Any layout change has to be
 * made in both functions and kept consistent with the record's kSize. Multi-byte fields are
 * little-endian except NetAddress fields and the explicitly be16/be32 ports and IPv4 addresses.
 */
#include "net/ViewerMessages.h"

#include <algorithm>

namespace trv {

AddressPair AddressPair::read(ByteReader& reader)
{
    AddressPair pair;
    pair.local = NetAddress::read(reader);
    pair.publicAddress = NetAddress::read(reader);
    return pair;
}

void AddressPair::write(ByteWriter& writer) const
{
    local.write(writer);
    publicAddress.write(writer);
}

ParentRequest ParentRequest::read(ByteReader& reader)
{
    ParentRequest m;
    m.local = NetAddress::read(reader);
    m.depth = reader.le16();
    m.showId = reader.le32();
    reader.skip(2);
    // The count travels in four bytes but is kept in one, so only the low byte survives a read: a
    // wire value of 300 comes back as 44.
    m.treeInfoCount = static_cast<uint8_t>(reader.le32());
    m.version = VersionTag::read(reader);
    // All kCandidates entries are always read and written, including empty ones, so the record
    // stays kSize bytes whatever the candidate count.
    for (auto& candidate : m.candidates)
        candidate = AddressPair::read(reader);
    return m;
}

void ParentRequest::write(ByteWriter& writer) const
{
    local.write(writer);
    writer.le16(depth);
    writer.le32(showId);
    writer.zeros(2);
    writer.le32(treeInfoCount);
    version.write(writer);
    for (const auto& candidate : candidates)
        candidate.write(writer);
}

ConnectFailed ConnectFailed::read(ByteReader& reader)
{
    ConnectFailed m;
    m.local = NetAddress::read(reader);
    m.showId = reader.le32();
    m.failed = AddressPair::read(reader);
    m.failedConnects = reader.u8();
    reader.skip(1);
    return m;
}

void ConnectFailed::write(ByteWriter& writer) const
{
    local.write(writer);
    writer.le32(showId);
    failed.write(writer);
    writer.u8(failedConnects);
    writer.zeros(1);
}

LinkLost LinkLost::read(ByteReader& reader)
{
    LinkLost m;
    m.local = NetAddress::read(reader);
    m.showId = reader.le32();
    m.peerLocal = NetAddress::read(reader);
    m.peerConnection = NetAddress::read(reader);
    reader.skip(2);
    return m;
}

void LinkLost::write(ByteWriter& writer) const
{
    local.write(writer);
    writer.le32(showId);
    peerLocal.write(writer);
    peerConnection.write(writer);
    writer.zeros(2);
}

SlowParent SlowParent::read(ByteReader& reader)
{
    SlowParent m;
    m.local = NetAddress::read(reader);
    m.depth = reader.le16();
    m.showId = reader.le32();
    m.programVersion = reader.le16();
    m.sentBefore = reader.le32();
    m.parentLocal = NetAddress::read(reader);
    m.parentConnection = NetAddress::read(reader);
    reader.skip(2);
    return m;
}

void SlowParent::write(ByteWriter& writer) const
{
    local.write(writer);
    writer.le16(depth);
    writer.le32(showId);
    writer.le16(programVersion);
    writer.le32(sentBefore);
    parentLocal.write(writer);
    parentConnection.write(writer);
    writer.zeros(2);
}

SyncHold SyncHold::read(ByteReader& reader)
{
    SyncHold m;
    m.local = NetAddress::read(reader);
    m.showId = reader.le32();
    m.receiveId = reader.le32();
    m.pathSyncTrn = reader.le16();
    return m;
}

void SyncHold::write(ByteWriter& writer) const
{
    local.write(writer);
    writer.le32(showId);
    writer.le32(receiveId);
    writer.le16(pathSyncTrn);
}

Hello Hello::read(ByteReader& reader)
{
    Hello m;
    m.showId = reader.le32();
    m.localPort = reader.be16();
    m.publicIp = reader.be32();
    reader.skip(6);
    return m;
}

void Hello::write(ByteWriter& writer) const
{
    writer.le32(showId);
    writer.be16(localPort);
    writer.be32(publicIp);
    writer.zeros(6);
}

ReachableNotice ReachableNotice::read(ByteReader& reader)
{
    // The 24 bytes are consumed only to keep the reader's position right; nothing in them is kept.
    reader.skip(kSize);
    return {};
}

void ReachableNotice::write(ByteWriter& writer) const
{
    writer.zeros(kSize);
}

ReachablePort ReachablePort::read(ByteReader& reader)
{
    ReachablePort m;
    m.showId = reader.le32();
    m.localPort = reader.be16();
    reader.skip(10);
    return m;
}

void ReachablePort::write(ByteWriter& writer) const
{
    writer.le32(showId);
    writer.be16(localPort);
    writer.zeros(10);
}

UserAnnounce UserAnnounce::read(ByteReader& reader)
{
    UserAnnounce m;
    m.showId = reader.le32();
    m.localIp = reader.be32();
    // The signed user id crosses the wire as its unsigned bit pattern, so the -1 of a first login
    // goes out as 0xFFFFFFFF and reads back as -1.
    m.userId = static_cast<int32_t>(reader.le32());
    m.loginNumber = reader.le32();
    m.userName = reader.text(kUserNameField);
    m.version = VersionTag::read(reader);
    reader.skip(2);
    return m;
}

void UserAnnounce::write(ByteWriter& writer) const
{
    writer.le32(showId);
    writer.be32(localIp);
    writer.le32(static_cast<uint32_t>(userId));
    writer.le32(loginNumber);
    writer.text(userName, kUserNameField);
    version.write(writer);
    writer.zeros(2);
}

LoginRequest LoginRequest::read(ByteReader& reader)
{
    LoginRequest m;
    m.showId = reader.le32();
    m.userName = reader.text(kUserNameField);
    m.password = reader.text(kPasswordField);
    m.showFlagsLow = reader.le32();
    m.showFlagsHigh = reader.le32();
    m.version = VersionTag::read(reader);
    m.localIp = reader.be32();
    // One padding byte sits between localIp and userId, so userId starts at an odd offset; write
    // mirrors it with u8(0).
    reader.skip(1);
    m.userId = static_cast<int32_t>(reader.le32());
    m.loginNumber = reader.le32();
    return m;
}

void LoginRequest::write(ByteWriter& writer) const
{
    writer.le32(showId);
    writer.text(userName, kUserNameField);
    writer.text(password, kPasswordField);
    writer.le32(showFlagsLow);
    writer.le32(showFlagsHigh);
    version.write(writer);
    writer.be32(localIp);
    writer.u8(0);
    writer.le32(static_cast<uint32_t>(userId));
    writer.le32(loginNumber);
}

TreeStatus TreeStatus::read(ByteReader& reader)
{
    TreeStatus m;
    m.local = NetAddress::read(reader);
    m.parent = NetAddress::read(reader);
    m.showId = reader.le32();
    m.depth = reader.le16();
    uint8_t places = reader.u8();
    // One byte holds both counts: the low nibble is full places, the high nibble LAN places, so
    // 0x52 reads as 2 full and 5 LAN.
    m.freeFullPlaces = places & 0x0F;
    m.freeLanPlaces = places >> 4;
    uint8_t parentBits = reader.u8();
    // Only bits 0 and 2 carry meaning; any other bits set in this byte are dropped.
    m.hasParent = parentBits & 0x01;
    m.parentSharesPublicIp = parentBits & 0x04;
    // refresh is true only for the exact value 1, while reachable looks at bit 0 alone, so 3
    // counts as reachable but not as refresh.
    m.refresh = reader.u8() == 1;
    m.reachable = reader.u8() & 0x01;
    m.fullChildren = reader.u8();
    m.lanChildren = reader.u8();
    m.streamClockMs = reader.le32();
    m.audioLatencyHundredMs = reader.le16();
    m.newestHistoryNumber = reader.le32();
    reader.skip(2);
    m.drift100 = reader.le16();
    m.maxFullChildren = reader.u8();
    m.audioUnderflows = reader.u8();
    return m;
}

void TreeStatus::write(ByteWriter& writer) const
{
    local.write(writer);
    // A parent IPv4 of 0 is sent as 1, so a status without parent does not read back identical to
    // what was written; the change also shows in echoBytes.
    NetAddress sentParent = parent;
    if (sentParent.ip == 0)
        sentParent.ip = 1;
    sentParent.write(writer);
    writer.le32(showId);
    writer.le16(depth);
    // Each count is capped at 15 before packing so it cannot spill into the other nibble: 20 free
    // full places go out as 15.
    writer.u8(static_cast<uint8_t>(std::min<uint8_t>(freeFullPlaces, 15) | (std::min<uint8_t>(freeLanPlaces, 15) << 4)));
    writer.u8(static_cast<uint8_t>((hasParent ? 0x01 : 0) | (parentSharesPublicIp ? 0x04 : 0)));
    writer.u8(refresh ? 1 : 0);
    writer.u8(reachable ? 1 : 0);
    writer.u8(fullChildren);
    writer.u8(lanChildren);
    writer.le32(streamClockMs);
    writer.le16(audioLatencyHundredMs);
    writer.le32(newestHistoryNumber);
    writer.zeros(2);
    writer.le16(drift100);
    writer.u8(maxFullChildren);
    // The underflow counter is wider than its one wire byte and saturates instead of wrapping: 300
    // goes out as 255.
    writer.u8(static_cast<uint8_t>(std::min<uint32_t>(audioUnderflows, 255)));
}

std::array<uint8_t, TreeStatus::kEchoSize> TreeStatus::echoBytes() const
{
    // Encoding the whole record means the echo bytes carry the same substitutions as the wire:
    // with kEchoOffset 6 and kEchoSize 14 they cover the parent address, showId, depth, the places
    // byte and the parent bits byte.
    auto bytes = encodeRecord(*this);
    std::array<uint8_t, kEchoSize> echo{};
    std::copy_n(bytes.begin() + kEchoOffset, kEchoSize, echo.begin());
    return echo;
}

EchoReply EchoReply::read(ByteReader& reader)
{
    EchoReply m;
    m.receiveId = reader.le32();
    m.subtype = reader.le32();
    m.value0 = reader.le32();
    m.value1 = reader.le32();
    return m;
}

void EchoReply::write(ByteWriter& writer) const
{
    writer.le32(receiveId);
    writer.le32(subtype);
    writer.le32(value0);
    writer.le32(value1);
}

}  // namespace trv
