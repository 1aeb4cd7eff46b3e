#pragma once

#include <cstddef>
#include <cstdint>
#include <cstring>
#include <span>
#include <string>

namespace trv {

// Reads fixed-width integers from untrusted bytes. A read past the end yields zero and makes the reader
// fail for good, so a parser reads all its fields and checks ok() once; no read ever leaves the span.
class ByteReader {
public:
    explicit ByteReader(std::span<const uint8_t> bytes) : m_bytes(bytes) {}

    bool ok() const { return m_ok; }
    size_t position() const { return m_pos; }
    size_t remaining() const { return m_ok ? m_bytes.size() - m_pos : 0; }

    uint8_t u8()
    {
        if (!need(1))
            return 0;
        return m_bytes[m_pos++];
    }
    uint16_t le16()
    {
        if (!need(2))
            return 0;
        uint16_t v = static_cast<uint16_t>(m_bytes[m_pos] | (m_bytes[m_pos + 1] << 8));
        m_pos += 2;
        return v;
    }
    uint32_t le32()
    {
        if (!need(4))
            return 0;
        uint32_t v = 0;
        for (int i = 3; i >= 0; --i)
            v = (v << 8) | m_bytes[m_pos + i];
        m_pos += 4;
        return v;
    }
    uint64_t le64()
    {
        uint64_t low = le32();
        uint64_t high = le32();
        return low | (high << 32);
    }
    // Network byte order: the value as a number (port 40123 reads as 40123).
    uint16_t be16()
    {
        if (!need(2))
            return 0;
        uint16_t v = static_cast<uint16_t>((m_bytes[m_pos] << 8) | m_bytes[m_pos + 1]);
        m_pos += 2;
        return v;
    }
    uint32_t be32()
    {
        if (!need(4))
            return 0;
        uint32_t v = 0;
        for (int i = 0; i < 4; ++i)
            v = (v << 8) | m_bytes[m_pos + i];
        m_pos += 4;
        return v;
    }
    // The next n bytes, or an empty span (and failure) when fewer remain.
    std::span<const uint8_t> bytes(size_t n)
    {
        if (!need(n))
            return {};
        auto s = m_bytes.subspan(m_pos, n);
        m_pos += n;
        return s;
    }
    void copyTo(std::span<uint8_t> out)
    {
        auto s = bytes(out.size());
        if (!s.empty())
            std::memcpy(out.data(), s.data(), s.size());
    }
    void skip(size_t n) { bytes(n); }
    // A zero-filled text field of `fieldSize` bytes: the characters before the first zero.
    std::string text(size_t fieldSize)
    {
        auto field = bytes(fieldSize);
        size_t length = 0;
        while (length < field.size() && field[length] != 0)
            ++length;
        return std::string(reinterpret_cast<const char*>(field.data()), length);
    }
    // Everything not yet read.
    std::span<const uint8_t> rest()
    {
        if (!m_ok)
            return {};
        auto s = m_bytes.subspan(m_pos);
        m_pos = m_bytes.size();
        return s;
    }

private:
    bool need(size_t n)
    {
        if (!m_ok || n > m_bytes.size() - m_pos) {
            m_ok = false;
            return false;
        }
        return true;
    }

    std::span<const uint8_t> m_bytes;
    size_t m_pos = 0;
    bool m_ok = true;
};

}  // namespace trv
