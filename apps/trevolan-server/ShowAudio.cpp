/*
 * Turns the show's clock into sound. Each due() call adds the tick delta to a 64-bit elapsed time
 * and converts that to a target frame count at the quality's rate. The subclass then makes the
 * missing frames in pieces, which the writer packs into audio messages. finish() flushes the
 * writer once and silences later calls.
 */
#include "ShowAudio.h"

#include <algorithm>

namespace trvserver {

namespace {

const trv::VorbisQuality& qualityOf(uint8_t index)
{
    const trv::VorbisQuality* quality = trv::VorbisQuality::find(index);
    // An unknown quality index falls back to index 5.
    return quality ? *quality : *trv::VorbisQuality::find(5);
}

}  // namespace

ShowAudio::ShowAudio(uint8_t qualityIndex, CatchUp catchUp)
    : m_quality(qualityOf(qualityIndex))
    , m_writer(m_quality)
    , m_catchUp(catchUp)
{
}

std::vector<std::vector<uint8_t>> ShowAudio::due(uint32_t nowMs)
{
    if (m_ended)
        return {};
    if (!m_started) {
        m_started = true;
        m_lastMs = nowMs;
    }
    // The tick count wraps every 49.7 days; the show's time runs on in 64 bits.
    m_elapsedMs += static_cast<uint32_t>(nowMs - m_lastMs);
    m_lastMs = nowMs;
    const uint64_t elapsedMs = m_elapsedMs;
    // Example: 1500 ms at 44100 Hz gives a target of 66150 frames. With one-second chunks, that is
    // made as 44100 frames and then 22050.
    const uint64_t target = elapsedMs * m_quality.rateHz / 1000;
    const uint64_t chunk = uint64_t{kChunkMs} * m_quality.rateHz / 1000;
    std::vector<std::vector<uint8_t>> out;
    while (m_frames < target) {
        const uint64_t end = std::min(target, m_frames + chunk);
        m_samples.assign(static_cast<size_t>(end - m_frames) * m_quality.channels, 0);
        make(m_samples, m_frames);
        m_frames = end;
        for (auto& message : m_writer.write(m_samples))
            out.push_back(std::move(message));
        if (m_catchUp == CatchUp::OnePiecePerCall)
            break;
    }
    return out;
}

std::vector<std::vector<uint8_t>> ShowAudio::finish()
{
    if (m_ended)
        return {};
    m_ended = true;
    return m_writer.finish();
}

}  // namespace trvserver
