#include "media/MediaFileAudioReader.h"

extern "C" {
#include <libavcodec/avcodec.h>
#include <libavformat/avformat.h>
#include <libavutil/channel_layout.h>
#include <libswresample/swresample.h>
}

#include <algorithm>
#include <mutex>

namespace trv {

namespace {

constexpr int kMinSourceRateHz = 1000;
constexpr int kMaxSourceRateHz = 768000;

std::string errorText(int code)
{
    char text[AV_ERROR_MAX_STRING_SIZE] = {};
    av_strerror(code, text, sizeof text);
    return text;
}

struct FormatCloser {
    void operator()(AVFormatContext* f) const { avformat_close_input(&f); }
};
struct CodecFreer {
    void operator()(AVCodecContext* c) const { avcodec_free_context(&c); }
};
struct PacketFreer {
    void operator()(AVPacket* p) const { av_packet_free(&p); }
};
struct FrameFreer {
    void operator()(AVFrame* f) const { av_frame_free(&f); }
};
struct ResamplerFreer {
    void operator()(SwrContext* s) const { swr_free(&s); }
};

// FFmpeg writes every warning of its probing and decoding to standard error; the reasons this class gives
// are what matters to its users.
void quietFfmpeg()
{
    static std::once_flag once;
    std::call_once(once, [] {
        if (av_log_get_level() > AV_LOG_ERROR)
            av_log_set_level(AV_LOG_ERROR);
    });
}

}  // namespace

struct MediaFileAudioReader::Decoding {
    ~Decoding() { av_channel_layout_uninit(&inLayout); }

