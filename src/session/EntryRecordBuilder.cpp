/*
 * Builds a stream entry record the way EntryRecord reads it. Values are kept per tag, and each
 * setter replaces any earlier value. plainText lays them out in ascending tag order with a
 * three-byte head each, and framePlainText adds the total-length prefix and the SHA-1 of the
 * entries. text enciphers the result with EntryCipher.
 */
#include "session/EntryRecordBuilder.h"

#include "session/AnsiText.h"
#include "session/EntryCipher.h"
#include "session/EntryRecord.h"

#include <crypto++/sha.h>

namespace trv {

bool EntryRecordBuilder::setString(uint8_t tag, std::string_view text)
{
    return setBytes(tag, utf16leFromAnsi(text));
}

// Writes the low `width` bytes of v, least significant first; for example, setU16 with 0x1234
// stores 34 12.
EntryRecordBuilder& EntryRecordBuilder::setLittleEndian(uint8_t tag, uint64_t v, size_t width)
{
    std::vector<uint8_t> bytes(width);
    for (size_t i = 0; i < width; ++i)
        bytes[i] = static_cast<uint8_t>(v >> (8 * i));
    m_values[tag] = std::move(bytes);
    return *this;
}

EntryRecordBuilder& EntryRecordBuilder::setU8(uint8_t tag, uint8_t v) { return setLittleEndian(tag, v, 1); }
EntryRecordBuilder& EntryRecordBuilder::setU16(uint8_t tag, uint16_t v) { return setLittleEndian(tag, v, 2); }
EntryRecordBuilder& EntryRecordBuilder::setU32(uint8_t tag, uint32_t v) { return setLittleEndian(tag, v, 4); }
EntryRecordBuilder& EntryRecordBuilder::setU64(uint8_t tag, uint64_t v) { return setLittleEndian(tag, v, 8); }

bool EntryRecordBuilder::setBytes(uint8_t tag, std::span<const uint8_t> bytes)
{
    // A value that is too long is refused and leaves any earlier value for the tag in place.
    if (bytes.size() > kMaxValueSize)
        return false;
    m_values[tag].assign(bytes.begin(), bytes.end());
    return true;
}

std::vector<uint8_t> EntryRecordBuilder::framePlainText(std::span<const uint8_t> entries)
{
    // The length counts the prefix itself and the digest, and the prefix stores the low four bytes
    // of total, matching the check in EntryRecord::fromPlainText.
    const size_t total = EntryRecord::kLengthSize + entries.size() + EntryRecord::kDigestSize;
    std::vector<uint8_t> plain(total);
    for (size_t i = 0; i < EntryRecord::kLengthSize; ++i)
        plain[i] = static_cast<uint8_t>(total >> (8 * i));
    std::copy(entries.begin(), entries.end(), plain.begin() + EntryRecord::kLengthSize);
    CryptoPP::SHA1().CalculateDigest(plain.data() + EntryRecord::kLengthSize + entries.size(), entries.data(),
                                     entries.size());
    return plain;
}

std::vector<uint8_t> EntryRecordBuilder::plainText() const
{
    std::vector<uint8_t> entries;
    for (const auto& [tag, value] : m_values) {
        entries.push_back(tag);
        // The value length goes low byte first, as EntryRecord reads it.
        entries.push_back(static_cast<uint8_t>(value.size() & 0xFF));
        entries.push_back(static_cast<uint8_t>(value.size() >> 8));
        entries.insert(entries.end(), value.begin(), value.end());
    }
    return framePlainText(entries);
}

std::optional<std::string> EntryRecordBuilder::text(const EntryKey& key) const
{
    return EntryCipher::encipher(plainText(), key.key, key.iv);
}

}  // namespace trv
