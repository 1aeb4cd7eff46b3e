/*
 * Turns a small subset of HTML into paragraphs of styled runs, then wraps those paragraphs into
 * lines of measured pieces for drawing and hit-testing. parse runs HtmlReader once over the text;
 * it counts open bold and heading tags, tracks the open link, and cuts text into runs wherever the
 * style changes. layout hands the paragraphs, a width and a font to LayoutBuilder, which breaks
 * lines at spaces, splits words wider than a line between characters and caches measured widths.
 * Each piece records its paragraph and run index, which hrefOf uses to find its link; pieceAt maps
 * a point to a piece by a binary search over line tops.
 */
#include "platform/RichTextDocument.h"

#include "platform/ControlSupport.h"
#include "platform/Text.h"

#include <algorithm>
#include <cstdint>
#include <optional>
#include <unordered_map>

namespace plat {

namespace {

// Stands for an undecodable byte and for a numeric reference that names no character.
constexpr uint32_t kReplacement = 0xFFFD;
constexpr const char* kBullet = "\u2022";

bool isSpace(char c)
{
    // Vertical tab is not here, so it reaches appendCodePoint as a control character and is
    // dropped.
    return c == ' ' || c == '\t' || c == '\n' || c == '\r' || c == '\f';
}
bool isAsciiAlpha(char c)
{
    return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z');
}
bool isAsciiDigit(char c)
{
    return c >= '0' && c <= '9';
}
char lower(char c)
{
    // Only ASCII letters change; bytes of multibyte UTF-8 pass through untouched.
    return c >= 'A' && c <= 'Z' ? static_cast<char>(c - 'A' + 'a') : c;
}

// One code point of UTF-8 at `at`, decoded strictly (no overlong forms, no surrogates, nothing above
// U+10FFFF). A byte that starts no valid sequence reads as U+FFFD, one byte long.
struct Decoded {
    uint32_t codePoint;
    size_t length;
};
Decoded decodeUtf8(std::string_view s, size_t at)
{
    // A byte past the end reads as 0, which fails every continuation test, so a sequence cut off
    // by the end decodes as U+FFFD.
    auto byte = [&](size_t k) { return at + k < s.size() ? static_cast<uint8_t>(s[at + k]) : 0; };
    auto continuation = [](uint8_t b, uint8_t low = 0x80, uint8_t high = 0xBF) { return b >= low && b <= high; };
    const uint8_t b0 = byte(0);
    if (b0 < 0x80)
        return {b0, 1};
    // Leads C0 and C1 would give overlong forms and are excluded; 0xC3 0xA9 gives (0x03 << 6) |
    // 0x29 = U+00E9.
    if (b0 >= 0xC2 && b0 <= 0xDF && continuation(byte(1)))
        return {((b0 & 0x1Fu) << 6) | (byte(1) & 0x3Fu), 2};
    if (b0 >= 0xE0 && b0 <= 0xEF) {
        // After E0 the second byte must be at least A0 to reject overlong forms; after ED at most
        // 9F, which keeps out the surrogates.
        const uint8_t low = b0 == 0xE0 ? 0xA0 : 0x80;
        const uint8_t high = b0 == 0xED ? 0x9F : 0xBF;
        if (continuation(byte(1), low, high) && continuation(byte(2)))
            return {((b0 & 0x0Fu) << 12) | ((byte(1) & 0x3Fu) << 6) | (byte(2) & 0x3Fu), 3};
    }
    if (b0 >= 0xF0 && b0 <= 0xF4) {
        // After F0 the second byte must be at least 90 (no overlong), after F4 at most 8F (nothing
        // above U+10FFFF).
        const uint8_t low = b0 == 0xF0 ? 0x90 : 0x80;
        const uint8_t high = b0 == 0xF4 ? 0x8F : 0xBF;
        if (continuation(byte(1), low, high) && continuation(byte(2)) && continuation(byte(3)))
            return {((b0 & 0x07u) << 18) | ((byte(1) & 0x3Fu) << 12) | ((byte(2) & 0x3Fu) << 6) | (byte(3) & 0x3Fu), 4};
    }
    // Only the lead byte is consumed, so decoding resumes at the next byte.
    return {kReplacement, 1};
}

// Numeric references 128-159 name the characters windows-1252 has there, as browsers read them; the text
// was written on Windows. 0 marks the holes, which are dropped.
uint32_t fromWindows1252(uint32_t cp)
{
    static constexpr uint16_t kTable[32] = {
        0x20AC,
        0,
        0x201A,
        0x0192,
        0x201E,
        0x2026,
        0x2020,
        0x2021,
        0x02C6,
        0x2030,
        0x0160,
        0x2039,
        0x0152,
        0,
        0x017D,
        0,
        0,
        0x2018,
        0x2019,
        0x201C,
        0x201D,
        0x2022,
        0x2013,
        0x2014,
        0x02DC,
        0x2122,
        0x0161,
        0x203A,
        0x0153,
        0,
        0x017E,
        0x0178,
    };
    // Only 0x80 through 0x9F are remapped; a 0 entry is returned as 0, which both appendCodePoint
    // and decodeAttribute drop as a control character.
    return cp >= 0x80 && cp <= 0x9F ? kTable[cp - 0x80] : cp;
}

// Control characters draw as boxes or not at all.
bool isControl(uint32_t cp)
{
    // C0 controls, DEL and the C1 range.
    return cp < 0x20 || cp == 0x7F || (cp >= 0x80 && cp <= 0x9F);
}

std::optional<uint32_t> referenceValue(std::string_view name)
{
    struct Named {
        std::string_view name;
        uint32_t codePoint;
    };
    // kLongestName in readCharacterReference must cover the longest name here.
    static constexpr Named kNamed[]
        = {{"amp", '&'}, {"lt", '<'}, {"gt", '>'}, {"quot", '"'}, {"apos", '\''}, {"nbsp", 0xA0}};
    for (const Named& n : kNamed)
        if (name == n.name)
            return n.codePoint;
    // A name that is neither a known entity nor '#' followed by something is no reference.
    if (name.size() < 2 || name[0] != '#')
        return std::nullopt;
    const bool hex = name[1] == 'x' || name[1] == 'X';
    std::string_view digits = name.substr(hex ? 2 : 1);
    if (digits.empty())
        return std::nullopt;
    uint32_t value = 0;
    for (char c : digits) {
        uint32_t digit;
        if (isAsciiDigit(c))
            digit = static_cast<uint32_t>(c - '0');
        else if (hex && lower(c) >= 'a' && lower(c) <= 'f')
            digit = static_cast<uint32_t>(lower(c) - 'a' + 10);
        else
            return std::nullopt;
        // Clamping at 0x110000 after every digit keeps the next step below 0x110000 * 16 + 15, so
        // even a very long run of digits cannot wrap; "&#99999999;" ends at 0x110000 and becomes
        // U+FFFD.
        value = std::min<uint32_t>(value * (hex ? 16 : 10) + digit, 0x110000);  // few digits: no wrap
    }
    // Zero, values beyond Unicode and surrogates still consume the reference but read as U+FFFD.
    if (value == 0 || value > 0x10FFFF || (value >= 0xD800 && value <= 0xDFFF))
        return kReplacement;
    return fromWindows1252(value);
}

// The character reference at `at` ('&'): &name; &#NNN; &#xHH;. nullopt for anything else, whose '&' is then
// text. `length` counts the '&' and the ';'.
std::optional<Decoded> readCharacterReference(std::string_view s, size_t at)
{
    // The letter scan stops after at most five letters; a longer name then fails the ';' check, a
    // five-letter one fails the lookup.
    constexpr size_t kLongestName = 4;  // "nbsp"
    size_t end = at + 1;
    if (end < s.size() && s[end] == '#') {
        // Any number of digits, so that a long one still reads as one (out-of-range) character.
        ++end;
        if (end < s.size() && (s[end] == 'x' || s[end] == 'X'))
            ++end;
        // Hex letters are taken even after plain '#', so "&#12a;" is passed whole and
        // referenceValue rejects it, leaving the '&' as text.
        while (end < s.size() && (isAsciiDigit(s[end]) || (lower(s[end]) >= 'a' && lower(s[end]) <= 'f')))
            ++end;
    } else {
        while (end < s.size() && end - at <= kLongestName && isAsciiAlpha(s[end]))
            ++end;
    }
    // Without a ';' there is no reference: "&amp" stays literal.
    if (end >= s.size() || s[end] != ';')
        return std::nullopt;
    // The name is passed without its '&' and ';'.
    std::optional<uint32_t> cp = referenceValue(s.substr(at + 1, end - at - 1));
    if (!cp)
        return std::nullopt;
    return Decoded{*cp, end + 1 - at};
}

// Reads the markup in one pass with counters for what is open, so that nesting of any depth costs nothing.
class HtmlReader {
public:
    // Holds only a view, so the text must outlive read().
    explicit HtmlReader(std::string_view html)
        : m_in(html)
    {
    }

