/*
 * Pulls one ring's bytes through an SDL audio stream that converts them to the output's rate and
 * channels, then scales them by the device's volume and adds them into the mixer's sum. mixInto
 * runs once a period on the mixer's thread. fill() tops the stream up from the ring, taking only
 * as many ring frames as the missing output needs, and the converted period is then read back out.
 * Taking from the ring is what moves its cursor.
 */
#include "platform/sound/SdlRingSource.h"

#include "platform/sound/SoundVolume.h"

#include <SDL.h>

namespace plat {

namespace {

// The output is 16-bit too: two bytes a sample.
constexpr int kSampleBytes = 2;
// A resampler that keeps frames back is fed this many more times at most in one period.
constexpr int kMaxFeeds = 8;

uint64_t ceilDiv(uint64_t a, uint64_t b)
{
    // Rounds up, so a part frame counts as a whole one: ceilDiv(5, 2) is 3.
    return (a + b - 1) / b;
}

}  // namespace

std::unique_ptr<SdlRingSource> SdlRingSource::create(SoundRing& ring, const std::atomic<int32_t>& volume,
                                                     uint32_t outputRateHz, uint16_t outputChannels)
{
    const SoundFormat& in = ring.format();
    SDL_AudioStream* stream = SDL_NewAudioStream(AUDIO_S16LSB, static_cast<Uint8>(in.channels),
                                                 static_cast<int>(in.rateHz), AUDIO_S16LSB,
                                                 static_cast<Uint8>(outputChannels), static_cast<int>(outputRateHz));
    if (!stream)
        return nullptr;
    return std::unique_ptr<SdlRingSource>(new SdlRingSource(ring, volume, stream, outputRateHz, outputChannels));
}

SdlRingSource::SdlRingSource(SoundRing& ring, const std::atomic<int32_t>& volume, _SDL_AudioStream* stream,
                             uint32_t outputRateHz, uint16_t outputChannels)
    : m_ring(ring)
    , m_volume(volume)
    , m_stream(stream)
    , m_outputRateHz(outputRateHz)
    , m_outputChannels(outputChannels)
{
}

SdlRingSource::~SdlRingSource()
{
    SDL_FreeAudioStream(m_stream);
}

bool SdlRingSource::fill(int bytes)
{
    const SoundFormat& in = m_ring.format();
    const int outputFrameBytes = m_outputChannels * kSampleBytes;
    for (int feeds = 0; feeds < kMaxFeeds; ++feeds) {
        int available = SDL_AudioStreamAvailable(m_stream);
        if (available >= bytes)
            return true;
        // The ring's frames that make the missing output frames; equal counts when the rates match.
        uint64_t missingFrames = ceilDiv(static_cast<uint64_t>(bytes - available), outputFrameBytes);
        // For example, 4096 bytes missing from stereo output is 1024 frames. With a 22050 Hz ring
        // and a 44100 Hz output, ceil(1024 * 22050 / 44100) = 512 ring frames are taken.
        uint64_t ringFrames = ceilDiv(missingFrames * in.rateHz, m_outputRateHz);
        m_taken.resize(ringFrames * in.blockAlign());
        m_ring.take(m_taken);
        if (SDL_AudioStreamPut(m_stream, m_taken.data(), static_cast<int>(m_taken.size())) != 0)
            return false;
    }
    // After the last feed, reports whether the stream now holds enough.
    return SDL_AudioStreamAvailable(m_stream) >= bytes;
}

void SdlRingSource::mixInto(std::span<int32_t> sum, uint32_t outputFrames)
{
    if (!m_playing)
        return;
    int bytes = static_cast<int>(outputFrames * m_outputChannels * kSampleBytes);
    // Whatever fill() manages, the stream's contents are read. A short read adds only its own
    // frames and leaves the rest of the sum as it was.
    fill(bytes);
    m_converted.resize(static_cast<size_t>(bytes));
    int got = SDL_AudioStreamGet(m_stream, m_converted.data(), bytes);
    if (got <= 0)
        return;
    std::span<uint8_t> pcm(m_converted.data(), static_cast<size_t>(got));
    applyGain(pcm, gainForVolume(m_volume.load(std::memory_order_relaxed)));
    // Bounds on both buffers keep a short or odd-sized read from running past either one. Each
    // pair of bytes is one signed little-endian sample.
    for (size_t i = 0; i + 1 < pcm.size() && i / 2 < sum.size(); i += 2)
        sum[i / 2] += static_cast<int16_t>(pcm[i] | (pcm[i + 1] << 8));
}

}  // namespace plat
