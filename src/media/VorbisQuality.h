#pragma once

#include <cstdint>

namespace trv {

// What an audio quality index (bits 0-3 of an audio message's quality byte) stands for: the stored header set
// that primes the decoder and the format the producer encodes in. One table, read by the decoder, the message
// parser, the encoder and the tool that makes the stored sets.
struct VorbisQuality {
    static constexpr unsigned kCount = 10;  // indexes 10 to 15 have no set

    uint8_t index = 0;
    uint16_t resourceId = 0;  // resource ("VORBIS", id) of the plug-in module
    uint8_t channels = 0;
    uint32_t rateHz = 0;
    uint32_t nominalBitsPerSecond = 0;
    uint16_t shortBlockSamples = 0;
    uint16_t longBlockSamples = 0;

    // One sample of every channel in 16-bit PCM.
    uint32_t frameBytes() const { return 2u * channels; }
    uint32_t bytesPerSecond() const { return rateHz * frameBytes(); }

    // The quality of `index`, or nullptr for an index without a set.
    static const VorbisQuality* find(unsigned index);
};

}  // namespace trv