    std::vector<RichTextParagraph> read()
    {
        // Every branch advances m_pos by at least one byte, so the loop always ends.
        while (m_pos < m_in.size()) {
            const char c = m_in[m_pos];
            if (c == '<')
                readMarkup();
            else if (c == '&')
                readReference();
            else if (isSpace(c))
                readSpaces();
            else
                readCharacter();
        }
        // Flushes the paragraph still being filled when the input ends.
        endParagraph();
        // m_out is moved out, so read() is meant to run once.
        return std::move(m_out);
    }

private:
    // --- text ---
    void readSpaces()
    {
        int newlines = 0;
        for (; m_pos < m_in.size() && isSpace(m_in[m_pos]); ++m_pos) {
            // "\r\n" counts once, at its '\n', while a lone '\r' counts by itself; "\r\n\r\n"
            // gives 2 and a paragraph break.
            const bool lone = m_in[m_pos] == '\r' && (m_pos + 1 >= m_in.size() || m_in[m_pos + 1] != '\n');
            newlines += m_in[m_pos] == '\n' || lone;
        }
        // A blank line separates paragraphs, as the plain-text parts of the terms are written.
        if (newlines >= 2)
            blockBreak();
        else
            appendSpace();
    }

    void readCharacter()
    {
        // Invalid bytes become U+FFFD and stay in the text.
        Decoded d = decodeUtf8(m_in, m_pos);
        m_pos += d.length;
        appendCodePoint(d.codePoint);
    }

