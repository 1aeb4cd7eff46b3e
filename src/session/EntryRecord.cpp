/*
 * Decodes the stream entry record. decode runs EntryCipher and hands the plain text to
 * fromPlainText, which checks the length prefix and SHA-1 and then indexes each tag/length/value
 * entry as an offset and length into the kept plain text. Every typed reader goes through find,
 * which returns the decoding status first, then looks up the tag and checks the width. A failed
 * record therefore answers every read with its status.
 */
#include "session/EntryRecord.h"

#include "session/AnsiText.h"
#include "session/EntryCipher.h"

#include <crypto++/sha.h>

#include <algorithm>
#include <cstring>

namespace trv {

namespace {

// Reads up to eight bytes, least significant first; for example, 1E 00 00 00 gives 30.
uint64_t littleEndian(std::span<const uint8_t> bytes)
{
    uint64_t v = 0;
    for (size_t i = bytes.size(); i-- > 0;)
        v = (v << 8) | bytes[i];
    return v;
}

}  // namespace

EntryRecord EntryRecord::decode(std::string_view text, std::span<const uint8_t> key, std::span<const uint8_t> iv)
{
    EntryRecord record;
    if (text.empty() || key.size() != EntryKey::kKeySize || iv.size() != EntryKey::kIvSize)
        return record;
    auto plain = EntryCipher::decipher(text, key, iv);
    if (!plain) {
        record.m_status = kCipherFailed;
        return record;
    }
    return fromPlainText(std::move(*plain));
}

EntryRecord EntryRecord::fromPlainText(std::vector<uint8_t> plain)
{
    EntryRecord record;
    record.m_plain = std::move(plain);
    const std::vector<uint8_t>& p = record.m_plain;
    // The first four bytes must equal the whole plain size, digest included. For example, one
    // entry with a two-byte value makes 4 + 5 + 20 = 29 bytes, so the prefix reads 1D 00 00 00.
    if (p.size() < kMinPlainSize || littleEndian(std::span(p).first(kLengthSize)) != p.size()) {
        record.m_status = kFormatError;
        return record;
    }
    const size_t end = p.size() - kDigestSize;
    uint8_t digest[CryptoPP::SHA1::DIGESTSIZE];
    // The digest covers only the entries, from after the length prefix up to the trailing 20
    // bytes.
    CryptoPP::SHA1().CalculateDigest(digest, p.data() + kLengthSize, end - kLengthSize);
    if (std::memcmp(digest, p.data() + end, kDigestSize) != 0) {
        record.m_status = kDigestMismatch;
        return record;
    }
    size_t pos = kLengthSize;
    while (pos < end) {
        uint8_t tag = p[pos];
        bool duplicate = record.m_entries.count(tag) != 0;
        bool headFits = end - pos >= kEntryHeadSize;
        size_t length = headFits ? static_cast<size_t>(p[pos + 1] | (p[pos + 2] << 8)) : 0;
        // Any bad entry discards all entries parsed so far, so a record is either fully indexed or
        // has none. A value may end exactly where the digest starts.
        if (duplicate || !headFits || length > end - pos - kEntryHeadSize) {
            record.m_entries.clear();
            record.m_status = kFormatError;
            return record;
        }
        record.m_entries[tag] = {pos + kEntryHeadSize, length};
        pos += kEntryHeadSize + length;
    }
    record.m_status = kDecoded;
    return record;
}

int EntryRecord::find(uint8_t tag, size_t width, std::span<const uint8_t>& bytes) const
{
    if (m_status != kDecoded)
        return m_status;
    auto it = m_entries.find(tag);
    if (it == m_entries.end())
        return kAbsent;
    // Width 0 accepts any length, which readString and value rely on.
    if (width != 0 && it->second.length != width)
        return kMalformed;
    bytes = std::span(m_plain).subspan(it->second.offset, it->second.length);
    return kDecoded;
}

int EntryRecord::readString(uint8_t tag, std::string& out) const
{
    std::span<const uint8_t> bytes;
    if (int r = find(tag, 0, bytes))
        return r;
    std::string text = ansiFromUtf16le(bytes);
    // A value that yields no characters, such as zero bytes or a leading U+0000, is reported as
    // Malformed rather than as an empty string.
    if (text.empty())
        return kMalformed;
    out = std::move(text);
    return kDecoded;
}

int EntryRecord::readU8(uint8_t tag, uint8_t& out) const
{
    std::span<const uint8_t> bytes;
    if (int r = find(tag, 1, bytes))
        return r;
    out = bytes[0];
    return kDecoded;
}

int EntryRecord::readU16(uint8_t tag, uint16_t& out) const
{
    std::span<const uint8_t> bytes;
    if (int r = find(tag, 2, bytes))
        return r;
    out = static_cast<uint16_t>(littleEndian(bytes));
    return kDecoded;
}

int EntryRecord::read32(uint8_t tag, uint32_t& out) const
{
    std::span<const uint8_t> bytes;
    if (int r = find(tag, 4, bytes))
        return r;
    out = static_cast<uint32_t>(littleEndian(bytes));
    return kDecoded;
}

int EntryRecord::read32(uint8_t tag, int32_t& out) const
{
    uint32_t v = 0;
    if (int r = read32(tag, v))
        return r;
    // Reinterprets the same four bytes as signed; FF FF FF FF reads as -1.
    out = static_cast<int32_t>(v);
    return kDecoded;
}

int EntryRecord::read64(uint8_t tag, uint64_t& out) const
{
    std::span<const uint8_t> bytes;
    if (int r = find(tag, 8, bytes))
        return r;
    out = littleEndian(bytes);
    return kDecoded;
}

std::optional<std::span<const uint8_t>> EntryRecord::value(uint8_t tag) const
{
    std::span<const uint8_t> bytes;
    if (find(tag, 0, bytes) != kDecoded)
        return std::nullopt;
    return bytes;
}

std::vector<uint8_t> EntryRecord::tags() const
{
    std::vector<uint8_t> out;
    for (const auto& [tag, slice] : m_entries)
        out.push_back(tag);
    return out;
}

}  // namespace trv
