/*
 * Finds the plug-in's object and the title in an HTML page with a small tag reader. readTag parses
 * one tag into a lower-cased name and its attributes, decoding character references in values.
 * readTags walks the whole page, treating script and style bodies as text. find then takes the
 * first embed or object tag whose type is one of the given MIME types, or that has no type but a
 * key or sid parameter, and adds an object's direct param children. findPageTitle makes its own
 * pass with readTag. Names are compared with an ASCII-only case fold, so bytes outside A–Z pass
 * through unchanged.
 */
#include "EmbeddedObject.h"

#include <cstdint>

namespace trvhost {

namespace {

using Attributes = std::vector<std::pair<std::string, std::string>>;

// One tag of the page: its lower-cased name (with a leading '/' for an end tag) and its attributes.
struct Tag {
    std::string name;
    Attributes attributes;
};

// Only A–Z are changed, so bytes of UTF-8 sequences are never altered by lowering or by case-blind
// comparison.
char lower(char c) { return c >= 'A' && c <= 'Z' ? static_cast<char>(c - 'A' + 'a') : c; }

std::string lowered(std::string_view text)
{
    std::string out(text);
    for (char& c : out)
        c = lower(c);
    return out;
}

bool equalsNoCase(std::string_view a, std::string_view b)
{
    if (a.size() != b.size())
        return false;
    for (size_t i = 0; i < a.size(); ++i) {
        if (lower(a[i]) != lower(b[i]))
            return false;
    }
    return true;
}

bool isSpace(char c) { return c == ' ' || c == '\t' || c == '\n' || c == '\r' || c == '\f'; }

void appendUtf8(std::string& out, uint32_t cp)
{
    // Zero, values beyond the Unicode range and surrogate halves all become U+FFFD, so "&#0;" or
    // "&#xD800;" never puts a NUL or an ill-formed sequence into the output.
    if (cp == 0 || cp > 0x10FFFF || (cp >= 0xD800 && cp <= 0xDFFF))
        cp = 0xFFFD;
    // The byte count follows the range; e.g. 233 (U+00E9) takes the two-byte branch: 0xC0|(233>>6)
    // = 0xC3, then 0x80|(233&0x3F) = 0xA9.
    if (cp < 0x80) {
        out.push_back(static_cast<char>(cp));
    } else if (cp < 0x800) {
        out.push_back(static_cast<char>(0xC0 | (cp >> 6)));
        out.push_back(static_cast<char>(0x80 | (cp & 0x3F)));
    } else if (cp < 0x10000) {
        out.push_back(static_cast<char>(0xE0 | (cp >> 12)));
        out.push_back(static_cast<char>(0x80 | ((cp >> 6) & 0x3F)));
        out.push_back(static_cast<char>(0x80 | (cp & 0x3F)));
    } else {
        out.push_back(static_cast<char>(0xF0 | (cp >> 18)));
        out.push_back(static_cast<char>(0x80 | ((cp >> 12) & 0x3F)));
        out.push_back(static_cast<char>(0x80 | ((cp >> 6) & 0x3F)));
        out.push_back(static_cast<char>(0x80 | (cp & 0x3F)));
    }
}

// The common named references and numeric ones; anything else stays as written, as browsers leave it.
std::string decodeReferences(std::string_view text)
{
    static const std::pair<std::string_view, char> kNamed[] = {
        {"amp;", '&'}, {"lt;", '<'}, {"gt;", '>'}, {"quot;", '"'}, {"apos;", '\''}};
    std::string out;
    for (size_t i = 0; i < text.size();) {
        if (text[i] != '&') {
            out.push_back(text[i++]);
            continue;
        }
        // rest starts after the '&'. Each table entry includes its ';', so "&amp" without one is
        // not matched and is copied as written.
        std::string_view rest = text.substr(i + 1);
        bool done = false;
        for (const auto& [name, c] : kNamed) {
            if (rest.substr(0, name.size()) == name) {
                out.push_back(c);
                i += 1 + name.size();
                done = true;
                break;
            }
        }
        if (!done && !rest.empty() && rest[0] == '#') {
            // "&#x" or "&#X" means hex digits from the third byte of rest; otherwise decimal
            // digits start right after '#'.
            bool hex = rest.size() > 1 && (rest[1] == 'x' || rest[1] == 'X');
            size_t j = hex ? 2 : 1;
            uint32_t cp = 0;
            size_t digits = 0;
            // At most 8 digits are read, which keeps cp within 32 bits. A longer run of digits has
            // no ';' right after the eighth, so the reference stays as written.
            for (; j < rest.size() && digits < 8; ++j, ++digits) {
                char c = lower(rest[j]);
                uint32_t d;
                if (c >= '0' && c <= '9')
                    d = static_cast<uint32_t>(c - '0');
                else if (hex && c >= 'a' && c <= 'f')
                    d = static_cast<uint32_t>(c - 'a' + 10);
                else
                    break;
                cp = cp * (hex ? 16 : 10) + d;
            }
            // Only digits directly followed by ';' are decoded; e.g. "&#65;" gives rest "#65;", j
            // stops at 3 on the ';', and i moves 1+3+1 = 5 bytes, past the whole reference.
            if (digits > 0 && j < rest.size() && rest[j] == ';') {
                appendUtf8(out, cp);
                i += 1 + j + 1;
                done = true;
            }
        }
        // An unrecognised '&' is copied alone and scanning resumes at the next byte, so references
        // later in the text are still decoded.
        if (!done)
            out.push_back(text[i++]);
    }
    return out;
}

// Reads the tag that starts at html[pos] == '<'; pos ends after its '>'. nullopt for what is not a tag
// (a lone '<', a comment, a declaration), with pos moved past it.
std::optional<Tag> readTag(std::string_view html, size_t& pos)
{
    // A comment with no "-->" swallows the rest of the page.
    if (html.substr(pos, 4) == "<!--") {
        size_t end = html.find("-->", pos + 4);
        pos = end == std::string_view::npos ? html.size() : end + 3;
        return std::nullopt;
    }
    size_t i = pos + 1;
    bool endTag = i < html.size() && html[i] == '/';
    if (endTag)
        ++i;
    size_t nameStart = i;
    while (i < html.size() && ((html[i] >= 'a' && html[i] <= 'z') || (html[i] >= 'A' && html[i] <= 'Z') ||
                               (html[i] >= '0' && html[i] <= '9')))
        ++i;
    // No name, or one starting with a digit (as in "a <3 b"), is not a tag.
    if (i == nameStart || (html[nameStart] >= '0' && html[nameStart] <= '9')) {
        // "<!DOCTYPE ...>", "<?xml ...?>" or text: skip to the next '>' only for the declarations.
        if (nameStart < html.size() && (html[nameStart] == '!' || html[nameStart] == '?')) {
            size_t end = html.find('>', nameStart);
            pos = end == std::string_view::npos ? html.size() : end + 1;
        } else {
            // A lone '<' moves pos only one byte, so the caller's search for the next '<' resumes
            // inside the text that follows.
            pos += 1;
        }
        return std::nullopt;
    }
    Tag tag;
    tag.name = (endTag ? "/" : "") + lowered(html.substr(nameStart, i - nameStart));
    for (;;) {
        // Skipping '/' here also absorbs the slash of a self-closing "<embed ... />".
        while (i < html.size() && (isSpace(html[i]) || html[i] == '/'))
            ++i;
        if (i >= html.size() || html[i] == '>')
            break;
        size_t attrStart = i;
        while (i < html.size() && !isSpace(html[i]) && html[i] != '=' && html[i] != '>' && html[i] != '/')
            ++i;
        // Attribute names keep their case as written; lookups fold case later.
        std::string name(html.substr(attrStart, i - attrStart));
        while (i < html.size() && isSpace(html[i]))
            ++i;
        std::string value;
        if (i < html.size() && html[i] == '=') {
            ++i;
            while (i < html.size() && isSpace(html[i]))
                ++i;
            // A quoted value may hold blanks and '>'; an unclosed quote runs to the end of the
            // page.
            if (i < html.size() && (html[i] == '"' || html[i] == '\'')) {
                char quote = html[i++];
                size_t end = html.find(quote, i);
                if (end == std::string_view::npos)
                    end = html.size();
                value = decodeReferences(html.substr(i, end - i));
                i = end < html.size() ? end + 1 : end;
            } else {
                size_t valueStart = i;
                while (i < html.size() && !isSpace(html[i]) && html[i] != '>')
                    ++i;
                value = decodeReferences(html.substr(valueStart, i - valueStart));
            }
        }
        // A stray '=' with no name before it still has its value read, keeping the parse in step,
        // but nothing is recorded.
        if (!name.empty())
            tag.attributes.emplace_back(std::move(name), std::move(value));
    }
    // Past the '>' or, for a tag left open, at the end of the page.
    pos = i < html.size() ? i + 1 : html.size();
    return tag;
}

// Every tag of the page in order; the contents of scripts and styles are text, not tags.
std::vector<Tag> readTags(std::string_view html)
{
    std::vector<Tag> tags;
    size_t pos = 0;
    // Every path through readTag moves pos forward by at least one byte, so this loop ends.
    while ((pos = html.find('<', pos)) != std::string_view::npos) {
        std::optional<Tag> tag = readTag(html, pos);
        if (!tag)
            continue;
        // Any "</" that is not the matching end tag (such as "</div>" inside a script string) is
        // stepped over by 2 bytes. pos stops at the end tag's '<', so that tag is read next. An
        // unclosed script or style turns the rest of the page into text.
        if (tag->name == "script" || tag->name == "style") {
            std::string close = "</" + tag->name;
            size_t end = pos;
            for (;;) {
                end = html.find("</", end);
                if (end == std::string_view::npos || equalsNoCase(html.substr(end, close.size()), close))
                    break;
                end += 2;
            }
            pos = end == std::string_view::npos ? html.size() : end;
        }
        tags.push_back(std::move(*tag));
    }
    return tags;
}

// The first attribute of that name wins. The pointer refers into the vector and is valid only
// while the vector is unchanged.
const std::string* attribute(const Attributes& attributes, std::string_view name)
{
    for (const auto& [n, v] : attributes) {
        if (equalsNoCase(n, name))
            return &v;
    }
    return nullptr;
}

bool carriesShow(const Attributes& parameters)
{
    return attribute(parameters, "key") || attribute(parameters, "sid");
}

}  // namespace

std::string* findParameter(std::vector<std::pair<std::string, std::string>>& parameters, std::string_view name)
{
    // The vector behind the pointer is the caller's non-const one, so writing through the result
    // changes that parameter in place.
    return const_cast<std::string*>(attribute(parameters, name));
}

std::optional<std::string> findPageTitle(std::string_view html)
{
    constexpr size_t kMaxTitle = 200;  // a window title, not a document
    size_t pos = 0;
    while ((pos = html.find('<', pos)) != std::string_view::npos) {
        std::optional<Tag> tag = readTag(html, pos);
        // Only the first title tag is used. Its text begins where readTag left pos, just after its
        // '>'.
        if (!tag || tag->name != "title")
            continue;
        size_t end = pos;
        while ((end = html.find("</", end)) != std::string_view::npos && !equalsNoCase(html.substr(end, 7), "</title"))
            end += 2;
        std::string text = decodeReferences(html.substr(pos, (end == std::string_view::npos ? html.size() : end) - pos));
        std::string folded;
        // Blank runs become one space, leading blanks are dropped and other bytes below 0x20 are
        // removed, while bytes from 0x80 up are kept; e.g. "\n  My   Show \t" folds to "My Show".
        for (char c : text) {
            if (isSpace(c)) {
                if (!folded.empty() && folded.back() != ' ')
                    folded.push_back(' ');
            } else if (static_cast<unsigned char>(c) >= 0x20) {
                folded.push_back(c);
            }
        }
        while (!folded.empty() && folded.back() == ' ')
            folded.pop_back();
        if (folded.size() > kMaxTitle)
            folded.resize(kMaxTitle);
        // A title that folds to nothing counts as none, the same as a page without one.
        return folded.empty() ? std::nullopt : std::optional(folded);
    }
    return std::nullopt;
}

std::optional<EmbeddedObject> EmbeddedObject::find(std::string_view html, std::span<const std::string> mimeTypes)
{
    // An index loop over all tags lets the param scan look ahead from an object tag.
    std::vector<Tag> tags = readTags(html);
    for (size_t i = 0; i < tags.size(); ++i) {
        const Tag& tag = tags[i];
        if (tag.name != "embed" && tag.name != "object")
            continue;
        EmbeddedObject object;
        object.element = tag.name;
        // The tag's own attributes come first, in order; an object's params are appended after
        // them.
        object.parameters = tag.attributes;
        if (const std::string* type = attribute(tag.attributes, "type"))
            object.type = *type;
        if (tag.name == "object") {
            // A classid object is skipped even when its type matches.
            if (attribute(tag.attributes, "classid"))
                continue;
            // Its params are those directly inside it, not those of an object nested in it.
            int depth = 1;
            // Depth counting skips the params of nested objects; e.g. object, param a, object,
            // param b, /object, param c, /object yields a and c. An unclosed object takes params
            // up to the end of the page.
            for (size_t j = i + 1; j < tags.size() && depth > 0; ++j) {
                if (tags[j].name == "object") {
                    ++depth;
                } else if (tags[j].name == "/object") {
                    --depth;
                } else if (tags[j].name == "param" && depth == 1) {
                    const std::string* name = attribute(tags[j].attributes, "name");
                    const std::string* value = attribute(tags[j].attributes, "value");
                    // A param without a name is dropped; one without a value gets an empty string.
                    if (name)
                        object.parameters.emplace_back(*name, value ? *value : std::string());
                }
            }
        }
        bool ours = false;
        for (const std::string& mime : mimeTypes)
            ours = ours || equalsNoCase(object.type, mime);
        // A typeless object counts only if its parameters carry key or sid; otherwise the search
        // goes on to later tags.
        if (ours || (object.type.empty() && carriesShow(object.parameters)))
            return object;
    }
    return std::nullopt;
}

}  // namespace trvhost