    void readReference()
    {
        std::optional<Decoded> reference = readCharacterReference(m_in, m_pos);
        if (!reference) {
            // A bare '&' is kept as text and the following characters are scanned normally.
            ++m_pos;
            appendCodePoint('&');
            return;
        }
        m_pos += reference->length;
        const uint32_t cp = reference->codePoint;
        // A whitespace reference such as &#10; collapses like literal whitespace and never breaks
        // a paragraph.
        if (cp == ' ' || cp == '\t' || cp == '\n' || cp == '\r' || cp == '\f')
            appendSpace();
        else
            appendCodePoint(cp);
    }

    // --- markup ---
    void readMarkup()
    {
        std::string_view rest = m_in.substr(m_pos);
        if (rest.substr(0, 4) == "<!--") {
            // An unterminated comment swallows the rest of the input.
            size_t close = m_in.find("-->", m_pos + 4);
            m_pos = close == std::string_view::npos ? m_in.size() : close + 3;
            return;
        }
        // Doctypes and processing instructions are skipped up to the next '>'.
        if (rest.size() >= 2 && (rest[1] == '!' || rest[1] == '?')) {
            size_t close = m_in.find('>', m_pos);
            m_pos = close == std::string_view::npos ? m_in.size() : close + 1;
            return;
        }
        const bool closing = rest.size() >= 2 && rest[1] == '/';
        const size_t nameAt = m_pos + (closing ? 2 : 1);
        // A '<' not followed by a letter, as in "a < b" or "</ ", is text; readCharacter consumes
        // only the '<'.
        if (nameAt >= m_in.size() || !isAsciiAlpha(m_in[nameAt])) {
            readCharacter();  // a '<' that opens nothing is text
            return;
        }
        m_pos = nameAt;
        std::string name = readName();
        std::string href;
        bool hasHref = false;
        // Attributes up to the '>'; a quoted value may hold '>'.
        while (true) {
            // Skipping '/' lets "<br/>" and "<br />" read as an ordinary <br>.
            while (m_pos < m_in.size() && (isSpace(m_in[m_pos]) || m_in[m_pos] == '/'))
                ++m_pos;
            // m_pos is already at the end here, so reading stops.
            if (m_pos >= m_in.size())
                return;  // unterminated: the tag is dropped
            if (m_in[m_pos] == '>') {
                ++m_pos;
                break;
            }
            std::string attribute = readAttributeName();
            while (m_pos < m_in.size() && isSpace(m_in[m_pos]))
                ++m_pos;
            std::string_view value;
            if (m_pos < m_in.size() && m_in[m_pos] == '=') {
                ++m_pos;
                while (m_pos < m_in.size() && isSpace(m_in[m_pos]))
                    ++m_pos;
                // An '=' at the very end drops the tag too.
                if (m_pos >= m_in.size())
                    return;
                if (m_in[m_pos] == '"' || m_in[m_pos] == '\'') {
                    // A quoted value may hold spaces and '>'; an unmatched quote swallows the rest
                    // of the input.
                    size_t close = m_in.find(m_in[m_pos], m_pos + 1);
                    if (close == std::string_view::npos) {
                        m_pos = m_in.size();
                        return;
                    }
                    value = m_in.substr(m_pos + 1, close - m_pos - 1);
                    m_pos = close + 1;
                } else {
                    size_t start = m_pos;
                    // An unquoted value ends at whitespace or '>'.
                    while (m_pos < m_in.size() && !isSpace(m_in[m_pos]) && m_in[m_pos] != '>')
                        ++m_pos;
                    value = m_in.substr(start, m_pos - start);
                }
            }
            // Every tag's attributes are scanned, but only the first href of an opening <a> is
            // kept.
            if (!closing && name == "a" && attribute == "href" && !hasHref) {
                href = decodeAttribute(value);
                hasHref = true;
            }
        }
        // Reached only once the closing '>' is found, so a cut-off tag has no effect.
        applyTag(name, closing, href);
    }

