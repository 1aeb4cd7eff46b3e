#pragma once

#include "platform/Types.h"

#include <cstdint>
#include <optional>
#include <span>

typedef struct _cairo_surface cairo_surface_t;

namespace plat {

class Canvas;

// Pixel layouts of the bitmaps themselves (cairo's: 32 bits per pixel, native-endian 0xAARRGGBB words; Argb32
// is premultiplied, Rgb24 ignores the top byte).
enum class PixelFormat { Argb32, Rgb24 };

// Layouts of raw pixels handed in from decoders and the stream (DIB byte orders, little-endian).
enum class SourceFormat {
    Bgr24,   // 3 bytes: blue, green, red
    Bgrx32,  // 4 bytes: blue, green, red, unused
    Bgra32,  // 4 bytes: blue, green, red, straight (not premultiplied) alpha
    Rgb555,  // 16-bit words: bits 10-14 red, 5-9 green, 0-4 blue
    Rgb565,  // 16-bit words: bits 11-15 red, 5-10 green, 0-4 blue
};

enum class RowOrder { TopDown, BottomUp };

// An off-screen image with direct pixel access. Move-only; `clone` copies the pixels.
class Bitmap {
public:
    static constexpr int kMaxSidePx = 32767;

    // A null bitmap.
    Bitmap() = default;
    // A new image filled with opaque black; a null bitmap when a side is not in 1..kMaxSidePx or memory runs out.
    Bitmap(int widthPx, int heightPx, PixelFormat format = PixelFormat::Argb32);
    // Shares an existing cairo image surface (takes a reference of its own). Null for a non-image surface.
    static Bitmap wrap(cairo_surface_t* surface);
    // Converts raw pixels. `strideBytes` 0 means rows packed to a multiple of 4 bytes, as DIB rows are.
    // Refuses (nullopt) a bad size, a stride shorter than a row, or `pixels` shorter than the rows.
    static std::optional<Bitmap> fromPixels(std::span<const uint8_t> pixels, int widthPx, int heightPx,
                                            SourceFormat format, RowOrder order, int strideBytes = 0);

    Bitmap(Bitmap&& other) noexcept;
    Bitmap& operator=(Bitmap&& other) noexcept;
    Bitmap(const Bitmap&) = delete;
    Bitmap& operator=(const Bitmap&) = delete;
    ~Bitmap();

    Bitmap clone() const;

    bool isNull() const { return m_surface == nullptr; }
    explicit operator bool() const { return m_surface != nullptr; }
    int width() const;
    int height() const;
    Rect rect() const { return {0, 0, width(), height()}; }
    PixelFormat format() const;

    // Raw rows, `stride` bytes apart. After writing through data(), call markDirty() before cairo draws with it.
    uint8_t* data();
    const uint8_t* data() const;
    int stride() const;
    void markDirty();

    // The colour at (x, y) (un-premultiplied); 0 outside the image.
    ColorRef pixel(int x, int y) const;
    // Sets an opaque pixel; ignored outside the image.
    void setPixel(int x, int y, ColorRef colour);
    void fill(ColorRef colour);

    // A canvas over the whole image.
    Canvas canvas();

    cairo_surface_t* surface() const { return m_surface; }

private:
    cairo_surface_t* m_surface = nullptr;
};

}  // namespace plat
