#include "media/MediaFileInput.h"

#include "media/FfmpegPointers.h"

#include <mutex>

namespace trv {

namespace {

// FFmpeg writes every warning of its probing and decoding to standard error; the reasons the readers give
// are what matters to their users.
void quietFfmpeg()
{
    static std::once_flag once;
    std::call_once(once, [] {
        if (av_log_get_level() > AV_LOG_ERROR)
            av_log_set_level(AV_LOG_ERROR);
    });
}

AVMediaType mediaType(MediaFileInput::Kind kind)
{
    return kind == MediaFileInput::Kind::Audio ? AVMEDIA_TYPE_AUDIO : AVMEDIA_TYPE_VIDEO;
}

// The file's main stream of `kind`. A still picture attached to a music file is no video.
int bestStream(AVFormatContext* format, MediaFileInput::Kind kind, const AVCodec** decoder)
{
    const AVMediaType type = mediaType(kind);
    const int best = av_find_best_stream(format, type, -1, -1, decoder, 0);
    if (best < 0 || !(format->streams[best]->disposition & AV_DISPOSITION_ATTACHED_PIC))
        return best;
    for (unsigned i = 0; i < format->nb_streams; ++i) {
        const AVStream* stream = format->streams[i];
        if (stream->codecpar->codec_type == type && !(stream->disposition & AV_DISPOSITION_ATTACHED_PIC))
            return av_find_best_stream(format, type, static_cast<int>(i), -1, decoder, 0);
    }
    return AVERROR_STREAM_NOT_FOUND;
}

}  // namespace

struct MediaFileInput::State {
    ffmpeg::FormatPtr format;
    ffmpeg::CodecPtr codec;
    ffmpeg::PacketPtr packet{av_packet_alloc()};
    int stream = -1;
    bool inputEnded = false;  // the decoder was told the stream ended
};

std::string MediaFileInput::errorText(int code)
{
    char text[AV_ERROR_MAX_STRING_SIZE] = {};
    av_strerror(code, text, sizeof text);
    return text;
}

MediaFileInput::MediaFileInput(std::string path, Kind kind, std::unique_ptr<State> state)
    : m_path(std::move(path))
    , m_kind(kind)
    , m_state(std::move(state))
{
}

MediaFileInput::~MediaFileInput() = default;

std::unique_ptr<MediaFileInput> MediaFileInput::open(const std::string& path, Kind kind, std::string* why)
{
    std::unique_ptr<State> state = openState(path, kind, why);
    if (!state)
        return nullptr;
    return std::unique_ptr<MediaFileInput>(new MediaFileInput(path, kind, std::move(state)));
}

std::unique_ptr<MediaFileInput::State> MediaFileInput::openState(const std::string& path, Kind kind,
                                                                 std::string* why)
{
    auto refuse = [&](const std::string& reason) {
        if (why)
            *why = path + ": " + reason;
        return nullptr;
    };
    quietFfmpeg();
    auto s = std::make_unique<State>();
    if (!s->packet)
        return refuse("out of memory");
    AVDictionary* options = nullptr;
    av_dict_set(&options, "protocol_whitelist", "file", 0);
    AVFormatContext* format = nullptr;
    int r = avformat_open_input(&format, path.c_str(), nullptr, &options);
    av_dict_free(&options);
    if (r < 0)
        return refuse("cannot be read as media (" + errorText(r) + ")");
    s->format.reset(format);
    if ((r = avformat_find_stream_info(format, nullptr)) < 0)
        return refuse("its streams cannot be read (" + errorText(r) + ")");
    const AVCodec* decoder = nullptr;
    const std::string word = kind == Kind::Audio ? "audio" : "video";
    s->stream = bestStream(format, kind, &decoder);
    if (s->stream == AVERROR_STREAM_NOT_FOUND)
        return refuse("has no " + word + " stream");
    if (s->stream < 0 || !decoder)
        return refuse("has no " + word + " stream FFmpeg can decode");
    // FFmpeg takes any text file for text-mode art and draws it: no show is cast from a text.
    switch (format->streams[s->stream]->codecpar->codec_id) {
    case AV_CODEC_ID_ANSI:
    case AV_CODEC_ID_BINTEXT:
    case AV_CODEC_ID_XBIN:
    case AV_CODEC_ID_IDF:
        return refuse("is text, not media");
    default:
        break;
    }
    for (unsigned i = 0; i < format->nb_streams; ++i)
        if (static_cast<int>(i) != s->stream)
            format->streams[i]->discard = AVDISCARD_ALL;
    s->codec.reset(avcodec_alloc_context3(decoder));
    if (!s->codec)
        return refuse("out of memory");
    // One thread: the readers run beside the network thread on a machine of few cores.
    s->codec->thread_count = 1;
    if ((r = avcodec_parameters_to_context(s->codec.get(), format->streams[s->stream]->codecpar)) < 0 ||
        (r = avcodec_open2(s->codec.get(), decoder, nullptr)) < 0)
        return refuse("its " + std::string(decoder->name) + " " + word + " cannot be decoded (" + errorText(r) + ")");
    return s;
}

bool MediaFileInput::next(AVFrame* frame)
{
    State& s = *m_state;
    av_frame_unref(frame);
    for (;;) {
        int r = avcodec_receive_frame(s.codec.get(), frame);
        if (r == 0)
            return true;
        if (r == AVERROR_EOF || s.inputEnded)
            return false;
        // The decoder wants input, or refused what it had: the next packet of the stream. The end of the file,
        // or a read error, ends the stream; a packet the decoder refuses is skipped.
        if (av_read_frame(s.format.get(), s.packet.get()) < 0) {
            avcodec_send_packet(s.codec.get(), nullptr);
            s.inputEnded = true;
            continue;
        }
        if (s.packet->stream_index == s.stream)
            avcodec_send_packet(s.codec.get(), s.packet.get());
        av_packet_unref(s.packet.get());
    }
}

bool MediaFileInput::rewind()
{
    State& s = *m_state;
    const AVStream* stream = s.format->streams[s.stream];
    const int64_t start = stream->start_time != AV_NOPTS_VALUE ? stream->start_time : 0;
    if (av_seek_frame(s.format.get(), s.stream, start, AVSEEK_FLAG_BACKWARD) >= 0) {
        avcodec_flush_buffers(s.codec.get());
        s.inputEnded = false;
        return true;
    }
    // A format that cannot seek is read again from the start of the file.
    std::unique_ptr<State> fresh = openState(m_path, m_kind, nullptr);
    if (!fresh)
        return false;
    m_state = std::move(fresh);
    return true;
}

const AVStream& MediaFileInput::stream() const
{
    return *m_state->format->streams[m_state->stream];
}

const AVCodecContext& MediaFileInput::codec() const
{
    return *m_state->codec;
}

std::optional<int64_t> MediaFileInput::startUs(Kind kind) const
{
    AVFormatContext* format = m_state->format.get();
    const int index = bestStream(format, kind, nullptr);
    if (index < 0)
        return std::nullopt;
    const AVStream* stream = format->streams[index];
    if (stream->start_time == AV_NOPTS_VALUE)
        return std::nullopt;
    return av_rescale_q(stream->start_time, stream->time_base, AVRational{1, 1000000});
}

}  // namespace trv
