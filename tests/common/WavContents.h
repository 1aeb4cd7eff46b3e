#pragma once

#include <cmath>
#include <cstddef>
#include <cstdint>
#include <fstream>
#include <iterator>
#include <optional>
#include <string>
#include <vector>

namespace trvtest {

// A 16-bit PCM WAV file read back field by field, as the recorder writes it (a 44-byte header).
struct WavContents {
    std::string riff, wave, fmt, data;
    uint32_t riffSize = 0, fmtSize = 0, dataSize = 0;
    uint16_t encoding = 0, channels = 0, blockAlign = 0, bits = 0;
    uint32_t rate = 0, byteRate = 0;
    size_t fileBytes = 0;
    std::vector<int16_t> samples;
};

inline uint32_t littleEndian(const std::vector<uint8_t>& b, size_t at, int bytes)
{
    uint32_t v = 0;
    for (int i = bytes - 1; i >= 0; --i)
        v = v << 8 | b[at + i];
    return v;
}

inline WavContents readWav(const std::string& path)
{
    std::ifstream in(path, std::ios::binary);
    std::vector<uint8_t> b((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    WavContents w;
    w.fileBytes = b.size();
    if (b.size() < 44)
        return w;
    auto tag = [&](size_t at) { return std::string(b.begin() + at, b.begin() + at + 4); };
    w.riff = tag(0);
    w.riffSize = littleEndian(b, 4, 4);
    w.wave = tag(8);
    w.fmt = tag(12);
    w.fmtSize = littleEndian(b, 16, 4);
    w.encoding = static_cast<uint16_t>(littleEndian(b, 20, 2));
    w.channels = static_cast<uint16_t>(littleEndian(b, 22, 2));
    w.rate = littleEndian(b, 24, 4);
    w.byteRate = littleEndian(b, 28, 4);
    w.blockAlign = static_cast<uint16_t>(littleEndian(b, 32, 2));
    w.bits = static_cast<uint16_t>(littleEndian(b, 34, 2));
    w.data = tag(36);
    w.dataSize = littleEndian(b, 40, 4);
    for (size_t at = 44; at + 1 < b.size(); at += 2)
        w.samples.push_back(static_cast<int16_t>(littleEndian(b, at, 2)));
    return w;
}

// The first frame of channel 0 whose sample reaches `threshold` in size; none in silence.
inline std::optional<size_t> firstLoudFrame(const std::vector<int16_t>& samples, unsigned channels, int threshold)
{
    for (size_t i = 0; i < samples.size(); i += channels) {
        if (std::abs(static_cast<int>(samples[i])) >= threshold)
            return i / channels;
    }
    return std::nullopt;
}

// The frequency of channel 0 over `frameCount` frames from `firstFrame`, from its upward zero crossings; 0 when
// the stretch has fewer than two.
inline double zeroCrossingHz(const std::vector<int16_t>& samples, unsigned channels, uint32_t rateHz,
                             size_t firstFrame, size_t frameCount)
{
    std::optional<size_t> first, last;
    size_t crossings = 0;
    const size_t end = std::min(samples.size() / channels, firstFrame + frameCount);
    for (size_t f = firstFrame + 1; f < end; ++f) {
        if (samples[(f - 1) * channels] < 0 && samples[f * channels] >= 0) {
            if (!first)
                first = f;
            last = f;
            ++crossings;
        }
    }
    if (crossings < 2)
        return 0;
    return static_cast<double>(crossings - 1) * rateHz / static_cast<double>(*last - *first);
}

}  // namespace trvtest