    std::string readName()
    {
        std::string name;
        while (m_pos < m_in.size() && (isAsciiAlpha(m_in[m_pos]) || isAsciiDigit(m_in[m_pos]))) {
            // Long names are still consumed but kept short, so they match no known tag.
            if (name.size() < 16)  // longer than any tag we know
                name += lower(m_in[m_pos]);
            ++m_pos;
        }
        return name;
    }

    std::string readAttributeName()
    {
        std::string name;
        // At least one character, so that a stray '=' or quote cannot stop the scan.
        do {
            if (name.size() < 16)
                name += lower(m_in[m_pos]);
            ++m_pos;
        } while (m_pos < m_in.size() && !isSpace(m_in[m_pos]) && m_in[m_pos] != '=' && m_in[m_pos] != '>'
            && m_in[m_pos] != '/');
        return name;
    }

    // The value with its references resolved, as valid UTF-8. Control characters go (a browser strips a
    // line break out of a URL too), and so does whitespace around it.
    static std::string decodeAttribute(std::string_view value)
    {
        std::string out;
        for (size_t at = 0; at < value.size();) {
            // A '&' that starts no valid reference decodes as its literal byte.
            std::optional<Decoded> d = value[at] == '&' ? readCharacterReference(value, at) : std::nullopt;
            if (!d)
                d = decodeUtf8(value, at);
            at += d->length;
            // Tabs and line breaks are controls and go too, including any written as references.
            if (!isControl(d->codePoint))
                out += controls::encodeUtf8(d->codePoint);
        }
        // Only ASCII spaces are trimmed here, since other whitespace is already gone; a no-break
        // space stays.
        const size_t first = out.find_first_not_of(' ');
        if (first == std::string::npos)
            return {};
        return out.substr(first, out.find_last_not_of(' ') - first + 1);
    }

