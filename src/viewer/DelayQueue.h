#pragma once

#include <cstdint>
#include <deque>
#include <functional>
#include <vector>

namespace trv {

// Stream media messages other than audio and video, held back for the presentation delay so that pictures,
// texts and the rest appear in step with the sound. Window thread.
class DelayQueue {
public:
    // A bound, so a stream that the tick cannot keep up with costs memory only up to it; past it the oldest
    // message goes (it was due first).
    static constexpr size_t kMaxMessages = 4096;

    void push(std::vector<uint8_t> message, uint32_t arrivalMs);
    // Hands every message that arrived at least `delayMs` before `nowMs` to `dispatch`, oldest first. Tick
    // counts wrap: comparisons are on the difference.
    size_t releaseDue(uint32_t nowMs, uint32_t delayMs, const std::function<void(std::vector<uint8_t>)>& dispatch);
    void clear() { m_entries.clear(); }
    size_t size() const { return m_entries.size(); }
    size_t dropped() const { return m_dropped; }

private:
    struct Entry {
        std::vector<uint8_t> message;
        uint32_t arrivalMs;
    };
    std::deque<Entry> m_entries;
    size_t m_dropped = 0;
};

}  // namespace trv
