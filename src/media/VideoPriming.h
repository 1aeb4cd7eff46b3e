#pragma once

#include <cstdint>
#include <vector>

namespace trv {

// The stream that primes an MPEG-4 decoder for a picture width: the video object and VOL headers the producer
// never sends, and one I-VOP of a plain picture. Empty for a width without one. Widths 128, 160, 240, 352.
std::vector<uint8_t> videoPrimingStream(int width);

}  // namespace trv
