#pragma once

#include <cstdint>
#include <span>

namespace trvserver {

// The producer's test picture: colour bars that slide a little with every frame, and the frame's number in
// block digits in the lower left corner, so that a viewer can see at a glance that the picture moves, at what
// pace, and whether frames go missing. A flash frame is plain white. BGR24, rows from the top.
class TestPattern {
public:
    enum class Frame { Pattern, Flash };

    // Paints frame `number` into `bgr`, which holds `width` x `height` pixels.
    static void paint(std::span<uint8_t> bgr, int width, int height, uint64_t number, Frame frame);
};

}  // namespace trvserver
