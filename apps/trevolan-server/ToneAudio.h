#pragma once

#include "media/AudioMessageWriter.h"

#include <cstdint>
#include <vector>

namespace trvserver {

// The producer's sound when it has no file to play: a steady sine tone at half of full scale on every
// channel, made as the show's clock advances and sent as the stream's audio messages.
class ToneAudio {
public:
    // Sound is made in pieces of at most this much.
    static constexpr uint32_t kChunkMs = 1000;

    ToneAudio(uint32_t hz, uint8_t qualityIndex);
    bool ready() const { return m_writer.ready(); }

    // The audio messages completed by the sound up to `nowMs` of the show's clock (the first call starts it).
    std::vector<std::vector<uint8_t>> due(uint32_t nowMs);

private:
    const trv::VorbisQuality& m_quality;
    trv::AudioMessageWriter m_writer;
    const uint32_t m_hz;
    bool m_started = false;
    uint32_t m_startMs = 0;
    uint64_t m_frames = 0;  // frames made so far
};

}  // namespace trvserver
