/*
 * Converts between UTF-16LE and UTF-8 by hand, one code point at a time. Decoding goes through
 * walkUtf16le, which pairs surrogates, stops at U+0000 and turns unpaired surrogates into '?'.
 * ansiFromUtf16le feeds its code points to appendUtf8, and isCleanUtf16le counts the units
 * consumed to detect an early stop. Encoding parses and checks UTF-8 sequences itself and writes
 * them through appendUtf16le.
 */
#include "session/AnsiText.h"

namespace trv {

namespace {

constexpr uint32_t kReplacement = '?';

bool isHighSurrogate(uint32_t u) { return u >= 0xD800 && u <= 0xDBFF; }
bool isLowSurrogate(uint32_t u) { return u >= 0xDC00 && u <= 0xDFFF; }

// Picks the UTF-8 length by range: one byte below 0x80, two below 0x800, three below 0x10000, four
// above. For example, U+1F600 gives F0 9F 98 80.
void appendUtf8(std::string& out, uint32_t cp)
{
    if (cp < 0x80) {
        out += static_cast<char>(cp);
    } else if (cp < 0x800) {
        out += static_cast<char>(0xC0 | (cp >> 6));
        out += static_cast<char>(0x80 | (cp & 0x3F));
    } else if (cp < 0x10000) {
        out += static_cast<char>(0xE0 | (cp >> 12));
        out += static_cast<char>(0x80 | ((cp >> 6) & 0x3F));
        out += static_cast<char>(0x80 | (cp & 0x3F));
    } else {
        out += static_cast<char>(0xF0 | (cp >> 18));
        out += static_cast<char>(0x80 | ((cp >> 12) & 0x3F));
        out += static_cast<char>(0x80 | ((cp >> 6) & 0x3F));
        out += static_cast<char>(0x80 | (cp & 0x3F));
    }
}

void appendUtf16le(std::vector<uint8_t>& out, uint32_t cp)
{
    auto unit = [&out](uint32_t u) {
        out.push_back(static_cast<uint8_t>(u & 0xFF));
        out.push_back(static_cast<uint8_t>(u >> 8));
    };
    // A supplementary code point splits into a surrogate pair. U+1F600 minus 0x10000 is 0xF600,
    // giving D83D and DE00, written as 3D D8 00 DE.
    if (cp < 0x10000) {
        unit(cp);
    } else {
        cp -= 0x10000;
        unit(0xD800 | (cp >> 10));
        unit(0xDC00 | (cp & 0x3FF));
    }
}

// Walks the code units of UTF-16LE text, calling `onCodePoint(cp, clean)` for each character up to the
// first U+0000; `clean` is false for an unpaired surrogate (then cp is the replacement).
template <typename F>
void walkUtf16le(std::span<const uint8_t> bytes, F&& onCodePoint)
{
    size_t units = bytes.size() / 2;
    auto unitAt = [&bytes](size_t i) { return static_cast<uint32_t>(bytes[2 * i] | (bytes[2 * i + 1] << 8)); };
    for (size_t i = 0; i < units; ++i) {
        uint32_t u = unitAt(i);
        if (u == 0)
            return;
        // A high surrogate pairs only with an immediately following low one. For example, D83D
        // DE00 yields 0x10000 + (0x3D << 10) + 0x200 = 0x1F600, and the low unit is skipped.
        if (isHighSurrogate(u) && i + 1 < units && isLowSurrogate(unitAt(i + 1))) {
            onCodePoint(0x10000 + ((u - 0xD800) << 10) + (unitAt(i + 1) - 0xDC00), true);
            ++i;
        } else if (isHighSurrogate(u) || isLowSurrogate(u)) {
            onCodePoint(kReplacement, false);
        } else {
            onCodePoint(u, true);
        }
    }
}

}  // namespace

std::string ansiFromUtf16le(std::span<const uint8_t> utf16le)
{
    std::string out;
    out.reserve(utf16le.size() / 2);
    walkUtf16le(utf16le, [&out](uint32_t cp, bool) { appendUtf8(out, cp); });
    return out;
}

bool isCleanUtf16le(std::span<const uint8_t> utf16le)
{
    if (utf16le.size() % 2 != 0)
        return false;
    bool clean = true;
    size_t unitsSeen = 0;
    walkUtf16le(utf16le, [&](uint32_t cp, bool ok) {
        clean = clean && ok;
        unitsSeen += cp >= 0x10000 ? 2 : 1;
    });
    // Fewer units than the text holds: it stopped at a U+0000.
    return clean && unitsSeen == utf16le.size() / 2;
}

std::vector<uint8_t> utf16leFromAnsi(std::string_view text)
{
    std::vector<uint8_t> out;
    out.reserve(text.size() * 2);
    size_t i = 0;
    while (i < text.size()) {
        auto byte = [&text](size_t k) { return static_cast<uint8_t>(text[k]); };
        uint8_t lead = byte(i);
        // Takes the sequence length from the lead byte: 0xxxxxxx is 1, 110xxxxx is 2, 1110xxxx is
        // 3 and 11110xxx is 4. A continuation byte or 0xF8 and above gives 0, which fails.
        size_t length = lead < 0x80 ? 1 : (lead >> 5) == 0x6 ? 2 : (lead >> 4) == 0xE ? 3 : (lead >> 3) == 0x1E ? 4 : 0;
        uint32_t cp = length == 1 ? lead : length == 2 ? (lead & 0x1F) : length == 3 ? (lead & 0x0F) : (lead & 0x07);
        bool ok = length != 0 && i + length <= text.size();
        for (size_t k = 1; ok && k < length; ++k) {
            ok = (byte(i + k) & 0xC0) == 0x80;
            cp = (cp << 6) | (byte(i + k) & 0x3F);
        }
        static constexpr uint32_t kSmallest[5] = {0, 0, 0x80, 0x800, 0x10000};
        // Rejects overlong forms through the smallest code point each length may carry, and also
        // values above U+10FFFF and encoded surrogates. For example, C0 80 decodes to 0, which is
        // below 0x80, so it fails.
        ok = ok && cp >= kSmallest[length] && cp <= 0x10FFFF && !isHighSurrogate(cp) && !isLowSurrogate(cp);
        if (ok) {
            appendUtf16le(out, cp);
            i += length;
        } else {
            // Writes one '?' and skips only the lead byte, so the next byte is examined afresh; C0
            // 80 thus gives two '?'.
            appendUtf16le(out, kReplacement);
            ++i;
        }
    }
    return out;
}

}  // namespace trv
