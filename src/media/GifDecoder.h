#pragma once

#include "media/DecodedImage.h"

#include <cstdint>
#include <optional>
#include <span>

namespace trv {

// GIF87a and GIF89a, still and animated. Every frame becomes a full picture of the logical screen: a frame
// smaller than the screen is drawn (clipped) into a copy of the frame before it (disposal methods are not
// honoured). A frame larger than the screen is dropped and decoding goes on. A graphic control extension
// gives the frames after it, up to the next one, a duration (its delay in hundredths, 0 read as 100 ms) and
// its transparent colour; without one a frame has neither.
class GifDecoder {
public:
    static constexpr size_t kMinBytes = 13;  // signature, version, logical screen descriptor
    static constexpr uint32_t kZeroDelayMs = 100;

    // None for data that does not start with "GI", a screen too large to hold (DecodedImage's limits, also
    // when a frame would pass them), a truncated block, an LZW error, or no frame at all.
    static std::optional<DecodedImage> decode(std::span<const uint8_t> bytes);
};

}  // namespace trv
