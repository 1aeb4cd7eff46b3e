/*
 * Each method holds the one mutex for its whole body, so threads see the item count and byte total
 * change together; push checks both bounds before anything is moved in.
 */
#include "net/BoundedByteQueue.h"

namespace trv {

BoundedByteQueue::BoundedByteQueue(size_t maxItems, size_t maxBytes)
    : m_maxItems(maxItems)
    , m_maxBytes(maxBytes)
{
}

bool BoundedByteQueue::push(std::vector<uint8_t> item)
{
    std::lock_guard guard(m_mutex);
    // Subtracting cannot wrap, since m_bytes never exceeds m_maxBytes. With maxBytes 100 and 90
    // held, a 20-byte item is refused because 20 > 10.
    if (m_items.size() >= m_maxItems || item.size() > m_maxBytes - m_bytes)
        return false;
    m_bytes += item.size();
    m_items.push_back(std::move(item));
    return true;
}

std::optional<std::vector<uint8_t>> BoundedByteQueue::pop()
{
    std::lock_guard guard(m_mutex);
    if (m_items.empty())
        return std::nullopt;
    std::vector<uint8_t> item = std::move(m_items.front());
    m_items.pop_front();
    m_bytes -= item.size();
    return item;
}

bool BoundedByteQueue::empty() const
{
    std::lock_guard guard(m_mutex);
    return m_items.empty();
}

size_t BoundedByteQueue::items() const
{
    std::lock_guard guard(m_mutex);
    return m_items.size();
}

size_t BoundedByteQueue::bytes() const
{
    std::lock_guard guard(m_mutex);
    return m_bytes;
}

void BoundedByteQueue::clear()
{
    std::lock_guard guard(m_mutex);
    m_items.clear();
    m_bytes = 0;
}

}  // namespace trv
