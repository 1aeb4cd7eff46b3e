#pragma once

#include <cstddef>
#include <cstdint>
#include <span>

struct AVCodecContext;
struct AVFrame;
struct AVPacket;
struct SwsContext;

namespace plat {
class Bitmap;
}

namespace trv {

// An MPEG-4 Part 2 simple-profile decoder for one picture size, primed with the VOL set-up of that width's
// priming stream, so that it decodes the VOPs the producer sends without a VOL of their own. Not thread-safe.
class VideoDecoder {
public:
    VideoDecoder(int width, int height);
    ~VideoDecoder();
    VideoDecoder(const VideoDecoder&) = delete;
    VideoDecoder& operator=(const VideoDecoder&) = delete;

    // The priming stream was decoded into a picture (false too for a width without one).
    bool primed() const { return m_primed; }
    int width() const { return m_width; }
    int height() const { return m_height; }
    // The largest VOP taken: the scratch size of the design, 16 bytes per pixel.
    size_t maxVopBytes() const { return size_t{16} * static_cast<size_t>(m_width) * static_cast<size_t>(m_height); }

    // Decodes one VOP into `picture` (width x height; its pixels are replaced only on success). False for an
    // empty or oversized VOP, a decoder error, or a picture of another size.
    bool decode(std::span<const uint8_t> vop, plat::Bitmap& picture);

private:
    // A fresh libavcodec context, primed for the size.
    void openPrimed();
    bool decodeInto(std::span<const uint8_t> bytes, plat::Bitmap* picture);

    const int m_width;
    const int m_height;
    bool m_primed = false;
    AVCodecContext* m_context = nullptr;
    AVFrame* m_frame = nullptr;
    AVPacket* m_packet = nullptr;
    SwsContext* m_scaler = nullptr;
};

}  // namespace trv
