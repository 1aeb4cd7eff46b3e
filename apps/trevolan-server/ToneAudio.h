#pragma once

#include "ShowAudio.h"

#include <cstdint>

namespace trvserver {

// The producer's sound when it has no file to play: a steady sine tone at half of full scale on every
// channel. Making it costs next to nothing, so a stalled caller gets all it missed at once.
class ToneAudio final : public ShowAudio {
public:
    ToneAudio(uint32_t hz, uint8_t qualityIndex);

private:
    void make(std::span<int16_t> samples, uint64_t firstFrame) override;

    const uint32_t m_hz;
};

}  // namespace trvserver
