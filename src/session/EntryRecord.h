#pragma once

#include <cstdint>
#include <map>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

namespace trv {

// The decoded stream entry record: the ticket with which a viewer enters a show. The text is Base64 over
// DES-EDE3-CBC; the plain text is a u32 total length, tag/length/value entries, and the SHA-1 of the
// entries. Decoding never fails otherwise than through the status; every accessor then returns it.
class EntryRecord {
public:
    // Decoding statuses; also the accessors' results for a record that did not decode.
    static constexpr int kDecoded = 0;
    static constexpr int kCipherFailed = 1;   // Base64 or cipher step failed, padding included
    static constexpr int kFormatError = 2;    // no input, too short, wrong total length, duplicate or overrun
    static constexpr int kDigestMismatch = 3;
    // Accessor results beyond the statuses.
    static constexpr int kAbsent = 4;
    static constexpr int kMalformed = 5;      // wrong width, or a string that converts to no characters

    static constexpr size_t kLengthSize = 4;
    static constexpr size_t kDigestSize = 20;
    static constexpr size_t kMinPlainSize = kLengthSize + kDigestSize;
    static constexpr size_t kEntryHeadSize = 3;  // tag, u16 value length

    // An empty text or a key or IV of the wrong size counts as missing (status 2).
    static EntryRecord decode(std::string_view text, std::span<const uint8_t> key, std::span<const uint8_t> iv);
    // The plain-text layers alone (after the cipher), for the service side and tests.
    static EntryRecord fromPlainText(std::vector<uint8_t> plain);

    int status() const { return m_status; }

    // Each returns 0 and writes the destination, or a non-zero result and leaves it unchanged.
    int readString(uint8_t tag, std::string& out) const;
    int readU8(uint8_t tag, uint8_t& out) const;
    int readU16(uint8_t tag, uint16_t& out) const;
    int read32(uint8_t tag, uint32_t& out) const;
    int read32(uint8_t tag, int32_t& out) const;
    int read64(uint8_t tag, uint64_t& out) const;

    // The raw value of a tag, nullopt when absent or the record did not decode.
    std::optional<std::span<const uint8_t>> value(uint8_t tag) const;
    // Tags present, ascending.
    std::vector<uint8_t> tags() const;

private:
    struct Slice {
        size_t offset;
        size_t length;
    };
    // The value's bytes when the record decoded and the tag is there with `width` bytes (0: any width);
    // otherwise the result code.
    int find(uint8_t tag, size_t width, std::span<const uint8_t>& bytes) const;

    int m_status = kFormatError;
    std::vector<uint8_t> m_plain;
    std::map<uint8_t, Slice> m_entries;  // slices of m_plain, so copies of the record stay valid
};

}  // namespace trv
