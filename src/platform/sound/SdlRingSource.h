#pragma once

#include "platform/sound/SoundRing.h"

#include <atomic>
#include <cstdint>
#include <memory>
#include <span>
#include <vector>

struct _SDL_AudioStream;

namespace plat {

// One ring as the SDL output's mixer sees it: takes bytes at the ring's cursor as the output needs them,
// converts them to the output's rate and channels with an SDL audio stream, and adds them at the device's
// volume. What the stream holds between two periods counts as passed though it is heard only later: nothing
// when the rates match, the resampling filter's reach (up to about 25 ms) when they differ.
class SdlRingSource {
public:
    // nullptr when SDL cannot convert between the formats. `ring` and `volume` must outlive the source.
    static std::unique_ptr<SdlRingSource> create(SoundRing& ring, const std::atomic<int32_t>& volume,
                                                 uint32_t outputRateHz, uint16_t outputChannels);
    ~SdlRingSource();
    SdlRingSource(const SdlRingSource&) = delete;
    SdlRingSource& operator=(const SdlRingSource&) = delete;

    // The mixer's thread and lock only (see SdlMixer).
    bool playing() const { return m_playing; }
    void setPlaying(bool playing) { m_playing = playing; }
    // Adds `outputFrames` frames of the output's format (interleaved samples) to `sum`.
    void mixInto(std::span<int32_t> sum, uint32_t outputFrames);

private:
    SdlRingSource(SoundRing& ring, const std::atomic<int32_t>& volume, _SDL_AudioStream* stream,
                  uint32_t outputRateHz, uint16_t outputChannels);
    // Feeds the stream from the ring until it holds `bytes` of output; false when SDL refuses.
    bool fill(int bytes);

    SoundRing& m_ring;
    const std::atomic<int32_t>& m_volume;
    _SDL_AudioStream* m_stream;
    const uint32_t m_outputRateHz;
    const uint16_t m_outputChannels;
    bool m_playing = false;           // guarded by the mixer's lock
    std::vector<uint8_t> m_taken;     // the mixer's thread: bytes just taken from the ring
    std::vector<uint8_t> m_converted; // the mixer's thread: one period of output
};

}  // namespace plat
