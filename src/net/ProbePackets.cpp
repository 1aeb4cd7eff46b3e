/*
 * Builds and parses the bandwidth-probe datagrams and the server's answer to them. The three
 * outgoing subtypes share one head, written by writeProbeHead after the packet header; bulk probes
 * append generator words and final reports append zeros. ProbeView::parse reads any of them back
 * from a payload without the packet header. ProbeAnswer::parse and ProbeAnswer::build form the
 * matching pair for the server's reply.
 */
#include "net/ProbePackets.h"

#include "net/PacketHeader.h"

namespace trv {

namespace {

// Payload bytes common to every subtype: subtype, a zero byte, rate, show id, then the version
// tag. buildFinalReport zero-fills from here to its full size.
constexpr size_t kProbeHeadSize = 16;

// Answers 0 for a value outside the enumeration, which parse treats as an unknown subtype.
size_t probeSize(ProbeSubtype subtype)
{
    switch (subtype) {
    case ProbeSubtype::Timing:
        return kTimingProbeSize;
    case ProbeSubtype::Bulk:
        return kBulkProbeSize;
    case ProbeSubtype::FinalReport:
        return kFinalReportSize;
    }
    return 0;
}

void writeProbeHead(ByteWriter& writer, ProbeSubtype subtype, uint32_t rate, uint32_t showId,
                    const VersionTag& tag)
{
    PacketHeader::make(PacketKind::PROBE, 0, 0).write(writer);
    writer.u8(static_cast<uint8_t>(subtype));
    writer.u8(0);
    writer.le32(rate);
    writer.le32(showId);
    tag.write(writer);
}

}  // namespace

// Reads only the first probeSize bytes, so trailing bytes past the subtype's size are ignored
// rather than refused.
std::optional<ProbeView> ProbeView::parse(std::span<const uint8_t> payload)
{
    if (payload.empty())
        return std::nullopt;
    auto subtype = static_cast<ProbeSubtype>(payload[0]);
    size_t size = probeSize(subtype);
    if (size == 0 || payload.size() < size)
        return std::nullopt;
    ByteReader reader(payload.first(size));
    ProbeView view;
    view.subtype = subtype;
    // Steps over the subtype byte, already read above, and the zero byte that follows it.
    reader.skip(2);
    view.rateBitsPerSecond = reader.le32();
    view.showId = reader.le32();
    view.version = VersionTag::read(reader);
    if (subtype == ProbeSubtype::Bulk)
        view.filler = reader.bytes(kBulkProbeFillerWords * 4);
    if (!reader.ok())
        return std::nullopt;
    return view;
}

// Each word occupies four filler bytes. Any index past the end, including every index on a
// non-bulk probe with empty filler, answers 0.
uint32_t ProbeView::fillerWord(size_t index) const
{
    if (index >= filler.size() / 4)
        return 0;
    ByteReader reader(filler.subspan(index * 4, 4));
    return reader.le32();
}

size_t buildTimingProbe(std::span<uint8_t> out, uint32_t rateBitsPerSecond, uint32_t showId, const VersionTag& tag)
{
    ByteWriter writer(out);
    writeProbeHead(writer, ProbeSubtype::Timing, rateBitsPerSecond, showId, tag);
    return writer.ok() ? writer.position() : 0;
}

size_t buildBulkProbe(std::span<uint8_t> out, uint32_t rateBitsPerSecond, uint32_t showId, const VersionTag& tag,
                      ProbeFiller& filler)
{
    ByteWriter writer(out);
    writeProbeHead(writer, ProbeSubtype::Bulk, rateBitsPerSecond, showId, tag);
    if (!writer.ok() || out.size() < kPacketHeaderSize + kBulkProbeSize)
        return 0;  // the generator only advances for a probe that is really built
    for (size_t i = 0; i < kBulkProbeFillerWords; ++i)
        writer.le32(filler.next());
    return writer.ok() ? writer.position() : 0;
}

size_t buildFinalReport(std::span<uint8_t> out, uint32_t bandwidthBitsPerSecond, uint32_t showId,
                        const VersionTag& tag)
{
    ByteWriter writer(out);
    writeProbeHead(writer, ProbeSubtype::FinalReport, bandwidthBitsPerSecond, showId, tag);
    writer.zeros(kFinalReportSize - kProbeHeadSize);
    return writer.ok() ? writer.position() : 0;
}

std::optional<ProbeAnswer> ProbeAnswer::parse(std::span<const uint8_t> datagram)
{
    if (datagram.size() < kProbeAnswerMinDatagram)
        return std::nullopt;
    ByteReader reader(datagram.subspan(kPacketHeaderSize));
    ProbeAnswer answer;
    reader.skip(1);
    // Only the low four bits carry the count; build masks the same way, so the upper bits never
    // survive a round trip.
    answer.exchangesLeft = reader.u8() & 0x0F;
    answer.publicAddress = NetAddress::read(reader);
    answer.bandwidthBitsPerSecond = reader.le32();
    if (!reader.ok())
        return std::nullopt;
    return answer;
}

size_t ProbeAnswer::build(std::span<uint8_t> out) const
{
    ByteWriter writer(out);
    PacketHeader::make(PacketKind::PROBE, 0, 0).write(writer);
    writer.u8(0);
    writer.u8(exchangesLeft & 0x0F);
    publicAddress.write(writer);
    writer.le32(bandwidthBitsPerSecond);
    return writer.ok() ? writer.position() : 0;
}

}  // namespace trv
