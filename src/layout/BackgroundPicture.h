#pragma once

#include "platform/Canvas.h"
#include "platform/Types.h"

#include <cstdint>
#include <span>
#include <string>

namespace trv {

// The show's background: a picture held at the main view's client size, set by the preset record or by a
// background file, painted under every element. The picture element's decoder implements it; the layout only
// asks these questions.
class BackgroundPicture {
public:
    virtual ~BackgroundPicture() = default;

    // True when the object holds a picture (more than 3 bytes of data).
    virtual bool holdsPicture() const = 0;
    // Draws the part of the picture that covers `area` (main-view client coordinates) at its place.
    virtual void drawPart(plat::Canvas& canvas, const plat::Rect& area) = 0;
    // Starts loading the picture at `url`, to be scaled to the given size.
    virtual void loadUrl(const std::string& url, int widthPx, int heightPx) = 0;
    // Decodes picture bytes (JPEG or GIF) at the given size.
    virtual void loadBytes(std::span<const uint8_t> bytes, int widthPx, int heightPx) = 0;
    virtual void clear() = 0;
    // True when the picture changed since the last call: a frame of its animation, or a download that landed.
    virtual bool tick() { return false; }
    // The main view's client size changed (fullscreen): the picture is held at the new size.
    virtual void resize(int widthPx, int heightPx) { (void)widthPx, (void)heightPx; }
};

}  // namespace trv
