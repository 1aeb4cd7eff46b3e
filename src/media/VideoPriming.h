#pragma once

#include <cstdint>
#include <span>

namespace trv {

// The stream that primes an MPEG-4 Part 2 decoder for one picture size: a video object layer header and an
// intra-coded plane of a plain picture. The producer never sends a layer header, so every VOP it sends decodes
// only under the header of its size's priming stream, and it must encode under exactly that header's terms:
// simple profile, 30000 time units a second (15-bit increments), a fixed rate of one frame each
// `vopIncrement` units, H.263 quantisation, no quarter-pel, interlace or data partitioning, no B-VOPs.
struct VideoPriming {
    static constexpr uint32_t kTimeUnitsPerSecond = 30000;

    uint16_t width = 0;
    uint16_t height = 0;
    uint16_t vopIncrement = 0;      // in time units: the frame rate is kTimeUnitsPerSecond / vopIncrement
    std::span<const uint8_t> stream;  // the whole priming stream

    // The priming of `width` x `height`, or nullptr for a size without one.
    static const VideoPriming* find(unsigned width, unsigned height);
};

}  // namespace trv
