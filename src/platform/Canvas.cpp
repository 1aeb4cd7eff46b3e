/*
 * Implements Canvas drawing on a cairo image surface. Construction checks the surface, turns the
 * canvas-coordinate clip into surface coordinates and creates one cairo context. Every change to
 * the clip or origin then goes back through applyState, which rebuilds cairo's clip and
 * translation from m_state. Fills, lines and stretched copies go through cairo with the SOURCE
 * operator, so they replace pixels rather than composite over them. The raster operations (invert,
 * colour key, constant alpha, AND) instead flush the surface, edit its 32-bit words over the
 * visible spans and mark those spans dirty. save/restore keep their own stack of clip and origin,
 * apart from cairo's save stack, which each drawing call uses only around itself.
 */
#include "platform/Canvas.h"

#include "platform/Bitmap.h"

#include <cairo.h>

#include <algorithm>
#include <cstring>
#include <utility>

namespace plat {

namespace {

// When the pair does not overlap, the max/min edges come out inverted; they are replaced by Rect{}
// so callers only need empty(). For example, {0,0,10,10} and {20,0,30,10} give left 20 and right
// 10.
Rect intersect(const Rect& a, const Rect& b)
{
    Rect r{std::max(a.left, b.left), std::max(a.top, b.top), std::min(a.right, b.right),
           std::min(a.bottom, b.bottom)};
    return r.empty() ? Rect{} : r;
}

// Accepts only a healthy image surface in one of cairo's two 32-bits-per-pixel formats, because
// the raw pixel code below reads every pixel as one uint32_t word.
bool isPaintable(cairo_surface_t* s)
{
    if (!s || cairo_surface_status(s) != CAIRO_STATUS_SUCCESS || cairo_surface_get_type(s) != CAIRO_SURFACE_TYPE_IMAGE)
        return false;
    const cairo_format_t f = cairo_image_surface_get_format(s);
    return f == CAIRO_FORMAT_ARGB32 || f == CAIRO_FORMAT_RGB24;
}

// Meaningful only for an image surface, so callers check isPaintable first or go through
// surfaceBoundsOr.
Rect surfaceBounds(cairo_surface_t* s)
{
    return {0, 0, cairo_image_surface_get_width(s), cairo_image_surface_get_height(s)};
}

// Lets the delegating constructor build its default clip before the surface has been checked; an
// unpaintable surface gives Rect{}.
Rect surfaceBoundsOr(cairo_surface_t* s)
{
    return isPaintable(s) ? surfaceBounds(s) : Rect{};
}

// ColorRef channels are integers from 0 to 255, while cairo takes doubles from 0 to 1.
void setColour(cairo_t* cr, ColorRef c)
{
    cairo_set_source_rgb(cr, redOf(c) / 255.0, greenOf(c) / 255.0, blueOf(c) / 255.0);
}

// Pixels as opaque colours: raster operations read the colour a pixel shows and write opaque words.
struct Pixels {
    // First byte of the image, valid after the flush in pixelsOf.
    uint8_t* data;
    // Bytes per row, which may exceed width × 4.
    int stride;
    // True for ARGB32, whose top byte is alpha and whose colour channels are premultiplied by it.
    bool hasAlpha;

    // The stride is widened to size_t before the multiply, so the row offset of a large image is
    // not computed in int.
    uint32_t* row(int y) const { return reinterpret_cast<uint32_t*>(data + static_cast<size_t>(stride) * y); }

