#pragma once

#include "util/ByteReader.h"

#include <cstddef>
#include <cstdint>
#include <span>
#include <string>

namespace trv {

// The read position in a preset record. Reads past the end yield zeros and make the reader fail for good, so
// a payload reader reads its fields and the preset checks ok() once; nothing is ever read outside the record.
class PresetReader {
public:
    explicit PresetReader(std::span<const uint8_t> record) : m_record(record), m_reader(record) {}

    bool ok() const { return m_reader.ok(); }
    // Nothing more to read: the end is reached or a read failed.
    bool atEnd() const { return m_reader.remaining() == 0; }
    size_t position() const { return m_reader.position(); }
    size_t remaining() const { return m_reader.remaining(); }
    void fail() { m_reader.skip(m_record.size() + 1); }

    uint8_t u8() { return m_reader.u8(); }
    uint16_t le16() { return m_reader.le16(); }
    uint32_t le32() { return m_reader.le32(); }
    std::span<const uint8_t> bytes(size_t n) { return m_reader.bytes(n); }
    void skip(size_t n) { m_reader.skip(n); }
    void copyTo(std::span<uint8_t> out) { m_reader.copyTo(out); }

    // A NUL-terminated string: reads through the NUL and returns at most `keepBytes` of the text before it.
    // Fails (and returns "") when no NUL comes before the end.
    std::string cString(size_t keepBytes = SIZE_MAX);
    void skipCString() { cString(0); }

private:
    std::span<const uint8_t> m_record;
    ByteReader m_reader;
};

}  // namespace trv
