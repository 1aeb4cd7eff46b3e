/*
 * parse walks a set record by record with ByteReader, reading each 32-byte head field by field and
 * pointing each packet into the input. It accepts exactly three records with nothing after them.
 * build writes the same layout with fixed head values, and storedComment makes the comment packet
 * those sets hold.
 */
#include "media/VorbisHeaderSet.h"

#include "util/ByteReader.h"
#include "util/ByteWriter.h"

#include <limits>
#include <string_view>

namespace trv {

std::optional<VorbisHeaderSet> VorbisHeaderSet::parse(std::span<const uint8_t> set, Refusal* why)
{
    // Fills `why` only when one was given and yields nullopt, so each refusal is a single return.
    auto refuse = [why](Refusal r) {
        if (why)
            *why = r;
        return std::nullopt;
    };
    VorbisHeaderSet parsed;
    ByteReader reader(set);
    for (Record& record : parsed.records) {
        if (reader.remaining() < kRecordHeadBytes)
            return refuse(Refusal::TruncatedHead);
        reader.le32();  // the packet's address in the writer's process
        // Read as signed, so a length with the top bit set is refused as negative rather than
        // taken as a huge size.
        const auto length = static_cast<int32_t>(reader.le32());
        record.beginsStream = reader.le32() != 0;
        record.endsStream = reader.le32() != 0;
        record.granulePosition = static_cast<int64_t>(reader.le64());
        record.packetNumber = reader.le64();
        // The whole head is consumed before the length is checked.
        if (length < 0)
            return refuse(Refusal::NegativeLength);
        if (static_cast<size_t>(length) > reader.remaining())
            return refuse(Refusal::PastEnd);
        record.packet = reader.bytes(static_cast<size_t>(length));
    }
    if (reader.remaining() != 0)
        return refuse(Refusal::TrailingBytes);
    if (why)
        *why = Refusal::None;
    return parsed;
}

std::vector<uint8_t> VorbisHeaderSet::build(std::span<const uint8_t> identification,
                                            std::span<const uint8_t> comment, std::span<const uint8_t> setup)
{
    const std::array<std::span<const uint8_t>, kPacketCount> packets = {identification, comment, setup};
    size_t total = 0;
    for (auto packet : packets)
        total += kRecordHeadBytes + packet.size();
    // Sized beforehand: packets of 30, 45 and 3000 bytes give 3 * 32 + 3075 = 3171 bytes.
    std::vector<uint8_t> out(total);
    ByteWriter writer(out);
    for (size_t i = 0; i < packets.size(); ++i) {
        // A packet beyond the i32 range cannot fit the signed length field, so the whole set comes
        // back empty.
        if (packets[i].size() > static_cast<size_t>(std::numeric_limits<int32_t>::max()))
            return {};
        writer.le32(0);
        writer.le32(static_cast<uint32_t>(packets[i].size()));
        writer.le32(i == 0 ? 1 : 0);
        writer.le32(0);
        writer.le64(0);
        writer.le64(kPacketNumberFill);
        writer.bytes(packets[i]);
    }
    // If the writer reports a failed write, the result is empty.
    return writer.ok() ? out : std::vector<uint8_t>{};
}

std::vector<uint8_t> VorbisHeaderSet::storedComment()
{
    // Packet type 3, "vorbis", the vendor string with its u32 length, no user comments, the framing bit.
    auto ascii = [](std::string_view text) {
        return std::span(reinterpret_cast<const uint8_t*>(text.data()), text.size());
    };
    const std::string_view vendor = kVendor;
    // 45 bytes: 1 type byte, 6 for "vorbis", 4 plus 29 for the vendor, 4 for the zero comment
    // count and 1 framing byte.
    std::vector<uint8_t> out(kCommentBytes);
    ByteWriter writer(out);
    writer.u8(3);
    writer.bytes(ascii("vorbis"));
    writer.le32(static_cast<uint32_t>(vendor.size()));
    writer.bytes(ascii(vendor));
    writer.le32(0);
    writer.u8(1);
    return out;
}

}  // namespace trv
