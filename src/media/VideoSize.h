#pragma once

#include <cstdint>

namespace trv {

// The picture sizes a video message's 3-bit size index names; indexes 3 to 7 have none.
struct VideoSize {
    uint8_t index = 0;
    int width = 0;
    int height = 0;
    uint32_t vopIncrement = 0;  // VOP time increments of 1/30000 s per frame

    static const VideoSize* find(unsigned index);
};

}  // namespace trv
