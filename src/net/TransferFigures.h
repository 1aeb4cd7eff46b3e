#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

namespace trv {

// A byte or bit count with a binary prefix, e.g. "0.118 MB". The scale index (0-5) picks how large the
// number may grow before the next prefix is taken: 1, 10, 100, 1000, 10000 or 100000; an index outside
// that range takes the nearest end.
std::string formatAmount(uint64_t value, int scaleIndex, int width, int precision, std::string_view unit);

// "hh:mm:ss"; hours keep counting past 24.
std::string formatElapsed(uint32_t elapsedMs);

// The value the diagnostics' bandwidth bar shows: the parent's receive rate, capped at the stream rate and
// smoothed over successive refreshes so the bar does not flicker.
class BandwidthBar {
public:
    // The stream's rate unit gives the stream rate as unit * 8192 bit/s. Returns the value now shown.
    uint32_t update(uint32_t parentRateBitsPerSecond, uint8_t rateUnit);

    // Nothing until the first update.
    std::optional<uint32_t> shownBitsPerSecond() const { return m_shownBitsPerSecond; }

private:
    std::optional<uint32_t> m_shownBitsPerSecond;
};

}  // namespace trv
