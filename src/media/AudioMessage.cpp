/*
 * Parses the 6-byte head of a kind-0 stream message. It then either points the payload at the
 * bytes after the head, or checks the silence count against the quality's frame size and a
 * 10-second cap. Any refusal is reported through the optional why pointer.
 */
#include "media/AudioMessage.h"

#include "media/VorbisQuality.h"
#include "util/ByteReader.h"

namespace trv {

std::optional<AudioMessage> AudioMessage::parse(std::span<const uint8_t> bytes, Refusal* why)
{
    auto refuse = [why](Refusal r) {
        if (why)
            *why = r;
        return std::nullopt;
    };
    if (bytes.size() < kHeadBytes)
        return refuse(Refusal::TooShort);
    ByteReader reader(bytes);
    const uint8_t kind = reader.u8();
    AudioMessage message;
    message.silence = (kind & kSilenceBit) != 0;
    message.timeStampMs = reader.le32();
    const uint8_t quality = reader.u8();
    message.qualityIndex = quality & kQualityMask;
    message.meterColourFlag = (quality & kMeterColourBit) != 0;
    message.meterStyleFlag = (quality & kMeterStyleBit) != 0;
    // The kind is checked only after the head fields are read, so a refused message still had them
    // parsed but returns nothing.
    if ((kind & kKindMask) != 0)
        return refuse(Refusal::NotAudio);

    if (!message.silence) {
        message.payload = bytes.subspan(kHeadBytes);
    } else {
        if (reader.remaining() < kSilenceCountBytes)
            return refuse(Refusal::TooShort);
        // The count is read as signed, so counts of 2^31 and above are refused as negative.
        const auto count = static_cast<int32_t>(reader.le32());
        if (count < 0)
            return refuse(Refusal::NegativeSilence);
        const VorbisQuality* format = VorbisQuality::find(message.qualityIndex);
        if (!format)
            return refuse(Refusal::SilenceWithoutFormat);
        const auto countBytes = static_cast<uint32_t>(count);
        // With two channels a frame is 4 bytes, so a count of 6 is refused and 8 is accepted.
        if (countBytes % format->frameBytes() != 0)
            return refuse(Refusal::SilencePartFrame);
        if (countBytes > kMaxSilenceSeconds * format->bytesPerSecond())
            return refuse(Refusal::SilenceTooLong);
        message.silenceBytes = countBytes;
    }
    if (why)
        *why = Refusal::None;
    return message;
}

}  // namespace trv
