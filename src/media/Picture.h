#pragma once

#include "media/DecodedImage.h"
#include "platform/Bitmap.h"

#include <condition_variable>
#include <cstdint>
#include <memory>
#include <mutex>
#include <optional>
#include <span>
#include <string>
#include <vector>

namespace plat {
class Canvas;
}

namespace trv {

class UrlFetcher;

// Whether the size a picture is drawn at follows the logical size of what it loads.
enum class NaturalSize { No, Yes };

// A still or animated picture (BMP, GIF, JPEG) from bytes or the module's own "IMAGES" resources, played by
// the clock from the object's construction and drawn scaled to a target size. Every frame is held at the
// logical size; the current frame is scaled (smoothly) once per frame and target size, and that copy is
// what every paint copies, leaving out the frame's transparent colour where it has one.
//
// Threads: a download's completion may decode on another thread while the window thread ticks and paints;
// m_lock serialises every member. Decoding itself runs outside the lock, so a paint never waits for it; the
// result is put in place under the lock, and only if no other load came in between.
class Picture {
public:
    static constexpr char kPluginModule[] = "trevolan-plugin";
    static constexpr char kResourceType[] = "IMAGES";

    struct Size {
        int widthPx = 0;
        int heightPx = 0;
        bool operator==(const Size&) const = default;
    };

    // Starts the animation clock. `resourceModule` is the module whose "IMAGES" resources loadBuiltIn reads.
    // A new picture has natural size on and no target size.
    explicit Picture(std::string resourceModule = kPluginModule);
    // Stops a download; its fetcher ends on its own (see UrlFetcher::retire).
    ~Picture();
    Picture(const Picture&) = delete;
    Picture& operator=(const Picture&) = delete;

    // Loads the picture at `url` in the background (a UrlFetcher): nothing happens (true) when it is the URL
    // asked for last. Otherwise the picture empties, takes the flag and any non-zero size as the target and
    // starts the download, which a later tick() reports once it is in. Window thread. Always true.
    bool loadUrl(const std::string& url, NaturalSize natural, int widthPx, int heightPx);
    // Decodes `bytes`, trying BMP, GIF and JPEG in that order, and forgets the URL and the resource. With
    // natural size the target size becomes the logical size. False, and the picture empty, when no decoder
    // takes the bytes.
    bool loadBytes(std::span<const uint8_t> bytes);
    // As loadBytes, for an image decoded elsewhere. False (empty) for an image without frames, outside the
    // decoders' limits, or with a frame that does not hold exactly width × height pixels.
    bool loadImage(DecodedImage image);
    // Loads the "IMAGES" resource `resourceId`; nothing happens (true) when it is the one loaded. Otherwise
    // the flag and any non-zero size are taken as the target, the URL is forgotten and the resource decoded
    // as by loadBytes. False, and empty, when the resource is missing or does not decode.
    bool loadBuiltIn(uint32_t resourceId, NaturalSize natural, int widthPx, int heightPx);

    // Every load, and clear(), first stops the download of an earlier loadUrl (window thread).
    // The completion of a download, on the fetcher's thread: `body` is decoded as by loadBytes but the URL
    // is kept, and the next tick() reports a change. `generation` is loadGeneration() taken when the download
    // started: a later load or clear() makes the body stale, and it is dropped (false). False also when the
    // body does not decode; the picture is then empty.
    bool takeDownload(uint64_t generation, std::span<const uint8_t> body);
    // Counts loads and clears.
    uint64_t loadGeneration() const;
    // Waits until the picture has changed since `generation` (a download taken, a load, a clear); false when
    // `guardMs` of real time pass first. For callers that must see a download land.
    bool awaitChangeSince(uint64_t generation, uint32_t guardMs) const;

    // Sets the target size, and clears natural size, when either side differs.
    void setTarget(int widthPx, int heightPx);
    void setNaturalSize(NaturalSize natural);
    // True when the current frame differs from the one found at the previous call, or a load or clear came
    // in since then.
    bool tick();
    // Draws the whole scaled picture, or the part (sourceX, sourceY, widthPx, heightPx) of it, at (x, y).
    // False, drawing nothing, when the picture is empty or the target size is not positive (or larger than
    // DecodedImage's limits).
    bool draw(plat::Canvas& canvas, int x, int y);
    bool drawPart(plat::Canvas& canvas, int x, int y, int sourceX, int sourceY, int widthPx, int heightPx);

    // The URL last asked for; empty for pictures from bytes or resources.
    std::string url() const;
    // Empties the picture and forgets its URL and resource, so that loading either again loads it.
    void clear();

    bool empty() const;
    Size logicalSize() const;
    size_t frameCount() const;
    // The index of the frame the clock is at now; none when empty.
    std::optional<size_t> currentFrame() const;
    Size targetSize() const;
    NaturalSize naturalSize() const;
    uint32_t resourceId() const;  // 0: none
    // Scaled copies made so far: one per frame shown and target size.
    uint64_t scaleCount() const;

    // BMP, GIF and JPEG tried in that order; none when no decoder takes the bytes.
    static std::optional<DecodedImage> decodeAny(std::span<const uint8_t> bytes);

private:
    // Puts `image` (none: nothing) in place of the old one.
    bool installLocked(std::optional<DecodedImage> image);
    std::optional<size_t> currentFrameLocked() const;
    bool drawLocked(plat::Canvas& canvas, int x, int y, int sourceX, int sourceY, int widthPx, int heightPx);
    bool scaledCopyLocked(size_t frame);

    // Window thread: the call must not hold m_lock, which the fetcher's delivery takes.
    void stopDownload();

    const std::string m_resourceModule;
    std::unique_ptr<UrlFetcher> m_download;  // window thread only
    const uint64_t m_animationStartMs;

    mutable std::mutex m_lock;
    mutable std::condition_variable m_installed;  // notified under m_lock whenever m_generation grows
    DecodedImage m_image;                         // guarded by m_lock
    std::vector<uint64_t> m_frameEndsMs;          // guarded by m_lock; running sums of the durations
    std::string m_url;                            // guarded by m_lock
    uint32_t m_resourceId = 0;                    // guarded by m_lock
    Size m_target;                                // guarded by m_lock
    NaturalSize m_natural = NaturalSize::Yes;     // guarded by m_lock
    uint64_t m_generation = 0;                    // guarded by m_lock
    std::optional<size_t> m_tickFrame;            // guarded by m_lock; the frame found by the last tick()
    bool m_changed = false;                       // guarded by m_lock; a load or clear since the last tick()
    plat::Bitmap m_scaled;                        // guarded by m_lock; null when none
    size_t m_scaledFrame = 0;                     // guarded by m_lock
    uint64_t m_scaleCount = 0;                    // guarded by m_lock
};

}  // namespace trv
