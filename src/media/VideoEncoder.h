#pragma once

#include "media/PixelLayout.h"
#include "media/VideoSize.h"

#include <cstddef>
#include <cstdint>
#include <memory>
#include <optional>
#include <span>
#include <string>
#include <vector>

namespace trv {

// The producer's MPEG-4 Part 2 encoder (libavcodec's mpeg4) for one picture size: a picture in, the VOP of one
// frame out, from its start code on. Viewers decode the VOPs under the layer header of the size's priming
// stream (VideoPriming), never under the encoder's own, so the encoder runs on exactly that header's terms: 30000
// time units a second, frame n at n x the size's VOP increment, no B-frames, H.263 quantisation, no data
// partitioning, and a constant quantiser. One thread at a time.
class VideoEncoder {
public:
    static constexpr int kMinQuantiser = 1;
    static constexpr int kMaxQuantiser = 31;

    struct Counters {
        uint64_t frames = 0;        // VOPs given
        uint64_t coarser = 0;       // frames coded again at a coarser quantiser to fit under the limit
        uint64_t dropped = 0;       // frames that did not fit even at the coarsest quantiser
    };

    // The encoder of size index `sizeIndex` at `quantiser` (1 finest .. 31), whose VOPs never pass
    // `maxVopBytes`. Nullptr, and the reason in `why`, for a size without a picture or priming stream, a
    // quantiser outside 1..31, or when libavcodec refuses.
    static std::unique_ptr<VideoEncoder> open(unsigned sizeIndex, int quantiser, size_t maxVopBytes,
                                              std::string* why = nullptr);
    ~VideoEncoder();
    VideoEncoder(const VideoEncoder&) = delete;
    VideoEncoder& operator=(const VideoEncoder&) = delete;

    const VideoSize& size() const { return m_size; }
    // The frame period in 1/30000 s.
    uint16_t vopIncrement() const { return m_vopIncrement; }
    // Frames a second at that period, rounded: 25 at 352 x 288, 9 at the smaller sizes.
    int framesPerSecond() const;
    // Every this many frames (a second's worth) one is intra-coded, from which a viewer that joins can start.
    int intraEveryFrames() const { return framesPerSecond(); }
    const Counters& counters() const { return m_counters; }

    // The VOP of the next frame, whose picture is `pixels` in `layout` at the encoder's size. A frame too large
    // for the limit is coded again, intra, at ever coarser quantisers. None for a picture of the wrong length,
    // when libavcodec fails, or when the frame does not fit even at quantiser 31 (counted as dropped; the next
    // frame is then intra-coded, since the encoder's reference holds a picture no viewer got).
    std::optional<std::vector<uint8_t>> encode(std::span<const uint8_t> pixels, PixelLayout layout);

private:
    struct Codec;
    VideoEncoder(const VideoSize& size, uint16_t vopIncrement, int quantiser, size_t maxVopBytes,
                 std::unique_ptr<Codec> codec);
    bool load(std::span<const uint8_t> pixels, PixelLayout layout);
    // The VOP of the frame loaded, coded at `quantiser`; none when libavcodec fails or gives no VOP.
    std::optional<std::vector<uint8_t>> code(int quantiser, bool intra);

    const VideoSize& m_size;
    const uint16_t m_vopIncrement;
    const int m_quantiser;
    const size_t m_maxVopBytes;
    std::unique_ptr<Codec> m_codec;
    uint64_t m_frame = 0;         // the number of the next frame
    int64_t m_lastPts = -1;       // of the last frame coded; a frame coded again takes a later one
    bool m_intraNext = false;
    Counters m_counters;
};

}  // namespace trv
