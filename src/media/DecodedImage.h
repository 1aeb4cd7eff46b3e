#pragma once

#include "platform/Types.h"

#include <cstddef>
#include <cstdint>
#include <optional>
#include <vector>

namespace trv {

// One frame of a decoded picture, always at the picture's logical size.
struct PictureFrame {
    // width × height pixels, rows top-down, each a 0x00RRGGBB word (the layout of a cairo RGB24 surface with
    // rows of exactly 4 × width bytes, so a frame can be drawn from where it lies).
    std::vector<uint32_t> pixels;
    uint32_t durationMs = 0;                     // 0: the format gave none
    std::optional<plat::ColorRef> transparent;  // 0x00BBGGRR
};

// What the BMP, GIF and JPEG decoders give: the logical size and every frame in order.
struct DecodedImage {
    // A picture is held whole, every frame at the logical size, 4 bytes a pixel, inside a plug-in that shares
    // the browser's memory. Hostile headers ask for far more than that, so: each side at most 16384 pixels,
    // at most 32 M pixels over all frames (128 MB, enough for a 100-frame 640x480 animation or one
    // 8192x4096 picture) and at most 10000 frames (a frame costs more than its pixels). Checked before
    // anything is allocated for a frame.
    static constexpr int kMaxSidePx = 16384;
#ifdef FUZZING_BUILD_MODE_UNSAFE_FOR_PRODUCTION
    // The same checks at 1 M pixels: a fuzz run would otherwise spend its time filling huge screens.
    static constexpr uint64_t kMaxTotalPixels = uint64_t{1} << 20;
#else
    static constexpr uint64_t kMaxTotalPixels = uint64_t{32} << 20;
#endif
    static constexpr size_t kMaxFrames = 10000;

    int width = 0;
    int height = 0;
    std::vector<PictureFrame> frames;

    // True when a picture of this logical size may be held at all (one frame).
    static bool sizeAllowed(int64_t widthPx, int64_t heightPx)
    {
        return widthPx >= 1 && heightPx >= 1 && widthPx <= kMaxSidePx && heightPx <= kMaxSidePx &&
               static_cast<uint64_t>(widthPx * heightPx) <= kMaxTotalPixels;
    }
    // True when one more frame stays within the limits.
    bool roomForFrame() const
    {
        const uint64_t pixelsPerFrame = static_cast<uint64_t>(width) * static_cast<uint64_t>(height);
        return sizeAllowed(width, height) && frames.size() < kMaxFrames &&
               pixelsPerFrame * (frames.size() + 1) <= kMaxTotalPixels;
    }
    size_t pixelCount() const { return static_cast<size_t>(width) * static_cast<size_t>(height); }

    // The colour of a pixel as a COLORREF; 0 outside the frame.
    plat::ColorRef pixel(size_t frame, int x, int y) const
    {
        if (frame >= frames.size() || x < 0 || y < 0 || x >= width || y >= height)
            return 0;
        return fromRgbWord(frames[frame].pixels[static_cast<size_t>(y) * static_cast<size_t>(width) +
                                                static_cast<size_t>(x)]);
    }

    static constexpr uint32_t rgbWord(uint8_t r, uint8_t g, uint8_t b)
    {
        return uint32_t{r} << 16 | uint32_t{g} << 8 | b;
    }
    static constexpr plat::ColorRef fromRgbWord(uint32_t word)
    {
        return plat::rgb(static_cast<uint8_t>(word >> 16), static_cast<uint8_t>(word >> 8),
                         static_cast<uint8_t>(word));
    }
};

}  // namespace trv
