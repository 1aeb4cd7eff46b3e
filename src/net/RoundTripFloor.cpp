#include "net/RoundTripFloor.h"

#include <algorithm>

namespace trv {

void RoundTripFloor::add(uint32_t sampleMs, uint32_t nowMs)
{
    if (!m_started) {
        m_started = true;
        m_windowStartMs = nowMs;
    } else if (nowMs - m_windowStartMs >= kWindowMs) {
        // More than a whole window without a sample leaves nothing worth keeping from before.
        m_previousMs = nowMs - m_windowStartMs >= 2 * kWindowMs ? kNone : m_currentMs;
        m_currentMs = kNone;
        m_windowStartMs = nowMs;
    }
    m_currentMs = std::min(m_currentMs, std::min(sampleMs, kNone - 1));
}

std::optional<uint32_t> RoundTripFloor::floorMs() const
{
    uint32_t lowest = std::min(m_currentMs, m_previousMs);
    if (lowest == kNone)
        return std::nullopt;
    return lowest;
}

}  // namespace trv
