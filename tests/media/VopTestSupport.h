#pragma once

#include "media/VideoPriming.h"
#include "media/VideoSize.h"

#include <cstdint>
#include <cstring>
#include <vector>

extern "C" {
#include <libavcodec/avcodec.h>
#include <libavutil/opt.h>
}

namespace trvtest {

// VOPs of plain and textured test pictures, with the settings the producer's encoder uses: libavcodec's mpeg4 encoder with the settings that match the priming
// streams (time base 1/30000, fixed increment, no B-frames, H.263 quantisation, no data partitioning).
class TestVopEncoder {
public:
    explicit TestVopEncoder(const trv::VideoSize& size) : m_size(size)
    {
        const AVCodec* codec = avcodec_find_encoder(AV_CODEC_ID_MPEG4);
        m_context = avcodec_alloc_context3(codec);
        m_context->width = size.width;
        m_context->height = size.height;
        m_context->pix_fmt = AV_PIX_FMT_YUV420P;
        m_context->time_base = {1, 30000};
        m_increment = trv::VideoPriming::find(size.width, size.height)->vopIncrement;
        m_context->framerate = {30000, static_cast<int>(m_increment)};
        m_context->max_b_frames = 0;
        m_context->gop_size = 12;
        m_context->flags |= AV_CODEC_FLAG_QSCALE;
        m_context->global_quality = FF_QP2LAMBDA * 4;
        av_opt_set_int(m_context->priv_data, "mpeg_quant", 0, 0);
        av_opt_set_int(m_context->priv_data, "data_partitioning", 0, 0);
        m_ok = avcodec_open2(m_context, codec, nullptr) == 0;
        m_frame = av_frame_alloc();
        m_frame->format = AV_PIX_FMT_YUV420P;
        m_frame->width = size.width;
        m_frame->height = size.height;
        av_frame_get_buffer(m_frame, 0);
        m_packet = av_packet_alloc();
    }
    ~TestVopEncoder()
    {
        av_packet_free(&m_packet);
        av_frame_free(&m_frame);
        avcodec_free_context(&m_context);
    }
    bool ok() const { return m_ok; }

    // One VOP of a flat picture of luma `y` (16..235), from its VOP start code on.
    std::vector<uint8_t> vop(uint8_t y)
    {
        av_frame_make_writable(m_frame);
        for (int row = 0; row < m_size.height; ++row)
            std::memset(m_frame->data[0] + row * m_frame->linesize[0], y, static_cast<size_t>(m_size.width));
        fillChroma(128);
        return encode();
    }

    // One VOP of a picture that moves and has detail: diagonal bars that shift with `frame`, and a pattern
    // of fine texture, as a camera picture would give the decoder work.
    std::vector<uint8_t> texturedVop(int frame)
    {
        av_frame_make_writable(m_frame);
        for (int row = 0; row < m_size.height; ++row)
            for (int x = 0; x < m_size.width; ++x) {
                const int bars = ((x + row + frame * 4) / 16) % 2 ? 180 : 60;
                const int texture = ((x * 7 + row * 13 + frame) % 23) - 11;
                m_frame->data[0][row * m_frame->linesize[0] + x] = static_cast<uint8_t>(bars + texture);
            }
        fillChroma(static_cast<uint8_t>(100 + frame % 56));
        return encode();
    }

private:
    void fillChroma(uint8_t value)
    {
        for (int p = 1; p < 3; ++p)
            for (int row = 0; row < m_size.height / 2; ++row)
                std::memset(m_frame->data[p] + row * m_frame->linesize[p], value, static_cast<size_t>(m_size.width / 2));
    }

    std::vector<uint8_t> encode()
    {
        m_frame->pts = m_count++ * m_increment;
        std::vector<uint8_t> out;
        if (avcodec_send_frame(m_context, m_frame) < 0)
            return out;
        while (avcodec_receive_packet(m_context, m_packet) == 0) {
            const uint8_t* d = m_packet->data;
            const size_t n = static_cast<size_t>(m_packet->size);
            size_t at = 0;
            while (at + 4 <= n && !(d[at] == 0 && d[at + 1] == 0 && d[at + 2] == 1 && d[at + 3] == 0xB6))
                ++at;
            out.assign(d + (at + 4 <= n ? at : n), d + n);
            av_packet_unref(m_packet);
        }
        return out;
    }

    trv::VideoSize m_size;
    uint32_t m_increment = 0;  // of the size's fixed frame rate, in 1/30000 s
    AVCodecContext* m_context = nullptr;
    AVFrame* m_frame = nullptr;
    AVPacket* m_packet = nullptr;
    int64_t m_count = 0;
    bool m_ok = false;
};

// A whole-frame video message: kind 1 with the size index and bit 7, the due time, the VOP.
inline std::vector<uint8_t> wholeFrame(unsigned sizeIndex, uint32_t dueMs, const std::vector<uint8_t>& vop)
{
    std::vector<uint8_t> m = {static_cast<uint8_t>(0x81 | (sizeIndex << 4))};
    for (int i = 0; i < 4; ++i)
        m.push_back(static_cast<uint8_t>(dueMs >> (8 * i)));
    m.insert(m.end(), vop.begin(), vop.end());
    return m;
}

}  // namespace trvtest
