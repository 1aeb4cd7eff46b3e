/*
 * Implements the bar's range, page and position rules and turns them into pixel geometry. Setters
 * clamp the position and the drag's track position to min..maxPos() after each change, so readers
 * never see an out-of-range value. Geometry starts in spansFor, which measures arrows, track and
 * thumb as offsets along the bar; layout turns those offsets into rectangles through Axis, hitTest
 * searches them, and positionForThumb runs the thumb mapping backwards. The thumb sits at
 * trackPos(), so setTrackPos has a visible effect only between beginTrack and endTrack.
 */
#include "platform/ScrollBarModel.h"

#include <algorithm>
#include <cstdint>
#include <utility>

namespace plat {

namespace {

// The bar seen along its length: pixel offsets from its start, turned back into rectangles.
struct Axis {
    Rect bar;
    bool vertical;

    // Clamped at 0 so that an inverted rectangle gives no length instead of a negative one.
    int length() const { return std::max(0, vertical ? bar.height() : bar.width()); }
    int thickness() const { return std::max(0, vertical ? bar.width() : bar.height()); }
    int along(Point p) const { return vertical ? p.y - bar.top : p.x - bar.left; }
    // Both offsets are measured from the bar's start; an empty or reversed span gives an empty
    // Rect, so a thumb resting at the track's start leaves pageUp empty.
    Rect span(int from, int to) const
    {
        if (to <= from)
            return {};
        return vertical ? Rect{bar.left, bar.top + from, bar.right, bar.top + to}
                        : Rect{bar.left + from, bar.top, bar.left + to, bar.bottom};
    }
};

Axis axisOf(const Rect& bar, ScrollBarOrientation orientation)
{
    return {bar, orientation == ScrollBarOrientation::Vertical};
}

// (a * b + c / 2) / c without overflow, for non-negative values.
int64_t mulDivRounded(int64_t a, int64_t b, int64_t c)
{
    // A zero divisor gives 0 instead of dividing; adding c / 2 rounds halves up, e.g.
    // mulDivRounded(66, 10, 100) = (660 + 50) / 100 = 7 where the exact value is 6.6.
    return c == 0 ? 0 : (a * b + c / 2) / c;
}

// Offsets along the bar, from its start.
struct ScrollBarSpans {
    int arrow = 0;
    int trackStart = 0;
    int trackEnd = 0;
    int thumbStart = 0;
    int thumbLength = 0;  // 0: no room for a thumb

