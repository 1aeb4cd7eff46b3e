// Any bytes as an audio message and, at the same time, as a stored Vorbis header set.
// A message that parses keeps its fields in range and its packets inside its payload; one of a quality with a
// set is decoded by a decoder primed from the set compiled into this target, and its PCM stays inside the
// buffer in whole frames. A header set that parses is exactly three records to the end of the bytes, and is
// offered to libvorbis; when libvorbis takes it, the message's payload is decoded under it too.
#include "FuzzCheck.h"
#include "media/AudioMessage.h"
#include "media/AudioPacketReader.h"
#include "media/VorbisDecoder.h"
#include "media/VorbisHeaderSet.h"
#include "media/VorbisQuality.h"

#include <span>

using fuzzcheck::check;

namespace {

void checkPayload(std::span<const uint8_t> payload)
{
    trv::AudioPacketReader reader(payload);
    size_t sum = 0;
    while (auto packet = reader.next()) {
        check(packet->data() >= payload.data() && packet->data() + packet->size() <= payload.data() + payload.size());
        sum += trv::AudioPacketReader::kLengthBytes + packet->size();
    }
    check(sum == reader.consumed());
    check(reader.consumed() <= payload.size());
    check(reader.malformed() == (reader.consumed() != payload.size()));
}

void checkDecode(trv::VorbisDecoder& decoder, std::span<const uint8_t> payload)
{
    auto pcm = decoder.decode(payload);
    check(pcm.has_value());
    check(pcm->size_bytes() <= trv::VorbisDecoder::kPcmBufferBytes);
    check(pcm->size() % decoder.outputFormat()->channels == 0);
}

void checkHeaderSet(std::span<const uint8_t> bytes, std::span<const uint8_t> payload)
{
    auto set = trv::VorbisHeaderSet::parse(bytes);
    if (!set)
        return;
    size_t total = 0;
    const uint8_t* expected = bytes.data() + trv::VorbisHeaderSet::kRecordHeadBytes;
    for (const auto& record : set->records) {
        check(record.packet.data() == expected);
        expected += record.packet.size() + trv::VorbisHeaderSet::kRecordHeadBytes;
        total += trv::VorbisHeaderSet::kRecordHeadBytes + record.packet.size();
    }
    check(total == bytes.size());

    trv::VorbisDecoder decoder([bytes](uint16_t) { return bytes; });
    if (decoder.open(0))
        checkDecode(decoder, payload);
    check(decoder.ready() == decoder.outputFormat().has_value());
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    const std::span<const uint8_t> bytes(data, size);
    auto message = trv::AudioMessage::parse(bytes);
    std::span<const uint8_t> payload;
    if (message) {
        check(size >= trv::AudioMessage::kHeadBytes);
        check(message->qualityIndex <= trv::AudioMessage::kQualityMask);
        if (message->silence) {
            const trv::VorbisQuality* quality = trv::VorbisQuality::find(message->qualityIndex);
            check(quality != nullptr);
            check(message->silenceBytes % quality->frameBytes() == 0);
            check(message->silenceBytes <= trv::AudioMessage::kMaxSilenceSeconds * quality->bytesPerSecond());
        } else {
            payload = message->payload;
            check(payload.data() == data + trv::AudioMessage::kHeadBytes);
            check(payload.size() == size - trv::AudioMessage::kHeadBytes);
            checkPayload(payload);
            trv::VorbisDecoder decoder(trv::VorbisDecoder::moduleResources("fuzz_audio"));
            const bool opened = decoder.open(message->qualityIndex);
            check(opened == (trv::VorbisQuality::find(message->qualityIndex) != nullptr));
            if (opened)
                checkDecode(decoder, payload);
        }
    }
    checkHeaderSet(bytes, payload);
    return 0;
}
