#include "media/JpegDecoder.h"

#include <csetjmp>
#include <cstdio>  // before jpeglib.h, which uses FILE

#include <jpeglib.h>

namespace trv {

namespace {

// The library reports a fatal error by calling error_exit, which must not return. It jumps back to the
// setjmp of the step that called the library. The steps below are plain functions with no C++ object alive
// across a library call, and every object that outlives a jump belongs to their caller, so the jump skips
// no destructor.
struct DecodeState {
    jpeg_decompress_struct cinfo;
    jpeg_error_mgr errors;
    jpeg_progress_mgr progress;
    std::jmp_buf fatal;
};

DecodeState& stateOf(j_common_ptr cinfo)
{
    return *static_cast<DecodeState*>(cinfo->client_data);
}

[[noreturn]] void onFatalError(j_common_ptr cinfo)
{
    std::longjmp(stateOf(cinfo).fatal, 1);
}

// Counts warnings (negative levels) without printing them; trace messages are ignored.
void onMessage(j_common_ptr cinfo, int level)
{
    if (level < 0)
        ++cinfo->err->num_warnings;
}

void onProgress(j_common_ptr cinfo)
{
    if (reinterpret_cast<j_decompress_ptr>(cinfo)->input_scan_number > JpegDecoder::kMaxScans)
        onFatalError(cinfo);
}

bool create(DecodeState* s)
{
    if (setjmp(s->fatal))
        return false;
    jpeg_create_decompress(&s->cinfo);  // keeps err and client_data, clears the rest
    s->cinfo.progress = &s->progress;
    return true;
}

bool readHeader(DecodeState* s, const uint8_t* data, size_t size)
{
    if (setjmp(s->fatal))
        return false;
    // The library's memory source: after the data it gives a warning and an end-of-image marker.
    jpeg_mem_src(&s->cinfo, data, static_cast<unsigned long>(size));
    return jpeg_read_header(&s->cinfo, TRUE) == JPEG_HEADER_OK;
}

// Decompresses into `out` (width × height words) as colour (3 components) or grey (1) output.
bool readPixels(DecodeState* s, uint32_t* out, JDIMENSION width, JDIMENSION height, int components)
{
    if (setjmp(s->fatal))
        return false;
    j_decompress_ptr cinfo = &s->cinfo;
    cinfo->out_color_space = components == 3 ? JCS_RGB : JCS_GRAYSCALE;
    jpeg_start_decompress(cinfo);
    if (cinfo->output_width != width || cinfo->output_height != height || cinfo->output_components != components) {
        jpeg_abort_decompress(cinfo);
        return false;
    }
    JSAMPARRAY row = (*cinfo->mem->alloc_sarray)(reinterpret_cast<j_common_ptr>(cinfo), JPOOL_IMAGE,
                                                 width * static_cast<JDIMENSION>(components), 1);
    while (cinfo->output_scanline < height) {
        uint32_t* line = out + static_cast<size_t>(cinfo->output_scanline) * width;
        if (jpeg_read_scanlines(cinfo, row, 1) != 1) {
            // The memory source never suspends; should the library stop anyway, keep what it gave.
            jpeg_abort_decompress(cinfo);
            return true;
        }
        const JSAMPLE* in = row[0];
        if (components == 3) {
            for (JDIMENSION x = 0; x < width; ++x, in += 3)
                line[x] = DecodedImage::rgbWord(in[0], in[1], in[2]);
        } else {
            for (JDIMENSION x = 0; x < width; ++x)
                line[x] = DecodedImage::rgbWord(in[x], in[x], in[x]);
        }
    }
    jpeg_finish_decompress(cinfo);
    return true;
}

}  // namespace

std::optional<DecodedImage> JpegDecoder::decode(std::span<const uint8_t> bytes, unsigned* warnings)
{
    if (bytes.empty())
        return std::nullopt;
    DecodeState state{};
    state.cinfo.err = jpeg_std_error(&state.errors);
    state.errors.error_exit = onFatalError;
    state.errors.emit_message = onMessage;
    state.progress.progress_monitor = onProgress;
    state.cinfo.client_data = &state;
    if (!create(&state)) {
        jpeg_destroy_decompress(&state.cinfo);
        return std::nullopt;
    }

    std::optional<DecodedImage> result;
    if (readHeader(&state, bytes.data(), bytes.size())) {
        const int components = state.cinfo.num_components;
        const JDIMENSION width = state.cinfo.image_width;
        const JDIMENSION height = state.cinfo.image_height;
        const J_COLOR_SPACE space = state.cinfo.jpeg_color_space;
        const bool colour = components == 3 && (space == JCS_YCbCr || space == JCS_RGB);
        const bool grey = components == 1 && space == JCS_GRAYSCALE;
        if ((colour || grey) && DecodedImage::sizeAllowed(width, height)) {
            DecodedImage image;
            image.width = static_cast<int>(width);
            image.height = static_cast<int>(height);
            // Rows the data does not reach stay black.
            image.frames.emplace_back().pixels.assign(image.pixelCount(), 0);
            if (readPixels(&state, image.frames.front().pixels.data(), width, height, colour ? 3 : 1))
                result = std::move(image);
        }
    }
    if (warnings)
        *warnings = static_cast<unsigned>(state.errors.num_warnings);
    jpeg_destroy_decompress(&state.cinfo);
    return result;
}

}  // namespace trv
