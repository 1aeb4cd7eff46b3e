/*
 * Serialises and parses the payloads of CONTROL messages exchanged with the server. buildControl
 * writes the packet header, with the message code in its third field, and checks that the body
 * wrote exactly the promised size. buildPadded rounds bodies up to whole cipher blocks with zeros.
 * Most messages are fixed layouts whose reserved bytes read skips and write zero-fills, keeping
 * both directions the same length. Compressed notices carry gzip data from gzipCompress with a
 * counted padding that compressedNoticeData strips.
 */
#include "net/ServerMessages.h"

#include "net/ControlMessages.h"

#include <zlib.h>

#include <algorithm>
#include <climits>
#include <new>

namespace trv {

namespace {

// Rounds up to a multiple of the cipher block: one block plus one byte becomes two blocks, and
// zero stays zero.
size_t paddedToBlock(size_t length)
{
    return (length + kCipherBlockSize - 1) / kCipherBlockSize * kCipherBlockSize;
}

// Writes the header and lets `body` write the payload of `payloadSize` bytes.
template <typename Body>
size_t buildControl(std::span<uint8_t> out, ControlCode code, size_t payloadSize, Body&& body)
{
    if (payloadSize > kMaxPayloadSize)
        return 0;
    ByteWriter writer(out);
    PacketHeader::make(PacketKind::CONTROL, 0, static_cast<uint8_t>(code)).write(writer);
    body(writer);
    // Yields 0 when `out` is too small or when the body wrote more or fewer bytes than
    // payloadSize.
    return writer.ok() && writer.position() == kPacketHeaderSize + payloadSize ? writer.position() : 0;
}

// Lets `body` write `bodySize` bytes and pads them with zeros to a whole block, and to `minPayloadSize`.
template <typename Body>
size_t buildPadded(std::span<uint8_t> out, ControlCode code, size_t bodySize, Body&& body,
                   size_t minPayloadSize = kCipherBlockSize)
{
    // The default minimum means even an empty body yields one block of zeros.
    size_t payloadSize = std::max(paddedToBlock(bodySize), minPayloadSize);
    return buildControl(out, code, payloadSize, [&](ByteWriter& writer) {
        body(writer);
        writer.zeros(payloadSize - bodySize);
    });
}

}  // namespace

TreeCandidate TreeCandidate::read(ByteReader& reader)
{
    TreeCandidate c;
    c.local = NetAddress::read(reader);
    c.publicAddress = NetAddress::read(reader);
    c.relay = NetAddress::read(reader);
    return c;
}

void TreeCandidate::write(ByteWriter& writer) const
{
    local.write(writer);
    publicAddress.write(writer);
    relay.write(writer);
}

std::optional<TreeInfo> TreeInfo::parse(std::span<const uint8_t> payload)
{
    if (payload.size() < kHeadSize)
        return std::nullopt;
    ByteReader reader(payload);
    TreeInfo info;
    info.publicAddress = NetAddress::read(reader);
    info.rateUnit = reader.u8();
    info.oldestUsable = reader.le32();
    info.historyWindow = reader.le16();
    reader.copyTo(info.reserved);
    // The candidate count follows from the bytes after the head, capped at kMaxCandidates. A
    // partial candidate at the end is ignored.
    size_t count = std::min((payload.size() - kHeadSize) / TreeCandidate::kSize, kMaxCandidates);
    for (size_t i = 0; i < count; ++i)
        info.candidates[i] = TreeCandidate::read(reader);
    if (!reader.ok())
        return std::nullopt;
    // Set only once every read succeeded, so a failed parse never reports candidates.
    info.candidateCount = static_cast<uint8_t>(count);
    return info;
}

size_t TreeInfo::build(std::span<uint8_t> out) const
{
    size_t count = std::min<size_t>(candidateCount, kMaxCandidates);
    return buildPadded(out, kCode, kHeadSize + count * TreeCandidate::kSize, [&](ByteWriter& writer) {
        publicAddress.write(writer);
        writer.u8(rateUnit);
        writer.le32(oldestUsable);
        writer.le16(historyWindow);
        writer.bytes(reserved);
        for (size_t i = 0; i < count; ++i)
            candidates[i].write(writer);
    });
}

RelayOffer RelayOffer::read(ByteReader& reader)
{
    RelayOffer m;
    m.joiner = AddressPair::read(reader);
    m.hopCount = reader.le16();
    m.flags = reader.u8();
    reader.skip(1);
    return m;
}

void RelayOffer::write(ByteWriter& writer) const
{
    joiner.write(writer);
    writer.le16(hopCount);
    writer.u8(flags);
    writer.zeros(1);
}

FlagsUpdate FlagsUpdate::read(ByteReader& reader)
{
    FlagsUpdate m;
    m.word0 = reader.le32();
    m.word1 = reader.le32();
    return m;
}

void FlagsUpdate::write(ByteWriter& writer) const
{
    writer.le32(word0);
    writer.le32(word1);
}

AddressCheck AddressCheck::read(ByteReader& reader)
{
    AddressCheck m;
    m.target = AddressPair::read(reader);
    m.flags = reader.u8();
    reader.skip(3);
    return m;
}

void AddressCheck::write(ByteWriter& writer) const
{
    target.write(writer);
    writer.u8(flags);
    writer.zeros(3);
}

PublicAddress PublicAddress::read(ByteReader& reader)
{
    PublicAddress m;
    m.publicAddress = NetAddress::read(reader);
    m.serverTransmission = reader.le16();
    m.holdSeconds = reader.le16();
    reader.copyTo(m.trailing);
    return m;
}

void PublicAddress::write(ByteWriter& writer) const
{
    publicAddress.write(writer);
    writer.le16(serverTransmission);
    writer.le16(holdSeconds);
    writer.bytes(trailing);
}

LoginPrompt LoginPrompt::read(ByteReader& reader)
{
    LoginPrompt m;
    m.request = reader.u8();
    // Everything after the request byte is reserved and skipped.
    reader.skip(kSize - 1);
    return m;
}

void LoginPrompt::write(ByteWriter& writer) const
{
    writer.u8(request);
    writer.zeros(kSize - 1);
}

ClockSync ClockSync::read(ByteReader& reader)
{
    ClockSync m;
    // Leaves the echo at the same offset that TreeStatus uses for it.
    reader.skip(TreeStatus::kEchoOffset);
    reader.copyTo(m.echo);
    m.refreshSeconds = reader.u8();
    reader.skip(3);
    m.serverTimeMs = reader.le32();
    reader.skip(4);
    return m;
}

void ClockSync::write(ByteWriter& writer) const
{
    writer.zeros(TreeStatus::kEchoOffset);
    writer.bytes(echo);
    writer.u8(refreshSeconds);
    writer.zeros(3);
    writer.le32(serverTimeMs);
    writer.zeros(4);
}

ErrorNotice ErrorNotice::read(ByteReader& reader)
{
    ErrorNotice m;
    reader.skip(1);
    m.errorNumber = reader.le32();
    reader.skip(3);
    return m;
}

void ErrorNotice::write(ByteWriter& writer) const
{
    writer.zeros(1);
    writer.le32(errorNumber);
    writer.zeros(3);
}

std::optional<OpenUrl> OpenUrl::parse(std::span<const uint8_t> payload)
{
    ByteReader reader(payload);
    OpenUrl m;
    m.noticeNumber = reader.le16();
    auto rest = reader.rest();
    auto end = std::find(rest.begin(), rest.end(), uint8_t{0});
    // Refuses a payload too short for the notice number, and a URL with no terminating zero. Bytes
    // after the zero are ignored.
    if (!reader.ok() || end == rest.end())
        return std::nullopt;
    m.url.assign(rest.begin(), end);
    return m;
}

size_t OpenUrl::build(std::span<uint8_t> out) const
{
    // The URL ends at its first zero, as the receiver reads it.
    size_t urlLength = std::find(url.begin(), url.end(), '\0') - url.begin();
    // Body size is the two-byte notice number, the URL, and one terminating byte.
    return buildPadded(out, kCode, 2 + urlLength + 1, [&](ByteWriter& writer) {
        writer.le16(noticeNumber);
        writer.text(url, urlLength + 1);
    });
}

std::optional<LoginReplyView> LoginReplyView::parse(std::span<const uint8_t> payload)
{
    // The length is checked against the control table first. A key length larger than what remains
    // then fails through reader.ok().
    if (!controlLengthOk({kCode, payload}, ControlDirection::ToViewer))
        return std::nullopt;
    ByteReader reader(payload);
    LoginReplyView m;
    m.showFlagsLow = reader.le32();
    m.showFlagsHigh = reader.le32();
    reader.copyTo(m.colour);
    m.resultFlags = reader.u8();
    m.ticket = reader.bytes(kTicketSize);
    uint16_t keyLength = reader.le16();
    m.publicKey = reader.bytes(keyLength);
    if (!reader.ok())
        return std::nullopt;
    return m;
}

std::optional<std::span<const uint8_t>> compressedNoticeData(std::span<const uint8_t> payload)
{
    // The last byte counts the padding. Example: a 100-byte payload ending in 4 yields its first
    // 96 bytes. A count larger than the payload is refused.
    if (payload.empty() || payload.back() > payload.size())
        return std::nullopt;
    return payload.first(payload.size() - payload.back());
}

size_t LoginReply::build(std::span<uint8_t> out) const
{
    size_t bodySize = kKeyOffset + publicKey.size();
    if (bodySize > kMaxPayloadSize)
        return 0;  // also keeps the key's length within its u16
    return buildPadded(
        out, kCode, bodySize,
        [&](ByteWriter& writer) {
            writer.le32(showFlagsLow);
            writer.le32(showFlagsHigh);
            writer.bytes(colour);
            writer.u8(resultFlags);
            writer.bytes(ticket);
            writer.le16(static_cast<uint16_t>(publicKey.size()));
            writer.bytes(publicKey);
        },
        kMinPayloadSize);
}

size_t CompressedNotice::build(std::span<uint8_t> out) const
{
    uint8_t pad = countedPadLength(gzipData.size());
    // Every pad byte holds the pad length, so compressedNoticeData can strip it by reading only
    // the last byte.
    return buildControl(out, kCode, gzipData.size() + pad, [&](ByteWriter& writer) {
        writer.bytes(gzipData);
        for (uint8_t i = 0; i < pad; ++i)
            writer.u8(pad);
    });
}

std::vector<uint8_t> gzipCompress(std::span<const uint8_t> data)
{
    // zlib's avail_in is a uInt, so longer input could not be passed in one call.
    if (data.size() > UINT_MAX)
        return {};
    z_stream stream{};
    // Window bits 15 + 16: a gzip header and trailer around the deflate stream.
    if (deflateInit2(&stream, Z_BEST_COMPRESSION, Z_DEFLATED, 15 + 16, 8, Z_DEFAULT_STRATEGY) != Z_OK)
        return {};
    std::vector<uint8_t> out;
    try {
        // deflateBound is the worst case for this input, so the single Z_FINISH call below has
        // room to end the stream. An empty result always means failure, since a gzip stream always
        // has a header.
        out.resize(deflateBound(&stream, static_cast<uLong>(data.size())));
    } catch (const std::bad_alloc&) {
        deflateEnd(&stream);
        return {};
    }
    stream.next_in = const_cast<Bytef*>(data.data());  // zlib's input pointer is not const
    stream.avail_in = static_cast<uInt>(data.size());
    stream.next_out = out.data();
    stream.avail_out = static_cast<uInt>(out.size());
    int result = deflate(&stream, Z_FINISH);
    // Read before deflateEnd frees the stream state; deflateEnd runs on every path after a
    // successful init.
    size_t written = stream.total_out;
    deflateEnd(&stream);
    if (result != Z_STREAM_END)
        return {};
    out.resize(written);
    return out;
}

StatusAck StatusAck::read(ByteReader& reader)
{
    // All kSize bytes are reserved; the message carries no fields.
    reader.skip(kSize);
    return {};
}

void StatusAck::write(ByteWriter& writer) const
{
    writer.zeros(kSize);
}

}  // namespace trv
