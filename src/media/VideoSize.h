#pragma once

#include <cstdint>

namespace trv {

// The picture size a video message's size index (bits 4-6 of its first byte) stands for. Indexes 3 to 7 have
// no picture: their frames are not decoded. One table, read by the producer's encoder and the viewer's decoder.
struct VideoSize {
    uint8_t index = 0;
    uint16_t width = 0;
    uint16_t height = 0;

    // The size of `index`, or nullptr for an index without a picture.
    static const VideoSize* find(unsigned index);
};

}  // namespace trv
