#pragma once

#include "platform/sound/WavFile.h"

#include <cmath>
#include <cstdint>
#include <fstream>
#include <initializer_list>
#include <numbers>
#include <optional>
#include <random>
#include <span>
#include <string>
#include <vector>

namespace trvtest {

// A stretch of a fixture's sound: a tone of `hz` at half of full scale on every channel; 0 Hz is silence.
struct SoundStretch {
    double hz;
    double seconds;
};

// The stretches one after another as interleaved 16-bit PCM.
inline std::vector<int16_t> soundOf(uint16_t channels, uint32_t rateHz, std::initializer_list<SoundStretch> stretches)
{
    std::vector<int16_t> samples;
    for (const SoundStretch& s : stretches) {
        const auto frames = static_cast<size_t>(std::lround(s.seconds * rateHz));
        for (size_t i = 0; i < frames; ++i) {
            const double x = 16000 * std::sin(2 * std::numbers::pi * s.hz * static_cast<double>(i) / rateHz);
            samples.insert(samples.end(), channels, static_cast<int16_t>(std::lround(x)));
        }
    }
    return samples;
}

inline bool writeBytes(const std::string& path, std::span<const uint8_t> bytes)
{
    std::ofstream out(path, std::ios::binary | std::ios::trunc);
    out.write(reinterpret_cast<const char*>(bytes.data()), static_cast<std::streamsize>(bytes.size()));
    return static_cast<bool>(out);
}

// `count` random bytes from a seeded generator, written to `path`.
inline bool writeNoise(const std::string& path, size_t count, unsigned seed)
{
    std::mt19937 random(seed);
    std::vector<uint8_t> bytes(count);
    for (uint8_t& b : bytes)
        b = static_cast<uint8_t>(random());
    return writeBytes(path, bytes);
}

inline bool writeWav(const std::string& path, uint16_t channels, uint32_t rateHz, std::span<const int16_t> samples)
{
    auto wav = plat::WavFile::create(path, plat::SoundFormat{channels, rateHz});
    return wav && wav->append({reinterpret_cast<const uint8_t*>(samples.data()), samples.size() * 2});
}

// A Sun audio file: a second container FFmpeg reads. Big-endian:
//   0  ".snd"   4  data offset (24)   8  data bytes   12  encoding 3 (16-bit linear PCM)   16  rate   20  channels
inline bool writeAu(const std::string& path, uint16_t channels, uint32_t rateHz, std::span<const int16_t> samples)
{
    std::vector<uint8_t> bytes = {'.', 's', 'n', 'd'};
    auto putU32 = [&bytes](uint32_t v) {
        for (int shift = 24; shift >= 0; shift -= 8)
            bytes.push_back(static_cast<uint8_t>(v >> shift));
    };
    putU32(24);
    putU32(static_cast<uint32_t>(samples.size() * 2));
    putU32(3);
    putU32(rateHz);
    putU32(channels);
    for (int16_t s : samples) {
        bytes.push_back(static_cast<uint8_t>(static_cast<uint16_t>(s) >> 8));
        bytes.push_back(static_cast<uint8_t>(s));
    }
    return writeBytes(path, bytes);
}

// The frequency of channel `channel` from its rising crossings of zero, with a hysteresis of a few per cent of
// full scale so that coding noise near zero does not count.
inline double crossingHz(std::span<const int16_t> samples, unsigned channels, unsigned channel, uint32_t rateHz)
{
    constexpr int kHysteresis = 1000;
    const size_t frames = samples.size() / channels;
    size_t rises = 0;
    bool below = false;
    std::optional<size_t> firstRise;
    size_t lastRise = 0;
    for (size_t i = 0; i < frames; ++i) {
        const int x = samples[i * channels + channel];
        if (x < -kHysteresis) {
            below = true;
        } else if (below && x > kHysteresis) {
            below = false;
            if (!firstRise)
                firstRise = i;
            else
                ++rises;
            lastRise = i;
        }
    }
    return firstRise && rises > 0 ? static_cast<double>(rises) * rateHz / static_cast<double>(lastRise - *firstRise)
                                  : 0;
}

}  // namespace trvtest
