#pragma once

#include <cstdint>
#include <span>

namespace trv {

// The GIF variant of LZW: codes packed from the least significant bit, the width growing from the minimum
// code size + 1 to 12 bits, clear and end codes, at most 4096 table entries. A full table is kept as it is
// until the next clear code (a "deferred clear"), as encoders rely on.
class GifLzw {
public:
    static constexpr unsigned kMaxCodeBits = 12;
    static constexpr unsigned kMaxEntries = 1u << kMaxCodeBits;

    // Decodes `data` (the image's data sub-blocks joined) into `out`, filling at most all of it; indexes the
    // data does not reach keep their value. False on an LZW error: a minimum code size outside 2..8 (with 1
    // the first code width has no room for the first entry made), or a code that is neither in the table nor
    // the next one to be made. Data that ends before the end code keeps what it gave.
    static bool decode(std::span<const uint8_t> data, unsigned minCodeBits, std::span<uint8_t> out);
};

}  // namespace trv
