#pragma once

#include <cstddef>
#include <cstdint>
#include <deque>
#include <mutex>
#include <optional>
#include <span>
#include <vector>

namespace trv {

// A FIFO of byte strings, safe between threads, that refuses what would take it past a number of items or
// of bytes: a peer that cannot keep up must never make this node hold ever more.
class BoundedByteQueue {
public:
    BoundedByteQueue(size_t maxItems, size_t maxBytes);

    // False (and nothing queued) when the item would pass a bound.
    bool push(std::vector<uint8_t> item);
    std::optional<std::vector<uint8_t>> pop();
    bool empty() const;
    size_t items() const;
    size_t bytes() const;
    void clear();

private:
    const size_t m_maxItems;
    const size_t m_maxBytes;
    mutable std::mutex m_mutex;
    std::deque<std::vector<uint8_t>> m_items;  // guarded by m_mutex
    size_t m_bytes = 0;                        // guarded by m_mutex
};

}  // namespace trv
