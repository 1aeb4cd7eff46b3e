/*
 * Turns a media file's video into fixed-size pictures with show times in milliseconds. open()
 * checks the output size and opens the input. It takes the time origin from the audio start, else
 * the video start, else 0, and a default duration from the frame rate, then decodes the first
 * picture into m_first. next() hands out m_first once, then decodes and converts further frames
 * and stamps their time and duration. convert() rebuilds the scaler and the picture's placement
 * whenever the source format, size or aspect changes.
 */
#include "media/MediaFileVideoReader.h"

#include "media/FfmpegPointers.h"
#include "media/MediaFileInput.h"

#include <algorithm>
#include <cmath>
#include <limits>

namespace trv {

namespace {

// Duration used when the stream gives no usable frame rate.
constexpr uint32_t kDefaultDurationMs = 40;
// Pictures larger than this are a broken header, not a film.
constexpr int kMaxSourceSide = 16384;

// A layout not listed here maps to AV_PIX_FMT_NONE.
AVPixelFormat pixelFormatOf(PixelLayout layout)
{
    switch (layout) {
    case PixelLayout::Bgr24: return AV_PIX_FMT_BGR24;
    case PixelLayout::Rgb24: return AV_PIX_FMT_RGB24;
    case PixelLayout::Yuv420p: return AV_PIX_FMT_YUV420P;
    }
    return AV_PIX_FMT_NONE;
}

// libswscale writes rows in runs of 8 pixels and overruns a row whose width is not a multiple of them, so a
// picture set into a larger one is a multiple of 16 wide (8 for the half-width planes).
int multipleOf(int unit, double v)
{
    // Rounds to the nearest multiple, never below `unit`. Example: unit 16 turns 100 into 96, and
    // 5 into 16.
    return std::max(unit, static_cast<int>(std::lround(v / unit)) * unit);
}

}  // namespace

struct MediaFileVideoReader::Decoding {
    std::unique_ptr<MediaFileInput> input;
    ffmpeg::FramePtr frame{av_frame_alloc()};
    int64_t originUs = 0;  // the file time that is time 0
    uint32_t rateDurationMs = kDefaultDurationMs;
    std::optional<uint32_t> lastMs;  // of the last picture given, for one without a time of its own
    uint32_t lastDurationMs = kDefaultDurationMs;
    // Made for the format and size of the pictures it scales, and made again when a stream changes them.
    ffmpeg::ScalerPtr scaler;
    int inFormat = -1;
    int inWidth = 0;
    int inHeight = 0;
    // 0/1 stands for an unknown aspect, as FFmpeg reports it.
    AVRational inAspect{0, 1};
    // Where the scaled picture lies in the output (even offsets and sizes, so the chroma planes line up).
    int x = 0;
    int y = 0;
    int w = 0;
    int h = 0;
};

MediaFileVideoReader::MediaFileVideoReader(int width, int height, PixelLayout layout,
                                           std::unique_ptr<Decoding> decoding)
    : m_width(width)
    , m_height(height)
    , m_layout(layout)
    , m_decoding(std::move(decoding))
{
}

MediaFileVideoReader::~MediaFileVideoReader() = default;

std::unique_ptr<MediaFileVideoReader> MediaFileVideoReader::open(const std::string& path, int width, int height,
                                                                 PixelLayout layout, std::string* why)
{
    auto refuse = [&](const std::string& reason) {
        if (why)
            *why = reason;
        return nullptr;
    };
    // Width must be a multiple of 16 and height even, matching the rounding of the scaled picture
    // in convert().
    if (width <= 0 || height <= 0 || width % 16 || height % 2 || width > kMaxSourceSide || height > kMaxSourceSide)
        return refuse("no picture size to scale " + path + " to");
    auto d = std::make_unique<Decoding>();
    if (!d->frame)
        return refuse(path + ": out of memory");
    d->input = MediaFileInput::open(path, MediaFileInput::Kind::Video, why);
    if (!d->input)
        return nullptr;
    // Audio start first, so that picture times share the sound's clock.
    d->originUs = d->input->startUs(MediaFileInput::Kind::Audio)
                      .value_or(d->input->startUs(MediaFileInput::Kind::Video).value_or(0));
    const AVStream& stream = d->input->stream();
    // The average rate is preferred, with r_frame_rate as the fallback when it is unknown.
    const AVRational rate = stream.avg_frame_rate.num > 0 ? stream.avg_frame_rate : stream.r_frame_rate;
    if (rate.num > 0 && rate.den > 0)
        d->rateDurationMs = static_cast<uint32_t>(std::clamp<int64_t>(av_rescale(1000, rate.den, rate.num), 1, 10000));
    d->lastDurationMs = d->rateDurationMs;
    std::unique_ptr<MediaFileVideoReader> reader(new MediaFileVideoReader(width, height, layout, std::move(d)));
    reader->m_first = reader->next();
    if (!reader->m_first)
        return refuse(path + ": none of its pictures decodes");
    return reader;
}

std::optional<MediaFileVideoReader::Frame> MediaFileVideoReader::next()
{
    // The picture decoded by open() is given exactly once, before any new decoding.
    if (m_first) {
        std::optional<Frame> first = std::move(m_first);
        m_first.reset();
        return first;
    }
    Decoding& d = *m_decoding;
    while (d.input->next(d.frame.get())) {
        Frame out;
        if (!convert(*d.frame, out.pixels))
            continue;
        const int64_t stamp = d.frame->best_effort_timestamp;
        if (stamp != AV_NOPTS_VALUE) {
            // Example: time base 1/90000 and stamp 180000 give 2,000,000 µs. With an origin of
            // 1,000,000 the picture is at 1000 ms. Negative results are clamped to 0.
            const int64_t us = av_rescale_q(stamp, d.input->stream().time_base, AVRational{1, 1000000});
            // Pictures before the sound starts are shown with its first sample.
            out.timeMs = static_cast<uint32_t>(
                std::clamp<int64_t>((us - d.originUs) / 1000, 0, std::numeric_limits<uint32_t>::max()));
        } else {
            // A picture without a timestamp follows the previous one: previous time plus previous
            // duration, or 0 for the first.
            out.timeMs = d.lastMs ? *d.lastMs + d.lastDurationMs : 0;
        }
        const int64_t duration = d.frame->pkt_duration;
        out.durationMs = d.rateDurationMs;
        if (duration > 0) {
            // The file's duration is used only when it is 1..10000 ms; otherwise the frame-rate
            // duration stays.
            const int64_t ms = av_rescale_q(duration, d.input->stream().time_base, AVRational{1, 1000});
            if (ms > 0 && ms <= 10000)
                out.durationMs = static_cast<uint32_t>(ms);
        }
        // Stored so that a following picture without a timestamp can be placed after this one.
        d.lastMs = out.timeMs;
        d.lastDurationMs = out.durationMs;
        return out;
    }
    return std::nullopt;
}

bool MediaFileVideoReader::rewind()
{
    // Without this, a picture decoded before the rewind would be given first.
    m_first.reset();
    Decoding& d = *m_decoding;
    d.lastMs.reset();
    d.lastDurationMs = d.rateDurationMs;
    return d.input->rewind();
}

bool MediaFileVideoReader::convert(const AVFrame& frame, std::vector<uint8_t>& pixels)
{
    Decoding& d = *m_decoding;
    const auto format = static_cast<AVPixelFormat>(frame.format);
    // Frames of impossible size or unsupported format return false, so next() skips them.
    if (frame.width <= 0 || frame.height <= 0 || frame.width > kMaxSourceSide || frame.height > kMaxSourceSide ||
        !sws_isSupportedInput(format))
        return false;
    const AVRational aspect = frame.sample_aspect_ratio;
    // The scaler is rebuilt only when the source format, size or pixel aspect changes.
    if (!d.scaler || format != d.inFormat || frame.width != d.inWidth || frame.height != d.inHeight ||
        av_cmp_q(aspect, d.inAspect) != 0) {
        d.scaler.reset();
        // The picture's shape as shown: its pixels need not be square.
        double shownWidth = frame.width;
        // Example: 720 pixels wide with a 16:15 aspect is shown 768 wide.
        if (aspect.num > 0 && aspect.den > 0)
            shownWidth = shownWidth * aspect.num / aspect.den;
        // Example: source 1920x1080 into 640x480 gives fit = min(0.333, 0.444). That yields w =
        // 640, h = 360, x = 0 and y = 60.
        const double fit = std::min(m_width / shownWidth, m_height / static_cast<double>(frame.height));
        // The cap keeps rounding up from exceeding the output width.
        d.w = std::min(m_width / 16 * 16, multipleOf(16, shownWidth * fit));
        d.h = std::min(m_height, multipleOf(2, frame.height * fit));
        // Halving twice and doubling rounds each offset down to an even number.
        d.x = (m_width - d.w) / 2 / 2 * 2;
        d.y = (m_height - d.h) / 2 / 2 * 2;
        d.scaler.reset(sws_getContext(frame.width, frame.height, format, d.w, d.h, pixelFormatOf(m_layout),
                                      SWS_BILINEAR, nullptr, nullptr, nullptr));
        // The scaler stays null, so the next frame tries to build it again.
        if (!d.scaler)
            return false;
        d.inFormat = format;
        d.inWidth = frame.width;
        d.inHeight = frame.height;
        d.inAspect = aspect;
    }
    // The whole output is rewritten for every picture, so the area outside the scaled picture
    // holds what fillBlack writes.
    pixels.resize(pictureBytes(m_layout, m_width, m_height));
    fillBlack(pixels, m_layout, m_width, m_height);
    uint8_t* planes[3] = {};
    int strides[3] = {};
    // In YUV 4:2:0 the U plane follows the luma and the V plane starts at 5/4 of it. Both have
    // half the width and height, so offsets are halved, which is why x and y are kept even.
    if (m_layout == PixelLayout::Yuv420p) {
        const size_t lumaBytes = static_cast<size_t>(m_width) * m_height;
        planes[0] = pixels.data() + d.y * m_width + d.x;
        planes[1] = pixels.data() + lumaBytes + (d.y / 2) * (m_width / 2) + d.x / 2;
        planes[2] = pixels.data() + lumaBytes * 5 / 4 + (d.y / 2) * (m_width / 2) + d.x / 2;
        strides[0] = m_width;
        strides[1] = strides[2] = m_width / 2;
    } else {
        // Packed layouts use 3 bytes per pixel in a single plane.
        planes[0] = pixels.data() + (static_cast<size_t>(d.y) * m_width + d.x) * 3;
        strides[0] = m_width * 3;
    }
    // The picture counts as converted only when all d.h output rows were written.
    return sws_scale(d.scaler.get(), frame.data, frame.linesize, 0, frame.height, planes, strides) == d.h;
}

}  // namespace trv