    std::unique_ptr<AVFormatContext, FormatCloser> format;
    std::unique_ptr<AVCodecContext, CodecFreer> codec;
    std::unique_ptr<AVPacket, PacketFreer> packet{av_packet_alloc()};
    std::unique_ptr<AVFrame, FrameFreer> frame{av_frame_alloc()};
    int stream = -1;
    // Made for the format of the frames it converts, and made again when a stream changes it.
    std::unique_ptr<SwrContext, ResamplerFreer> resampler;
    int inFormat = -1;
    int inRateHz = 0;
    AVChannelLayout inLayout{};
    bool inputEnded = false;  // the decoder was told the stream ended
    bool ended = false;       // the decoder and the resampler gave all they had
};

MediaFileAudioReader::MediaFileAudioReader(std::string path, uint16_t channels, uint32_t rateHz,
                                           std::unique_ptr<Decoding> decoding)
    : m_path(std::move(path))
    , m_channels(channels)
    , m_rateHz(rateHz)
    , m_decoding(std::move(decoding))
{
}

MediaFileAudioReader::~MediaFileAudioReader() = default;

std::unique_ptr<MediaFileAudioReader> MediaFileAudioReader::open(const std::string& path, uint16_t channels,
                                                                 uint32_t rateHz, std::string* why)
{
    if (channels == 0 || rateHz == 0) {
        if (why)
            *why = "no output format to convert " + path + " to";
        return nullptr;
    }
    std::unique_ptr<Decoding> decoding = openDecoding(path, why);
    if (!decoding)
        return nullptr;
    std::unique_ptr<MediaFileAudioReader> reader(new MediaFileAudioReader(path, channels, rateHz, std::move(decoding)));
    // A stream that decodes to nothing would have its users start it again and again without a frame.
    if (!reader->decodeMore()) {
        if (why)
            *why = path + ": none of its sound decodes";
        return nullptr;
    }
    return reader;
}

std::unique_ptr<MediaFileAudioReader::Decoding> MediaFileAudioReader::openDecoding(const std::string& path,
                                                                                  std::string* why)
{
    auto refuse = [&](const std::string& reason) {
        if (why)
            *why = path + ": " + reason;
        return nullptr;
    };
    quietFfmpeg();
    auto d = std::make_unique<Decoding>();
    if (!d->packet || !d->frame)
        return refuse("out of memory");
    // A playlist format must not make the reader fetch from the network.
    AVDictionary* options = nullptr;
    av_dict_set(&options, "protocol_whitelist", "file", 0);
    AVFormatContext* format = nullptr;
    int r = avformat_open_input(&format, path.c_str(), nullptr, &options);
    av_dict_free(&options);
    if (r < 0)
        return refuse("cannot be read as media (" + errorText(r) + ")");
    d->format.reset(format);
    if ((r = avformat_find_stream_info(format, nullptr)) < 0)
        return refuse("its streams cannot be read (" + errorText(r) + ")");
    const AVCodec* decoder = nullptr;
    d->stream = av_find_best_stream(format, AVMEDIA_TYPE_AUDIO, -1, -1, &decoder, 0);
    if (d->stream == AVERROR_STREAM_NOT_FOUND)
        return refuse("has no audio stream");
    if (d->stream < 0 || !decoder)
        return refuse("has no audio stream FFmpeg can decode");
    for (unsigned i = 0; i < format->nb_streams; ++i)
        if (static_cast<int>(i) != d->stream)
            format->streams[i]->discard = AVDISCARD_ALL;
    d->codec.reset(avcodec_alloc_context3(decoder));
    if (!d->codec)
        return refuse("out of memory");
    if ((r = avcodec_parameters_to_context(d->codec.get(), format->streams[d->stream]->codecpar)) < 0 ||
        (r = avcodec_open2(d->codec.get(), decoder, nullptr)) < 0)
        return refuse(std::string("its ") + decoder->name + " sound cannot be decoded (" + errorText(r) + ")");
    return d;
}

size_t MediaFileAudioReader::read(std::span<int16_t> samples)
{
    const size_t wanted = samples.size() / m_channels;
    size_t given = 0;
    while (given < wanted && (m_pendingAt < m_pending.size() || decodeMore())) {
        const size_t frames = std::min(wanted - given, (m_pending.size() - m_pendingAt) / m_channels);
        std::copy_n(m_pending.begin() + static_cast<ptrdiff_t>(m_pendingAt), frames * m_channels,
                    samples.begin() + static_cast<ptrdiff_t>(given * m_channels));
        m_pendingAt += frames * m_channels;
        given += frames;
    }
    return given;
}

bool MediaFileAudioReader::atEnd() const
{
    return m_decoding->ended && m_pendingAt == m_pending.size();
}

bool MediaFileAudioReader::rewind()
{
    m_pending.clear();
    m_pendingAt = 0;
    Decoding& d = *m_decoding;
    const AVStream* stream = d.format->streams[d.stream];
    const int64_t start = stream->start_time != AV_NOPTS_VALUE ? stream->start_time : 0;
    if (av_seek_frame(d.format.get(), d.stream, start, AVSEEK_FLAG_BACKWARD) >= 0) {
        avcodec_flush_buffers(d.codec.get());
        d.resampler.reset();
        d.inputEnded = false;
        d.ended = false;
        return true;
    }
    // A format that cannot seek is read again from the start of the file.
    std::unique_ptr<Decoding> fresh = openDecoding(m_path, nullptr);
    if (!fresh)
        return false;
    m_decoding = std::move(fresh);
    return true;
}

bool MediaFileAudioReader::decodeMore()
{
    Decoding& d = *m_decoding;
    while (m_pendingAt == m_pending.size() && !d.ended) {
        int r = avcodec_receive_frame(d.codec.get(), d.frame.get());
        if (r == 0) {
            convert(*d.frame);
            av_frame_unref(d.frame.get());
            continue;
        }
        if (r == AVERROR_EOF || d.inputEnded) {
            flushResampler();
            d.ended = true;
            break;
        }
        // The decoder wants input, or refused what it had: the next packet of the stream. The end of the file,
        // or a read error, ends the stream; a packet the decoder refuses is skipped.
        if (av_read_frame(d.format.get(), d.packet.get()) < 0) {
            avcodec_send_packet(d.codec.get(), nullptr);
            d.inputEnded = true;
            continue;
        }
        if (d.packet->stream_index == d.stream)
            avcodec_send_packet(d.codec.get(), d.packet.get());
        av_packet_unref(d.packet.get());
    }
    return m_pendingAt < m_pending.size();
}

bool MediaFileAudioReader::resamplerFor(const AVFrame& frame)
{
    Decoding& d = *m_decoding;
    if (d.resampler && frame.format == d.inFormat && frame.sample_rate == d.inRateHz &&
        av_channel_layout_compare(&frame.ch_layout, &d.inLayout) == 0)
        return true;
    // What the resampler of the old format still holds comes before the new format's sound.
    flushResampler();
    d.resampler.reset();
    d.inFormat = -1;
    av_channel_layout_uninit(&d.inLayout);
    // Rates far outside real sound are a broken header, and would cost the resampler seconds to set up.
    if (frame.ch_layout.nb_channels <= 0 || frame.sample_rate < kMinSourceRateHz ||
        frame.sample_rate > kMaxSourceRateHz)
        return false;
    AVChannelLayout in{};
    if (frame.ch_layout.order == AV_CHANNEL_ORDER_UNSPEC || !av_channel_layout_check(&frame.ch_layout))
        av_channel_layout_default(&in, frame.ch_layout.nb_channels);
    else if (av_channel_layout_copy(&in, &frame.ch_layout) < 0)
        return false;
    AVChannelLayout out{};
    av_channel_layout_default(&out, m_channels);
    SwrContext* resampler = nullptr;
    int r = swr_alloc_set_opts2(&resampler, &out, AV_SAMPLE_FMT_S16, static_cast<int>(m_rateHz), &in,
                                static_cast<AVSampleFormat>(frame.format), frame.sample_rate, 0, nullptr);
    av_channel_layout_uninit(&in);
    av_channel_layout_uninit(&out);
    d.resampler.reset(resampler);
    if (r < 0 || swr_init(resampler) < 0 || av_channel_layout_copy(&d.inLayout, &frame.ch_layout) < 0) {
        d.resampler.reset();
        return false;
    }
    d.inFormat = frame.format;
    d.inRateHz = frame.sample_rate;
    return true;
}

void MediaFileAudioReader::convert(const AVFrame& frame)
{
    // A frame of a format the resampler cannot take is dropped.
    if (resamplerFor(frame))
        resample(const_cast<const uint8_t**>(frame.extended_data), frame.nb_samples);
}

void MediaFileAudioReader::flushResampler()
{
    resample(nullptr, 0);
}

void MediaFileAudioReader::resample(const uint8_t** in, int frames)
{
    SwrContext* resampler = m_decoding->resampler.get();
    const int most = resampler ? swr_get_out_samples(resampler, frames) : 0;
    if (most <= 0)
        return;
    m_pending.erase(m_pending.begin(), m_pending.begin() + static_cast<ptrdiff_t>(m_pendingAt));
    m_pendingAt = 0;
    const size_t at = m_pending.size();
    m_pending.resize(at + static_cast<size_t>(most) * m_channels);
    auto* out = reinterpret_cast<uint8_t*>(m_pending.data() + at);
    const int got = swr_convert(resampler, &out, most, in, frames);
    m_pending.resize(at + static_cast<size_t>(std::max(got, 0)) * m_channels);
}

}  // namespace trv
