#include "ToneAudio.h"

#include <cmath>
#include <numbers>

namespace trvserver {

ToneAudio::ToneAudio(uint32_t hz, uint8_t qualityIndex, Pattern pattern)
    : ShowAudio(qualityIndex, CatchUp::AllAtOnce)
    , m_hz(hz)
    , m_pattern(pattern)
{
}

bool ToneAudio::sounds(uint64_t frame) const
{
    if (m_pattern == Pattern::Steady)
        return true;
    // Frames count from the show's start, so frame k x rate is whole second k exactly.
    const uint64_t period = uint64_t{kBeepEveryMs} * quality().rateHz / 1000;
    const uint64_t length = uint64_t{kBeepMs} * quality().rateHz / 1000;
    return frame % period < length;
}

void ToneAudio::make(std::span<int16_t> samples, uint64_t firstFrame)
{
    const unsigned channels = quality().channels;
    const uint32_t rateHz = quality().rateHz;
    const size_t frames = samples.size() / channels;
    for (size_t i = 0; i < frames; ++i) {
        if (!sounds(firstFrame + i))
            continue;  // ShowAudio hands over zeroed samples
        // The phase from the frame number itself, so that the tone stays exact however long the show runs; at
        // every whole second it is 0, so each beep starts from silence without a click.
        const double cycles = static_cast<double>(((firstFrame + i) * m_hz) % rateHz) / rateHz;
        const auto sample = static_cast<int16_t>(std::lround(16000 * std::sin(2 * std::numbers::pi * cycles)));
        for (unsigned c = 0; c < channels; ++c)
            samples[i * channels + c] = sample;
    }
}

}  // namespace trvserver
