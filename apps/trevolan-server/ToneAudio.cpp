#include "ToneAudio.h"

#include <algorithm>
#include <cmath>
#include <numbers>

namespace trvserver {

namespace {

const trv::VorbisQuality& qualityOf(uint8_t index)
{
    const trv::VorbisQuality* quality = trv::VorbisQuality::find(index);
    return quality ? *quality : *trv::VorbisQuality::find(5);
}

}  // namespace

ToneAudio::ToneAudio(uint32_t hz, uint8_t qualityIndex)
    : m_quality(qualityOf(qualityIndex))
    , m_writer(m_quality)
    , m_hz(hz)
{
}

std::vector<std::vector<uint8_t>> ToneAudio::due(uint32_t nowMs)
{
    if (!m_started) {
        m_started = true;
        m_startMs = nowMs;
    }
    const uint64_t elapsedMs = static_cast<uint32_t>(nowMs - m_startMs);
    const uint64_t target = elapsedMs * m_quality.rateHz / 1000;
    // The stamps follow the frames made, so a stalled caller gets all it missed, a second at a time.
    const uint64_t chunk = uint64_t{kChunkMs} * m_quality.rateHz / 1000;
    std::vector<std::vector<uint8_t>> out;
    while (m_frames < target) {
        const uint64_t end = std::min(target, m_frames + chunk);
        std::vector<int16_t> samples(static_cast<size_t>(end - m_frames) * m_quality.channels);
        for (uint64_t f = m_frames; f < end; ++f) {
            // The phase from the frame number itself, so that the tone stays exact however long the show runs.
            const double cycles = static_cast<double>((f * m_hz) % m_quality.rateHz) / m_quality.rateHz;
            const auto sample = static_cast<int16_t>(std::lround(16000 * std::sin(2 * std::numbers::pi * cycles)));
            for (unsigned c = 0; c < m_quality.channels; ++c)
                samples[static_cast<size_t>(f - m_frames) * m_quality.channels + c] = sample;
        }
        m_frames = end;
        for (auto& message : m_writer.write(samples))
            out.push_back(std::move(message));
    }
    return out;
}

}  // namespace trvserver
