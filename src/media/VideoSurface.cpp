/*
 * Every method holds the surface lock for its whole body, so create, destroy, decode and paint
 * never overlap on the picture or the decoder.
 */
#include "media/VideoSurface.h"

#include "platform/Canvas.h"

namespace trv {

bool VideoSurface::create(int width, int height)
{
    std::lock_guard guard(m_lock);
    m_decoder.reset();
    m_picture = plat::Bitmap(width, height, plat::PixelFormat::Rgb24);
    auto decoder = std::make_unique<VideoDecoder>(width, height);
    // Either failure also drops the new picture, so paint then draws nothing.
    if (m_picture.isNull() || !decoder->primed()) {
        m_picture = plat::Bitmap();
        return false;
    }
    m_decoder = std::move(decoder);
    return true;
}

void VideoSurface::destroy()
{
    std::lock_guard guard(m_lock);
    m_decoder.reset();
    m_picture = plat::Bitmap();
}

bool VideoSurface::hasDecoder() const
{
    std::lock_guard guard(m_lock);
    return m_decoder != nullptr;
}

bool VideoSurface::decodeFrame(std::span<const uint8_t> vop)
{
    std::lock_guard guard(m_lock);
    // Without a decoder this is false and the picture is left untouched.
    return m_decoder && m_decoder->decode(vop, m_picture);
}

void VideoSurface::paint(plat::Canvas& canvas, const plat::Rect& rect)
{
    std::lock_guard guard(m_lock);
    if (m_picture.isNull() || rect.empty())
        return;
    canvas.stretchBlt(rect, m_picture, m_picture.rect(), plat::StretchFilter::Smooth);
}

}  // namespace trv