    void applyTag(const std::string& name, bool closing, const std::string& href)
    {
        // Counters rather than flags: "<b><b>x</b>y" keeps y bold until the second </b>.
        if (name == "b" || name == "strong") {
            count(m_boldOpen, closing);
        } else if (name == "h1" || name == "h2" || name == "h3") {
            // Opening and closing heading tags both break the block; heading text is drawn bold by
            // appendText.
            blockBreak();
            count(m_headingOpen, closing);
        } else if (name == "p" || name == "div") {
            // Both <p> and </p> break the block.
            blockBreak();
        } else if (name == "br") {
            lineBreak();
        } else if (name == "li") {
            // Opening <li> starts a bullet paragraph and </li> a plain one; assigning m_current
            // also clears any pending lineBreak.
            endParagraph();
            m_current = {};
            m_current.bullet = !closing;
        } else if (name == "a") {
            // Links do not nest: any </a> ends the open link.
            m_href = closing ? std::string() : href;
        } else if ((name == "script" || name == "style") && !closing) {
            // A closing </script> or </style> on its own is ignored.
            skipRawText(name);
        }
    }

    static void count(int& open, bool closing)
    {
        if (!closing)
            ++open;
        else if (open > 0)
            --open;
    }

    // Script and style content is not text: everything up to the matching end tag goes.
    void skipRawText(std::string_view name)
    {
        // Looks for "</" plus the name in any case, followed by a non-letter, so "</scripts" does
        // not end a script; with no match the rest of the input goes.
        for (size_t at = m_in.find("</", m_pos); at != std::string_view::npos; at = m_in.find("</", at + 2)) {
            size_t after = at + 2 + name.size();
            // Too few characters remain for the name.
            if (after > m_in.size())
                break;
            bool same = true;
            for (size_t k = 0; k < name.size(); ++k)
                same = same && lower(m_in[at + 2 + k]) == name[k];
            if (same && (after == m_in.size() || !isAsciiAlpha(m_in[after]))) {
                size_t close = m_in.find('>', after);
                m_pos = close == std::string_view::npos ? m_in.size() : close + 1;
                return;
            }
        }
        m_pos = m_in.size();
    }

    // --- paragraphs ---
    void appendCodePoint(uint32_t cp)
    {
        // Also drops controls that arrive as raw UTF-8, such as C1 bytes and vertical tab.
        if (isControl(cp))
            return;
        appendText(controls::encodeUtf8(cp));
        m_afterSpace = false;
    }

    void appendSpace()
    {
        // No space at the start of a paragraph and never two in a row.
        if (m_current.runs.empty() || m_afterSpace)
            return;
        appendText(" ");
        m_afterSpace = true;
    }

    void appendText(const std::string& utf8)
    {
        // Heading text counts as bold.
        const bool bold = m_boldOpen > 0 || m_headingOpen > 0;
        std::vector<RichTextRun>& runs = m_current.runs;
        // A new run starts whenever bold or the link changes: "a<b>b</b>c" gives three runs.
        if (runs.empty() || runs.back().bold != bold || runs.back().href != m_href)
            runs.push_back({std::string(), bold, m_href});
        runs.back().text += utf8;
    }

