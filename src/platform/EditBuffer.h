#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

// The text of an edit control, reached by character positions (code points). What it holds is always valid
// UTF-8: text is cleaned on the way in (clean()), so that the positions the control counts are the characters
// Pango draws, and WM_GETTEXT hands out nothing a caller could trip over. In a multi-line buffer a line ends
// at "\n"; a single-line buffer is one line whatever it holds.
namespace plat {

enum class LineMode { Single, Multi };

class EditBuffer {
public:
    explicit EditBuffer(LineMode mode);

    LineMode mode() const { return m_mode; }

    // Valid UTF-8 of the same number of characters: every byte or sequence that is not well-formed UTF-8
    // (as controls::codePointOffsets splits them) becomes one U+FFFD; NUL bytes are dropped. In multi-line
    // mode "\r\n" and a lone "\r" become "\n".
    std::string clean(std::string_view utf8) const;
    // `utf8` up to its first line break.
    static std::string_view firstLine(std::string_view utf8);

    // Takes cleaned text.
    void setText(std::string text);
    // Replaces the characters [from, to) with cleaned text; positions are clamped. Returns the position just
    // after the inserted text.
    size_t replace(size_t from, size_t to, std::string_view text);

    const std::string& text() const { return m_text; }
    size_t length() const { return m_offsets.size() - 1; }
    size_t clamp(size_t pos) const { return pos < length() ? pos : length(); }
    size_t byteOffset(size_t pos) const { return m_offsets[clamp(pos)]; }
    std::string_view slice(size_t from, size_t to) const;
    // The code point at `pos`, 0 at the end.
    uint32_t charAt(size_t pos) const;

    size_t lineCount() const { return m_lineStarts.size(); }
    size_t lineOf(size_t pos) const;
    size_t lineStart(size_t line) const;
    // The position of the line's break (or of the end of the text).
    size_t lineEnd(size_t line) const;
    size_t lineLength(size_t line) const { return lineEnd(line) - lineStart(line); }

    // Words for double-clicks and Ctrl+arrows: runs of spaces, of punctuation or of other characters.
    // The run around `pos` (the one before it at the end of a line): [first, second).
    std::pair<size_t, size_t> wordAt(size_t pos) const;
    // The start of the next word after `pos`, and of the word before it.
    size_t nextWordStart(size_t pos) const;
    size_t previousWordStart(size_t pos) const;

private:
    void reindex();
    int charClass(size_t pos) const;

    LineMode m_mode;
    std::string m_text;
    std::vector<size_t> m_offsets; // byte offset of each character, then m_text.size()
    std::vector<size_t> m_lineStarts; // position of each line's first character
};

} // namespace plat
