#pragma once

#include <cstddef>
#include <cstdint>
#include <cstring>
#include <span>
#include <string_view>

namespace trv {

// Writes fixed-width integers into a caller's buffer. A write that does not fit writes nothing and makes
// the writer fail for good; the builder checks ok() once at the end.
class ByteWriter {
public:
    explicit ByteWriter(std::span<uint8_t> out) : m_out(out) {}

    bool ok() const { return m_ok; }
    size_t position() const { return m_pos; }
    std::span<uint8_t> written() const { return m_out.first(m_pos); }

    void u8(uint8_t v)
    {
        if (need(1))
            m_out[m_pos++] = v;
    }
    void le16(uint16_t v)
    {
        if (!need(2))
            return;
        m_out[m_pos++] = static_cast<uint8_t>(v);
        m_out[m_pos++] = static_cast<uint8_t>(v >> 8);
    }
    void le32(uint32_t v)
    {
        if (!need(4))
            return;
        for (int i = 0; i < 4; ++i)
            m_out[m_pos++] = static_cast<uint8_t>(v >> (8 * i));
    }
    void le64(uint64_t v)
    {
        if (!need(8))
            return;
        le32(static_cast<uint32_t>(v));
        le32(static_cast<uint32_t>(v >> 32));
    }
    void be16(uint16_t v)
    {
        if (!need(2))
            return;
        m_out[m_pos++] = static_cast<uint8_t>(v >> 8);
        m_out[m_pos++] = static_cast<uint8_t>(v);
    }
    void be32(uint32_t v)
    {
        if (!need(4))
            return;
        for (int i = 3; i >= 0; --i)
            m_out[m_pos++] = static_cast<uint8_t>(v >> (8 * i));
    }
    void bytes(std::span<const uint8_t> data)
    {
        if (!need(data.size()))
            return;
        if (!data.empty())
            std::memcpy(m_out.data() + m_pos, data.data(), data.size());
        m_pos += data.size();
    }
    void zeros(size_t n)
    {
        if (!need(n))
            return;
        std::memset(m_out.data() + m_pos, 0, n);
        m_pos += n;
    }

    // A text field of `fieldSize` bytes: at most fieldSize - 1 characters, the rest zero, so the field
    // always ends in a terminator.
    void text(std::string_view value, size_t fieldSize)
    {
        if (fieldSize == 0 || !need(fieldSize))
            return;
        size_t length = value.size() < fieldSize - 1 ? value.size() : fieldSize - 1;
        bytes(std::span(reinterpret_cast<const uint8_t*>(value.data()), length));
        zeros(fieldSize - length);
    }

private:
    bool need(size_t n)
    {
        if (!m_ok || n > m_out.size() - m_pos) {
            m_ok = false;
            return false;
        }
        return true;
    }

    std::span<uint8_t> m_out;
    size_t m_pos = 0;
    bool m_ok = true;
};

}  // namespace trv