    // Ends the paragraph being read; an empty one is kept open with its flags.
    void endParagraph()
    {
        std::vector<RichTextRun>& runs = m_current.runs;
        if (runs.empty())
            return;
        // The trailing space goes; a run left empty by that is removed.
        if (runs.back().text.back() == ' ')
            runs.back().text.pop_back();
        if (runs.back().text.empty())
            runs.pop_back();
        // The first paragraph never asks to continue the line above it.
        if (m_out.empty())
            m_current.lineBreak = false;
        m_out.push_back(std::move(m_current));
        // Resets bullet and lineBreak; callers set them again after calling this.
        m_current = {};
        m_afterSpace = false;
    }

    void blockBreak()
    {
        endParagraph();
        // A false lineBreak makes LayoutBuilder put a half-line gap before the next paragraph.
        m_current.lineBreak = false;
    }

    // A <br> ends a line of the paragraph; a second one in a row leaves a gap, as an empty line would.
    void lineBreak()
    {
        // After text the next paragraph sits directly below; a second <br> finds no text, so
        // endParagraph keeps the empty paragraph and the flag drops to false.
        const bool hadText = !m_current.runs.empty();
        endParagraph();
        m_current.lineBreak = hadText;
    }

    std::string_view m_in;
    size_t m_pos = 0;
    int m_boldOpen = 0;
    int m_headingOpen = 0;
    std::string m_href;  // the open link's target
    // Its bullet and lineBreak flags are set before any of its text arrives.
    RichTextParagraph m_current;
    bool m_afterSpace = false;  // the last thing appended to m_current was a space
    std::vector<RichTextParagraph> m_out;
};

// Lays out one document: measured widths are cached per text and weight, since the terms repeat their words.
class LayoutBuilder {
public:
    // Keeps a reference to the document's paragraphs, which must outlive the builder.
    LayoutBuilder(const std::vector<RichTextParagraph>& paragraphs, int widthPx, const Font& font)
        : m_paragraphs(paragraphs)
    {
        m_fonts[0] = font;
        m_fonts[0].bold = false;
        m_fonts[1] = font;
        m_fonts[1].bold = true;
        const FontMetrics regular = text::metrics(m_fonts[0]);
        const FontMetrics bold = text::metrics(m_fonts[1]);
        // Width and line height are at least 1, so lines keep advancing even for a zero width.
        m_out.widthPx = std::max(widthPx, 1);
        // One line height for both weights, so mixed lines stay aligned.
        m_out.lineHeightPx = std::max({regular.heightPx, bold.heightPx, 1});
        m_out.ascentPx = std::max(regular.ascentPx, bold.ascentPx);
    }

    RichTextLayout build()
    {
        int top = 0;
        for (size_t p = 0; p < m_paragraphs.size(); ++p) {
            const RichTextParagraph& paragraph = m_paragraphs[p];
            // Every paragraph but the first that does not continue a line starts half a line
            // lower; a 15 px line gives a 7 px gap.
            if (p > 0 && !paragraph.lineBreak)
                top += m_out.lineHeightPx / 2;
            top = layParagraph(p, top);
        }
        // The bottom of the last line; a document with no paragraphs has height 0 and no lines.
        m_out.heightPx = top;
        return std::move(m_out);
    }

private:
    struct Segment {
        size_t run;
        std::string_view text;
    };

    int measure(std::string_view text, bool bold)
    {
        // Each lookup builds a std::string key, cached separately per weight.
        auto& cache = m_widths[bold ? 1 : 0];
        auto it = cache.find(std::string(text));
        if (it != cache.end())
            return it->second;
        const int width = text::measure(text, m_fonts[bold ? 1 : 0]).width;
        cache.emplace(std::string(text), width);
        return width;
    }

