/*
 * Wraps libavcodec's MPEG-4 encoder behind open and encode. open validates the size, its priming
 * entry and the quantiser, then sets up a context and one reusable frame, both held in Codec.
 * encode calls load to copy or convert the picture into that frame, then code to send it and cut
 * the VOP out of the packet. It retries at coarser quantisers while the VOP exceeds the limit.
 * m_frame, m_lastPts and m_intraNext carry timing and the intra demand from one call to the next.
 */
#include "media/VideoEncoder.h"

#include "media/FfmpegPointers.h"
#include "media/MediaFileInput.h"
#include "media/VideoPriming.h"

extern "C" {
#include <libavutil/opt.h>
}

#include <algorithm>
#include <array>
#include <cmath>
#include <cstring>

namespace trv {

namespace {

constexpr std::array<uint8_t, 4> kVopStartCode = {0x00, 0x00, 0x01, 0xB6};

}  // namespace

struct VideoEncoder::Codec {
    ffmpeg::CodecPtr context;
    ffmpeg::FramePtr frame{av_frame_alloc()};
    ffmpeg::PacketPtr packet{av_packet_alloc()};
    // Packed pictures to the encoder's planes; made for the first such layout, made again when it changes.
    ffmpeg::ScalerPtr converter;
    PixelLayout converterFrom = PixelLayout::Yuv420p;
};

VideoEncoder::VideoEncoder(const VideoSize& size, uint16_t vopIncrement, int quantiser, size_t maxVopBytes,
                           std::unique_ptr<Codec> codec)
    : m_size(size)
    , m_vopIncrement(vopIncrement)
    , m_quantiser(quantiser)
    , m_maxVopBytes(maxVopBytes)
    , m_codec(std::move(codec))
{
}

VideoEncoder::~VideoEncoder() = default;

std::unique_ptr<VideoEncoder> VideoEncoder::open(unsigned sizeIndex, int quantiser, size_t maxVopBytes,
                                                 std::string* why)
{
    // Stores the reason when `why` is given and yields nullptr, so each check below can return it
    // directly.
    auto refuse = [&](const std::string& reason) {
        if (why)
            *why = reason;
        return nullptr;
    };
    const VideoSize* size = VideoSize::find(sizeIndex);
    const VideoPriming* priming = size ? VideoPriming::find(size->width, size->height) : nullptr;
    if (!priming)
        return refuse("video size index " + std::to_string(sizeIndex) + " has no picture");
    if (quantiser < kMinQuantiser || quantiser > kMaxQuantiser)
        return refuse("a quantiser is 1 to 31, not " + std::to_string(quantiser));
    const AVCodec* encoder = avcodec_find_encoder(AV_CODEC_ID_MPEG4);
    if (!encoder)
        return refuse("libavcodec has no MPEG-4 Part 2 encoder");
    auto codec = std::make_unique<Codec>();
    codec->context.reset(avcodec_alloc_context3(encoder));
    AVCodecContext* c = codec->context.get();
    if (!c || !codec->frame || !codec->packet)
        return refuse("out of memory");
    c->width = size->width;
    c->height = size->height;
    c->pix_fmt = AV_PIX_FMT_YUV420P;
    // Timing follows the priming stream: with an increment of 1200, one frame every 1200 of 30000
    // units gives 25 frames a second.
    c->time_base = {1, static_cast<int>(VideoPriming::kTimeUnitsPerSecond)};
    c->framerate = {static_cast<int>(VideoPriming::kTimeUnitsPerSecond), priming->vopIncrement};
    c->max_b_frames = 0;
    // gop_size is the rounded frame rate, so one frame a second is intra, and framesPerSecond
    // reads the rate back from here.
    c->gop_size = static_cast<int>(std::lround(double{VideoPriming::kTimeUnitsPerSecond} / priming->vopIncrement));
    // QSCALE with global_quality fixes the quantiser instead of leaving it to rate control. qmin
    // and qmax allow the whole range for the per-frame quality set in code.
    c->flags |= AV_CODEC_FLAG_QSCALE;
    c->global_quality = FF_QP2LAMBDA * quantiser;
    c->qmin = kMinQuantiser;
    c->qmax = kMaxQuantiser;
    // One frame in, its packet out: no slice threads, no delay.
    c->thread_count = 1;
    int r = 0;
    // Both options are forced to 0 to match the priming header, and the encoder is refused if
    // either option is missing.
    if ((r = av_opt_set_int(c, "mpeg_quant", 0, AV_OPT_SEARCH_CHILDREN)) < 0 ||
        (r = av_opt_set_int(c, "data_partitioning", 0, AV_OPT_SEARCH_CHILDREN)) < 0)
        return refuse("the MPEG-4 encoder lacks an option (" + MediaFileInput::errorText(r) + ")");
    if ((r = avcodec_open2(c, encoder, nullptr)) < 0)
        return refuse("the MPEG-4 encoder refuses the set-up (" + MediaFileInput::errorText(r) + ")");
    AVFrame* f = codec->frame.get();
    f->format = AV_PIX_FMT_YUV420P;
    f->width = size->width;
    f->height = size->height;
    if (av_frame_get_buffer(f, 0) < 0)
        return refuse("out of memory");
    return std::unique_ptr<VideoEncoder>(
        new VideoEncoder(*size, priming->vopIncrement, quantiser, maxVopBytes, std::move(codec)));
}

int VideoEncoder::framesPerSecond() const
{
    return m_codec->context->gop_size;
}

std::optional<std::vector<uint8_t>> VideoEncoder::encode(std::span<const uint8_t> pixels, PixelLayout layout)
{
    if (!load(pixels, layout))
        return std::nullopt;
    int quantiser = m_quantiser;
    bool intra = m_intraNext;
    for (;;) {
        std::optional<std::vector<uint8_t>> vop = code(quantiser, intra);
        if (vop && vop->size() <= m_maxVopBytes) {
            ++m_frame;
            m_intraNext = false;
            ++m_counters.frames;
            return vop;
        }
        // The encoder's reference now holds a picture no viewer will get: whatever comes next is intra.
        m_intraNext = true;
        // A libavcodec failure drops the frame at once. An oversized VOP at quantiser 31 is
        // dropped too, since nothing coarser exists. m_frame still advances so later frames keep
        // their time.
        if (!vop || quantiser == kMaxQuantiser) {
            ++m_frame;
            ++m_counters.dropped;
            return std::nullopt;
        }
        intra = true;
        // The quantiser doubles each round, capped at 31: from 5 the tries run 5, 10, 20, 31, and
        // every retry is intra.
        quantiser = std::min(kMaxQuantiser, quantiser * 2);
        ++m_counters.coarser;
    }
}

bool VideoEncoder::load(std::span<const uint8_t> pixels, PixelLayout layout)
{
    const int w = m_size.width;
    const int h = m_size.height;
    // The length must match exactly, e.g. 352 x 288 is 152064 bytes in Yuv420p and 304128 in a
    // packed layout.
    if (pixels.size() != pictureBytes(layout, m_size.width, m_size.height))
        return false;
    Codec& c = *m_codec;
    AVFrame* f = c.frame.get();
    // The encoder may still hold this buffer from the last frame, and making it writable gives one
    // that can be overwritten.
    if (av_frame_make_writable(f) < 0)
        return false;
    if (layout == PixelLayout::Yuv420p) {
        const uint8_t* plane = pixels.data();
        for (int p = 0; p < 3; ++p) {
            const int pw = p == 0 ? w : w / 2;
            const int ph = p == 0 ? h : h / 2;
            // Copied row by row because the frame's linesize may be wider than the plane, while
            // source rows lie packed pw bytes apart.
            for (int y = 0; y < ph; ++y)
                std::memcpy(f->data[p] + static_cast<ptrdiff_t>(y) * f->linesize[p], plane + y * pw,
                            static_cast<size_t>(pw));
            plane += static_cast<ptrdiff_t>(pw) * ph;
        }
        return true;
    }
    // The converter is built for the first packed picture and rebuilt only when the layout
    // switches between BGR and RGB.
    if (!c.converter || c.converterFrom != layout) {
        const AVPixelFormat from = layout == PixelLayout::Bgr24 ? AV_PIX_FMT_BGR24 : AV_PIX_FMT_RGB24;
        c.converter.reset(sws_getContext(w, h, from, w, h, AV_PIX_FMT_YUV420P, SWS_BILINEAR, nullptr, nullptr, nullptr));
        c.converterFrom = layout;
        if (!c.converter)
            return false;
    }
    const uint8_t* source[1] = {pixels.data()};
    const int sourceStride[1] = {w * 3};
    return sws_scale(c.converter.get(), source, sourceStride, 0, h, f->data, f->linesize) == h;
}

std::optional<std::vector<uint8_t>> VideoEncoder::code(int quantiser, bool intra)
{
    Codec& c = *m_codec;
    AVFrame* f = c.frame.get();
    // libavcodec refuses a time that does not advance, so a frame coded again goes one unit later; viewers
    // time frames by their messages, not by the VOP's own time.
    const int64_t pts = std::max(static_cast<int64_t>(m_frame * m_vopIncrement), m_lastPts + 1);
    // Example with increment 1200: frame 3 gets 3600, a retry of it gets 3601, and frame 4 still
    // gets 4800.
    f->pts = pts;
    f->quality = FF_QP2LAMBDA * quantiser;
    f->pict_type = intra ? AV_PICTURE_TYPE_I : AV_PICTURE_TYPE_NONE;
    if (avcodec_send_frame(c.context.get(), f) < 0)
        return std::nullopt;
    // Set as soon as the frame is accepted, so a retry must take a later time even if no packet
    // comes back.
    m_lastPts = pts;
    AVPacket* packet = c.packet.get();
    if (avcodec_receive_packet(c.context.get(), packet) < 0)
        return std::nullopt;
    const std::span<const uint8_t> bytes(packet->data, static_cast<size_t>(packet->size));
    // Anything in the packet before the VOP start code is left out, and a packet without one
    // yields no VOP.
    const auto start = std::search(bytes.begin(), bytes.end(), kVopStartCode.begin(), kVopStartCode.end());
    std::optional<std::vector<uint8_t>> vop;
    if (start != bytes.end())
        vop.emplace(start, bytes.end());
    av_packet_unref(packet);
    return vop;
}

}  // namespace trv
