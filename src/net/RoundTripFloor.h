#pragma once

#include <cstdint>
#include <optional>

namespace trv {

// The lowest round trip seen lately: the path's own delay, without the queues in front of it. Samples come
// from ACKs and may be late (an ACK goes out only every N packets), never early, so the minimum is the
// honest figure. It covers the last one to two windows, so a path that grows slower is noticed within two
// windows. No clock of its own: the time comes with each sample.
class RoundTripFloor {
public:
    static constexpr uint32_t kWindowMs = 10'000;

    void add(uint32_t sampleMs, uint32_t nowMs);
    // Nothing until the first sample.
    std::optional<uint32_t> floorMs() const;

private:
    static constexpr uint32_t kNone = UINT32_MAX;
    uint32_t m_currentMs = kNone;   // lowest of the window that runs
    uint32_t m_previousMs = kNone;  // lowest of the window before it
    uint32_t m_windowStartMs = 0;
    bool m_started = false;
};

}  // namespace trv
