#pragma once

#include "media/AudioMessageWriter.h"

#include <cstdint>
#include <span>
#include <vector>

namespace trvserver {

// The producer's sound: PCM in the format of the show's audio quality, made as the show's clock advances and
// sent as the stream's audio messages. The stamps follow the frames made, so a caller that stalled gets what
// it missed and the stamps never jump. Network thread only.
class ShowAudio {
public:
    // Sound is made in pieces of at most this much.
    static constexpr uint32_t kChunkMs = 1000;

    virtual ~ShowAudio() = default;
    ShowAudio(const ShowAudio&) = delete;
    ShowAudio& operator=(const ShowAudio&) = delete;

    bool ready() const { return m_writer.ready(); }
    const trv::VorbisQuality& quality() const { return m_quality; }

    // The audio messages completed by the sound up to `nowMs` of the show's clock (the first call starts it).
    std::vector<std::vector<uint8_t>> due(uint32_t nowMs);

    // The source has nothing more to play and will not start again.
    virtual bool finished() const { return false; }
    // Ends the sound: the messages of what the writer still holds (up to a message's worth of sound). Later
    // calls to due() make nothing.
    std::vector<std::vector<uint8_t>> finish();

protected:
    // How much of what it missed a caller gets from one call: all of it, or one piece, so that a source that
    // costs real work (decoding a file) cannot hold the network thread for long; it catches up over the calls
    // that follow.
    enum class CatchUp { AllAtOnce, OnePiecePerCall };

    ShowAudio(uint8_t qualityIndex, CatchUp catchUp);

    // Fills `samples` (whole frames, interleaved) with the sound from frame `firstFrame` on.
    virtual void make(std::span<int16_t> samples, uint64_t firstFrame) = 0;

private:
    const trv::VorbisQuality& m_quality;
    trv::AudioMessageWriter m_writer;
    const CatchUp m_catchUp;
    bool m_started = false;
    bool m_ended = false;
    uint32_t m_lastMs = 0;      // the tick count of the last call
    uint64_t m_elapsedMs = 0;  // since the first call
    uint64_t m_frames = 0;           // frames made so far
    std::vector<int16_t> m_samples;  // the piece being made
};

}  // namespace trvserver