    int layParagraph(size_t p, int top)
    {
        const RichTextParagraph& paragraph = m_paragraphs[p];
        m_paragraph = p;
        m_indent = 0;
        startLine(top);
        if (paragraph.bullet) {
            // The indent is the regular-weight width of the bullet plus a space.
            const int indent = measure(std::string(kBullet) + " ", false);
            // A view too narrow for the indent shows the items without it.
            if (indent * 2 <= m_out.widthPx) {
                // The bullet is placed with RichTextPiece::kNoRun, so it belongs to no run of the
                // paragraph.
                place(kBullet, false, false, RichTextPiece::kNoRun, measure(kBullet, false));
                m_indent = indent;
                // m_indent is also used by startLine, so wrapped lines hang under the text, not
                // under the bullet.
                m_x = indent;
            }
        }
        // The bullet does not count as text, so the first word never wraps off the bullet's line.
        m_lineHasText = false;

        // Words run across runs ("<b>bo</b>ld" is one word); lines break only at spaces.
        std::vector<Segment> word;
        // Holds the space before the next word, with its run, so the space is measured in that
        // run's weight.
        std::optional<Segment> space;
        auto flushWord = [&] {
            if (!word.empty())
                placeWord(word, space);
            word.clear();
        };
        for (size_t r = 0; r < paragraph.runs.size(); ++r) {
            std::string_view text = paragraph.runs[r].text;
            size_t at = 0;
            while (at < text.size()) {
                if (text[at] == ' ') {
                    flushWord();
                    space = Segment{r, text.substr(at, 1)};
                    ++at;
                    continue;
                }
                // A piece of a word runs to the next space or to the end of its run; the word
                // continues into the next run.
                size_t end = text.find(' ', at);
                if (end == std::string_view::npos)
                    end = text.size();
                word.push_back({r, text.substr(at, end - at)});
                at = end;
            }
        }
        flushWord();
        // An empty paragraph still takes one line, since startLine always adds one.
        return m_line->top + m_out.lineHeightPx;
    }

    void startLine(int top)
    {
        // m_line is taken again after every push_back, so a reallocation of lines never leaves it
        // dangling.
        m_out.lines.push_back({top, {}});
        m_line = &m_out.lines.back();
        m_x = m_indent;
        m_lineHasText = false;
    }

    void newLine() { startLine(m_line->top + m_out.lineHeightPx); }

    void place(std::string_view text, bool bold, bool link, size_t run, int widthPx)
    {
        m_line->pieces.push_back({m_x, widthPx, std::string(text), bold, link, m_paragraph, run});
        m_x += widthPx;
    }

    const RichTextRun& runOf(const Segment& s) const { return m_paragraphs[m_paragraph].runs[s.run]; }

    void placeWord(const std::vector<Segment>& word, std::optional<Segment>& space)
    {
        // The word's width is the sum of its segments, each measured in its own weight.
        int wordWidth = 0;
        for (const Segment& s : word)
            wordWidth += measure(s.text, runOf(s).bold);
        // A space is drawn only after text on the same line, so no line starts with a space.
        int spaceWidth = space && m_lineHasText ? measure(" ", runOf(*space).bold) : 0;
        // With width 100, x 60, space 5 and word 50, 115 > 100 wraps the word and drops the space.
        if (m_lineHasText && m_x + spaceWidth + wordWidth > m_out.widthPx) {
            newLine();
            spaceWidth = 0;
        }
        if (spaceWidth > 0) {
            const RichTextRun& run = runOf(*space);
            place(" ", run.bold, run.isLink(), space->run, spaceWidth);
        }
        // The space is used up even when it was not drawn.
        space.reset();
        // A word that still does not fit, even at the start of a line, is broken between
        // characters.
        if (m_x + wordWidth <= m_out.widthPx) {
            for (const Segment& s : word) {
                const RichTextRun& run = runOf(s);
                place(s.text, run.bold, run.isLink(), s.run, measure(s.text, run.bold));
            }
        } else {
            for (const Segment& s : word)
                placeBroken(s);
        }
        m_lineHasText = true;
    }

