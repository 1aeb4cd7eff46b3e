#pragma once

#include <cstdint>

namespace trv {

// The format of the interleaved integer PCM a decoder gives the sound device, as a wave format record.
struct PcmFormat {
    static constexpr uint16_t kIntegerPcm = 1;

    uint16_t formatTag = kIntegerPcm;
    uint16_t channels = 0;
    uint32_t samplesPerSecond = 0;
    uint32_t averageBytesPerSecond = 0;  // samplesPerSecond x blockAlign
    uint16_t blockAlign = 0;             // bytes of one sample of every channel
    uint16_t bitsPerSample = 0;
    uint16_t extraBytes = 0;

    friend bool operator==(const PcmFormat&, const PcmFormat&) = default;
};

}  // namespace trv