    int freeLength() const { return trackEnd - trackStart - thumbLength; }
};

ScrollBarSpans spansFor(const ScrollBarModel& model, const Axis& axis)
{
    ScrollBarSpans s;
    int length = axis.length();
    int thickness = axis.thickness();
    // Arrows are as long as the bar is thick, but never more than half its length: a 20-pixel bar
    // 17 thick gets two 10-pixel arrows and no track.
    s.arrow = std::min(thickness, length / 2);
    s.trackStart = s.arrow;
    s.trackEnd = length - s.arrow;
    int trackLength = s.trackEnd - s.trackStart;
    // With no track or no thickness, thumbLength stays 0, which layout reads as no thumb.
    if (trackLength <= 0 || thickness == 0)
        return s;
    int64_t thumb = thickness;
    // The thumb takes the page's share of the range: track 66, page 10 and range 0..99 give (66 *
    // 10 + 50) / 100 = 7 pixels, raised below to kMinThumbPx = 8. Without a page it stays square
    // at the thickness.
    if (model.page() > 0) {
        int64_t span = static_cast<int64_t>(model.max()) - model.min() + 1;
        thumb = mulDivRounded(trackLength, model.page(), span);
    }
    thumb = std::max<int64_t>(thumb, ScrollBarModel::kMinThumbPx);
    // A thumb longer than the track is dropped rather than drawn: a 40-pixel bar 17 thick has a
    // 6-pixel track, below the 8-pixel minimum.
    if (thumb > trackLength)
        return s;
    s.thumbLength = static_cast<int>(thumb);
    int64_t scrollSpan = static_cast<int64_t>(model.maxPos()) - model.min();
    int64_t offset = 0;
    // The free length maps onto min..maxPos(): with 58 free pixels and maxPos 90, track position
    // 45 puts the thumb 29 pixels into the track. A range with nothing to scroll keeps the thumb
    // at the track's start.
    if (scrollSpan > 0)
        offset = mulDivRounded(s.freeLength(), static_cast<int64_t>(model.trackPos()) - model.min(), scrollSpan);
    s.thumbStart = s.trackStart + static_cast<int>(std::clamp<int64_t>(offset, 0, s.freeLength()));
    return s;
}

}  // namespace

int ScrollBarModel::maxPos() const
{
    // The last page must fit: range 0..99 with page 10 gives 90. A page as wide as the range gives
    // min, which makes canScroll false.
    int64_t last = static_cast<int64_t>(m_max) - (m_page > 0 ? static_cast<int64_t>(m_page) - 1 : 0);
    return static_cast<int>(std::max<int64_t>(last, m_min));
}

int ScrollBarModel::setInfo(const ScrollInfo& info)
{
    if (info.mask & SIF_PAGE)
        m_page = info.page;
    if (info.mask & SIF_RANGE) {
        // As Windows: a reversed range, or one wider than a signed 32-bit span, empties the bar.
        int64_t width = static_cast<int64_t>(info.max) - info.min;
        // The width is taken in 64 bits, so min INT32_MIN with max INT32_MAX is measured without
        // overflow and then refused.
        if (width < 0 || width > INT32_MAX) {
            m_min = 0;
            m_max = 0;
        } else {
            m_min = info.min;
            m_max = info.max;
        }
    }
    // Run after the range settles, so a page set earlier is cut to a range narrowed now.
    int64_t span = static_cast<int64_t>(m_max) - m_min + 1;
    if (m_page > span)
        m_page = static_cast<uint32_t>(span);
    if (info.mask & SIF_POS)
        m_pos = info.pos;
    // Both positions are re-clamped even when the mask names neither, since a new range or page
    // can move maxPos() below them; this keeps a running drag inside the range.
    m_pos = std::clamp(m_pos, m_min, maxPos());
    m_trackPos = std::clamp(m_trackPos, m_min, maxPos());

    // Only range, page or SIF_DISABLENOSCROLL requests touch the off state: a bar with nothing to
    // scroll is turned off only when SIF_DISABLENOSCROLL asks, and a request on a bar that can
    // scroll turns it back on unless its mask is SIF_PAGE alone.
    if (info.mask & (SIF_RANGE | SIF_PAGE | SIF_DISABLENOSCROLL)) {
        if (!canScroll()) {
            if (info.mask & SIF_DISABLENOSCROLL)
                m_disabledNoScroll = true;
        } else if (info.mask != SIF_PAGE) {
            // A page change alone does not wake a bar that was turned off.
            m_disabledNoScroll = false;
        }
    }
    return m_pos;
}

ScrollInfo ScrollBarModel::info(uint32_t mask) const
{
    ScrollInfo out;
    out.mask = mask;
    if (mask & SIF_RANGE) {
        out.min = m_min;
        out.max = m_max;
    }
    if (mask & SIF_PAGE)
        out.page = m_page;
    if (mask & SIF_POS)
        out.pos = m_pos;
    // Reports trackPos(), which is the position itself outside a drag.
    if (mask & SIF_TRACKPOS)
        out.trackPos = trackPos();
    return out;
}

int ScrollBarModel::setPos(int pos)
{
    int previous = m_pos;
    m_pos = std::clamp(pos, m_min, maxPos());
    return previous;
}

void ScrollBarModel::beginTrack()
{
    m_tracking = true;
    // The drag starts where the thumb already is, so the thumb does not move when tracking begins.
    m_trackPos = m_pos;
}

bool ScrollBarModel::setTrackPos(int trackPos)
{
    int next = std::clamp(trackPos, m_min, maxPos());
    // Returns false when the clamped value equals the current one, e.g. dragging on past the end
    // after maxPos() is reached.
    if (next == m_trackPos)
        return false;
    m_trackPos = next;
    return true;
}

ScrollBarLayout ScrollBarModel::layout(const Rect& bar, ScrollBarOrientation orientation) const
{
    Axis axis = axisOf(bar, orientation);
    ScrollBarSpans s = spansFor(*this, axis);
    ScrollBarLayout out;
    out.lineUp = axis.span(0, s.arrow);
    out.lineDown = axis.span(s.trackEnd, axis.length());
    out.track = axis.span(s.trackStart, s.trackEnd);
    if (s.thumbLength > 0) {
        out.pageUp = axis.span(s.trackStart, s.thumbStart);
        out.thumb = axis.span(s.thumbStart, s.thumbStart + s.thumbLength);
        out.pageDown = axis.span(s.thumbStart + s.thumbLength, s.trackEnd);
    } else {
        // Without a thumb the track splits at its middle: a track from 17 to 23 splits at 20.
        int middle = s.trackStart + (s.trackEnd - s.trackStart) / 2;
        out.pageUp = axis.span(s.trackStart, middle);
        out.pageDown = axis.span(middle, s.trackEnd);
    }
    return out;
}

ScrollBarPart ScrollBarModel::hitTest(const Rect& bar, ScrollBarOrientation orientation, Point p) const
{
    // Points outside the bar are refused before any layout is computed.
    if (!bar.contains(p))
        return ScrollBarPart::None;
    ScrollBarLayout parts = layout(bar, orientation);
    const std::pair<const Rect*, ScrollBarPart> order[] = {
        {&parts.lineUp, ScrollBarPart::LineUp},
        {&parts.pageUp, ScrollBarPart::PageUp},
        {&parts.thumb, ScrollBarPart::Thumb},
        {&parts.pageDown, ScrollBarPart::PageDown},
        {&parts.lineDown, ScrollBarPart::LineDown},
    };
    // Parts are tried in their order along the bar; the first containing the point wins.
    for (const auto& [rect, part] : order)
        if (rect->contains(p))
            return part;
    return ScrollBarPart::None;
}

int ScrollBarModel::positionForThumb(const Rect& bar, ScrollBarOrientation orientation, int thumbStartPx) const
{
    ScrollBarSpans s = spansFor(*this, axisOf(bar, orientation));
    int free = s.freeLength();
    // No thumb, or a thumb filling the track, leaves nowhere to drag, so every offset maps to min.
    if (s.thumbLength == 0 || free <= 0)
        return m_min;
    // The inverse of spansFor's placement: with 58 free pixels and maxPos 90, offset 29 gives (29
    // * 90 + 29) / 58 = 45, the position that placed the thumb there.
    int64_t offset = std::clamp(thumbStartPx, 0, free);
    int64_t scrollSpan = static_cast<int64_t>(maxPos()) - m_min;
    return static_cast<int>(m_min + mulDivRounded(offset, scrollSpan, free));
}

uint16_t ScrollBarModel::requestFor(ScrollBarPart part)
{
    switch (part) {
    case ScrollBarPart::LineUp:
        return SB_LINEUP;
    case ScrollBarPart::PageUp:
        return SB_PAGEUP;
    case ScrollBarPart::PageDown:
        return SB_PAGEDOWN;
    case ScrollBarPart::LineDown:
        return SB_LINEDOWN;
    case ScrollBarPart::Thumb:
    // Thumb and None fall through to SB_ENDSCROLL.
    case ScrollBarPart::None:
        break;
    }
    return SB_ENDSCROLL;
}

}  // namespace plat
