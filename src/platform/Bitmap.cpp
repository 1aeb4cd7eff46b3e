/*
 * Keeps a cairo image surface as a move-only image that owns one reference to it, and converts raw
 * decoder pixels into it. The constructor, wrap and fromPixels are the only ways a surface gets
 * attached. On a bad size or a failed creation they leave a null bitmap (or nullopt), and every
 * accessor treats a null surface as empty. Direct pixel access goes through data(), which flushes
 * cairo first, and each writer here ends with markDirty() so cairo rereads the memory. Pixels are
 * native 32-bit words, premultiplied in Argb32: convertPixel premultiplies on the way in and
 * pixel() undoes it on the way out.
 */
#include "platform/Bitmap.h"

#include "platform/Canvas.h"

#include <cairo.h>

#include <algorithm>
#include <cstring>
#include <utility>

namespace plat {

namespace {

// The alpha byte of a 0xAARRGGBB word. OR-ing it in makes a pixel fully opaque, so its colour
// bytes read the same premultiplied (Argb32) or not (Rgb24).
constexpr uint32_t kOpaque = 0xFF000000u;

uint32_t opaqueWord(uint8_t r, uint8_t g, uint8_t b)
{
    return kOpaque | (uint32_t{r} << 16) | (uint32_t{g} << 8) | b;
}

// Widens a 5-bit channel to 8 bits by copying its top bits into the low ones, so 31 gives 248 | 7
// = 255 and 0 stays 0. expand6 does the same for 6 bits, where 63 gives 252 | 3 = 255.
uint8_t expand5(uint32_t v) { return static_cast<uint8_t>((v << 3) | (v >> 2)); }
uint8_t expand6(uint32_t v) { return static_cast<uint8_t>((v << 2) | (v >> 4)); }

// Serves both as the row length in the size checks and as the step between source pixels. The
// trailing return runs only for a value outside the enum.
int bytesPerSourcePixel(SourceFormat f)
{
    switch (f) {
    case SourceFormat::Bgr24: return 3;
    case SourceFormat::Bgrx32:
    case SourceFormat::Bgra32: return 4;
    case SourceFormat::Rgb555:
    case SourceFormat::Rgb565: return 2;
    }
    return 4;
}

// DIB bytes come blue first, so p[2] is red.
uint32_t convertPixel(const uint8_t* p, SourceFormat f)
{
    switch (f) {
    case SourceFormat::Bgr24:
    case SourceFormat::Bgrx32: return opaqueWord(p[2], p[1], p[0]);
    case SourceFormat::Bgra32: {
        uint32_t a = p[3];
        // Premultiplies with rounding: c = 200, a = 128 gives (25600 + 127) / 255 = 100.
        auto pre = [a](uint8_t c) { return static_cast<uint32_t>((c * a + 127) / 255); };
        return (a << 24) | (pre(p[2]) << 16) | (pre(p[1]) << 8) | pre(p[0]);
    }
    case SourceFormat::Rgb555: {
        // Assembles the little-endian 16-bit word byte by byte, so the host's byte order does not
        // matter.
        uint32_t w = p[0] | (uint32_t{p[1]} << 8);
        return opaqueWord(expand5((w >> 10) & 0x1F), expand5((w >> 5) & 0x1F), expand5(w & 0x1F));
    }
    case SourceFormat::Rgb565: {
        uint32_t w = p[0] | (uint32_t{p[1]} << 8);
        return opaqueWord(expand5((w >> 11) & 0x1F), expand6((w >> 5) & 0x3F), expand5(w & 0x1F));
    }
    }
    return kOpaque;
}

}  // namespace

Bitmap::Bitmap(int widthPx, int heightPx, PixelFormat format)
{
    if (widthPx < 1 || heightPx < 1 || widthPx > kMaxSidePx || heightPx > kMaxSidePx)
        return;
    cairo_surface_t* s = cairo_image_surface_create(
        format == PixelFormat::Argb32 ? CAIRO_FORMAT_ARGB32 : CAIRO_FORMAT_RGB24, widthPx, heightPx);
    // A failed create still returns a surface object that must be destroyed. m_surface stays null,
    // so isNull() reports the failure.
    if (cairo_surface_status(s) != CAIRO_STATUS_SUCCESS) {
        cairo_surface_destroy(s);
        return;
    }
    m_surface = s;
    // Fill value 0 becomes 0xFF000000, opaque black, not transparent.
    fill(0);
}

// Only ARGB32 and RGB24 image surfaces are accepted, because every accessor assumes 4-byte words.
// Any other surface gives a null bitmap and takes no reference. The reference taken here is
// dropped by the destructor.
Bitmap Bitmap::wrap(cairo_surface_t* surface)
{
    Bitmap b;
    if (surface && cairo_surface_status(surface) == CAIRO_STATUS_SUCCESS &&
        cairo_surface_get_type(surface) == CAIRO_SURFACE_TYPE_IMAGE) {
        cairo_format_t f = cairo_image_surface_get_format(surface);
        if (f == CAIRO_FORMAT_ARGB32 || f == CAIRO_FORMAT_RGB24)
            b.m_surface = cairo_surface_reference(surface);
    }
    return b;
}

std::optional<Bitmap> Bitmap::fromPixels(std::span<const uint8_t> pixels, int widthPx, int heightPx,
                                         SourceFormat format, RowOrder order, int strideBytes)
{
    if (widthPx < 1 || heightPx < 1 || widthPx > kMaxSidePx || heightPx > kMaxSidePx || strideBytes < 0)
        return std::nullopt;
    const size_t rowBytes = static_cast<size_t>(widthPx) * static_cast<size_t>(bytesPerSourcePixel(format));
    // The default stride rounds a row up to 4 bytes: 5 Bgr24 pixels are 15 bytes, and (15 + 3) / 4
    // * 4 = 16.
    const size_t stride = strideBytes == 0 ? (rowBytes + 3) / 4 * 4 : static_cast<size_t>(strideBytes);
    if (stride < rowBytes)
        return std::nullopt;
    // The last row need not carry its padding.
    const size_t needed = stride * static_cast<size_t>(heightPx - 1) + rowBytes;
    // With that stride, 3 rows need 16 * 2 + 15 = 47 bytes.
    if (pixels.size() < needed)
        return std::nullopt;
    // The target is always Argb32, matching the premultiplied words convertPixel produces.
    Bitmap b(widthPx, heightPx);
    if (b.isNull())
        return std::nullopt;
    uint8_t* out = b.data();
    const int outStride = b.stride();
    const int step = bytesPerSourcePixel(format);
    for (int y = 0; y < heightPx; ++y) {
        // Bottom-up input is read from its last row first, so output row 0 comes from source row
        // heightPx - 1.
        const int srcRow = order == RowOrder::TopDown ? y : heightPx - 1 - y;
        const uint8_t* in = pixels.data() + stride * static_cast<size_t>(srcRow);
        auto* row = reinterpret_cast<uint32_t*>(out + static_cast<size_t>(outStride) * y);
        for (int x = 0; x < widthPx; ++x)
            row[x] = convertPixel(in + static_cast<size_t>(x) * step, format);
    }
    // The rows were written outside cairo, so cairo must be told before it draws from them.
    b.markDirty();
    return b;
}

// The moved-from bitmap becomes null, so only one object ever destroys the surface.
Bitmap::Bitmap(Bitmap&& other) noexcept : m_surface(std::exchange(other.m_surface, nullptr)) {}

Bitmap& Bitmap::operator=(Bitmap&& other) noexcept
{
    // Without this check, self-assignment would destroy the surface and then take the dangling
    // pointer back.
    if (this != &other) {
        if (m_surface)
            cairo_surface_destroy(m_surface);
        m_surface = std::exchange(other.m_surface, nullptr);
    }
    return *this;
}

Bitmap::~Bitmap()
{
    if (m_surface)
        cairo_surface_destroy(m_surface);
}

Bitmap Bitmap::clone() const
{
    if (!m_surface)
        return {};
    // The copy is made row by row because the two surfaces' strides need not match. Only width * 4
    // bytes per row are copied, never the padding.
    Bitmap copy(width(), height(), format());
    if (copy.isNull())
        return copy;
    cairo_surface_flush(m_surface);
    const int rowBytes = width() * 4;
    for (int y = 0; y < height(); ++y)
        std::memcpy(copy.data() + static_cast<size_t>(copy.stride()) * y,
                    data() + static_cast<size_t>(stride()) * y, static_cast<size_t>(rowBytes));
    copy.markDirty();
    return copy;
}

int Bitmap::width() const
{
    return m_surface ? cairo_image_surface_get_width(m_surface) : 0;
}

int Bitmap::height() const
{
    return m_surface ? cairo_image_surface_get_height(m_surface) : 0;
}

PixelFormat Bitmap::format() const
{
    if (m_surface && cairo_image_surface_get_format(m_surface) == CAIRO_FORMAT_RGB24)
        return PixelFormat::Rgb24;
    return PixelFormat::Argb32;
}

uint8_t* Bitmap::data()
{
    if (!m_surface)
        return nullptr;
    // cairo needs pending drawing flushed before its memory is touched directly.
    cairo_surface_flush(m_surface);
    return cairo_image_surface_get_data(m_surface);
}

const uint8_t* Bitmap::data() const
{
    if (!m_surface)
        return nullptr;
    cairo_surface_flush(m_surface);
    return cairo_image_surface_get_data(m_surface);
}

int Bitmap::stride() const
{
    return m_surface ? cairo_image_surface_get_stride(m_surface) : 0;
}

void Bitmap::markDirty()
{
    if (m_surface)
        cairo_surface_mark_dirty(m_surface);
}

ColorRef Bitmap::pixel(int x, int y) const
{
    if (!m_surface || x < 0 || y < 0 || x >= width() || y >= height())
        return 0;
    uint32_t w;
    // memcpy reads the word without assuming the row pointer is aligned for uint32_t.
    std::memcpy(&w, data() + static_cast<size_t>(stride()) * y + static_cast<size_t>(x) * 4, 4);
    // The top byte of an Rgb24 word is ignored, so the pixel counts as opaque.
    uint32_t a = format() == PixelFormat::Rgb24 ? 255 : w >> 24;
    auto channel = [a](uint32_t c) -> uint8_t {
        if (a == 255)
            return static_cast<uint8_t>(c);
        if (a == 0)
            return 0;
        // Undoes premultiplication with rounding and a clamp at 255: stored 100 at alpha 128 gives
        // (25500 + 64) / 128 = 199. A fully transparent pixel reads as black.
        return static_cast<uint8_t>(std::min<uint32_t>(255, (c * 255 + a / 2) / a));
    };
    return rgb(channel((w >> 16) & 0xFF), channel((w >> 8) & 0xFF), channel(w & 0xFF));
}

void Bitmap::setPixel(int x, int y, ColorRef colour)
{
    if (!m_surface || x < 0 || y < 0 || x >= width() || y >= height())
        return;
    // With alpha 0xFF the colour is stored unchanged even in premultiplied Argb32.
    uint32_t w = opaqueWord(redOf(colour), greenOf(colour), blueOf(colour));
    std::memcpy(data() + static_cast<size_t>(stride()) * y + static_cast<size_t>(x) * 4, &w, 4);
    markDirty();
}

void Bitmap::fill(ColorRef colour)
{
    if (!m_surface)
        return;
    const uint32_t w = opaqueWord(redOf(colour), greenOf(colour), blueOf(colour));
    uint8_t* base = data();
    for (int y = 0; y < height(); ++y) {
        // Each row starts stride bytes apart, which can exceed width * 4, so rows are filled one
        // at a time.
        auto* row = reinterpret_cast<uint32_t*>(base + static_cast<size_t>(stride()) * y);
        std::fill(row, row + width(), w);
    }
    markDirty();
}

Canvas Bitmap::canvas()
{
    return Canvas(*this);
}

}  // namespace plat
