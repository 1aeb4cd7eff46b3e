#pragma once

#include <cstddef>
#include <cstdint>
#include <span>
#include <vector>

namespace trv {

// A fixed-size byte FIFO: a child link frames messages into it and sends it out in whole DATA payloads,
// so message sizes never decide packet sizes.
class ByteRing {
public:
    explicit ByteRing(size_t capacity);

    size_t size() const { return m_size; }
    size_t capacity() const { return m_buffer.size(); }
    size_t freeSpace() const { return m_buffer.size() - m_size; }
    // Appends all of `bytes`, or nothing when they do not fit.
    bool write(std::span<const uint8_t> bytes);
    // Copies the first out.size() bytes without taking them; false when fewer are held.
    bool peek(std::span<uint8_t> out) const;
    void consume(size_t count);
    void clear();

private:
    std::vector<uint8_t> m_buffer;
    size_t m_head = 0;  // the oldest byte
    size_t m_size = 0;
};

}  // namespace trv
