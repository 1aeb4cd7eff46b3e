/*
 * Loads, animates and draws a picture. Every load and clear ends in installLocked, which bumps the
 * generation, wakes awaitChangeSince, drops the scaled copy and frame timing, and keeps the image
 * only if wellFormed passes. A download captures the generation when it starts and decodes its
 * body in takeDownload outside the lock. The body is installed only if no load came in since.
 * Painting picks the frame from the clock through running sums of the durations, rescales it when
 * the frame or target size changed, and blits that copy.
 */
#include "media/Picture.h"

#include "media/BmpDecoder.h"
#include "media/GifDecoder.h"
#include "media/JpegDecoder.h"
#include "platform/Canvas.h"
#include "platform/Clock.h"
#include "platform/Resources.h"
#include "util/UrlFetcher.h"

#include <cairo.h>

#include <algorithm>
#include <chrono>

namespace trv {

namespace {

bool wellFormed(const DecodedImage& image)
{
    // Each frame must hold exactly width × height words, because scaledCopyLocked hands them to
    // cairo as a full image of that size.
    if (image.frames.empty() || image.frames.size() > DecodedImage::kMaxFrames ||
        !DecodedImage::sizeAllowed(image.width, image.height) ||
        image.pixelCount() * image.frames.size() > DecodedImage::kMaxTotalPixels)
        return false;
    return std::all_of(image.frames.begin(), image.frames.end(),
                       [&](const PictureFrame& f) { return f.pixels.size() == image.pixelCount(); });
}

}  // namespace

Picture::Picture(std::string resourceModule)
    : m_resourceModule(std::move(resourceModule)), m_animationStartMs(plat::clock().nowMs())
{
}

Picture::~Picture()
{
    stopDownload();
}

void Picture::stopDownload()
{
    if (!m_download)
        return;
    // retire() stops the fetch without waiting for a transfer that hangs (it ends in its own time); no body
    // reaches this picture once it returns. It does wait for a body being decoded at that moment.
    UrlFetcher::retire(std::move(m_download));
}

bool Picture::loadUrl(const std::string& url, NaturalSize natural, int widthPx, int heightPx)
{
    {
        std::lock_guard guard(m_lock);
        // The same non-empty URL keeps the current picture or download. An empty URL never
        // matches, so it always empties the picture.
        if (!url.empty() && url == m_url)
            return true;
    }
    // Called before the lock is taken, since retiring can wait for a delivery that itself needs
    // m_lock.
    stopDownload();
    uint64_t generation = 0;
    {
        std::lock_guard guard(m_lock);
        m_url = url;
        m_resourceId = 0;
        m_natural = natural;
        if (widthPx != 0)
            m_target.widthPx = widthPx;
        if (heightPx != 0)
            m_target.heightPx = heightPx;
        installLocked(std::nullopt);
        // Read after installLocked's increment, so any later load or clear makes this download's
        // body stale.
        generation = m_generation;
    }
    if (url.empty())
        return true;
    // The callback holds this; stopDownload in the destructor makes sure no body arrives after the
    // picture is gone.
    m_download = std::make_unique<UrlFetcher>(
        [this, generation](std::vector<uint8_t> body) { takeDownload(generation, body); });
    m_download->request(url);
    return true;
}

std::optional<DecodedImage> Picture::decodeAny(std::span<const uint8_t> bytes)
{
    if (auto image = BmpDecoder::decode(bytes))
        return image;
    if (auto image = GifDecoder::decode(bytes))
        return image;
    return JpegDecoder::decode(bytes);
}

bool Picture::loadBytes(std::span<const uint8_t> bytes)
{
    stopDownload();
    std::optional<DecodedImage> image = decodeAny(bytes);
    std::lock_guard guard(m_lock);
    m_url.clear();
    m_resourceId = 0;
    return installLocked(std::move(image));
}

bool Picture::loadImage(DecodedImage image)
{
    stopDownload();
    std::lock_guard guard(m_lock);
    m_url.clear();
    m_resourceId = 0;
    return installLocked(std::move(image));
}

bool Picture::loadBuiltIn(uint32_t resourceId, NaturalSize natural, int widthPx, int heightPx)
{
    {
        std::lock_guard guard(m_lock);
        if (resourceId != 0 && resourceId == m_resourceId)
            return true;
    }
    stopDownload();
    std::optional<DecodedImage> image = decodeAny(plat::findResource(m_resourceModule, kResourceType, resourceId));
    std::lock_guard guard(m_lock);
    m_url.clear();
    m_natural = natural;
    if (widthPx != 0)
        m_target.widthPx = widthPx;
    if (heightPx != 0)
        m_target.heightPx = heightPx;
    const bool loaded = installLocked(std::move(image));
    // The id is kept only on success, so a resource that failed is tried again on the next call.
    m_resourceId = loaded ? resourceId : 0;
    return loaded;
}

bool Picture::takeDownload(uint64_t generation, std::span<const uint8_t> body)
{
    std::optional<DecodedImage> image = decodeAny(body);
    std::lock_guard guard(m_lock);
    if (generation != m_generation)
        return false;
    return installLocked(std::move(image));
}

uint64_t Picture::loadGeneration() const
{
    std::lock_guard guard(m_lock);
    return m_generation;
}

bool Picture::awaitChangeSince(uint64_t generation, uint32_t guardMs) const
{
    std::unique_lock guard(m_lock);
    return m_installed.wait_for(guard, std::chrono::milliseconds(guardMs),
                                [&] { return m_generation != generation; });
}

bool Picture::installLocked(std::optional<DecodedImage> image)
{
    // Bumped even when the install fails or is empty, so waiters and stale downloads see every
    // load and clear.
    ++m_generation;
    m_installed.notify_all();
    m_changed = true;
    // The scaled copy belongs to the old image; dropping it forces a rescale at the next draw.
    m_scaled = plat::Bitmap();
    m_frameEndsMs.clear();
    if (!image || !wellFormed(*image)) {
        m_image = DecodedImage{};
        return false;
    }
    m_image = std::move(*image);
    uint64_t sumMs = 0;
    for (const PictureFrame& frame : m_image.frames)
        m_frameEndsMs.push_back(sumMs += frame.durationMs);
    // With natural size the target follows the image; otherwise the target the caller set stays.
    if (m_natural == NaturalSize::Yes)
        m_target = {m_image.width, m_image.height};
    return true;
}

void Picture::setTarget(int widthPx, int heightPx)
{
    std::lock_guard guard(m_lock);
    if (m_target == Size{widthPx, heightPx})
        return;
    m_target = {widthPx, heightPx};
    // A size set by the caller overrides natural size, so a later load keeps this target.
    m_natural = NaturalSize::No;
}

void Picture::setNaturalSize(NaturalSize natural)
{
    std::lock_guard guard(m_lock);
    m_natural = natural;
}

std::optional<size_t> Picture::currentFrameLocked() const
{
    if (m_image.frames.empty())
        return std::nullopt;
    const uint64_t totalMs = m_frameEndsMs.back();
    // When every duration is zero the picture stays on frame 0, which also keeps the modulo below
    // from dividing by zero.
    if (totalMs == 0)
        return 0;
    // The first frame whose running sum of durations passes the time into the loop.
    const uint64_t intoLoopMs = (plat::clock().nowMs() - m_animationStartMs) % totalMs;
    // With ends 100, 150 and 350, 70 ms into the loop gives frame 0 and exactly 100 ms gives frame
    // 1. A zero-duration frame after the first is never chosen.
    const auto end = std::upper_bound(m_frameEndsMs.begin(), m_frameEndsMs.end(), intoLoopMs);
    return static_cast<size_t>(end - m_frameEndsMs.begin());
}

std::optional<size_t> Picture::currentFrame() const
{
    std::lock_guard guard(m_lock);
    return currentFrameLocked();
}

bool Picture::tick()
{
    std::lock_guard guard(m_lock);
    const std::optional<size_t> frame = currentFrameLocked();
    // A load or clear reports a change even when the index is the same, e.g. frame 0 of a new
    // still picture.
    const bool changed = m_changed || frame != m_tickFrame;
    m_tickFrame = frame;
    m_changed = false;
    return changed;
}

bool Picture::draw(plat::Canvas& canvas, int x, int y)
{
    std::lock_guard guard(m_lock);
    return drawLocked(canvas, x, y, 0, 0, m_target.widthPx, m_target.heightPx);
}

bool Picture::drawPart(plat::Canvas& canvas, int x, int y, int sourceX, int sourceY, int widthPx, int heightPx)
{
    std::lock_guard guard(m_lock);
    return drawLocked(canvas, x, y, sourceX, sourceY, widthPx, heightPx);
}

bool Picture::drawLocked(plat::Canvas& canvas, int x, int y, int sourceX, int sourceY, int widthPx, int heightPx)
{
    const std::optional<size_t> frame = currentFrameLocked();
    // The scaled copy is held whole: a target beyond the decoders' limits is not drawn either.
    if (!frame || !DecodedImage::sizeAllowed(m_target.widthPx, m_target.heightPx) || widthPx <= 0 ||
        heightPx <= 0 || !scaledCopyLocked(*frame))
        return false;
    widthPx = std::min(widthPx, m_target.widthPx);  // no part is larger than the scaled copy
    heightPx = std::min(heightPx, m_target.heightPx);
    const plat::Rect dest{x, y, x + widthPx, y + heightPx};
    // A frame with a transparent colour uses the keyed copy over the whole source rectangle. Other
    // frames copy from the source origin at dest's size.
    if (const auto& key = m_image.frames[*frame].transparent)
        canvas.transparentBlt(dest, m_scaled, {sourceX, sourceY, sourceX + widthPx, sourceY + heightPx}, *key);
    else
        canvas.bitBlt(dest, m_scaled, {sourceX, sourceY});
    return true;
}

bool Picture::scaledCopyLocked(size_t frame)
{
    // Reused while the frame and target size match; a new frame or a new target makes a fresh
    // copy.
    if (!m_scaled.isNull() && m_scaledFrame == frame && m_scaled.width() == m_target.widthPx &&
        m_scaled.height() == m_target.heightPx)
        return true;
    m_scaled = plat::Bitmap(m_target.widthPx, m_target.heightPx, plat::PixelFormat::Rgb24);
    if (m_scaled.isNull())
        return false;
    // The frame's words are a cairo RGB24 image as they lie; cairo only reads them here.
    std::vector<uint32_t>& pixels = m_image.frames[frame].pixels;
    cairo_surface_t* surface = cairo_image_surface_create_for_data(
        reinterpret_cast<unsigned char*>(pixels.data()), CAIRO_FORMAT_RGB24, m_image.width, m_image.height,
        m_image.width * 4);
    const plat::Bitmap source = plat::Bitmap::wrap(surface);
    cairo_surface_destroy(surface);
    if (source.isNull()) {
        m_scaled = plat::Bitmap();
        return false;
    }
    plat::Canvas(m_scaled).stretchBlt(m_scaled.rect(), source, source.rect(), plat::StretchFilter::Smooth);
    // Set only after a successful stretch. A failed Bitmap leaves m_scaled null, so the reuse test
    // above cannot match it.
    m_scaledFrame = frame;
    ++m_scaleCount;
    return true;
}

std::string Picture::url() const
{
    std::lock_guard guard(m_lock);
    return m_url;
}

void Picture::clear()
{
    stopDownload();
    std::lock_guard guard(m_lock);
    m_url.clear();
    m_resourceId = 0;
    installLocked(std::nullopt);
}

bool Picture::empty() const
{
    std::lock_guard guard(m_lock);
    return m_image.frames.empty();
}

Picture::Size Picture::logicalSize() const
{
    std::lock_guard guard(m_lock);
    return {m_image.width, m_image.height};
}

size_t Picture::frameCount() const
{
    std::lock_guard guard(m_lock);
    return m_image.frames.size();
}

Picture::Size Picture::targetSize() const
{
    std::lock_guard guard(m_lock);
    return m_target;
}

NaturalSize Picture::naturalSize() const
{
    std::lock_guard guard(m_lock);
    return m_natural;
}

uint32_t Picture::resourceId() const
{
    std::lock_guard guard(m_lock);
    return m_resourceId;
}

uint64_t Picture::scaleCount() const
{
    std::lock_guard guard(m_lock);
    return m_scaleCount;
}

}  // namespace trv
