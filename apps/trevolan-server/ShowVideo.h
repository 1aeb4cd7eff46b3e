#pragma once

#include "media/PixelLayout.h"
#include "media/VideoEncoder.h"

#include <cstdint>
#include <memory>
#include <span>
#include <string>
#include <vector>

namespace trvserver {

// The producer's video: pictures at the frame rate of the show's picture size, made as the show's clock
// advances, encoded and sent as whole-frame video messages stamped with the time each frame is due. Like
// ShowAudio's, the stamps count from the first call, so the producer's first tick starts sound and pictures at
// the same moment of the show's stream time. Network thread only.
class ShowVideo {
public:
    // At most this many frames are made in one call, so that a caller that stalled is not held for long; it
    // catches up over the calls that follow, and no frame is skipped.
    static constexpr unsigned kMaxFramesPerCall = 4;
    static constexpr int kQuantiser = 6;

    virtual ~ShowVideo() = default;
    ShowVideo(const ShowVideo&) = delete;
    ShowVideo& operator=(const ShowVideo&) = delete;

    const trv::VideoSize& size() const { return m_encoder->size(); }
    // 25 at 352 x 288, 9 at the smaller sizes.
    unsigned framesPerSecond() const { return m_framesPerSecond; }
    // When frame `frame` is due: whole frames in every second, so that frame k x framesPerSecond() falls
    // exactly on whole second k.
    uint32_t frameMs(uint64_t frame) const;
    const trv::VideoEncoder::Counters& counters() const { return m_encoder->counters(); }

    // The video messages of the frames due up to `nowMs` of the show's clock (the first call starts it).
    std::vector<std::vector<uint8_t>> due(uint32_t nowMs);

    // The source has nothing more to show and will not start again.
    virtual bool finished() const { return false; }

protected:
    ShowVideo(std::unique_ptr<trv::VideoEncoder> encoder, trv::PixelLayout layout);

    // Opens the encoder every show video uses for size index `sizeIndex`; nullptr and the reason in `why`.
    static std::unique_ptr<trv::VideoEncoder> openEncoder(uint8_t sizeIndex, std::string* why);

    // Paints frame `frame`, due at `showMs`, into `pixels` (the show's size in the layout given at
    // construction; it holds the last frame's picture).
    virtual void paint(std::span<uint8_t> pixels, uint64_t frame, uint32_t showMs) = 0;

private:
    std::unique_ptr<trv::VideoEncoder> m_encoder;
    const trv::PixelLayout m_layout;
    const unsigned m_framesPerSecond;
    std::vector<uint8_t> m_pixels;
    bool m_started = false;
    uint32_t m_startMs = 0;
    uint64_t m_frame = 0;  // the next frame to make
};

}  // namespace trvserver
