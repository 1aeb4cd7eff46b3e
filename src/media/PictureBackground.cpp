/*
 * Draws a picture as a background. Each area is copied from the same position in the scaled
 * picture, so the picture stays anchored at the canvas origin.
 */
#include "media/PictureBackground.h"

namespace trv {

void PictureBackground::drawPart(plat::Canvas& canvas, const plat::Rect& area)
{
    m_picture.drawPart(canvas, area.left, area.top, area.left, area.top, area.width(), area.height());
}

void PictureBackground::loadUrl(const std::string& url, int widthPx, int heightPx)
{
    m_picture.loadUrl(url, NaturalSize::No, widthPx, heightPx);
}

void PictureBackground::loadBytes(std::span<const uint8_t> bytes, int widthPx, int heightPx)
{
    // Set before loading: a changed size also clears natural size, so the decoded image keeps this
    // target.
    m_picture.setTarget(widthPx, heightPx);
    m_picture.loadBytes(bytes);
}

}  // namespace trv
