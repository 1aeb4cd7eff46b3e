#pragma once

#include "platform/Controls.h"
#include "platform/Types.h"

#include <cstdint>

// The state and geometry of a scroll bar, apart from any window: the scroll bar control draws and hit-tests
// with it, and so can anything that draws a bar of its own.
namespace plat {

enum class ScrollBarOrientation { Horizontal, Vertical };

// The parts of a bar, in order along it.
enum class ScrollBarPart { None, LineUp, PageUp, Thumb, PageDown, LineDown };

// Where the parts lie, in the coordinates of the rectangle given. Without room for a thumb, `thumb` is empty
// and the track is split in half between the two page parts.
struct ScrollBarLayout {
    Rect lineUp;  // the arrow at the top (left)
    Rect lineDown;
    Rect track;  // between the arrows
    Rect pageUp;  // the track before the thumb
    Rect thumb;
    Rect pageDown;
};

// The usual thickness of a bar, in pixels; arrows are square at this size.
constexpr int kScrollBarThicknessPx = 17;

class ScrollBarModel {
public:
    static constexpr int kMinThumbPx = 8;

    int min() const { return m_min; }
    int max() const { return m_max; }
    uint32_t page() const { return m_page; }
    int pos() const { return m_pos; }
    // The position the thumb is dragged to, the position when no drag runs.
    int trackPos() const { return m_tracking ? m_trackPos : m_pos; }
    // The highest position: the last page starts there.
    int maxPos() const;
    // The range holds more than one page.
    bool canScroll() const { return maxPos() > m_min; }
    // Nothing to act on: the range is empty, or SIF_DISABLENOSCROLL turned the bar off when nothing was left
    // to scroll.
    bool isInert() const { return m_min == m_max || m_disabledNoScroll; }

    // SBM_SETSCROLLINFO: takes the fields of the mask; returns the position afterwards. A minimum above the
    // maximum empties the range to 0..0; the page is cut to the range, the position to min..maxPos().
    int setInfo(const ScrollInfo& info);
    // SBM_GETSCROLLINFO: fills the fields of `mask`.
    ScrollInfo info(uint32_t mask) const;
    // Returns the previous position.
    int setPos(int pos);

    // A thumb drag: the track position starts at the position and moves apart from it until the drag ends.
    void beginTrack();
    // Clamped as a position is; returns whether it changed.
    bool setTrackPos(int trackPos);
    void endTrack() { m_tracking = false; }
    bool isTracking() const { return m_tracking; }

    // The parts for a bar filling `bar`. Arrows are square, shrunk to half the length each on a short bar;
    // the thumb's length follows the page (the thickness without one), at least kMinThumbPx, and it sits
    // at the track position.
    ScrollBarLayout layout(const Rect& bar, ScrollBarOrientation orientation) const;
    ScrollBarPart hitTest(const Rect& bar, ScrollBarOrientation orientation, Point p) const;
    // The position whose thumb starts `thumbStartPx` along the track (pixels from the track's start).
    int positionForThumb(const Rect& bar, ScrollBarOrientation orientation, int thumbStartPx) const;

    // The request a press on `part` makes (SB_LINEUP, SB_PAGEDOWN, ...); SB_ENDSCROLL for the thumb or none,
    // which drag or do nothing instead.
    static uint16_t requestFor(ScrollBarPart part);

private:
    int m_min = 0;
    int m_max = 0;
    uint32_t m_page = 0;
    int m_pos = 0;
    int m_trackPos = 0;
    bool m_tracking = false;
    bool m_disabledNoScroll = false;
};

}  // namespace plat
