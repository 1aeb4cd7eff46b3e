/*
 * Measures lazily where each boundary of a line lies in pixels, by the chunk scheme the header
 * describes. chunkStart extends a per-line list of chunk starts only as far as asked, insideX
 * fills per-chunk tables of prefix widths on demand, and xOf adds the two. chunkAt and
 * floorBoundary search what is known with binary searches, so a hit test measures only a few
 * prefixes. The caches live in m_lines by line index; setFont and setMask drop them all,
 * textChanged drops those from the edit on.
 */
#include "platform/EditLayout.h"

#include "platform/Canvas.h"
#include "platform/ControlSupport.h"

#include <algorithm>

namespace plat {

namespace {

// A line measured inside many chunks (clicks all along a long line) keeps only this many chunks' insides.
constexpr size_t kMaxMeasuredInsides = 256;

} // namespace

EditLayout::EditLayout(const EditBuffer& buffer)
    : m_buffer(buffer)
{
    setFont(controls::defaultFont());
}

void EditLayout::setFont(const Font& font)
{
    m_font = font;
    // At least 1, so a zero-height metric never stacks every line at the same top.
    m_lineHeightPx = std::max(1, Canvas::fontMetrics(font).heightPx);
    // Every width depends on the font, so all measurements are dropped.
    clear();
}

void EditLayout::setMask(uint32_t mask)
{
    // The same mask keeps the measurements.
    if (mask == m_mask)
        return;
    m_mask = mask;
    m_maskUtf8 = mask ? controls::encodeUtf8(mask) : std::string();
    clear();
}

std::string EditLayout::displayText(size_t from, size_t to) const
{
    if (!m_mask)
        return std::string(m_buffer.slice(from, to));
    // Masked: one copy of the encoded mask per position, so 3 positions with a 2-byte encoding
    // give 6 bytes.
    from = m_buffer.clamp(from);
    // to never lies before from, so the reserve size cannot wrap.
    to = std::max(from, m_buffer.clamp(to));
    std::string out;
    out.reserve((to - from) * m_maskUtf8.size());
    for (size_t i = from; i < to; ++i)
        out += m_maskUtf8;
    return out;
}

int EditLayout::measure(size_t from, size_t to) const
{
    return from >= to ? 0 : Canvas::measureText(displayText(from, to), m_font).width;
}

EditLayout::LineCache& EditLayout::cache(size_t line)
{
    // Grows on first touch; lines between get empty caches.
    if (m_lines.size() <= line)
        m_lines.resize(line + 1);
    return m_lines[line];
}

size_t EditLayout::chunkCount(size_t line) const
{
    // Rounds up: length 0 gives 0 chunks, 33 gives 2.
    return (m_buffer.lineLength(line) + kChunk - 1) / kChunk;
}

int EditLayout::chunkStart(size_t line, size_t chunk)
{
    // Past the last chunk clamps to chunkCount, whose start is the line's width.
    chunk = std::min(chunk, chunkCount(line));
    LineCache& c = cache(line);
    // Entry 0 is 0: the first chunk starts at the line's start.
    if (c.chunkStarts.empty())
        c.chunkStarts.push_back(0);
    const size_t first = m_buffer.lineStart(line);
    const size_t end = m_buffer.lineEnd(line);
    // Each new start is the previous one plus the measured width of the chunk between; with starts
    // {0, 210}, asking for chunk 2 measures the line's characters 32 to 64.
    while (c.chunkStarts.size() <= chunk) {
        const size_t from = first + (c.chunkStarts.size() - 1) * kChunk;
        c.chunkStarts.push_back(c.chunkStarts.back() + measure(from, std::min(end, from + kChunk)));
    }
    return c.chunkStarts[chunk];
}

int EditLayout::insideX(size_t line, size_t chunk, size_t k)
{
    const size_t from = m_buffer.lineStart(line) + chunk * kChunk;
    const size_t size = std::min(kChunk, m_buffer.lineEnd(line) - from);
    if (k == 0)
        return 0;
    // The chunk's end is taken from the chunk starts, so boundary `size` agrees exactly with the
    // next chunk's start.
    if (k >= size)
        return chunkStart(line, chunk + 1) - chunkStart(line, chunk);
    LineCache& c = cache(line);
    auto it = c.insides.find(chunk);
    if (it == c.insides.end()) {
        // Past the cap every table is dropped, not just one.
        if (c.insides.size() >= kMaxMeasuredInsides)
            c.insides.clear();
        // size + 1 slots, one per boundary, -1 until measured.
        it = c.insides.emplace(chunk, std::vector<int>(size + 1, -1)).first;
    }
    int& x = it->second[k];
    if (x < 0)
        x = measure(from, from + k);
    return x;
}

int EditLayout::xOf(size_t pos)
{
    pos = m_buffer.clamp(pos);
    const size_t line = m_buffer.lineOf(pos);
    const size_t column = pos - m_buffer.lineStart(line);
    // Example: column 70 gives chunk 2, boundary 6 inside it.
    const size_t chunk = column / kChunk;
    return chunkStart(line, chunk) + insideX(line, chunk, column % kChunk);
}

size_t EditLayout::chunkAt(size_t line, int x)
{
    const size_t count = chunkCount(line);
    size_t chunk = 0;
    // Chunk starts are measured from the left: walk to x first, then search what is known.
    while (chunk + 1 < count && chunkStart(line, chunk + 1) <= x) {
        const std::vector<int>& starts = cache(line).chunkStarts;
        auto it = std::upper_bound(starts.begin() + static_cast<std::ptrdiff_t>(chunk + 1), starts.end(), x);
        chunk = static_cast<size_t>(it - starts.begin()) - 1;
    }
    // A line with no chunks answers chunk 0.
    return std::min(chunk, count == 0 ? 0 : count - 1);
}

size_t EditLayout::floorBoundary(size_t line, int x, bool& exact)
{
    const size_t first = m_buffer.lineStart(line);
    const size_t length = m_buffer.lineLength(line);
    exact = false;
    // Left of the line or on an empty line: the line's start, exact only at x 0 or when empty.
    if (x <= 0 || length == 0) {
        exact = x == 0 || length == 0;
        return first;
    }
    const size_t chunk = chunkAt(line, x);
    const int local = x - chunkStart(line, chunk);
    const size_t size = std::min(kChunk, length - chunk * kChunk);
    // The last k with insideX(k) <= local (insideX(0) = 0 <= local); past the line's end, its end.
    size_t lo = 0;
    size_t hi = size;
    while (lo < hi) {
        // Rounding mid up keeps lo moving when hi = lo + 1. Example: boundaries at 0, 7, 14, 21
        // and local 15 give lo 2, not exact.
        const size_t mid = (lo + hi + 1) / 2;
        if (insideX(line, chunk, mid) <= local)
            lo = mid;
        else
            hi = mid - 1;
    }
    exact = insideX(line, chunk, lo) == local;
    return first + chunk * kChunk + lo;
}

size_t EditLayout::boundaryAtOrBefore(size_t line, int x)
{
    bool exact = false;
    return floorBoundary(line, x, exact);
}

size_t EditLayout::boundaryAtOrAfter(size_t line, int x)
{
    bool exact = false;
    const size_t pos = floorBoundary(line, x, exact);
    // Not exact means x lies inside a character: step to its far side, unless already at the
    // line's end.
    return exact || pos >= m_buffer.lineEnd(line) ? pos : pos + 1;
}

size_t EditLayout::positionAt(size_t line, int x)
{
    bool exact = false;
    const size_t pos = floorBoundary(line, x, exact);
    if (exact || pos >= m_buffer.lineEnd(line))
        return pos;
    // Past the middle of the character: the boundary after it.
    const int left = xOf(pos);
    const int right = xOf(pos + 1);
    // Ties go right: left 6, right 14, x 10 gives pos + 1.
    return x - left >= right - x ? pos + 1 : pos;
}

void EditLayout::textChanged(size_t line, size_t column)
{
    // Later lines' caches go entirely, since their text or their index may have shifted.
    if (m_lines.size() > line + 1)
        m_lines.resize(line + 1);
    if (m_lines.size() <= line)
        return;
    LineCache& c = m_lines[line];
    // A chunk's start depends only on the characters before it.
    const size_t chunk = column / kChunk;
    // Keeps starts 0 through `chunk`, which depend only on text before the edit.
    if (c.chunkStarts.size() > chunk + 1)
        c.chunkStarts.resize(chunk + 1);
    // Tables for the edited chunk and every later one are dropped.
    c.insides.erase(c.insides.lower_bound(chunk), c.insides.end());
}

} // namespace plat
