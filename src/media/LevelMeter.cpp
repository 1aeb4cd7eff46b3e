/*
 * Keeps a meter level and a falling peak, and paints both as a bar of one-pixel strips. set() maps
 * a value onto 0..kMax and can only raise the peak. paint() works out each strip's colour from the
 * level, the peak and the colour and thin flags, then lowers the peak, so the peak falls once per
 * paint rather than over time.
 */
#include "media/LevelMeter.h"

#include "platform/Canvas.h"

#include <algorithm>
#include <cmath>

namespace trv {

namespace {

// The order matters: a Zone cast to int picks its row of kBright.
enum class Zone { Green, Yellow, Red };

struct ZonePens {
    plat::ColorRef dark, full, light;
};

// Colour values as 0x00BBGGRR.
constexpr ZonePens kBright[] = {
    {0x008000, 0x00FF00, 0x80FF80},
    {0x008080, 0x00FFFF, 0x80FFFF},
    {0x000080, 0x0000FF, 0x8080FF},
};
constexpr ZonePens kGrey = {0x6E6E6E, 0x808080, 0x575757};
constexpr plat::ColorRef kSeparatorBright = 0x004080;
constexpr plat::ColorRef kSeparatorGrey = 0x575757;
constexpr plat::ColorRef kUnlitBright = 0x000000;
constexpr plat::ColorRef kUnlitGrey = 0xB4B4B4;

// How far the peak hold drops per paint. Horizontal bars fall five levels at a time, vertical bars
// one.
constexpr int kHorizontalFall = 5;
constexpr int kVerticalFall = 1;
// A peak hold at or below this snaps to 0 instead of stepping down, so it never goes negative.
constexpr int kPeakFloor = 10;

// Where along the bar (0 = the start of the level, `length` its end) a zone ends, in percent.
Zone horizontalZone(int position, int length)
{
    if (position * 100 < 55 * length)
        return Zone::Green;
    if (position * 100 < 90 * length)
        return Zone::Yellow;
    return Zone::Red;
}

// Vertical zones are measured from the top.
Zone verticalZone(int fromTop, int length)
{
    if (fromTop * 100 < 20 * length)
        return Zone::Red;
    if (fromTop * 100 < 45 * length)
        return Zone::Yellow;
    return Zone::Green;
}

}  // namespace

void LevelMeter::set(uint32_t value, Scale scale)
{
    // The logarithm is only taken for values 1..99, so its result stays within 0..99. For example,
    // 10 gives 100 x ln 10 / ln 100 = 50, and 1 gives 0.
    if (value >= static_cast<uint32_t>(kMax))
        m_level = kMax;
    else if (value == 0)
        m_level = 0;
    else if (scale == Scale::Logarithmic)
        m_level = static_cast<int>(kMax * std::log(static_cast<double>(value)) / std::log(100.0));
    else
        m_level = static_cast<int>(value);
    m_peakHold = std::max(m_peakHold, m_level);
}

void LevelMeter::paint(plat::Canvas& canvas, const plat::Rect& rect)
{
    const bool horizontal = rect.width() > rect.height();
    const int length = horizontal ? rect.width() : rect.height();
    if (length <= 0)
        return;
    const int litLines = m_level * length / kMax;
    const int peakLine = (m_peakHold * length / kMax) / 4 * 4 + 1;
    for (int line = 0; line < length; ++line) {
        const int group = line % 4;
        // Skipped lines are never filled, so whatever the canvas already held shows through.
        if (m_thin && (group == 0 || group == 3))
            continue;
        const int fromTop = length - 1 - line;
        const Zone zone = horizontal ? horizontalZone(line, length) : verticalZone(fromTop, length);
        const ZonePens& pens = m_colour ? kBright[static_cast<int>(zone)] : kGrey;
        const plat::ColorRef unlit = m_colour ? kUnlitBright : kUnlitGrey;
        const bool lit = line < litLines;
        plat::ColorRef colour = 0;
        switch (group) {
        case 0: colour = pens.dark; break;
        case 1: colour = (lit || line == peakLine) ? pens.light : unlit; break;
        case 2: colour = lit ? pens.full : unlit; break;
        default: colour = m_colour ? kSeparatorBright : kSeparatorGrey; break;
        }
        plat::Rect strip = horizontal ? plat::Rect{rect.left + line, rect.top, rect.left + line + 1, rect.bottom}
                                      : plat::Rect{rect.left, rect.bottom - 1 - line, rect.right, rect.bottom - line};
        canvas.fillRect(strip, colour);
    }
    const int fall = horizontal ? kHorizontalFall : kVerticalFall;
    m_peakHold = m_peakHold <= kPeakFloor ? 0 : m_peakHold - fall;
}

}  // namespace trv
