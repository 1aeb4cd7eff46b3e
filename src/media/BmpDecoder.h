#pragma once

#include "media/DecodedImage.h"

#include <cstdint>
#include <optional>
#include <span>

namespace trv {

// Uncompressed Windows bitmaps: "BM", a 40-byte information header, 1, 4, 8 or 24 bits a pixel. Anything
// else (run-length and bit-field bitmaps, other header sizes) is refused so that the next decoder is tried.
// The picture is one frame without duration or transparency.
class BmpDecoder {
public:
    static constexpr size_t kHeadersBytes = 54;  // file header (14) and information header (40)

    static std::optional<DecodedImage> decode(std::span<const uint8_t> bytes);
};

}  // namespace trv
