/*
 * Adds the attached sources' samples into 32-bit totals under the mixer lock, then clips each
 * total to 16 bits and writes it little-endian into SDL's buffer.
 */
#include "platform/sound/SdlMixer.h"

#include "platform/sound/SdlRingSource.h"

#include <algorithm>

namespace plat {

SdlMixer::SdlMixer(uint32_t rateHz, uint16_t channels)
    : m_rateHz(rateHz)
    , m_channels(channels)
{
}

void SdlMixer::attach(SdlRingSource& source)
{
    std::lock_guard guard(m_mutex);
    m_sources.push_back(&source);
}

void SdlMixer::detach(SdlRingSource& source)
{
    std::lock_guard guard(m_mutex);
    std::erase(m_sources, &source);
}

void SdlMixer::setPlaying(SdlRingSource& source, bool playing)
{
    std::lock_guard guard(m_mutex);
    source.setPlaying(playing);
}

void SdlMixer::mix(std::span<uint8_t> stream)
{
    size_t samples = stream.size() / 2;
    // Samples are two bytes each. A 4096-byte stereo stream is 2048 samples and 1024 frames.
    uint32_t frames = static_cast<uint32_t>(samples / m_channels);
    std::lock_guard guard(m_mutex);
    m_sum.assign(samples, 0);
    for (SdlRingSource* source : m_sources)
        source->mixInto(m_sum, frames);
    for (size_t i = 0; i < samples; ++i) {
        // Clamping before narrowing keeps a loud sum from wrapping: 40000 becomes 32767.
        auto value = static_cast<uint16_t>(static_cast<int16_t>(std::clamp(m_sum[i], -32768, 32767)));
        stream[2 * i] = static_cast<uint8_t>(value & 0xFF);
        stream[2 * i + 1] = static_cast<uint8_t>(value >> 8);
    }
}

}  // namespace plat
