/*
 * Bytes sit in a circular buffer from m_head for m_size bytes; write and peek split into at most
 * two copies, one up to the buffer's end and one from its start.
 */
#include "net/ByteRing.h"

#include <algorithm>

namespace trv {

ByteRing::ByteRing(size_t capacity)
    : m_buffer(capacity)
{
}

bool ByteRing::write(std::span<const uint8_t> bytes)
{
    if (bytes.size() > freeSpace())
        return false;
    // Example: capacity 8, head 6 and size 1 give tail 7; writing 3 bytes copies 1 byte to index
    // 7, then 2 bytes to indexes 0 and 1.
    size_t tail = (m_head + m_size) % m_buffer.size();
    size_t first = std::min(bytes.size(), m_buffer.size() - tail);
    std::copy_n(bytes.begin(), first, m_buffer.begin() + static_cast<std::ptrdiff_t>(tail));
    std::copy(bytes.begin() + static_cast<std::ptrdiff_t>(first), bytes.end(), m_buffer.begin());
    m_size += bytes.size();
    return true;
}

bool ByteRing::peek(std::span<uint8_t> out) const
{
    if (out.size() > m_size)
        return false;
    size_t first = std::min(out.size(), m_buffer.size() - m_head);
    std::copy_n(m_buffer.begin() + static_cast<std::ptrdiff_t>(m_head), first, out.begin());
    std::copy_n(m_buffer.begin(), out.size() - first, out.begin() + static_cast<std::ptrdiff_t>(first));
    return true;
}

void ByteRing::consume(size_t count)
{
    count = std::min(count, m_size);
    // A zero-capacity ring keeps its head at 0, which avoids a modulo by zero.
    m_head = m_buffer.empty() ? 0 : (m_head + count) % m_buffer.size();
    m_size -= count;
}

void ByteRing::clear()
{
    m_head = 0;
    m_size = 0;
}

}  // namespace trv
