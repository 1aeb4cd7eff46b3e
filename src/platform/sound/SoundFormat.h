#pragma once

#include <cstdint>

namespace plat {

// Integer PCM as the sound device plays it: 16-bit little-endian samples, channels interleaved in a frame.
struct SoundFormat {
    uint16_t channels = 0;
    uint32_t rateHz = 0;
    uint16_t bitsPerSample = 16;

    // Bytes of one frame (one sample of every channel).
    uint32_t blockAlign() const { return uint32_t{channels} * bitsPerSample / 8; }
    uint32_t bytesPerSecond() const { return rateHz * blockAlign(); }
    // 16-bit only, 1 to 8 channels, 1000 to 192000 frames per second.
    bool valid() const
    {
        return bitsPerSample == 16 && channels >= 1 && channels <= 8 && rateHz >= 1000 && rateHz <= 192000;
    }
    bool operator==(const SoundFormat&) const = default;
};

}  // namespace plat
