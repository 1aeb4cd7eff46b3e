#pragma once

// What the picture fuzz targets do with a decoded image: check that it keeps the decoders' promises, then
// play and draw it through a Picture, as a layout would, into a small view.
#include "FuzzCheck.h"
#include "media/DecodedImage.h"
#include "media/Picture.h"
#include "platform/Bitmap.h"
#include "platform/Canvas.h"
#include "platform/Clock.h"

namespace fuzzpicture {

inline void checkAndDraw(trv::DecodedImage image)
{
    using fuzzcheck::check;
    using trv::DecodedImage;
    check(DecodedImage::sizeAllowed(image.width, image.height));
    check(!image.frames.empty() && image.frames.size() <= DecodedImage::kMaxFrames);
    check(image.pixelCount() * image.frames.size() <= DecodedImage::kMaxTotalPixels);
    uint64_t totalMs = 0;
    for (const trv::PictureFrame& frame : image.frames) {
        check(frame.pixels.size() == image.pixelCount());
        for (uint32_t word : frame.pixels)
            check(word <= 0xFFFFFF);
        totalMs += frame.durationMs;
    }
    const size_t frames = image.frames.size();

    plat::ScopedManualClock clock;
    trv::Picture picture;
    check(picture.loadImage(std::move(image)));
    check(picture.frameCount() == frames);
    picture.setTarget(13, 9);
    plat::Bitmap view(24, 24, plat::PixelFormat::Rgb24);
    plat::Canvas canvas(view);
    // A few steps through the animation, each drawn whole and in part.
    const uint64_t stepMs = totalMs / 3 + 1;
    for (int step = 0; step < 3; ++step) {
        picture.tick();
        check(picture.currentFrame().value_or(frames) < frames);
        check(picture.draw(canvas, 3, 4));
        check(picture.drawPart(canvas, 20, 1, 6, 2, 9, 9));
        clock->advance(stepMs);
    }
    check(picture.scaleCount() <= 3);
}

}  // namespace fuzzpicture
