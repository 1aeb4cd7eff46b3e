#pragma once

#include "media/AudioMessage.h"
#include "media/AudioMessageWriter.h"
#include "media/VorbisDecoder.h"
#include "media/VorbisQuality.h"
#include "media/VorbisTestSupport.h"
#include "platform/sound/NullSoundDevice.h"

#include <atomic>
#include <cmath>
#include <cstdint>
#include <map>
#include <mutex>
#include <numbers>
#include <span>
#include <vector>

namespace trvtest {

// The committed stored sets, read once from the source tree.
inline trv::VorbisDecoder::HeaderSetSource committedSets()
{
    return [](uint16_t resourceId) -> std::span<const uint8_t> {
        static std::mutex mutex;
        static std::map<uint16_t, std::vector<uint8_t>> sets;
        std::lock_guard guard(mutex);
        auto it = sets.find(resourceId);
        if (it == sets.end())
            it = sets.emplace(resourceId, committedSet(resourceId)).first;
        return it->second;
    };
}

// A silence message of `bytes` (a signed count, so that bad ones can be made too).
inline std::vector<uint8_t> silenceMessage(uint32_t stampMs, uint8_t qualityByte, int32_t bytes)
{
    std::vector<uint8_t> m = {trv::AudioMessage::kSilenceBit};
    for (int i = 0; i < 4; ++i)
        m.push_back(static_cast<uint8_t>(stampMs >> (8 * i)));
    m.push_back(qualityByte);
    for (int i = 0; i < 4; ++i)
        m.push_back(static_cast<uint8_t>(static_cast<uint32_t>(bytes) >> (8 * i)));
    return m;
}

// `ms` of silence of a quality as one message.
inline std::vector<uint8_t> silenceFor(uint32_t stampMs, uint8_t qualityIndex, uint32_t ms)
{
    const trv::VorbisQuality* q = trv::VorbisQuality::find(qualityIndex);
    return silenceMessage(stampMs, qualityIndex, static_cast<int32_t>(q->bytesPerSecond() / 1000 * ms));
}

// A message of Vorbis packets with the head the producer gives it.
inline std::vector<uint8_t> packetMessage(uint32_t stampMs, uint8_t qualityByte, std::span<const uint8_t> payload)
{
    std::vector<uint8_t> m = {0};
    for (int i = 0; i < 4; ++i)
        m.push_back(static_cast<uint8_t>(stampMs >> (8 * i)));
    m.push_back(qualityByte);
    m.insert(m.end(), payload.begin(), payload.end());
    return m;
}

// `seconds` of a sine tone at half of full scale on every channel, interleaved.
inline std::vector<int16_t> tone(const trv::VorbisQuality& quality, double hz, double seconds)
{
    const size_t frames = static_cast<size_t>(seconds * quality.rateHz);
    std::vector<int16_t> samples(frames * quality.channels);
    for (size_t i = 0; i < frames; ++i) {
        const auto v = static_cast<int16_t>(16000 * std::sin(2 * std::numbers::pi * hz * static_cast<double>(i) / quality.rateHz));
        for (unsigned c = 0; c < quality.channels; ++c)
            samples[i * quality.channels + c] = v;
    }
    return samples;
}

// The audio messages of `seconds` of a tone from `startMs`, as the producer makes them.
inline std::vector<std::vector<uint8_t>> toneMessages(unsigned qualityIndex, double hz, double seconds, uint32_t startMs = 0)
{
    const trv::VorbisQuality& quality = *trv::VorbisQuality::find(qualityIndex);
    trv::AudioMessageWriter writer(quality, startMs);
    std::vector<std::vector<uint8_t>> messages = writer.write(tone(quality, hz, seconds));
    for (auto& last : writer.finish())
        messages.push_back(std::move(last));
    return messages;
}

inline uint32_t stampOf(const std::vector<uint8_t>& message)
{
    return message[1] | message[2] << 8 | message[3] << 16 | static_cast<uint32_t>(message[4]) << 24;
}

// The null device, until told that its output went away (as when a USB headset is unplugged).
class LosableDevice final : public plat::SoundDevice {
public:
    const char* name() const override { return "losable"; }
    bool setPrimaryFormat(const plat::SoundFormat& f) override { return m_inner.setPrimaryFormat(f); }
    bool createBuffer(uint32_t size, const plat::SoundFormat& f) override { return m_inner.createBuffer(size, f); }
    void releaseBuffer() override { m_inner.releaseBuffer(); }
    bool hasBuffer() const override { return m_inner.hasBuffer(); }
    bool play() override { return m_inner.play(); }
    bool stop() override { return m_inner.stop(); }
    std::optional<uint32_t> playCursor() override { return lost ? std::nullopt : m_inner.playCursor(); }
    std::optional<plat::SoundRegion> lock(uint32_t o, uint32_t n) override { return m_inner.lock(o, n); }
    bool unlock(plat::SoundRegion r, plat::Commit c) override { return m_inner.unlock(std::move(r), c); }
    void setVolume(int32_t v) override { m_inner.setVolume(v); }
    int32_t volume() const override { return m_inner.volume(); }

    std::atomic<bool> lost{false};

private:
    plat::NullSoundDevice m_inner;
};

}  // namespace trvtest
