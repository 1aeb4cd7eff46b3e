/*
 * Paints BGR24 test frames. Each column takes the colour of the bar it falls in after a per-frame
 * shift. A dark box in the lower left then holds the frame number, drawn as 3-by-5 block digits.
 * All drawing goes through the clipping fill helper.
 */
#include "TestPattern.h"

#include <algorithm>
#include <array>
#include <string>

namespace trvserver {

namespace {

struct Bgr {
    uint8_t b, g, r;
};

// The classic bars at three quarters of full level: white, yellow, cyan, green, magenta, red, blue, black.
constexpr std::array<Bgr, 8> kBars = {{{191, 191, 191},
                                       {0, 191, 191},
                                       {191, 191, 0},
                                       {0, 191, 0},
                                       {191, 0, 191},
                                       {0, 0, 191},
                                       {191, 0, 0},
                                       {0, 0, 0}}};

// Digits 3 blocks wide and 5 high, one bit per block, the top row in the highest bits.
constexpr std::array<uint16_t, 10> kDigits = {0b111'101'101'101'111, 0b010'110'010'010'111, 0b111'001'111'100'111,
                                              0b111'001'111'001'111, 0b101'101'111'001'001, 0b111'100'111'001'111,
                                              0b111'100'111'101'111, 0b111'001'010'010'010, 0b111'101'111'101'111,
                                              0b111'101'111'001'111};

void fill(std::span<uint8_t> bgr, int width, int height, int x0, int y0, int w, int h, Bgr colour)
{
    // The rectangle is clipped to the image on every side, so digit blocks and boxes may reach
    // past the edges without writing outside the buffer.
    const int x1 = std::min(width, x0 + w);
    const int y1 = std::min(height, y0 + h);
    for (int y = std::max(0, y0); y < y1; ++y)
        for (int x = std::max(0, x0); x < x1; ++x) {
            uint8_t* p = &bgr[(static_cast<size_t>(y) * width + x) * 3];
            p[0] = colour.b;
            p[1] = colour.g;
            p[2] = colour.r;
        }
}

}  // namespace

void TestPattern::paint(std::span<uint8_t> bgr, int width, int height, uint64_t number, Frame frame)
{
    // A buffer smaller than width × height × 3 bytes, or a width or height that is not positive,
    // leaves the buffer untouched.
    if (bgr.size() < static_cast<size_t>(width) * height * 3 || width <= 0 || height <= 0)
        return;
    if (frame == Frame::Flash) {
        std::fill(bgr.begin(), bgr.end(), 255);
        return;
    }
    // The bar width is the image width divided by eight and rounded up, so eight bars always cover
    // the whole width.
    const int barWidth = (width + static_cast<int>(kBars.size()) - 1) / static_cast<int>(kBars.size());
    // Whole pixels a frame (2 at the largest size), which the encoder's motion search follows exactly.
    const auto step = static_cast<uint64_t>(std::max(1, width / 176));
    // Example: width 352 gives bars 44 pixels wide and a step of 2, so frame 10 shifts the bars by
    // 20 pixels, wrapping around at the width.
    const int shift = static_cast<int>((number * step) % static_cast<uint64_t>(width));
    for (int x = 0; x < width; ++x) {
        const Bgr colour = kBars[static_cast<size_t>(((x + shift) % width) / barWidth) % kBars.size()];
        fill(bgr, width, height, x, 0, 1, height, colour);
    }
    const std::string digits = std::to_string(number);
    // Each digit takes 3 blocks plus a 1-block gap, with one more block as a margin, and the box
    // is 7 blocks high to hold 5 rows. Example: height 288 gives 12-pixel blocks, and the number
    // 10 gets a 108 by 84 box whose top is at row 192.
    const int block = std::max(2, height / 24);
    const int margin = block;
    const int boxW = static_cast<int>(digits.size()) * 4 * block + block;
    const int boxH = 7 * block;
    const int boxX = margin;
    const int boxY = height - margin - boxH;
    fill(bgr, width, height, boxX, boxY, boxW, boxH, {16, 16, 16});
    for (size_t d = 0; d < digits.size(); ++d) {
        const uint16_t bits = kDigits[static_cast<size_t>(digits[d] - '0')];
        // Row r, column c of a digit is bit 14 − (3r + c), so the top-left block is bit 14 and the
        // bottom-right block is bit 0.
        for (int row = 0; row < 5; ++row)
            for (int col = 0; col < 3; ++col)
                if (bits & (1u << (14 - (row * 3 + col))))
                    fill(bgr, width, height, boxX + block + (static_cast<int>(d) * 4 + col) * block,
                         boxY + block + row * block, block, block, {235, 235, 235});
    }
}

}  // namespace trvserver
