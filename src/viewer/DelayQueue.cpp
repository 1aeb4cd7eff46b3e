#include "viewer/DelayQueue.h"

namespace trv {

void DelayQueue::push(std::vector<uint8_t> message, uint32_t arrivalMs)
{
    if (m_entries.size() >= kMaxMessages) {
        m_entries.pop_front();
        ++m_dropped;
    }
    m_entries.push_back({std::move(message), arrivalMs});
}

size_t DelayQueue::releaseDue(uint32_t nowMs, uint32_t delayMs,
                              const std::function<void(std::vector<uint8_t>)>& dispatch)
{
    size_t released = 0;
    // The dispatch may run a nested loop (a message box) and come back here: take each entry out first.
    while (!m_entries.empty() && nowMs - m_entries.front().arrivalMs >= delayMs) {
        Entry entry = std::move(m_entries.front());
        m_entries.pop_front();
        ++released;
        dispatch(std::move(entry.message));
    }
    return released;
}

}  // namespace trv
