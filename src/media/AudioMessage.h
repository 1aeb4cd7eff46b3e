#pragma once

#include <cstddef>
#include <cstdint>
#include <optional>
#include <span>

namespace trv {

// A stream media message of kind 0: sound, either Vorbis packets or a gap of silence. Little-endian:
//   0  u8   bits 0-3: element kind, 0; bits 4-6: unused; bit 7: silence
//   1  u32  time stamp: stream time in ms of the message's first sample
//   5  u8   bits 0-3: quality index; bit 4: level-meter colour flag; bit 5: level-meter style flag
//   6  i32  silence only: bytes of silence in the 16-bit output format of the quality
//   6  ...  otherwise: the payload, Vorbis audio packets each as a u16 length and its bytes (AudioPacketReader)
struct AudioMessage {
    static constexpr size_t kHeadBytes = 6;
    static constexpr size_t kSilenceCountBytes = 4;
    static constexpr uint8_t kKindMask = 0x0F;
    static constexpr uint8_t kSilenceBit = 0x80;
    static constexpr uint8_t kQualityMask = 0x0F;
    static constexpr uint8_t kMeterColourBit = 0x10;
    static constexpr uint8_t kMeterStyleBit = 0x20;
    // The audio element's ring holds 10 s of its format; a longer gap would overrun the ring and is taken as
    // a corrupt count, not as a pause.
    static constexpr uint32_t kMaxSilenceSeconds = 10;

    enum class Refusal {
        None,
        TooShort,              // under 6 bytes, or a silence message without its count
        NotAudio,              // the kind is not 0
        NegativeSilence,
        SilenceWithoutFormat,  // a silence message of a quality index without a set: its bytes mean nothing
        SilencePartFrame,      // a count that is not whole frames (2 bytes per channel) of the quality
        SilenceTooLong,        // more than kMaxSilenceSeconds of the quality
    };

    bool silence = false;
    uint32_t timeStampMs = 0;
    uint8_t qualityIndex = 0;  // 0-15; the decoder refuses indexes without a set
    bool meterColourFlag = false;
    bool meterStyleFlag = false;
    uint32_t silenceBytes = 0;              // silence messages
    std::span<const uint8_t> payload;       // other messages: everything after the head, possibly empty

    // The message in `bytes` (the payload points into them); none, and the reason in `why`, when refused.
    static std::optional<AudioMessage> parse(std::span<const uint8_t> bytes, Refusal* why = nullptr);
};

}  // namespace trv
