/*
 * Decodes a built-in image resource through Picture::decodeAny, turns the first frame's 0x00RRGGBB
 * words into BGRA bytes and builds a platform bitmap from them; any failure gives a default
 * bitmap.
 */
#include "media/BuiltInIcon.h"

#include "media/Picture.h"
#include "platform/Resources.h"

#include <vector>

namespace trv {

plat::Bitmap builtInIcon(const std::string& module, uint32_t resourceId)
{
    std::optional<DecodedImage> image =
        Picture::decodeAny(plat::findResource(module, Picture::kResourceType, resourceId));
    if (!image || image->frames.empty())
        return {};
    const PictureFrame& frame = image->frames.front();
    std::vector<uint8_t> bgra;
    bgra.reserve(frame.pixels.size() * 4);
    for (uint32_t rgb : frame.pixels) {
        const uint8_t r = static_cast<uint8_t>(rgb >> 16), g = static_cast<uint8_t>(rgb >> 8),
                      b = static_cast<uint8_t>(rgb);
        // The transparent colour is a COLORREF, so each pixel is rebuilt in that form to compare;
        // matching pixels get alpha 0, all others 255.
        const bool clear = frame.transparent && *frame.transparent == plat::rgb(r, g, b);
        bgra.insert(bgra.end(), {b, g, r, static_cast<uint8_t>(clear ? 0 : 255)});
    }
    std::optional<plat::Bitmap> icon = plat::Bitmap::fromPixels(bgra, image->width, image->height,
                                                                plat::SourceFormat::Bgra32, plat::RowOrder::TopDown);
    return icon ? std::move(*icon) : plat::Bitmap();
}

}  // namespace trv
