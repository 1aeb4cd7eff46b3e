/*
 * Turns the line-based dialog template text into a DialogTemplate. parseDialogTemplate cuts the
 * text at each '\n', tokenize splits a line into bare words and quoted strings, and parseLine
 * picks the action by the first word, filling one optional DialogTemplate across calls. parseRect
 * and parseFlags read the pieces that dialog and control lines share: four numbers, and style
 * words looked up in kFlags or given as numbers. The first error stops parsing and comes back
 * prefixed with its line number. loadDialogTemplate fetches a resource's bytes and runs the same
 * parser on them.
 */
#include "platform/DialogTemplate.h"

#include "platform/Controls.h"
#include "platform/Messages.h"
#include "platform/Resources.h"

#include <charconv>
#include <utility>

namespace plat {

// A linear scan that returns the first match. The pointer points into `controls`, so it is only
// good until that vector changes.
const DialogControl* DialogTemplate::control(int id) const
{
    for (const DialogControl& c : controls)
        if (c.id == id)
            return &c;
    return nullptr;
}

namespace {

// parseLine checks this before it reads a control line, so the 1001st control line is refused.
constexpr size_t kMaxControls = 1000;
// X and Y may lie in [-32767, 32767], width and height in [0, 32767]. The right or bottom edge is
// therefore at most 65534, which fits in an int.
constexpr int kMaxSidePx = 32767;
// Not a style bit. parseFlags compares against it and clears WS_VISIBLE instead of OR-ing it in.
constexpr uint32_t kHidden = 0xFFFFFFFF;  // marker: the HIDDEN flag

// `extended` sends the bits to the extended style word instead of the style.
struct NamedFlag {
    const char* name;
    uint32_t bits;
    bool extended;
};

// The style names a template may use; one table, read by the parser alone.
constexpr NamedFlag kFlags[] = {
    {"HIDDEN", kHidden, false},
    {"WS_TABSTOP", WS_TABSTOP, false},
    {"WS_GROUP", WS_GROUP, false},
    {"WS_DISABLED", WS_DISABLED, false},
    {"WS_VSCROLL", WS_VSCROLL, false},
    {"WS_HSCROLL", WS_HSCROLL, false},
    {"WS_BORDER", WS_BORDER, false},
    {"WS_CLIPSIBLINGS", WS_CLIPSIBLINGS, false},
    {"WS_CLIPCHILDREN", WS_CLIPCHILDREN, false},
    {"WS_EX_CLIENTEDGE", WS_EX_CLIENTEDGE, true},
    {"WS_EX_TRANSPARENT", WS_EX_TRANSPARENT, true},
    {"DS_CENTER", DS_CENTER, false},
    {"BS_PUSHBUTTON", BS_PUSHBUTTON, false},
    {"BS_DEFPUSHBUTTON", BS_DEFPUSHBUTTON, false},
    {"BS_CHECKBOX", BS_CHECKBOX, false},
    {"BS_AUTOCHECKBOX", BS_AUTOCHECKBOX, false},
    {"BS_RADIOBUTTON", BS_RADIOBUTTON, false},
    {"BS_AUTORADIOBUTTON", BS_AUTORADIOBUTTON, false},
    {"BS_GROUPBOX", BS_GROUPBOX, false},
    {"BS_OWNERDRAW", BS_OWNERDRAW, false},
    {"ES_LEFT", ES_LEFT, false},
    {"ES_CENTER", ES_CENTER, false},
    {"ES_RIGHT", ES_RIGHT, false},
    {"ES_MULTILINE", ES_MULTILINE, false},
    {"ES_PASSWORD", ES_PASSWORD, false},
    {"ES_AUTOVSCROLL", ES_AUTOVSCROLL, false},
    {"ES_AUTOHSCROLL", ES_AUTOHSCROLL, false},
    {"ES_NOHIDESEL", ES_NOHIDESEL, false},
    {"ES_READONLY", ES_READONLY, false},
    {"ES_WANTRETURN", ES_WANTRETURN, false},
    {"ES_NUMBER", ES_NUMBER, false},
    {"LBS_NOTIFY", LBS_NOTIFY, false},
    {"LBS_SORT", LBS_SORT, false},
    {"LBS_OWNERDRAWFIXED", LBS_OWNERDRAWFIXED, false},
    {"LBS_HASSTRINGS", LBS_HASSTRINGS, false},
    {"LBS_NOINTEGRALHEIGHT", LBS_NOINTEGRALHEIGHT, false},
    {"LBS_WANTKEYBOARDINPUT", LBS_WANTKEYBOARDINPUT, false},
    {"LBS_DISABLENOSCROLL", LBS_DISABLENOSCROLL, false},
    {"SBS_HORZ", SBS_HORZ, false},
    {"SBS_VERT", SBS_VERT, false},
    {"SS_LEFT", SS_LEFT, false},
    {"SS_CENTER", SS_CENTER, false},
    {"SS_RIGHT", SS_RIGHT, false},
    {"SS_ICON", SS_ICON, false},
    {"SS_OWNERDRAW", SS_OWNERDRAW, false},
    {"SS_BITMAP", SS_BITMAP, false},
    {"SS_NOPREFIX", SS_NOPREFIX, false},
    {"SS_NOTIFY", SS_NOTIFY, false},
    {"SS_CENTERIMAGE", SS_CENTERIMAGE, false},
    {"SS_SUNKEN", SS_SUNKEN, false},
};

// `quoted` keeps a string such as "5" apart from the bare word 5. parseNumber refuses quoted
// tokens, while captions and control texts must be quoted. "" gives a quoted token with empty
// text.
struct Token {
    std::string text;
    bool quoted = false;
};

// Splits a line into words and quoted strings; false (with `error`) for an unterminated string or a bad escape.
bool tokenize(std::string_view line, std::vector<Token>& out, std::string& error)
{
    size_t i = 0;
    while (i < line.size()) {
        char c = line[i];
        if (c == ' ' || c == '\t' || c == '\r') {
            ++i;
            continue;
        }
        // A '#' only starts a comment where a token would begin. Inside quotes it is text, and in
        // a bare word such as a#b it stays part of the word.
        if (c == '#')
            break;
        Token token;
        if (c == '"') {
            token.quoted = true;
            ++i;
            bool closed = false;
            while (i < line.size()) {
                char d = line[i++];
                if (d == '"') {
                    closed = true;
                    break;
                }
                if (d != '\\') {
                    token.text += d;
                    continue;
                }
                // A backslash at the very end leaves `closed` false, so the line fails as an
                // unterminated string.
                if (i >= line.size())
                    break;
                char e = line[i++];
                switch (e) {
                case 'n':
                    token.text += '\n';
                    break;
                case 't':
                    token.text += '\t';
                    break;
                case '"':
                case '\\':
                    token.text += e;
                    break;
                default:
                    error = std::string("unknown escape \\") + e;
                    return false;
                }
            }
            if (!closed) {
                error = "unterminated string";
                return false;
            }
        } else {
            // A bare word also stops at '"', so abc"def" yields the bare abc followed by the
            // quoted def.
            while (i < line.size() && line[i] != ' ' && line[i] != '\t' && line[i] != '\r' && line[i] != '"')
                token.text += line[i++];
        }
        out.push_back(std::move(token));
    }
    return true;
}

// Accepts an optional '-' and an optional 0x prefix. Values that do not fit in 32 bits make
// from_chars fail, so they give nothing. Example: -0x80000000 gives INT_MIN, and 0xFFFFFFFF comes
// back as -1.
std::optional<int> parseNumber(const Token& token)
{
    if (token.quoted || token.text.empty())
        return std::nullopt;
    std::string_view s = token.text;
    bool negative = false;
    if (s[0] == '-') {
        negative = true;
        s.remove_prefix(1);
    }
    int base = 10;
    // The prefix only counts when a digit follows. "0x" alone stays base 10 and then fails because
    // the 'x' is left unread.
    if (s.size() > 2 && s[0] == '0' && (s[1] == 'x' || s[1] == 'X')) {
        base = 16;
        s.remove_prefix(2);
    }
    uint32_t value = 0;
    auto [end, ec] = std::from_chars(s.data(), s.data() + s.size(), value, base);
    if (ec != std::errc() || end != s.data() + s.size())
        return std::nullopt;
    if (negative) {
        // One past INT_MAX is the only magnitude a negative int can take that a positive one
        // cannot.
        if (value > 0x80000000u)
            return std::nullopt;
        return static_cast<int>(-static_cast<int64_t>(value));
    }
    return static_cast<int>(value);  // hexadecimal style words may use the top bit
}

// Reads X Y W H from tokens[at..at+3].
bool parseRect(const std::vector<Token>& tokens, size_t at, Rect& rect, std::string& error)
{
    if (tokens.size() < at + 4) {
        error = "expected X Y WIDTH HEIGHT";
        return false;
    }
    std::optional<int> v[4];
    for (int k = 0; k < 4; ++k) {
        v[k] = parseNumber(tokens[at + k]);
        if (!v[k]) {
            error = "bad number '" + tokens[at + k].text + "'";
            return false;
        }
    }
    if (*v[0] < -kMaxSidePx || *v[0] > kMaxSidePx || *v[1] < -kMaxSidePx || *v[1] > kMaxSidePx || *v[2] < 0 ||
        *v[2] > kMaxSidePx || *v[3] < 0 || *v[3] > kMaxSidePx) {
        error = "position or size out of range";
        return false;
    }
    // The rectangle is kept as corners. Example: 10 20 100 50 becomes {10, 20, 110, 70}.
    rect = {*v[0], *v[1], *v[0] + *v[2], *v[1] + *v[3]};
    return true;
}

// Applies the flags from tokens[at..]; false (with `error`) for an unknown one.
bool parseFlags(const std::vector<Token>& tokens, size_t at, uint32_t& style, uint32_t& exStyle, std::string& error)
{
    for (size_t i = at; i < tokens.size(); ++i) {
        const Token& t = tokens[i];
        // Numbers always go into `style`, never `exStyle`.
        if (std::optional<int> n = parseNumber(t)) {
            style |= static_cast<uint32_t>(*n);
            continue;
        }
        const NamedFlag* found = nullptr;
        // A quoted word never matches a name, so it fails as an unknown flag.
        if (!t.quoted)
            for (const NamedFlag& f : kFlags)
                if (t.text == f.name)
                    found = &f;
        if (!found) {
            error = "unknown flag '" + t.text + "'";
            return false;
        }
        // HIDDEN clears WS_VISIBLE only where it stands. A later number that includes that bit
        // sets it again.
        if (found->bits == kHidden)
            style &= ~WS_VISIBLE;
        else if (found->extended)
            exStyle |= found->bits;
        else
            style |= found->bits;
    }
    return true;
}

// Needs a non-empty `tokens`. The caller only calls it after tokenize has produced at least one
// token.
bool parseLine(const std::vector<Token>& tokens, std::optional<DialogTemplate>& dialog, std::string& error)
{
    const std::string& keyword = tokens[0].text;
    if (tokens[0].quoted) {
        error = "expected a keyword";
        return false;
    }
    if (keyword == "dialog") {
        if (dialog) {
            error = "a second dialog line";
            return false;
        }
        DialogTemplate d;
        if (!parseRect(tokens, 1, d.rect, error))
            return false;
        // The caption must come right after the four rectangle numbers, as token 5.
        if (tokens.size() < 6 || !tokens[5].quoted) {
            error = "expected the caption in quotes";
            return false;
        }
        d.caption = tokens[5].text;
        uint32_t ex = 0;
        // The template has no field for extended styles, so WS_EX_ flags on the dialog line are
        // accepted and then dropped with `ex`.
        if (!parseFlags(tokens, 6, d.style, ex, error))
            return false;
        dialog = std::move(d);
        return true;
    }
    // Any keyword seen before the dialog line, even an unknown one, gets this error.
    if (!dialog) {
        error = "the dialog line must come first";
        return false;
    }
    if (keyword == "font") {
        if (tokens.size() < 3 || !tokens[1].quoted) {
            error = "expected font \"Face\" HEIGHT";
            return false;
        }
        std::optional<int> height = parseNumber(tokens[2]);
        if (!height || *height < -1000 || *height > 1000) {
            error = "bad font height";
            return false;
        }
        dialog->font.face = tokens[1].text;
        dialog->font.heightPx = *height;
        // "bold" may repeat. Any other word after the height fails the whole line.
        for (size_t i = 3; i < tokens.size(); ++i) {
            if (tokens[i].text != "bold" || tokens[i].quoted) {
                error = "unknown font option '" + tokens[i].text + "'";
                return false;
            }
            dialog->font.bold = true;
        }
        return true;
    }
    if (keyword == "control") {
        if (dialog->controls.size() >= kMaxControls) {
            error = "too many controls";
            return false;
        }
        DialogControl c;
        // The class name may be any bare word; nothing here checks it.
        if (tokens.size() < 3 || tokens[1].quoted || tokens[1].text.empty()) {
            error = "expected control CLASS ID";
            return false;
        }
        c.className = tokens[1].text;
        std::optional<int> id = parseNumber(tokens[2]);
        // The range runs from -1 to 0xFFFF. Since parseNumber wraps, 0xFFFFFFFF is also accepted
        // and stored as -1.
        if (!id || *id < -1 || *id > 0xFFFF) {
            error = "bad control id";
            return false;
        }
        c.id = *id;
        if (!parseRect(tokens, 3, c.rect, error))
            return false;
        if (tokens.size() < 8 || !tokens[7].quoted) {
            error = "expected the control's text in quotes";
            return false;
        }
        c.text = tokens[7].text;
        // These defaults are set before the flags are applied, so HIDDEN can take away WS_VISIBLE,
        // but nothing can take away WS_CHILD.
        c.style = WS_CHILD | WS_VISIBLE;
        if (!parseFlags(tokens, 8, c.style, c.exStyle, error))
            return false;
        dialog->controls.push_back(std::move(c));
        return true;
    }
    error = "unknown keyword '" + keyword + "'";
    return false;
}

}  // namespace

DialogTemplateResult parseDialogTemplate(std::string_view text)
{
    DialogTemplateResult result;
    std::optional<DialogTemplate> dialog;
    size_t lineNumber = 0;
    size_t start = 0;
    // Using <= also parses a last line that has no '\n'. Text ending in '\n' gives one more empty
    // line, which tokenizes to nothing and passes. Empty text ends with "no dialog line".
    while (start <= text.size()) {
        size_t end = text.find('\n', start);
        if (end == std::string_view::npos)
            end = text.size();
        std::string_view line = text.substr(start, end - start);
        ++lineNumber;
        std::vector<Token> tokens;
        std::string error;
        // The short-circuit keeps blank and comment-only lines out of parseLine. A '\r' left over
        // from "\r\n" is skipped as whitespace.
        bool ok = tokenize(line, tokens, error) && (tokens.empty() || parseLine(tokens, dialog, error));
        if (!ok) {
            result.error = "line " + std::to_string(lineNumber) + ": " + error;
            return result;
        }
        start = end + 1;
    }
    if (!dialog) {
        result.error = "no dialog line";
        return result;
    }
    result.dialog = std::move(dialog);
    return result;
}

DialogTemplateResult loadDialogTemplate(std::string_view module, uint32_t id)
{
    std::span<const uint8_t> bytes = findResource(module, "DIALOG", id);
    // An empty resource is reported the same way as a missing one.
    if (bytes.empty()) {
        DialogTemplateResult result;
        result.error = "no dialog resource " + std::to_string(id) + " in " + std::string(module);
        return result;
    }
    return parseDialogTemplate(std::string_view(reinterpret_cast<const char*>(bytes.data()), bytes.size()));
}

}  // namespace plat
