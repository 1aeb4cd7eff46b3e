#include "ToneAudio.h"

#include <cmath>
#include <numbers>

namespace trvserver {

ToneAudio::ToneAudio(uint32_t hz, uint8_t qualityIndex)
    : ShowAudio(qualityIndex, CatchUp::AllAtOnce)
    , m_hz(hz)
{
}

void ToneAudio::make(std::span<int16_t> samples, uint64_t firstFrame)
{
    const unsigned channels = quality().channels;
    const uint32_t rateHz = quality().rateHz;
    const size_t frames = samples.size() / channels;
    for (size_t i = 0; i < frames; ++i) {
        // The phase from the frame number itself, so that the tone stays exact however long the show runs.
        const double cycles = static_cast<double>(((firstFrame + i) * m_hz) % rateHz) / rateHz;
        const auto sample = static_cast<int16_t>(std::lround(16000 * std::sin(2 * std::numbers::pi * cycles)));
        for (unsigned c = 0; c < channels; ++c)
            samples[i * channels + c] = sample;
    }
}

}  // namespace trvserver
