#pragma once

#include "ShowAudio.h"

#include <cstdint>

namespace trvserver {

// The producer's sound when it has no file to play: a sine tone at half of full scale on every channel, steady
// or in beeps. Making it costs next to nothing, so a stalled caller gets all it missed at once.
class ToneAudio final : public ShowAudio {
public:
    // Beeps: the tone sounds for kBeepMs from every whole kBeepEveryMs of the show's stream time and is silent
    // in between, so that a picture timed on the same clock can be checked against it.
    enum class Pattern { Steady, Beeps };
    static constexpr uint32_t kBeepEveryMs = 1000;
    static constexpr uint32_t kBeepMs = 100;

    ToneAudio(uint32_t hz, uint8_t qualityIndex, Pattern pattern = Pattern::Steady);

private:
    void make(std::span<int16_t> samples, uint64_t firstFrame) override;
    bool sounds(uint64_t frame) const;

    const uint32_t m_hz;
    const Pattern m_pattern;
};

}  // namespace trvserver
