#pragma once

#include "media/PixelLayout.h"
#include "media/VideoPriming.h"
#include "media/VideoSize.h"

extern "C" {
#include <libavcodec/avcodec.h>
#include <libswscale/swscale.h>
}

#include <cmath>
#include <cstdint>
#include <memory>
#include <optional>
#include <span>
#include <vector>

namespace trvtest {

// libavcodec's MPEG-4 Part 2 decoder primed only with the priming stream of one size, as a viewer's is; the
// VOPs it is given afterwards carry no layer header. Pictures come out as BGR24, rows from the top.
class PrimedDecoder {
public:
    explicit PrimedDecoder(const trv::VideoSize& size)
        : PrimedDecoder(size.width, size.height)
    {
    }
    PrimedDecoder(int width, int height)
        : m_width(width)
        , m_height(height)
    {
        const trv::VideoPriming* priming = trv::VideoPriming::find(width, height);
        const AVCodec* decoder = avcodec_find_decoder(AV_CODEC_ID_MPEG4);
        m_context = avcodec_alloc_context3(decoder);
        m_frame = av_frame_alloc();
        m_packet = av_packet_alloc();
        if (!priming || !m_context || avcodec_open2(m_context, decoder, nullptr) < 0)
            return;
        m_primed = decode(priming->stream).has_value();
    }
    ~PrimedDecoder()
    {
        sws_freeContext(m_converter);
        av_packet_free(&m_packet);
        av_frame_free(&m_frame);
        avcodec_free_context(&m_context);
    }
    PrimedDecoder(const PrimedDecoder&) = delete;
    PrimedDecoder& operator=(const PrimedDecoder&) = delete;

    bool primed() const { return m_primed; }

    // The picture of `bitstream`; none when it does not decode to a picture of the primed size.
    std::optional<std::vector<uint8_t>> decode(std::span<const uint8_t> bitstream)
    {
        std::vector<uint8_t> padded(bitstream.begin(), bitstream.end());
        padded.resize(bitstream.size() + AV_INPUT_BUFFER_PADDING_SIZE, 0);
        m_packet->data = padded.data();
        m_packet->size = static_cast<int>(bitstream.size());
        const int sent = avcodec_send_packet(m_context, m_packet);
        m_packet->data = nullptr;
        m_packet->size = 0;
        if (sent < 0 || avcodec_receive_frame(m_context, m_frame) < 0)
            return std::nullopt;
        if (m_frame->width != m_width || m_frame->height != m_height)
            return std::nullopt;
        m_converter = sws_getCachedContext(m_converter, m_width, m_height, static_cast<AVPixelFormat>(m_frame->format),
                                           m_width, m_height, AV_PIX_FMT_BGR24, SWS_BILINEAR, nullptr, nullptr,
                                           nullptr);
        std::vector<uint8_t> bgr(static_cast<size_t>(m_width) * m_height * 3);
        uint8_t* out[1] = {bgr.data()};
        const int outStride[1] = {m_width * 3};
        sws_scale(m_converter, m_frame->data, m_frame->linesize, 0, m_height, out, outStride);
        av_frame_unref(m_frame);
        return bgr;
    }

private:
    int m_width;
    int m_height;
    AVCodecContext* m_context = nullptr;
    AVFrame* m_frame = nullptr;
    AVPacket* m_packet = nullptr;
    SwsContext* m_converter = nullptr;
    bool m_primed = false;
};

// Smooth content that moves with `frame`: slow waves of colour sliding across, and a light square with sharp
// edges crossing the picture. BGR24, rows from the top.
inline std::vector<uint8_t> movingPicture(int width, int height, int frame)
{
    std::vector<uint8_t> bgr(static_cast<size_t>(width) * height * 3);
    const int squareX = (frame * 3) % width;
    for (int y = 0; y < height; ++y)
        for (int x = 0; x < width; ++x) {
            uint8_t* p = &bgr[(static_cast<size_t>(y) * width + x) * 3];
            const double fx = x + 2.0 * frame;
            const double fy = y + frame;
            p[0] = static_cast<uint8_t>(128 + 60 * std::sin(fx / 23.0));
            p[1] = static_cast<uint8_t>(128 + 60 * std::sin((fx + fy) / 31.0));
            p[2] = static_cast<uint8_t>(128 + 60 * std::cos(fy / 19.0));
            if (x >= squareX && x < squareX + 24 && y >= 16 && y < 40)
                p[0] = p[1] = p[2] = 230;
        }
    return bgr;
}

// The peak signal-to-noise ratio of `b` against `a` in dB; 99 for equal pictures.
inline double psnr(std::span<const uint8_t> a, std::span<const uint8_t> b)
{
    if (a.size() != b.size() || a.empty())
        return 0;
    double sum = 0;
    for (size_t i = 0; i < a.size(); ++i) {
        const double d = double(a[i]) - double(b[i]);
        sum += d * d;
    }
    const double mse = sum / static_cast<double>(a.size());
    return mse == 0 ? 99 : 10 * std::log10(255.0 * 255.0 / mse);
}

// The mean of every byte of a picture: 255 for white, about 128 for mid grey.
inline double meanLevel(std::span<const uint8_t> picture)
{
    double sum = 0;
    for (uint8_t v : picture)
        sum += v;
    return picture.empty() ? 0 : sum / static_cast<double>(picture.size());
}

}  // namespace trvtest
