#pragma once

#include <cstdint>
#include <mutex>
#include <span>
#include <vector>

namespace plat {

class SdlRingSource;

// Adds up the rings that play through one SDL output, period by period on SDL's audio thread. The devices'
// threads attach, detach, start and stop their sources under the same lock, so that once such a call returns
// the mixer no longer reads a source detached or stopped by it. The lock is held for one period's mix, which
// copies and converts about 20 ms of sound and calls nothing but the sources and SDL's converter.
class SdlMixer {
public:
    SdlMixer(uint32_t rateHz, uint16_t channels);

    uint32_t rateHz() const { return m_rateHz; }
    uint16_t channels() const { return m_channels; }

    void attach(SdlRingSource& source);
    void detach(SdlRingSource& source);
    void setPlaying(SdlRingSource& source, bool playing);

    // Fills `stream` (16-bit little-endian samples of the output's format) with the sum of the playing
    // sources, clipped to 16 bits; silence without any.
    void mix(std::span<uint8_t> stream);

private:
    const uint32_t m_rateHz;
    const uint16_t m_channels;
    std::mutex m_mutex;
    std::vector<SdlRingSource*> m_sources;  // guarded by m_mutex
    std::vector<int32_t> m_sum;             // guarded by m_mutex
};

}  // namespace plat
