#pragma once

#include "platform/Types.h"

#include <cstdint>

// Positions of layout elements are fractions of the layout area: 0 is the left (upper) edge, 65535 the right
// (lower) one. The layout area is the main view's client area less a band at the top.
namespace trv {

constexpr uint32_t kFractionMax = 65535;
// The fraction of the client height that the top band takes.
constexpr uint16_t kTopBandFraction = 16383;

// S: a fraction of an extent in pixels, v × e / 65535 rounded to nearest.
int fractionToPixels(uint16_t fraction, int extentPx);
// F: pixels as a fraction of an extent, rounded to nearest; 0 for an empty extent. Positions outside the
// extent are clamped to 0..65535, the range a fraction can hold.
uint16_t pixelsToFraction(int pixels, int extentPx);
// The fraction to store for an edge now at `pixels`: the old one as long as it still gives that pixel, so
// that moving a window back and forth does not make its fractions drift.
uint16_t keptFraction(uint16_t oldFraction, int pixels, int extentPx);

struct LayoutFractions {
    uint16_t left = 0;
    uint16_t right = 0;
    uint16_t top = 0;
    uint16_t bottom = 0;
    bool operator==(const LayoutFractions&) const = default;
};

// The client size of the main view and its top band.
struct LayoutArea {
    int widthPx = 0;
    int heightPx = 0;
    int bandPx = 0;

    int layoutHeightPx() const { return heightPx - bandPx; }
};

// B: S(16383, client height), or 0 when the show asks for no band.
enum class TopBand { Shown, Suppressed };
int topBandPx(int clientHeightPx, TopBand band);
LayoutArea layoutArea(int clientWidthPx, int clientHeightPx, TopBand band);

// The pixel rectangle (main-view client coordinates) of an element's fractions.
plat::Rect fractionsToRect(const LayoutFractions& fractions, const LayoutArea& area);
// Fractions of a pixel rectangle, computed afresh.
LayoutFractions rectToFractions(const plat::Rect& rect, const LayoutArea& area);
// Fractions of a pixel rectangle, each edge keeping its old fraction while that still gives its pixel.
LayoutFractions rectToFractions(const plat::Rect& rect, const LayoutArea& area, const LayoutFractions& old);

}  // namespace trv
