#pragma once

#include "media/VideoDecoder.h"
#include "platform/Bitmap.h"
#include "platform/Types.h"

#include <memory>
#include <mutex>
#include <span>

namespace plat {
class Canvas;
}

namespace trv {

// The video picture and the decoder that draws into it. The picture starts black; a decode replaces it, a
// failed one leaves the last good picture. Painted stretched (smooth) into any rectangle. The lock keeps a
// paint from reading a picture half decoded.
class VideoSurface {
public:
    // Drops the old picture and decoder and makes both for the size; false, and neither kept, when either
    // cannot be made.
    bool create(int width, int height);
    void destroy();
    bool hasDecoder() const;
    bool decodeFrame(std::span<const uint8_t> vop);
    void paint(plat::Canvas& canvas, const plat::Rect& rect);

private:
    mutable std::mutex m_lock;
    plat::Bitmap m_picture;                   // guarded by m_lock
    std::unique_ptr<VideoDecoder> m_decoder;  // guarded by m_lock
};

}  // namespace trv
