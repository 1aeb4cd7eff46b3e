#pragma once

#include "platform/EditBuffer.h"
#include "platform/Font.h"

#include <cstddef>
#include <cstdint>
#include <map>
#include <string>
#include <vector>

// Where the characters of an edit's lines lie across, in pixels from the start of their line. A line is
// measured in chunks of kChunk characters: a chunk starts where the chunks before it end, and a boundary inside
// a chunk lies at the width of the chunk's text up to it. The paint code draws chunk by chunk, so the positions
// measured here are the positions drawn. Measuring goes through Pango and is not free: each width is measured
// when first needed and kept until the text there, the font or the mask changes, so a paint measures a few
// chunks and a click a few prefixes, even on a line of a megabyte.
namespace plat {

class EditLayout {
public:
    static constexpr size_t kChunk = 32;

    explicit EditLayout(const EditBuffer& buffer);

    const Font& font() const { return m_font; }
    void setFont(const Font& font);
    // Password characters: every character is drawn as `mask`; 0 draws the text.
    uint32_t mask() const { return m_mask; }
    void setMask(uint32_t mask);
    int lineHeightPx() const { return m_lineHeightPx; }

    // The characters [from, to) as drawn.
    std::string displayText(size_t from, size_t to) const;

    // The x of the boundary before `pos`, from the start of its line.
    int xOf(size_t pos);
    // The boundary of `line` nearest to `x`; the last at or before it; the first at or after it.
    size_t positionAt(size_t line, int x);
    size_t boundaryAtOrBefore(size_t line, int x);
    size_t boundaryAtOrAfter(size_t line, int x);
    int lineWidth(size_t line) { return chunkStart(line, chunkCount(line)); }

    // For painting: the chunks of a line and where each starts; chunk `chunkCount` starts at the line's end.
    size_t chunkCount(size_t line) const;
    int chunkStart(size_t line, size_t chunk);
    // The first chunk that reaches past `x`.
    size_t chunkAt(size_t line, int x);

    // The text was replaced from `column` of `line` on: what was measured there and on later lines is stale.
    void textChanged(size_t line, size_t column);
    void clear() { m_lines.clear(); }

private:
    struct LineCache {
        std::vector<int> chunkStarts; // known chunk starts, from chunk 0 on
        std::map<size_t, std::vector<int>> insides; // per chunk: boundary x inside it, -1 until measured
    };
    LineCache& cache(size_t line);
    int measure(size_t from, size_t to) const;
    // The x of boundary `k` of `chunk`, from the chunk's start.
    int insideX(size_t line, size_t chunk, size_t k);
    // The last boundary at or before `x`, and whether it lies exactly at `x`.
    size_t floorBoundary(size_t line, int x, bool& exact);

    const EditBuffer& m_buffer;
    Font m_font;
    uint32_t m_mask = 0;
    std::string m_maskUtf8;
    int m_lineHeightPx = 0;
    std::vector<LineCache> m_lines;
};

} // namespace plat