    // A word wider than a line, broken between characters. Each line takes as many as fit by the widths of
    // the single characters, then the piece is measured whole and shortened while it is still too wide;
    // one character always goes, so a view narrower than a character still ends.
    void placeBroken(const Segment& s)
    {
        const RichTextRun& run = runOf(s);
        // offsets holds each code point's start and then the end, so count is the number of code
        // points.
        const std::vector<size_t> offsets = controls::codePointOffsets(s.text);
        size_t first = 0;
        const size_t count = offsets.size() - 1;
        while (first < count) {
            size_t last = first;
            int sum = 0;
            while (last < count) {
                sum += measure(s.text.substr(offsets[last], offsets[last + 1] - offsets[last]), run.bold);
                // Stops before the character that overflows, but only once the line has at least
                // one.
                if (m_x + sum > m_out.widthPx && last > first)
                    break;
                ++last;
                // A first character wider than the room left is still taken, alone.
                if (m_x + sum > m_out.widthPx)
                    break;
            }
            std::string_view piece = s.text.substr(offsets[first], offsets[last] - offsets[first]);
            int width = measure(piece, run.bold);
            // The whole piece can measure differently from its characters' sum, so it is shortened
            // one character at a time, never below one.
            while (last > first + 1 && m_x + width > m_out.widthPx) {
                --last;
                piece = s.text.substr(offsets[first], offsets[last] - offsets[first]);
                width = measure(piece, run.bold);
            }
            // If even one character does not fit and the line has something before it, the same
            // characters are retried on a new line; at the indent they are placed anyway, so the
            // loop ends.
            if (m_x + width > m_out.widthPx && m_x > m_indent) {
                newLine();
                continue;
            }
            place(piece, run.bold, run.isLink(), s.run, width);
            first = last;
            // No new line after the last piece, so following text continues on its line.
            if (first < count)
                newLine();
        }
    }

    const std::vector<RichTextParagraph>& m_paragraphs;
    Font m_fonts[2];  // regular, bold
    std::unordered_map<std::string, int> m_widths[2];
    RichTextLayout m_out;
    RichTextLine* m_line = nullptr;  // the last of m_out.lines
    size_t m_paragraph = 0;
    int m_indent = 0;
    int m_x = 0;
    bool m_lineHasText = false;
};

}  // namespace

RichTextDocument RichTextDocument::parse(std::string_view html)
{
    RichTextDocument document;
    document.m_paragraphs = HtmlReader(html).read();
    return document;
}

const std::string& RichTextDocument::hrefOf(const RichTextPiece& piece) const
{
    static const std::string kNone;
    // Indices outside this document, such as a piece from another document's layout, give the
    // empty string.
    if (piece.paragraph >= m_paragraphs.size() || piece.run >= m_paragraphs[piece.paragraph].runs.size())
        return kNone;
    return m_paragraphs[piece.paragraph].runs[piece.run].href;
}

RichTextLayout RichTextDocument::layout(int widthPx, const Font& font) const
{
    // Nothing is kept between calls; each call lays the document out and measures again.
    return LayoutBuilder(m_paragraphs, widthPx, font).build();
}

const RichTextPiece* RichTextLayout::pieceAt(Point p) const
{
    if (p.y < 0 || p.x < 0)
        return nullptr;
    // upper_bound finds the first line whose top is below y; the one before it is the only line
    // that can hold y, which needs lines ordered by top, as build makes them.
    auto below = std::upper_bound(
        lines.begin(), lines.end(), p.y, [](int y, const RichTextLine& line) { return y < line.top; });
    if (below == lines.begin())
        return nullptr;
    const RichTextLine& line = *std::prev(below);
    if (p.y >= line.top + lineHeightPx)
        return nullptr;  // in the gap between paragraphs
    // A piece covers x from its left edge up to but not including its right edge.
    for (const RichTextPiece& piece : line.pieces)
        if (p.x >= piece.x && p.x < piece.x + piece.widthPx)
            return &piece;
    return nullptr;
}

}  // namespace plat
