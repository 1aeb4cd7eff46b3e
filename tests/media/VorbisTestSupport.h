#pragma once

#include "media/VorbisEncoder.h"
#include "media/VorbisQuality.h"

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <fstream>
#include <iterator>
#include <numbers>
#include <span>
#include <string>
#include <vector>

namespace trvtest {

// The committed stored set with `resourceId`, read from the source tree.
inline std::vector<uint8_t> committedSet(uint16_t resourceId)
{
    std::ifstream in(std::string(TREVOLAN_SOURCE_DIR) + "/resources/vorbis/" + std::to_string(resourceId) + ".bin",
                     std::ios::binary);
    return std::vector<uint8_t>(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
}

// Packets as an audio payload: each a u16 little-endian length and its bytes.
inline std::vector<uint8_t> audioPayload(const std::vector<std::vector<uint8_t>>& packets)
{
    std::vector<uint8_t> payload;
    for (const auto& packet : packets) {
        payload.push_back(static_cast<uint8_t>(packet.size()));
        payload.push_back(static_cast<uint8_t>(packet.size() >> 8));
        payload.insert(payload.end(), packet.begin(), packet.end());
    }
    return payload;
}

// `seconds` of a sweep per channel at half of full scale, interleaved: channel 0 rises from 200 to 1000 Hz,
// channel 1 falls from 1000 to 200 Hz, so that a lag or swapped channels cannot still correlate. Low enough
// for the lowpass of the smallest qualities.
inline std::vector<int16_t> sweep(const trv::VorbisQuality& quality, double seconds)
{
    const size_t frames = static_cast<size_t>(seconds * quality.rateHz);
    std::vector<int16_t> samples(frames * quality.channels);
    for (unsigned c = 0; c < quality.channels; ++c) {
        const double from = c == 0 ? 200.0 : 1000.0;
        const double to = c == 0 ? 1000.0 : 200.0;
        double phase = 0;
        for (size_t i = 0; i < frames; ++i) {
            const double hz = from + (to - from) * static_cast<double>(i) / static_cast<double>(frames);
            phase += 2 * std::numbers::pi * hz / quality.rateHz;
            samples[i * quality.channels + c] = static_cast<int16_t>(16000 * std::sin(phase));
        }
    }
    return samples;
}

// The audio packets of `samples` encoded for `qualityIndex` with the producer's encoder, the stream ended.
inline std::vector<std::vector<uint8_t>> encodedPackets(unsigned qualityIndex, const std::vector<int16_t>& samples)
{
    trv::VorbisEncoder encoder;
    if (!encoder.open(qualityIndex))
        return {};
    std::vector<std::vector<uint8_t>> packets = encoder.encode(samples);
    for (auto& last : encoder.finish())
        packets.push_back(std::move(last));
    return packets;
}

// How strongly `hz` is in the samples of channel 0, against the signal's whole power (1: a pure tone).
inline double toneShare(std::span<const int16_t> samples, unsigned channels, unsigned rateHz, double hz)
{
    double re = 0, im = 0, power = 0;
    size_t n = samples.size() / channels;
    for (size_t i = 0; i < n; ++i) {
        double x = samples[i * channels];
        re += x * std::cos(2 * std::numbers::pi * hz * static_cast<double>(i) / rateHz);
        im += x * std::sin(2 * std::numbers::pi * hz * static_cast<double>(i) / rateHz);
        power += x * x;
    }
    return power == 0 ? 0 : 2 * (re * re + im * im) / (static_cast<double>(n) * power);
}

// Pearson correlation of channel `channel` of two interleaved signals, sample for sample over the frames both
// have.
inline double correlation(std::span<const int16_t> source, std::span<const int16_t> decoded, unsigned channels,
                          unsigned channel)
{
    const size_t frames = std::min(source.size(), decoded.size()) / channels;
    double sx = 0, sy = 0, sxx = 0, syy = 0, sxy = 0;
    for (size_t i = 0; i < frames; ++i) {
        const double x = source[i * channels + channel];
        const double y = decoded[i * channels + channel];
        sx += x;
        sy += y;
        sxx += x * x;
        syy += y * y;
        sxy += x * y;
    }
    if (frames == 0)
        return 0;
    const double n = static_cast<double>(frames);
    const double vx = sxx - sx * sx / n;
    const double vy = syy - sy * sy / n;
    return vx > 0 && vy > 0 ? (sxy - sx * sy / n) / std::sqrt(vx * vy) : 0;
}

}  // namespace trvtest
