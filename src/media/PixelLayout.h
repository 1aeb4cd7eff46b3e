#pragma once

#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <span>

namespace trv {

// How a picture lies in memory: rows from the top, no padding between them. Yuv420p is three planes one
// after another: the luma at full size, then the blue and the red difference at half the width and height.
enum class PixelLayout : uint8_t { Bgr24, Rgb24, Yuv420p };

// The bytes of a picture of `width` x `height` (both even) in `layout`.
constexpr size_t pictureBytes(PixelLayout layout, size_t width, size_t height)
{
    return layout == PixelLayout::Yuv420p ? width * height * 3 / 2 : width * height * 3;
}

// Makes `picture` (`width` x `height` in `layout`) black: in the planes, black of the studio range that MPEG-4
// video codes (luma 16, no colour).
inline void fillBlack(std::span<uint8_t> picture, PixelLayout layout, size_t width, size_t height)
{
    if (layout != PixelLayout::Yuv420p) {
        std::fill(picture.begin(), picture.end(), uint8_t{0});
        return;
    }
    const size_t luma = std::min(picture.size(), width * height);
    std::fill_n(picture.begin(), luma, uint8_t{16});
    std::fill(picture.begin() + static_cast<ptrdiff_t>(luma), picture.end(), uint8_t{128});
}

}  // namespace trv
