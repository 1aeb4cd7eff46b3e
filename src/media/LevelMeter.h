#pragma once

#include "platform/Types.h"

#include <cstdint>

namespace plat {
class Canvas;
}

namespace trv {

// The bar that shows how loud the show is, or while buffering how far the buffer has filled. Drawn as lines
// one pixel wide in groups of four (dark, light, full colour, separator), lit up to the level; the light line
// also marks a falling peak. Horizontal when the rectangle is wider than high, else vertical. Window thread.
class LevelMeter {
public:
    enum class Scale { Linear, Logarithmic };

    static constexpr int kMax = 100;

    // A level 0 to 100; on the logarithmic scale 100 x ln(value) / ln(100), truncated. Raises the peak hold.
    void set(uint32_t value, Scale scale);
    int level() const { return m_level; }
    int peakHold() const { return m_peakHold; }

    // Bright zone colours, or the grey ones.
    bool colourFlag() const { return m_colour; }
    void setColourFlag(bool on) { m_colour = on; }
    // Only the light and full lines of each group are drawn.
    bool thinStyle() const { return m_thin; }
    void setThinStyle(bool on) { m_thin = on; }

    // Draws into `rect` and lets the peak hold fall by one step.
    void paint(plat::Canvas& canvas, const plat::Rect& rect);

private:
    int m_level = 0;
    int m_peakHold = 95;
    bool m_colour = true;
    bool m_thin = false;
};

}  // namespace trv
