/*
 * Converts between 16-bit layout fractions and pixel positions. Horizontal edges scale against the
 * client width. Vertical edges scale against the layout height below the top band and are then
 * shifted down by the band. The "kept" variants reuse an old fraction while it still maps to the
 * same pixel, so pixel-to-fraction-to-pixel round trips stay stable.
 */
#include "layout/LayoutGeometry.h"

#include <algorithm>

namespace trv {

namespace {

// Floor division for a positive divisor.
int64_t floorDiv(int64_t a, int64_t b)
{
    // C++ division truncates toward zero. Example: -7 / 2 gives q = -3 with a nonzero remainder,
    // and since a is negative the result becomes -4.
    int64_t q = a / b;
    return (a % b != 0 && a < 0) ? q - 1 : q;
}

int bandedPixel(uint16_t fraction, const LayoutArea& area)
{
    // Example: with bandPx 100 and layout height 300, fraction 0 lands at pixel 100, the first row
    // below the band.
    return area.bandPx + fractionToPixels(fraction, area.layoutHeightPx());
}

uint16_t bandedFraction(int pixels, const LayoutArea& area)
{
    return pixelsToFraction(pixels - area.bandPx, area.layoutHeightPx());
}

uint16_t keptBandedFraction(uint16_t old, int pixels, const LayoutArea& area)
{
    return bandedPixel(old, area) == pixels ? old : bandedFraction(pixels, area);
}

}  // namespace

int fractionToPixels(uint16_t fraction, int extentPx)
{
    // ⌊v × e × 65537 / 2³² + 0.5⌋: the multiply-and-shift form of v × e / 65535 rounded to nearest.
    int64_t scaled = static_cast<int64_t>(fraction) * extentPx * 65537 + (int64_t{1} << 31);
    // Example: fraction 32768 at extent 100 gives ⌊(214751641600 + 2³¹) / 2³²⌋ = 50. Fraction
    // 65535 at extent 800 gives exactly 800.
    return static_cast<int>(floorDiv(scaled, int64_t{1} << 32));
}

uint16_t pixelsToFraction(int pixels, int extentPx)
{
    if (extentPx <= 0)
        return 0;
    // ⌊p × 65535 / e + 0.5⌋ = ⌊(2 × p × 65535 + e) / (2 × e)⌋
    int64_t f = floorDiv(2 * static_cast<int64_t>(pixels) * kFractionMax + extentPx, 2 * static_cast<int64_t>(extentPx));
    return static_cast<uint16_t>(std::clamp<int64_t>(f, 0, kFractionMax));
}

uint16_t keptFraction(uint16_t oldFraction, int pixels, int extentPx)
{
    // Both 32767 and 32768 give pixel 50 at extent 100, so whichever one is stored is kept.
    return fractionToPixels(oldFraction, extentPx) == pixels ? oldFraction : pixelsToFraction(pixels, extentPx);
}

int topBandPx(int clientHeightPx, TopBand band)
{
    // Example: a client height of 400 gives a band of 16383 × 400 / 65535 ≈ 99.996, rounded to 100
    // pixels.
    return band == TopBand::Shown ? fractionToPixels(kTopBandFraction, clientHeightPx) : 0;
}

LayoutArea layoutArea(int clientWidthPx, int clientHeightPx, TopBand band)
{
    return {clientWidthPx, clientHeightPx, topBandPx(clientHeightPx, band)};
}

plat::Rect fractionsToRect(const LayoutFractions& f, const LayoutArea& area)
{
    return {fractionToPixels(f.left, area.widthPx), bandedPixel(f.top, area), fractionToPixels(f.right, area.widthPx),
            bandedPixel(f.bottom, area)};
}

LayoutFractions rectToFractions(const plat::Rect& r, const LayoutArea& area)
{
    return {pixelsToFraction(r.left, area.widthPx), pixelsToFraction(r.right, area.widthPx),
            bandedFraction(r.top, area), bandedFraction(r.bottom, area)};
}

LayoutFractions rectToFractions(const plat::Rect& r, const LayoutArea& area, const LayoutFractions& old)
{
    return {keptFraction(old.left, r.left, area.widthPx), keptFraction(old.right, r.right, area.widthPx),
            keptBandedFraction(old.top, r.top, area), keptBandedFraction(old.bottom, r.bottom, area)};
}

}  // namespace trv
