#include "media/VideoDecoder.h"

#include "media/VideoPriming.h"
#include "platform/Bitmap.h"

#include <vector>

extern "C" {
#include <libavcodec/avcodec.h>
#include <libavutil/imgutils.h>
#include <libavutil/log.h>
#include <libswscale/swscale.h>
}

namespace trv {

VideoDecoder::VideoDecoder(int width, int height) : m_width(width), m_height(height)
{
    // A stream with a broken frame would otherwise fill the browser's error output.
    static const bool quiet = [] {
        av_log_set_level(AV_LOG_FATAL);
        return true;
    }();
    (void)quiet;
    m_frame = av_frame_alloc();
    m_packet = av_packet_alloc();
    openPrimed();
}

void VideoDecoder::openPrimed()
{
    m_primed = false;
    avcodec_free_context(&m_context);
    const AVCodec* codec = avcodec_find_decoder(AV_CODEC_ID_MPEG4);
    const VideoPriming* priming = VideoPriming::find(static_cast<unsigned>(m_width), static_cast<unsigned>(m_height));
    if (!codec || !priming || !m_frame || !m_packet)
        return;
    m_context = avcodec_alloc_context3(codec);
    if (!m_context)
        return;
    m_context->width = m_width;
    m_context->height = m_height;
    m_context->flags |= AV_CODEC_FLAG_LOW_DELAY;
    m_context->thread_count = 1;
    if (avcodec_open2(m_context, codec, nullptr) < 0) {
        avcodec_free_context(&m_context);
        return;
    }
    m_primed = decodeInto(priming->stream, nullptr);
}

VideoDecoder::~VideoDecoder()
{
    sws_freeContext(m_scaler);
    av_packet_free(&m_packet);
    av_frame_free(&m_frame);
    avcodec_free_context(&m_context);
}

bool VideoDecoder::decode(std::span<const uint8_t> vop, plat::Bitmap& picture)
{
    if (!m_primed || vop.empty() || vop.size() > maxVopBytes())
        return false;
    if (picture.isNull() || picture.width() != m_width || picture.height() != m_height)
        return false;
    if (decodeInto(vop, &picture))
        return true;
    // A corrupt VOP can leave libavcodec guessing at the VOL's fields (it re-reads the time increment's
    // width from the broken bits), and then every later VOP fails too; priming the same context again does
    // not always undo that, so the decoder starts afresh.
    openPrimed();
    return false;
}

bool VideoDecoder::decodeInto(std::span<const uint8_t> bytes, plat::Bitmap* picture)
{
    if (!m_context)
        return false;
    // libavcodec reads a few bytes past the end of a packet: give it the padding it expects.
    if (av_new_packet(m_packet, static_cast<int>(bytes.size())) < 0)
        return false;
    std::copy(bytes.begin(), bytes.end(), m_packet->data);
    const int sent = avcodec_send_packet(m_context, m_packet);
    av_packet_unref(m_packet);
    if (sent < 0)
        return false;
    bool got = false;
    // One VOP is one picture; anything more would be a frame held back, which a low-delay stream has none of.
    while (avcodec_receive_frame(m_context, m_frame) == 0) {
        got = m_frame->width == m_width && m_frame->height == m_height;
        if (got && picture) {
            m_scaler = sws_getCachedContext(m_scaler, m_width, m_height, static_cast<AVPixelFormat>(m_frame->format),
                                            m_width, m_height, AV_PIX_FMT_BGRA, SWS_BILINEAR, nullptr, nullptr,
                                            nullptr);
            if (!m_scaler) {
                got = false;
            } else {
                uint8_t* planes[4] = {picture->data(), nullptr, nullptr, nullptr};
                int strides[4] = {picture->stride(), 0, 0, 0};
                sws_scale(m_scaler, m_frame->data, m_frame->linesize, 0, m_height, planes, strides);
                picture->markDirty();
            }
        }
        av_frame_unref(m_frame);
    }
    return got;
}

}  // namespace trv
