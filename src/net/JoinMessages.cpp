/*
 * Reads and writes the three join records field by field in little-endian order, skipping padding
 * on read and writing it as zeros. Each write mirrors its read in field order, so changing one
 * side alone breaks the layout.
 */
#include "net/JoinMessages.h"

namespace trv {

JoinRequest JoinRequest::read(ByteReader& reader)
{
    JoinRequest m;
    m.showId = reader.le32();
    m.bandwidthBitsPerSecond = reader.le32();
    m.newestHistoryNumber = reader.le32();
    m.target = NetAddress::read(reader);
    m.flags = reader.u8();
    // Three padding bytes sit between the flags and localPort; the writer zeros them and the
    // reader ignores their content.
    reader.skip(3);
    m.localPort = reader.le16();
    return m;
}

void JoinRequest::write(ByteWriter& writer) const
{
    writer.le32(showId);
    writer.le32(bandwidthBitsPerSecond);
    writer.le32(newestHistoryNumber);
    target.write(writer);
    writer.u8(flags);
    writer.zeros(3);
    writer.le16(localPort);
}

JoinOffer JoinOffer::read(ByteReader& reader)
{
    JoinOffer m;
    m.showId = reader.le32();
    m.offererLocal = NetAddress::read(reader);
    m.offererPublic = NetAddress::read(reader);
    m.newestHistoryNumber = reader.le32();
    m.flags = reader.u8();
    reader.skip(3);
    return m;
}

void JoinOffer::write(ByteWriter& writer) const
{
    writer.le32(showId);
    offererLocal.write(writer);
    offererPublic.write(writer);
    writer.le32(newestHistoryNumber);
    writer.u8(flags);
    writer.zeros(3);
}

JoinRecord JoinRecord::read(ByteReader& reader)
{
    JoinRecord m;
    m.showId = reader.le32();
    m.bandwidthBitsPerSecond = reader.le32();
    m.startPosition = reader.le32();
    m.local = NetAddress::read(reader);
    m.publicAddress = NetAddress::read(reader);
    m.flags = reader.u8();
    // The padding brings the record to kSize 32 when an address takes 6 bytes: 12 + 6 + 6 + 1 + 7.
    reader.skip(7);
    return m;
}

void JoinRecord::write(ByteWriter& writer) const
{
    writer.le32(showId);
    writer.le32(bandwidthBitsPerSecond);
    writer.le32(startPosition);
    local.write(writer);
    publicAddress.write(writer);
    writer.u8(flags);
    writer.zeros(7);
}

}  // namespace trv
