#pragma once

#include "session/EntryKey.h"

#include <cstdint>
#include <map>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

namespace trv {

// The service's side of the stream entry record: collects tag values and writes the record text that
// EntryRecord::decode reads back. Setting a tag again replaces its value (a record holds each tag once).
class EntryRecordBuilder {
public:
    static constexpr size_t kMaxValueSize = 0xFFFF;

    EntryRecordBuilder& setU8(uint8_t tag, uint8_t v);
    EntryRecordBuilder& setU16(uint8_t tag, uint16_t v);
    EntryRecordBuilder& setU32(uint8_t tag, uint32_t v);
    EntryRecordBuilder& setI32(uint8_t tag, int32_t v) { return setU32(tag, static_cast<uint32_t>(v)); }
    EntryRecordBuilder& setU64(uint8_t tag, uint64_t v);
    // Any bytes; false (and nothing set) when longer than a value can be.
    bool setBytes(uint8_t tag, std::span<const uint8_t> bytes);
    // UTF-16LE without a terminator; false (and nothing set) when too long.
    bool setString(uint8_t tag, std::string_view text);

    const std::map<uint8_t, std::vector<uint8_t>>& values() const { return m_values; }

    // Total length, the entries in tag order, their SHA-1.
    std::vector<uint8_t> plainText() const;
    // The enciphered record text; nullopt when the cipher library fails.
    std::optional<std::string> text(const EntryKey& key) const;

    // The plain-text frame around any entry bytes: length field and digest. For tests of odd records.
    static std::vector<uint8_t> framePlainText(std::span<const uint8_t> entries);

private:
    EntryRecordBuilder& setLittleEndian(uint8_t tag, uint64_t v, size_t width);

    std::map<uint8_t, std::vector<uint8_t>> m_values;
};

}  // namespace trv
