#pragma once

#include "media/DecodedImage.h"

#include <cstdint>
#include <optional>
#include <span>

namespace trv {

// JPEG through libjpeg(-turbo): colour (three-component) pictures and grey ones, whose level is copied into
// red, green and blue. CMYK and other component counts are refused. A file that ends early decodes what it
// holds: the library is given an end-of-image marker after the data, with a warning.
class JpegDecoder {
public:
    // A progressive picture asks for a pass over the picture per scan; more scans than any encoder makes
    // only cost time.
    static constexpr int kMaxScans = 500;

    // None for anything the library refuses (a fatal error ends this decode only), a picture too large to
    // hold (DecodedImage's limits, checked on the header before decompression starts) or other colour
    // spaces. `warnings`, when given, receives the number of the library's warnings.
    static std::optional<DecodedImage> decode(std::span<const uint8_t> bytes, unsigned* warnings = nullptr);
};

}  // namespace trv
