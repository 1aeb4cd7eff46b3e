/*
 * Builds JPEG files in memory with libjpeg for decoder tests, from a function giving each pixel,
 * in grey, RGB or CMYK and baseline or progressive form.
 */
#pragma once

#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <functional>
#include <vector>

#include <jpeglib.h>

namespace trvtest {

enum class JpegKind { Grey, Colour, Cmyk };

// A baseline (or progressive) JPEG made with libjpeg. `pixel(x, y)` gives 0x00RRGGBB for colour, the low
// byte for grey, four bytes (C, M, Y, K from the high byte down) for CMYK.
inline std::vector<uint8_t> makeJpeg(int width, int height, JpegKind kind, int quality,
                                     const std::function<uint32_t(int x, int y)>& pixel, bool progressive = false)
{
    jpeg_compress_struct cinfo{};
    jpeg_error_mgr errors{};
    // libjpeg's standard error handler exits the process on a fatal error, so a failing call ends
    // the test run instead of returning.
    cinfo.err = jpeg_std_error(&errors);
    jpeg_create_compress(&cinfo);
    unsigned char* buffer = nullptr;
    unsigned long size = 0;
    // libjpeg allocates and grows the buffer itself and sets size when compression finishes; the
    // buffer is released with std::free once the bytes are copied.
    jpeg_mem_dest(&cinfo, &buffer, &size);
    cinfo.image_width = static_cast<JDIMENSION>(width);
    cinfo.image_height = static_cast<JDIMENSION>(height);
    const int components = kind == JpegKind::Grey ? 1 : kind == JpegKind::Colour ? 3 : 4;
    cinfo.input_components = components;
    cinfo.in_color_space = kind == JpegKind::Grey ? JCS_GRAYSCALE : kind == JpegKind::Colour ? JCS_RGB : JCS_CMYK;
    jpeg_set_defaults(&cinfo);
    // TRUE restricts quantization values to 8 bits, as baseline files need.
    jpeg_set_quality(&cinfo, quality, TRUE);
    if (progressive)
        jpeg_simple_progression(&cinfo);
    jpeg_start_compress(&cinfo, TRUE);
    std::vector<JSAMPLE> row(static_cast<size_t>(width) * static_cast<size_t>(components));
    while (cinfo.next_scanline < cinfo.image_height) {
        const int y = static_cast<int>(cinfo.next_scanline);
        for (int x = 0; x < width; ++x) {
            const uint32_t v = pixel(x, y);
            for (int c = 0; c < components; ++c)
                row[static_cast<size_t>(x * components + c)] = static_cast<JSAMPLE>(v >> (8 * (components - 1 - c)));
        }
        JSAMPROW rows[] = {row.data()};
        jpeg_write_scanlines(&cinfo, rows, 1);
    }
    jpeg_finish_compress(&cinfo);
    std::vector<uint8_t> out(buffer, buffer + size);
    jpeg_destroy_compress(&cinfo);
    std::free(buffer);
    return out;
}

}  // namespace trvtest
