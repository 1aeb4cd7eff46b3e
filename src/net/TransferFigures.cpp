/*
 * Formats transfer figures for display and smooths a bandwidth reading: formatAmount scales a
 * count by 1024 per prefix letter, formatElapsed splits milliseconds into hours, minutes and
 * seconds, and BandwidthBar keeps the last shown rate so each update averages with it.
 */
#include "net/TransferFigures.h"

#include <algorithm>
#include <array>
#include <cstdio>

namespace trv {

std::string formatAmount(uint64_t value, int scaleIndex, int width, int precision, std::string_view unit)
{
    static constexpr std::array<uint64_t, 6> kThresholds = {1, 10, 100, 1000, 10000, 100000};
    static constexpr std::string_view kPrefixes = " KMGTF";

    int lastScale = static_cast<int>(kThresholds.size()) - 1;
    // Example: scaleIndex 3 gives threshold 1000, so 120000 shifts once to 117 and stops; number
    // is 120000 / 1024 = 117.1875, printed "117.19 K" with precision 2.
    uint64_t threshold = kThresholds[static_cast<size_t>(std::clamp(scaleIndex, 0, lastScale))];
    uint64_t shifted = value;
    double divisor = 1;
    size_t prefix = 0;
    // F is the last prefix: beyond it the number grows instead, so number and letter still agree.
    while (shifted >= threshold && prefix + 1 < kPrefixes.size()) {
        shifted >>= 10;
        divisor *= 1024;
        ++prefix;
    }
    double number = static_cast<double>(value) / divisor;

    auto print = [&](char* out, size_t size) {
        return std::snprintf(out, size, "%*.*f %c%.*s", width, precision, number, kPrefixes[prefix],
                             static_cast<int>(unit.size()), unit.data());
    };
    // snprintf with a null buffer returns the length needed; the second call writes into a string
    // of that size, with size + 1 leaving room for the terminator at text[size()].
    int length = print(nullptr, 0);
    if (length < 0)
        return {};
    std::string text(static_cast<size_t>(length), '\0');
    print(text.data(), text.size() + 1);
    return text;
}

std::string formatElapsed(uint32_t elapsedMs)
{
    uint32_t seconds = elapsedMs / 1000;
    char buffer[32];
    std::snprintf(buffer, sizeof buffer, "%02u:%02u:%02u", seconds / 3600, seconds / 60 % 60, seconds % 60);
    return buffer;
}

uint32_t BandwidthBar::update(uint32_t parentRateBitsPerSecond, uint8_t rateUnit)
{
    uint32_t streamRateBitsPerSecond = uint32_t{rateUnit} * 8192;
    uint32_t rate = std::min(parentRateBitsPerSecond, streamRateBitsPerSecond);
    // Averages with the previous value: a shown 1000 followed by a rate of 3000 shows 2000.
    uint32_t shown = m_shownBitsPerSecond ? (rate + *m_shownBitsPerSecond) / 2 : rate;
    m_shownBitsPerSecond = shown;
    return shown;
}

}  // namespace trv
