// Any bytes as the VOPs of a show's video: a size index, then records of (u16 length, VOP). The decoder is
// primed for the size as the viewer primes it and decodes each VOP into the picture; whatever comes, it
// neither faults nor changes the picture's size.
#include "FuzzCheck.h"
#include "media/VideoDecoder.h"
#include "media/VideoSize.h"
#include "platform/Bitmap.h"

#include <span>

using fuzzcheck::check;

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    std::span<const uint8_t> in(data, size);
    if (in.empty())
        return 0;
    const trv::VideoSize* picture = trv::VideoSize::find(in[0] % 3);
    in = in.subspan(1);
    static trv::VideoDecoder* decoders[3] = {};
    // Priming takes a while: one decoder per size for the whole run, as a show keeps one while its size holds.
    trv::VideoDecoder*& decoder = decoders[picture->index];
    if (!decoder)
        decoder = new trv::VideoDecoder(picture->width, picture->height);
    check(decoder->primed());
    plat::Bitmap image(picture->width, picture->height, plat::PixelFormat::Rgb24);
    while (in.size() >= 2) {
        const size_t length = std::min<size_t>(in[0] | in[1] << 8, in.size() - 2);
        decoder->decode(in.subspan(2, length), image);
        check(image.width() == picture->width && image.height() == picture->height);
        in = in.subspan(2 + length);
    }
    return 0;
}
