/*
 * Encodes cairo image surfaces to PNG bytes or files, and decodes PNG bytes into Bitmaps, all
 * through cairo's stream callbacks. When encoding, cairo hands each chunk to appendBytes, which
 * appends it to a vector. Encoding a part first copies the clipped rows into a fresh Bitmap and
 * encodes that. Decoding checks the IHDR size before cairo allocates anything, then feeds cairo
 * from a Reader that walks the input span. A surface that Bitmap::wrap will not take is redrawn
 * onto a new Bitmap.
 */
#include "platform/Png.h"

#include <cairo.h>

#include <algorithm>
#include <cstdio>
#include <cstring>

namespace plat::png {

namespace {

// The eight fixed bytes that open every PNG; headerIsSane compares the input's first eight bytes
// against them.
constexpr uint8_t kSignature[8] = {0x89, 'P', 'N', 'G', '\r', '\n', 0x1A, '\n'};

// Only successful image surfaces in the two 32-bit formats pass, which is what lets
// encode(surface, part) copy 4 bytes per pixel.
bool isImage(cairo_surface_t* s)
{
    if (!s || cairo_surface_status(s) != CAIRO_STATUS_SUCCESS ||
        cairo_surface_get_type(s) != CAIRO_SURFACE_TYPE_IMAGE)
        return false;
    const cairo_format_t f = cairo_image_surface_get_format(s);
    return f == CAIRO_FORMAT_ARGB32 || f == CAIRO_FORMAT_RGB24;
}

cairo_status_t appendBytes(void* closure, const unsigned char* data, unsigned int length)
{
    auto* out = static_cast<std::vector<uint8_t>*>(closure);
    out->insert(out->end(), data, data + length);
    return CAIRO_STATUS_SUCCESS;
}

struct Reader {
    std::span<const uint8_t> bytes;
    size_t offset = 0;
};

// Fails instead of short-reading when cairo asks for more than remains, so a truncated file makes
// decode return nullopt. Subtracting offset from size cannot go below zero, because offset only
// grows by lengths that fitted.
cairo_status_t readBytes(void* closure, unsigned char* data, unsigned int length)
{
    auto* r = static_cast<Reader*>(closure);
    if (length > r->bytes.size() - r->offset)
        return CAIRO_STATUS_READ_ERROR;
    std::memcpy(data, r->bytes.data() + r->offset, length);
    r->offset += length;
    return CAIRO_STATUS_SUCCESS;
}

uint32_t bigEndian32(const uint8_t* p)
{
    return (uint32_t{p[0]} << 24) | (uint32_t{p[1]} << 16) | (uint32_t{p[2]} << 8) | p[3];
}

// The size the header claims, checked before anything is allocated for the pixels.
bool headerIsSane(std::span<const uint8_t> bytes)
{
    // Signature (8), IHDR length (4) and type (4), width (4), height (4).
    if (bytes.size() < 24 || std::memcmp(bytes.data(), kSignature, 8) != 0 ||
        std::memcmp(bytes.data() + 12, "IHDR", 4) != 0)
        return false;
    // IHDR data begins at byte 16: width, then height, each big-endian. The product is taken in 64
    // bits so two 32-bit sides cannot wrap before the kMaxDecodedPixels check.
    const uint32_t width = bigEndian32(bytes.data() + 16);
    const uint32_t height = bigEndian32(bytes.data() + 20);
    return width >= 1 && height >= 1 && width <= Bitmap::kMaxSidePx && height <= Bitmap::kMaxSidePx &&
           uint64_t{width} * height <= kMaxDecodedPixels;
}

}  // namespace

std::optional<std::vector<uint8_t>> encode(cairo_surface_t* surface)
{
    if (!isImage(surface))
        return std::nullopt;
    std::vector<uint8_t> out;
    if (cairo_surface_write_to_png_stream(surface, appendBytes, &out) != CAIRO_STATUS_SUCCESS)
        return std::nullopt;
    return out;
}

std::optional<std::vector<uint8_t>> encode(cairo_surface_t* surface, const Rect& part)
{
    if (!isImage(surface))
        return std::nullopt;
    // Clips part to the surface. For example, a 100x50 surface and part {90, 40, 120, 60} give cut
    // {90, 40, 100, 50}, a 10x10 copy; a part wholly outside gives an empty cut.
    const Rect whole{0, 0, cairo_image_surface_get_width(surface), cairo_image_surface_get_height(surface)};
    const Rect cut{std::max(part.left, whole.left), std::max(part.top, whole.top),
                   std::min(part.right, whole.right), std::min(part.bottom, whole.bottom)};
    if (cut.empty())
        return std::nullopt;
    // The whole surface needs no copy.
    if (cut == whole)
        return encode(surface);
    Bitmap copy(cut.width(), cut.height(),
                cairo_image_surface_get_format(surface) == CAIRO_FORMAT_RGB24 ? PixelFormat::Rgb24
                                                                               : PixelFormat::Argb32);
    if (copy.isNull())
        return std::nullopt;
    // The flush makes pending drawing visible in the pixel data before rows are read. Each row
    // copies width*4 bytes starting at column cut.left, using separate strides because the copy's
    // rows are narrower.
    cairo_surface_flush(surface);
    const uint8_t* src = cairo_image_surface_get_data(surface);
    const int srcStride = cairo_image_surface_get_stride(surface);
    uint8_t* dst = copy.data();
    for (int y = 0; y < cut.height(); ++y)
        std::memcpy(dst + static_cast<size_t>(copy.stride()) * y,
                    src + static_cast<size_t>(srcStride) * (cut.top + y) + static_cast<size_t>(cut.left) * 4,
                    static_cast<size_t>(cut.width()) * 4);
    // Tells cairo that the copy's pixels were written directly, before the copy is read for
    // encoding.
    copy.markDirty();
    return encode(copy.surface());
}

std::optional<std::vector<uint8_t>> encode(const Bitmap& bitmap)
{
    return encode(bitmap.surface());
}

bool writeFile(cairo_surface_t* surface, const std::string& path)
{
    std::optional<std::vector<uint8_t>> bytes = encode(surface);
    if (!bytes)
        return false;
    FILE* f = std::fopen(path.c_str(), "wb");
    if (!f)
        return false;
    // fclose is checked as well, since buffered bytes may only fail to reach the file when it is
    // closed.
    const bool written = std::fwrite(bytes->data(), 1, bytes->size(), f) == bytes->size();
    const bool closed = std::fclose(f) == 0;
    return written && closed;
}

bool writeFile(const Bitmap& bitmap, const std::string& path)
{
    return writeFile(bitmap.surface(), path);
}

std::optional<Bitmap> decode(std::span<const uint8_t> bytes)
{
    // Rejects malformed or oversized headers before cairo allocates pixel memory for them.
    if (!headerIsSane(bytes))
        return std::nullopt;
    Reader reader{bytes};
    cairo_surface_t* s = cairo_image_surface_create_from_png_stream(readBytes, &reader);
    // On failure cairo returns an error surface, not null, and that surface still has to be
    // destroyed.
    if (cairo_surface_status(s) != CAIRO_STATUS_SUCCESS) {
        cairo_surface_destroy(s);
        return std::nullopt;
    }
    Bitmap out = Bitmap::wrap(s);
    if (out.isNull()) {
        // Deep or odd formats: draw them onto an ordinary bitmap.
        out = Bitmap(cairo_image_surface_get_width(s), cairo_image_surface_get_height(s));
        if (!out.isNull()) {
            // Zeroed first so the painted result does not depend on whatever the new bitmap held;
            // cairo_paint composites with OVER by default.
            out.fill(0);
            cairo_t* cr = cairo_create(out.surface());
            cairo_set_source_surface(cr, s, 0, 0);
            cairo_paint(cr);
            cairo_destroy(cr);
        }
    }
    cairo_surface_destroy(s);
    if (out.isNull())
        return std::nullopt;
    return out;
}

}  // namespace plat::png
