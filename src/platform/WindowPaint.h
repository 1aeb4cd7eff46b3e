#pragma once

#include "platform/Bitmap.h"
#include "platform/Canvas.h"
#include "platform/Region.h"
#include "platform/Types.h"

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

// Invalid areas and painting. Each window has an update region; WM_PAINT comes for it when its thread's
// queue holds no posted or sent message (one WM_PAINT whatever the number of invalidations). Every
// top-level window owns an image of its size into which its whole tree paints, each window at its position
// and clipped to what of it is visible: its ancestors' areas, minus siblings above it when it has
// WS_CLIPSIBLINGS, minus its children when it has WS_CLIPCHILDREN (windows with WS_EX_TRANSPARENT clip
// neither and are painted after what lies beneath them). Invalidation may come from any thread.
namespace plat {

// What beginPaint hands out: a canvas onto the top-level image with (0, 0) at the window's client origin,
// clipped to the window's visible part of the update region. A dead or hidden window gets a canvas that
// draws nothing.
class PaintContext {
public:
    PaintContext(WindowHandle window, WindowHandle topLevel, Bitmap target, Point origin, const Region& clip);
    PaintContext(PaintContext&&) noexcept = default;
    PaintContext& operator=(PaintContext&&) = delete;

    WindowHandle window() const { return m_window; }
    Canvas& canvas() { return m_canvas; }
    // The area to paint, client coordinates: its bounding box (rcPaint) and the exact region.
    Rect paintRect() const { return m_clip.bounds(); }
    const Region& paintRegion() const { return m_clip; }

private:
    friend void endPaint(PaintContext& context);

    WindowHandle m_window;
    WindowHandle m_topLevel;
    Bitmap m_target;  // shares the top-level image, which stays alive while painting
    Point m_origin;   // the window's client origin in the top-level image
    Region m_clip;    // client coordinates
    Canvas m_canvas;
};

// Any thread. The whole client area, a rectangle or a region (client coordinates). The children are
// invalidated too unless the window has WS_CLIPCHILDREN. Nothing happens for a hidden window.
bool invalidateRect(WindowHandle window);
bool invalidateRect(WindowHandle window, const Rect& rect);
bool invalidateRegion(WindowHandle window, const Region& region);
// Any thread. Removes the whole update region or a part of it.
bool validateRect(WindowHandle window);
bool validateRect(WindowHandle window, const Rect& rect);
// The bounding box of the update region (client coordinates); empty when there is none.
Rect getUpdateRect(WindowHandle window);
Region getUpdateRegion(WindowHandle window);

// Owner thread, in WM_PAINT. Validates the update region. No WM_ERASEBKGND is sent: the viewer's windows
// paint their whole area themselves.
PaintContext beginPaint(WindowHandle window);
// Hands what was painted to the presentation backend.
void endPaint(PaintContext& context);
// Owner thread. Paints now: WM_PAINT to the window and then to each of its descendants that has an update
// region, in paint order (parents first, lower siblings before higher ones).
void updateWindow(WindowHandle window);

// Owner thread. Paints everything pending in the window's tree, then encodes the window's area of its
// top-level image (cut to the top-level window) as PNG. nullopt for a dead window or an empty area.
std::optional<std::vector<uint8_t>> snapshot(WindowHandle window);
bool snapshotToFile(WindowHandle window, const std::string& path);
// Owner thread. The composed image of the window's area after pending paints, for tests that look at pixels.
Bitmap composedImage(WindowHandle window);

}  // namespace plat
