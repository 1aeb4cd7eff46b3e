#pragma once

#include "platform/Font.h"
#include "platform/Types.h"

#include <cstddef>
#include <string>
#include <string_view>
#include <vector>

// The text a rich-text view shows: HTML as the service writes its terms, read into paragraphs of styled runs,
// and laid out to a width. Only what that text uses is understood: paragraphs (<p>, <div>, <br>, blank
// lines), bold (<b>, <strong>), links (<a href>), headings <h1>-<h3> as bold paragraphs, list items <li> as
// paragraphs with a bullet, and character references. Every other tag is dropped and its text kept, except
// the content of <script> and <style>. Whitespace collapses as in HTML. Any bytes are read without harm:
// unterminated tags are dropped, bytes that are not UTF-8 become U+FFFD, nesting costs no stack.
namespace plat {

struct RichTextRun {
    std::string text;  // valid UTF-8 without control characters; whitespace collapsed to single spaces
    bool bold = false;
    std::string href;  // the link's target; empty: not a link
    bool isLink() const { return !href.empty(); }
    bool operator==(const RichTextRun&) const = default;
};

struct RichTextParagraph {
    std::vector<RichTextRun> runs;  // never empty; no leading or trailing space
    bool bullet = false;  // a list item
    bool lineBreak = false;  // continues the paragraph before it after a <br>: no gap between them
    bool operator==(const RichTextParagraph&) const = default;
};

// What one laid-out piece of text is: drawn in one style from (x, its line's top), in document pixels.
struct RichTextPiece {
    static constexpr size_t kNoRun = static_cast<size_t>(-1);
    int x = 0;
    int widthPx = 0;
    std::string text;
    bool bold = false;
    bool link = false;
    size_t paragraph = 0;
    size_t run = kNoRun;  // kNoRun for a bullet
};

struct RichTextLine {
    int top = 0;
    std::vector<RichTextPiece> pieces;  // left to right
};

struct RichTextLayout {
    int widthPx = 0;  // the width laid out to; no piece reaches past it
    int heightPx = 0;
    int lineHeightPx = 0;
    int ascentPx = 0;  // from a line's top to its baseline
    std::vector<RichTextLine> lines;  // top to bottom

    // The piece at a point in document pixels, or nullptr.
    const RichTextPiece* pieceAt(Point p) const;
};

class RichTextDocument {
public:
    static RichTextDocument parse(std::string_view html);

    const std::vector<RichTextParagraph>& paragraphs() const { return m_paragraphs; }
    bool empty() const { return m_paragraphs.empty(); }
    // The target of a laid-out piece; empty when it is no link.
    const std::string& hrefOf(const RichTextPiece& piece) const;

    // Word-wrapped to `widthPx` with `font` (bold runs in its bold variant): lines break between words, and a
    // word wider than the width is broken between characters.
    RichTextLayout layout(int widthPx, const Font& font) const;

private:
    std::vector<RichTextParagraph> m_paragraphs;
};

}  // namespace plat
