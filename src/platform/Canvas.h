#pragma once

#include "platform/Font.h"
#include "platform/Region.h"
#include "platform/Text.h"
#include "platform/Types.h"

#include <cstdint>
#include <span>
#include <string_view>
#include <vector>

typedef struct _cairo_surface cairo_surface_t;
typedef struct _cairo cairo_t;

namespace plat {

class Bitmap;

enum class StretchFilter {
    Nearest,  // COLORONCOLOR: whole source pixels, blocks when enlarging
    Smooth,   // HALFTONE: averaged
};

// A solid geometric pen: round caps and joins, as the viewer's drawings use.
struct Pen {
    ColorRef colour = 0;
    int widthPx = 1;
};

// Draws onto a cairo image surface (ARGB32 or RGB24) through a moving origin and a clip, GDI-style: integer
// coordinates, exact colours, nothing drawn outside the clip. Fills, lines and raster operations write opaque
// colours; copies carry the source's pixels as they are.
// Coordinates are canvas coordinates: (0, 0) lies at the origin given at construction (plus any translate).
class Canvas {
public:
    // `origin` is where canvas (0, 0) lies on the surface; `clip`, in canvas coordinates, limits every
    // operation (besides the surface's own bounds). The canvas keeps a reference to the surface. A surface
    // that is not an ARGB32 or RGB24 image (or a null bitmap) gives a canvas that draws nothing.
    Canvas(cairo_surface_t* surface, Point origin = {});
    Canvas(cairo_surface_t* surface, Point origin, const Region& clip);
    explicit Canvas(Bitmap& bitmap);
    Canvas(Canvas&& other) noexcept;
    Canvas& operator=(Canvas&&) = delete;
    Canvas(const Canvas&) = delete;
    Canvas& operator=(const Canvas&) = delete;
    ~Canvas();

    // --- clip and origin ---
    // The current clip in canvas coordinates.
    Region clipRegion() const;
    Rect clipBox() const;
    bool isVisible(const Rect& rect) const;  // does `rect` meet the clip
    void intersectClip(const Rect& rect);
    void intersectClip(const Region& region);
    // Moves canvas (0, 0) by (dx, dy) on the surface; the clip stays where it is on the surface.
    void translate(int dx, int dy);
    Point origin() const;  // canvas (0, 0) in surface coordinates
    // Save and restore the clip and the origin; restore without a matching save does nothing.
    void save();
    void restore();

    // --- fills and lines ---
    void fillRect(const Rect& rect, ColorRef colour);
    void fillRegion(const Region& region, ColorRef colour);
    // An outline `widthPx` thick inside `rect`, as FrameRect.
    void frameRect(const Rect& rect, ColorRef colour, int widthPx = 1);
    void drawLine(Point from, Point to, const Pen& pen);
    void polyline(std::span<const Point> points, const Pen& pen);
    // DSTINVERT: every colour channel becomes 255 - value.
    void invertRect(const Rect& rect);

    // --- blits (source rectangles in the source's pixels, clipped to it) ---
    // SRCCOPY without stretching.
    void bitBlt(const Rect& dest, const Bitmap& source, Point sourceOrigin);
    // SRCCOPY from `sourceRect` stretched to `dest`.
    void stretchBlt(const Rect& dest, const Bitmap& source, const Rect& sourceRect, StretchFilter filter);
    // Colour key: source pixels of exactly `key` leave the destination as it is; stretched nearest-pixel.
    void transparentBlt(const Rect& dest, const Bitmap& source, const Rect& sourceRect, ColorRef key);
    // Constant alpha: destination = source × alpha/255 + destination × (255 - alpha)/255.
    void alphaBlend(const Rect& dest, const Bitmap& source, const Rect& sourceRect, uint8_t alpha,
                    StretchFilter filter = StretchFilter::Smooth);
    // SRCAND: destination = destination AND source, per channel; no stretching.
    void andBlt(const Rect& dest, const Bitmap& source, Point sourceOrigin);

    // --- text ---
    // Draws UTF-8 text in `rect` with a transparent background.
    void drawText(std::string_view utf8, const Rect& rect, const Font& font, ColorRef colour,
                  TextFlags flags = TextFlags::Left);
    // The extent of one line of text (height = the font's line height), as GetTextExtentPoint32.
    static TextExtent measureText(std::string_view utf8, const Font& font);
    static FontMetrics fontMetrics(const Font& font);

    // For drawing that the operations above do not cover: a cairo context with the origin and clip applied.
    // Leave its state as found (cairo_save/cairo_restore).
    cairo_t* cairo() { return m_cr; }
    cairo_surface_t* surface() const { return m_surface; }

private:
    struct State {
        Region clip;  // surface coordinates, inside the surface
        Point origin;
    };
    void applyState();
    Rect toSurface(const Rect& r) const;
    // The clip (surface coordinates) cut to `surfaceRect`; empty when nothing there may be drawn.
    Region visiblePart(const Rect& surfaceRect) const;

    cairo_surface_t* m_surface = nullptr;
    cairo_t* m_cr = nullptr;
    State m_state;
    std::vector<State> m_saved;
};

}  // namespace plat
