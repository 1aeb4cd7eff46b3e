// Any bytes as a JPEG picture, as a show, a download or a file may hand one to the picture object: the
// decoder refuses them or gives a picture within its limits, which then plays and draws.
#include "PictureFuzz.h"
#include "media/JpegDecoder.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    if (auto image = trv::JpegDecoder::decode(std::span<const uint8_t>(data, size)))
        fuzzpicture::checkAndDraw(std::move(*image));
    return 0;
}