    // 0x00RRGGBB of the colour shown (un-premultiplied).
    uint32_t colour(uint32_t w) const
    {
        // The top byte of an RGB24 word carries no alpha, so it is ignored and the pixel is
        // treated as opaque.
        const uint32_t a = hasAlpha ? w >> 24 : 255;
        if (a == 255)
            return w & 0x00FFFFFFu;
        if (a == 0)
            return 0;
        // Undoes premultiplication with rounding. Channel 64 at alpha 128 gives (16320 + 64) / 128
        // = 128. The min keeps a channel larger than its alpha from exceeding 255.
        auto ch = [a](uint32_t c) { return std::min<uint32_t>(255, (c * 255 + a / 2) / a); };
        return (ch((w >> 16) & 0xFF) << 16) | (ch((w >> 8) & 0xFF) << 8) | ch(w & 0xFF);
    }
};

Pixels pixelsOf(cairo_surface_t* s)
{
    // Pending cairo drawing must reach memory before the words are read or written directly.
    cairo_surface_flush(s);
    return {cairo_image_surface_get_data(s), cairo_image_surface_get_stride(s),
            cairo_image_surface_get_format(s) == CAIRO_FORMAT_ARGB32};
}

// Calls `span(y, row, left, right)` for every row of every rectangle of `area`, then tells cairo those pixels
// changed behind its back.
template <typename Span>
void forEachSpan(cairo_surface_t* surface, const Region& area, Span&& span)
{
    const Pixels dst = pixelsOf(surface);
    for (const Rect& r : area.rects()) {
        for (int y = r.top; y < r.bottom; ++y)
            span(y, dst.row(y), r.left, r.right);
        // Tells cairo the memory under this rectangle changed outside its knowledge, so later
        // cairo use sees the new pixels.
        cairo_surface_mark_dirty_rectangle(surface, r.left, r.top, r.width(), r.height());
    }
}

// Packs a ColorRef into the same 0x00RRGGBB layout that Pixels::colour returns, so a colour key
// compares as a plain integer.
uint32_t colourRefToRgb(ColorRef c)
{
    return (uint32_t{redOf(c)} << 16) | (uint32_t{greenOf(c)} << 8) | blueOf(c);
}

// Alpha byte set on every word written directly; an RGB24 surface ignores it.
constexpr uint32_t kOpaque = 0xFF000000u;

// Cuts `source` to `bounds` and `dest` in proportion. False when nothing is left.
bool clipSource(Rect& dest, Rect& source, const Rect& bounds)
{
    if (dest.empty() || source.empty())
        return false;
    const Rect cut = intersect(source, bounds);
    if (cut.empty())
        return false;
    // A source rectangle already inside the bitmap leaves dest untouched, with no rounding.
    if (cut == source)
        return true;
    // Held in 64 bits so the products in mapX and mapY cannot overflow int.
    const int64_t dw = dest.width(), dh = dest.height(), sw = source.width(), sh = source.height();
    // Maps a source edge to the destination in proportion, rounded to nearest. With dest 0..200,
    // source 0..100 and a bitmap 50 wide, the cut is 0..50 and mapX(50) = (50·200 + 50) / 100 =
    // 100, so dest becomes 0..100.
    auto mapX = [&](int sx) { return dest.left + static_cast<int>(((sx - source.left) * dw + sw / 2) / sw); };
    auto mapY = [&](int sy) { return dest.top + static_cast<int>(((sy - source.top) * dh + sh / 2) / sh); };
    dest = {mapX(cut.left), mapY(cut.top), mapX(cut.right), mapY(cut.bottom)};
    source = cut;
    // A sliver of source can round to a zero-width destination, which counts as nothing left.
    return !dest.empty();
}

// The source pixel that nearest-pixel stretching takes for destination offset `d` (pixel centres).
int nearestSource(int d, int destSize, int sourceSize)
{
    // Scales the centre d + 0.5 of the destination pixel and floors it, doubled to stay in
    // integers. With destSize 4 and sourceSize 2, d = 0..3 gives 0, 0, 1, 1. For d in [0,
    // destSize) the result always lies in [0, sourceSize).
    return static_cast<int>((2 * int64_t{d} + 1) * sourceSize / (2 * int64_t{destSize}));
}

}  // namespace

// The default clip is the whole surface in canvas coordinates. After the offset by origin and the
// cut to the surface, a nonzero origin leaves the parts left of and above it outside the clip.
Canvas::Canvas(cairo_surface_t* surface, Point origin) : Canvas(surface, origin, Region(surfaceBoundsOr(surface)))
{
}

Canvas::Canvas(cairo_surface_t* surface, Point origin, const Region& clip)
{
    // The clip is moved into surface coordinates and cut to the surface, so State::clip always
    // lies inside the surface the raw pixel code indexes.
    if (isPaintable(surface)) {
        m_surface = cairo_surface_reference(surface);
        m_state.clip = clip;
        m_state.clip.offset(origin.x, origin.y);
        m_state.clip.intersect(surfaceBounds(surface));
    } else {
        // Nothing to paint on (a null bitmap, a surface in error): a stand-in that every operation misses.
        m_surface = cairo_image_surface_create(CAIRO_FORMAT_ARGB32, 1, 1);
    }
    // One context for the canvas's lifetime; cairo() hands it out to callers as well.
    m_cr = cairo_create(m_surface);
    m_state.origin = origin;
    applyState();
}

Canvas::Canvas(Bitmap& bitmap) : Canvas(bitmap.surface(), Point{}) {}

// The moved-from canvas keeps null pointers, so its destructor releases nothing.
Canvas::Canvas(Canvas&& other) noexcept
    : m_surface(std::exchange(other.m_surface, nullptr)), m_cr(std::exchange(other.m_cr, nullptr)),
      m_state(std::move(other.m_state)), m_saved(std::move(other.m_saved))
{
}

Canvas::~Canvas()
{
    if (m_cr) {
        // Pending drawing is flushed to memory before the context is destroyed, so others reading
        // the surface see it. The surface reference taken or created at construction is released
        // next.
        cairo_surface_flush(m_surface);
        cairo_destroy(m_cr);
    }
    if (m_surface)
        cairo_surface_destroy(m_surface);
}

void Canvas::applyState()
{
    // cairo_clip can only narrow the current clip, so the clip and matrix are reset first;
    // otherwise restore() could never widen the clip again.
    cairo_reset_clip(m_cr);
    cairo_identity_matrix(m_cr);
    cairo_new_path(m_cr);
    // An empty path clips everything away.
    for (const Rect& r : m_state.clip.rects())
        cairo_rectangle(m_cr, r.left, r.top, r.width(), r.height());
    // The rectangles were added under the identity matrix because the stored clip is in surface
    // coordinates. The translation comes after, so later drawing uses canvas coordinates.
    cairo_clip(m_cr);
    cairo_translate(m_cr, m_state.origin.x, m_state.origin.y);
}

Rect Canvas::toSurface(const Rect& r) const
{
    return {r.left + m_state.origin.x, r.top + m_state.origin.y, r.right + m_state.origin.x,
            r.bottom + m_state.origin.y};
}

Region Canvas::visiblePart(const Rect& surfaceRect) const
{
    Region r = m_state.clip;
    r.intersect(surfaceRect);
    return r;
}

// Shifted back by the origin, so after translate() this result changes even though the clip stays
// fixed on the surface.
Region Canvas::clipRegion() const
{
    Region r = m_state.clip;
    r.offset(-m_state.origin.x, -m_state.origin.y);
    return r;
}

Rect Canvas::clipBox() const
{
    return clipRegion().bounds();
}

bool Canvas::isVisible(const Rect& rect) const
{
    return m_state.clip.intersects(toSurface(rect));
}

// Can only shrink the clip; widening it again needs save() before and restore() after.
void Canvas::intersectClip(const Rect& rect)
{
    m_state.clip.intersect(toSurface(rect));
    applyState();
}

void Canvas::intersectClip(const Region& region)
{
    Region r = region;
    r.offset(m_state.origin.x, m_state.origin.y);
    m_state.clip.intersect(r);
    applyState();
}

void Canvas::translate(int dx, int dy)
{
    m_state.origin.x += dx;
    m_state.origin.y += dy;
    applyState();
}

Point Canvas::origin() const
{
    return m_state.origin;
}

void Canvas::save()
{
    // Copies the whole State, Region included.
    m_saved.push_back(m_state);
}

void Canvas::restore()
{
    if (m_saved.empty())
        return;
    m_state = std::move(m_saved.back());
    m_saved.pop_back();
    applyState();
}

// Takes canvas coordinates; the translation applyState installed moves them onto the surface.
void Canvas::fillRect(const Rect& rect, ColorRef colour)
{
    if (rect.empty())
        return;
    // cairo_save/cairo_restore keep the operator and source from leaking into the state that
    // applyState built and that cairo() callers see.
    cairo_save(m_cr);
    // SOURCE replaces pixels, alpha included, instead of compositing over them.
    cairo_set_operator(m_cr, CAIRO_OPERATOR_SOURCE);
    setColour(m_cr, colour);
    cairo_rectangle(m_cr, rect.left, rect.top, rect.width(), rect.height());
    cairo_fill(m_cr);
    cairo_restore(m_cr);
}

void Canvas::fillRegion(const Region& region, ColorRef colour)
{
    for (const Rect& r : region.rects())
        fillRect(r, colour);
}

void Canvas::frameRect(const Rect& rect, ColorRef colour, int widthPx)
{
    if (rect.empty() || widthPx < 1)
        return;
    // Caps the band at half the rect, rounded up. A 10×4 rect with width 5 gives w = min(5, 5, 2)
    // = 2, leaving an inner rectangle of height 0.
    const int w = std::min({widthPx, (rect.width() + 1) / 2, (rect.height() + 1) / 2});
    Region frame(rect);
    frame.subtract(Rect{rect.left + w, rect.top + w, rect.right - w, rect.bottom - w});
    fillRegion(frame, colour);
}

void Canvas::drawLine(Point from, Point to, const Pen& pen)
{
    const Point points[] = {from, to};
    polyline(points, pen);
}

void Canvas::polyline(std::span<const Point> points, const Pen& pen)
{
    // Fewer than two points or a zero pen width draw nothing.
    if (points.size() < 2 || pen.widthPx < 1)
        return;
    cairo_save(m_cr);
    // Aliased, as GDI pens are, so every pixel drawn has exactly the pen's colour.
    cairo_set_antialias(m_cr, CAIRO_ANTIALIAS_NONE);
    cairo_set_operator(m_cr, CAIRO_OPERATOR_SOURCE);
    setColour(m_cr, pen.colour);
    cairo_set_line_width(m_cr, pen.widthPx);
    cairo_set_line_cap(m_cr, CAIRO_LINE_CAP_ROUND);
    cairo_set_line_join(m_cr, CAIRO_LINE_JOIN_ROUND);
    // Coordinates name pixels; the pen runs through their centres.
    cairo_move_to(m_cr, points[0].x + 0.5, points[0].y + 0.5);
    for (size_t i = 1; i < points.size(); ++i)
        cairo_line_to(m_cr, points[i].x + 0.5, points[i].y + 0.5);
    // cairo_stroke consumes the path, so nothing is left for later calls.
    cairo_stroke(m_cr);
    cairo_restore(m_cr);
}

void Canvas::invertRect(const Rect& rect)
{
    // Computed in surface coordinates because the spans index raw surface rows.
    const Region area = visiblePart(toSurface(rect));
    if (area.empty())
        return;
    const Pixels px = pixelsOf(m_surface);
    forEachSpan(m_surface, area, [&](int, uint32_t* row, int left, int right) {
        for (int x = left; x < right; ++x)
            row[x] = kOpaque | (px.colour(row[x]) ^ 0x00FFFFFFu);
    });
}

void Canvas::bitBlt(const Rect& dest, const Bitmap& source, Point sourceOrigin)
{
    // The source rectangle takes the size of dest, so nearest filtering at scale 1 copies whole
    // pixels unchanged; stretchBlt does the clipping.
    stretchBlt(dest, source, Rect{sourceOrigin.x, sourceOrigin.y, sourceOrigin.x + dest.width(),
                                  sourceOrigin.y + dest.height()},
               StretchFilter::Nearest);
}

void Canvas::stretchBlt(const Rect& dest, const Bitmap& source, const Rect& sourceRect, StretchFilter filter)
{
    Rect d = dest;
    Rect s = sourceRect;
    // Clipping source and dest together keeps their proportion; the visibility test comes after,
    // on the clipped dest.
    if (source.isNull() || !clipSource(d, s, source.rect()) || !isVisible(d))
        return;
    // Raw edits or pending drawing on the source must be in memory before cairo samples it.
    cairo_surface_flush(source.surface());
    // A sub-surface keeps smoothing from pulling in pixels beside the source rectangle.
    cairo_surface_t* sub = cairo_surface_create_for_rectangle(source.surface(), s.left, s.top, s.width(),
                                                              s.height());
    cairo_pattern_t* pattern = cairo_pattern_create_for_surface(sub);
    cairo_matrix_t m;
    cairo_matrix_init_scale(&m, static_cast<double>(s.width()) / d.width(),
                            static_cast<double>(s.height()) / d.height());
    // With cairo_matrix_translate the translation applies before the scale, so canvas point d.left
    // maps to sub-surface x 0. With d 200 wide and s 100 wide, d.left + 50 maps to 25.
    cairo_matrix_translate(&m, -d.left, -d.top);
    // cairo_set_source later fixes this matrix to the current user space, which already includes
    // the origin translation, so d stays in canvas coordinates.
    cairo_pattern_set_matrix(pattern, &m);
    // PAD repeats the edge pixels where the filter samples past the rectangle, instead of blending
    // in transparency.
    cairo_pattern_set_extend(pattern, CAIRO_EXTEND_PAD);
    cairo_pattern_set_filter(pattern, filter == StretchFilter::Nearest ? CAIRO_FILTER_NEAREST : CAIRO_FILTER_GOOD);
    cairo_save(m_cr);
    cairo_set_operator(m_cr, CAIRO_OPERATOR_SOURCE);
    cairo_set_source(m_cr, pattern);
    cairo_rectangle(m_cr, d.left, d.top, d.width(), d.height());
    cairo_fill(m_cr);
    cairo_restore(m_cr);
    // Both references are released only after the fill has used them.
    cairo_pattern_destroy(pattern);
    cairo_surface_destroy(sub);
}

void Canvas::transparentBlt(const Rect& dest, const Bitmap& source, const Rect& sourceRect, ColorRef key)
{
    Rect d = dest;
    Rect s = sourceRect;
    if (source.isNull() || !clipSource(d, s, source.rect()))
        return;
    const Rect surfaceDest = toSurface(d);
    const Region area = visiblePart(surfaceDest);
    if (area.empty())
        return;
    const Pixels src = pixelsOf(source.surface());
    const uint32_t keyRgb = colourRefToRgb(key);
    // One source column for each destination column is worked out once and reused on every row.
    std::vector<int> sourceColumn(static_cast<size_t>(d.width()));
    for (int i = 0; i < d.width(); ++i)
        sourceColumn[static_cast<size_t>(i)] = s.left + nearestSource(i, d.width(), s.width());
    forEachSpan(m_surface, area, [&](int y, uint32_t* dstRow, int left, int right) {
        // x - surfaceDest.left and y - surfaceDest.top are offsets inside d, because area lies
        // within surfaceDest.
        const uint32_t* srcRow = src.row(s.top + nearestSource(y - surfaceDest.top, d.height(), s.height()));
        for (int x = left; x < right; ++x) {
            // Compared un-premultiplied, so the key matches the colour shown; a fully transparent
            // source pixel reads as 0.
            const uint32_t c = src.colour(srcRow[sourceColumn[static_cast<size_t>(x - surfaceDest.left)]]);
            if (c != keyRgb)
                dstRow[x] = kOpaque | c;
        }
    });
}

void Canvas::alphaBlend(const Rect& dest, const Bitmap& source, const Rect& sourceRect, uint8_t alpha,
                        StretchFilter filter)
{
    Rect d = dest;
    Rect s = sourceRect;
    if (alpha == 0 || source.isNull() || !clipSource(d, s, source.rect()) || !isVisible(d))
        return;
    // At full alpha the blend reduces to a plain copy.
    if (alpha == 255) {
        stretchBlt(d, source, s, filter);
        return;
    }
    // The source's own alpha does not take part (no per-pixel alpha): blend an opaque copy.
    Bitmap scaled(d.width(), d.height(), PixelFormat::Rgb24);
    if (scaled.isNull())
        return;
    {
        Canvas c(scaled);
        // The inner scope destroys this canvas, and its destructor flushes, before the pixels of
        // scaled are read below.
        c.stretchBlt(scaled.rect(), source, s, filter);
    }
    const Rect surfaceDest = toSurface(d);
    const Region area = visiblePart(surfaceDest);
    const Pixels dst = pixelsOf(m_surface);
    const Pixels src = pixelsOf(scaled.surface());
    const uint32_t a = alpha;
    forEachSpan(m_surface, area, [&](int y, uint32_t* dstRow, int left, int right) {
        const uint32_t* srcRow = src.row(y - surfaceDest.top);
        for (int x = left; x < right; ++x) {
            // The scaled copy is exactly d in size, so the source needs no scaling here. The masks
            // below ignore the top byte of its RGB24 words.
            const uint32_t sc = srcRow[x - surfaceDest.left];
            const uint32_t dc = dst.colour(dstRow[x]);
            uint32_t out = kOpaque;
            for (int shift = 0; shift <= 16; shift += 8) {
                // Channel blend rounded to nearest, for blue, green and red in turn. At alpha 128,
                // source 255 over destination 0 gives (32640 + 127) / 255 = 128.
                const uint32_t v = (((sc >> shift) & 0xFF) * a + ((dc >> shift) & 0xFF) * (255 - a) + 127) / 255;
                out |= v << shift;
            }
            dstRow[x] = out;
        }
    });
}

void Canvas::andBlt(const Rect& dest, const Bitmap& source, Point sourceOrigin)
{
    Rect d = dest;
    // The source rectangle takes the size of dest and is clipped with it, so the copy stays
    // unstretched.
    Rect s{sourceOrigin.x, sourceOrigin.y, sourceOrigin.x + dest.width(), sourceOrigin.y + dest.height()};
    if (source.isNull() || !clipSource(d, s, source.rect()))
        return;
    const Rect surfaceDest = toSurface(d);
    const Region area = visiblePart(surfaceDest);
    if (area.empty())
        return;
    const Pixels dst = pixelsOf(m_surface);
    const Pixels src = pixelsOf(source.surface());
    forEachSpan(m_surface, area, [&](int y, uint32_t* dstRow, int left, int right) {
        const uint32_t* srcRow = src.row(s.top + y - surfaceDest.top);
        for (int x = left; x < right; ++x)
            dstRow[x] = kOpaque | (dst.colour(dstRow[x]) & src.colour(srcRow[s.left + x - surfaceDest.left]));
    });
}

void Canvas::drawText(std::string_view utf8, const Rect& rect, const Font& font, ColorRef colour, TextFlags flags)
{
    // With NoClip the test on rect is skipped, so text allowed to spill outside rect is still
    // drawn when rect itself lies outside the clip.
    if (utf8.empty() || (!hasFlag(flags, TextFlags::NoClip) && !isVisible(rect)))
        return;
    // Passing m_cr gives the text code the current origin and clip.
    text::draw(m_cr, utf8, rect, font, colour, flags);
}

TextExtent Canvas::measureText(std::string_view utf8, const Font& font)
{
    return text::measure(utf8, font);
}

FontMetrics Canvas::fontMetrics(const Font& font)
{
    return text::metrics(font);
}

}  // namespace plat
