/*
 * Holds UTF-8 text together with two indexes that reindex rebuilds after every change. m_offsets
 * gives the byte start of each code point, followed by the end, so public positions count code
 * points. m_lineStarts gives the position at which each line begins. In Single mode there is one
 * line whatever the text holds. Word navigation sorts each character into space, punctuation, word
 * or line break, and a break is never part of a word.
 */
#include "platform/EditBuffer.h"

#include "platform/ControlSupport.h"

#include <algorithm>

namespace plat {

namespace {

constexpr std::string_view kReplacement = "\xEF\xBF\xBD"; // U+FFFD

// The code point of one sequence as codePointOffsets cut it; nothing when it is not well-formed (a stray
// byte, an overlong form, a surrogate, beyond U+10FFFF).
bool decode(std::string_view one, uint32_t& cp)
{
    // The byte is widened through uint8_t so that bytes of 0x80 and above do not sign-extend.
    // Example: C3 A9 gives (0x03 << 6) | 0x29 = 0xE9, and the overlong C0 80 gives 0, which is
    // refused.
    auto b = [&](size_t i) { return static_cast<uint32_t>(static_cast<uint8_t>(one[i])); };
    switch (one.size()) {
    case 1:
        cp = b(0);
        return cp < 0x80;
    case 2:
        cp = ((b(0) & 0x1F) << 6) | (b(1) & 0x3F);
        return cp >= 0x80;
    case 3:
        cp = ((b(0) & 0x0F) << 12) | ((b(1) & 0x3F) << 6) | (b(2) & 0x3F);
        return cp >= 0x800 && (cp < 0xD800 || cp > 0xDFFF);
    case 4:
        cp = ((b(0) & 0x07) << 18) | ((b(1) & 0x3F) << 12) | ((b(2) & 0x3F) << 6) | (b(3) & 0x3F);
        return cp >= 0x10000 && cp <= 0x10FFFF;
    default:
        return false;
    }
}

bool isSpace(uint32_t cp)
{
    // The no-break space and the ideographic space count as spaces too.
    return cp == ' ' || cp == '\t' || cp == '\n' || cp == '\r' || cp == 0xA0 || cp == 0x3000;
}

bool isPunctuation(uint32_t cp)
{
    // Only ASCII can be punctuation, so any non-space character above 0x7F counts as part of a
    // word.
    return cp < 0x80 && cp > ' ' && !(cp >= '0' && cp <= '9') && !(cp >= 'A' && cp <= 'Z') && !(cp >= 'a' && cp <= 'z')
        && cp != '_';
}

} // namespace

EditBuffer::EditBuffer(LineMode mode)
    : m_mode(mode)
{
    reindex();
}

// Replaces each ill-formed sequence with U+FFFD and drops NULs. In Multi mode, "a\r\nb" and "a\rb"
// both become "a\nb". In Single mode '\r' is kept.
std::string EditBuffer::clean(std::string_view utf8) const
{
    std::string out;
    out.reserve(utf8.size());
    const std::vector<size_t> offsets = controls::codePointOffsets(utf8);
    for (size_t k = 0; k + 1 < offsets.size(); ++k) {
        std::string_view one = utf8.substr(offsets[k], offsets[k + 1] - offsets[k]);
        uint32_t cp = 0;
        if (!decode(one, cp)) {
            out += kReplacement;
        } else if (cp == 0) {
            continue;
        } else if (cp == '\r' && m_mode == LineMode::Multi) {
            // "\r\n" is one break: the "\n" that follows makes it.
            if (k + 2 >= offsets.size() || utf8[offsets[k + 1]] != '\n')
                out += '\n';
        } else {
            out += one;
        }
    }
    return out;
}

std::string_view EditBuffer::firstLine(std::string_view utf8)
{
    // When neither character is present, both finds return npos and the whole text is returned.
    // Example: "ab\r\ncd" gives "ab".
    return utf8.substr(0, std::min(utf8.find('\n'), utf8.find('\r')));
}

void EditBuffer::setText(std::string text)
{
    m_text = std::move(text);
    reindex();
}

// Swaps the ends if they are reversed. It returns the position just after the inserted text.
// Example: "abc" with replace(1, 2, "XY") becomes "aXYc" and returns 3.
size_t EditBuffer::replace(size_t from, size_t to, std::string_view text)
{
    from = clamp(from);
    to = clamp(to);
    if (to < from)
        std::swap(from, to);
    const size_t fromByte = m_offsets[from];
    m_text.replace(fromByte, m_offsets[to] - fromByte, text);
    reindex();
    // The inserted text is valid UTF-8, so the character that starts after it is found by its byte offset.
    auto it = std::lower_bound(m_offsets.begin(), m_offsets.end(), fromByte + text.size());
    return static_cast<size_t>(it - m_offsets.begin());
}

std::string_view EditBuffer::slice(size_t from, size_t to) const
{
    from = clamp(from);
    // If `to` lies before `from`, the slice is empty.
    to = std::max(from, clamp(to));
    return std::string_view(m_text).substr(m_offsets[from], m_offsets[to] - m_offsets[from]);
}

uint32_t EditBuffer::charAt(size_t pos) const
{
    // Past the end gives 0. '\n' and isSpace never match that value.
    if (pos >= length())
        return 0;
    uint32_t cp = 0xFFFD;
    decode(slice(pos, pos + 1), cp);
    return cp;
}

size_t EditBuffer::lineOf(size_t pos) const
{
    auto it = std::upper_bound(m_lineStarts.begin(), m_lineStarts.end(), clamp(pos));
    return static_cast<size_t>(it - m_lineStarts.begin()) - 1;
}

size_t EditBuffer::lineStart(size_t line) const
{
    // A line past the last one starts at length().
    return line < m_lineStarts.size() ? m_lineStarts[line] : length();
}

size_t EditBuffer::lineEnd(size_t line) const
{
    // The next line starts just after this one's "\n".
    return line + 1 < m_lineStarts.size() ? m_lineStarts[line + 1] - 1 : length();
}

int EditBuffer::charClass(size_t pos) const
{
    uint32_t cp = charAt(pos);
    if (cp == '\n')
        return 3; // a break is a run of its own: words never span lines
    return isSpace(cp) ? 0 : isPunctuation(cp) ? 1 : 2;
}

std::pair<size_t, size_t> EditBuffer::wordAt(size_t pos) const
{
    pos = clamp(pos);
    if (length() == 0)
        return {0, 0};
    const size_t line = lineOf(pos);
    if (pos == lineEnd(line) && pos > lineStart(line))
        --pos;
    if (pos == lineEnd(line))
        return {pos, pos}; // an empty line
    const int cls = charClass(pos);
    size_t first = pos;
    // Example: in "foo bar", wordAt(7) steps back to 'r' and returns {4, 7}.
    while (first > lineStart(line) && charClass(first - 1) == cls)
        --first;
    size_t last = pos + 1;
    while (last < lineEnd(line) && charClass(last) == cls)
        ++last;
    return {first, last};
}

// Skips the run under pos, then any spaces after it. Example: in "foo  bar", pos 0 goes to 5, and
// a break goes just past itself.
size_t EditBuffer::nextWordStart(size_t pos) const
{
    pos = clamp(pos);
    if (pos >= length())
        return length();
    const int cls = charClass(pos);
    if (cls == 3)
        return pos + 1;
    while (pos < length() && charClass(pos) == cls)
        ++pos;
    while (pos < length() && charClass(pos) == 0)
        ++pos;
    return pos;
}

// Moves back over spaces, then over the run before them. Example: in "foo  bar", 8 goes to 5 and 5
// goes to 0. A break directly before pos is returned as its own stop.
size_t EditBuffer::previousWordStart(size_t pos) const
{
    pos = clamp(pos);
    if (pos == 0)
        return 0;
    if (charClass(pos - 1) == 3)
        return pos - 1;
    while (pos > 0 && charClass(pos - 1) == 0)
        --pos;
    if (pos == 0)
        return 0;
    const int cls = charClass(pos - 1);
    if (cls == 3)
        return pos;
    while (pos > 0 && charClass(pos - 1) == cls)
        --pos;
    return pos;
}

// Each '\n' starts a line at the next position. Text that ends in '\n' therefore has an empty last
// line starting at length(). The byte test is sound because '\n' never appears inside a multi-byte
// UTF-8 sequence.
void EditBuffer::reindex()
{
    m_offsets = controls::codePointOffsets(m_text);
    m_lineStarts.assign(1, 0);
    if (m_mode == LineMode::Single)
        return;
    for (size_t pos = 0; pos + 1 < m_offsets.size(); ++pos) {
        if (m_text[m_offsets[pos]] == '\n')
            m_lineStarts.push_back(pos + 1);
    }
}

} // namespace plat
