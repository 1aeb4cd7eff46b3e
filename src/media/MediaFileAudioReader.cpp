/*
 * Turns a media file's audio into interleaved 16-bit PCM at a fixed channel count and rate. open()
 * builds the decoding state and decodes ahead until the first samples are pending. read() hands
 * out samples from m_pending, refilling it through decodeMore(). decodeMore() pulls frames from
 * MediaFileInput and passes them through convert(), resamplerFor() and resample(). At the end of
 * the stream the resampler is flushed once and `ended` is set. m_pending and m_pendingAt are
 * shared by all these paths.
 */
#include "media/MediaFileAudioReader.h"

#include "media/FfmpegPointers.h"
#include "media/MediaFileInput.h"

extern "C" {
#include <libavutil/channel_layout.h>
}

#include <algorithm>

namespace trv {

namespace {

// Frames whose rate falls outside these bounds are refused by resamplerFor() and so dropped.
constexpr int kMinSourceRateHz = 1000;
constexpr int kMaxSourceRateHz = 768000;

}  // namespace

struct MediaFileAudioReader::Decoding {
    // inLayout may own memory after av_channel_layout_copy, so it is released here and whenever
    // the resampler is replaced.
    ~Decoding() { av_channel_layout_uninit(&inLayout); }

    std::unique_ptr<MediaFileInput> input;
    ffmpeg::FramePtr frame{av_frame_alloc()};
    // Made for the format of the frames it converts, and made again when a stream changes it.
    ffmpeg::ResamplerPtr resampler;
    int inFormat = -1;
    int inRateHz = 0;
    AVChannelLayout inLayout{};
    bool ended = false;  // the decoder and the resampler gave all they had
};

MediaFileAudioReader::MediaFileAudioReader(uint16_t channels, uint32_t rateHz, std::unique_ptr<Decoding> decoding)
    : m_channels(channels)
    , m_rateHz(rateHz)
    , m_decoding(std::move(decoding))
{
}

MediaFileAudioReader::~MediaFileAudioReader() = default;

std::unique_ptr<MediaFileAudioReader> MediaFileAudioReader::open(const std::string& path, uint16_t channels,
                                                                 uint32_t rateHz, std::string* why)
{
    // A zero channel count would divide by zero in read().
    if (channels == 0 || rateHz == 0) {
        if (why)
            *why = "no output format to convert " + path + " to";
        return nullptr;
    }
    auto decoding = std::make_unique<Decoding>();
    if (!decoding->frame) {
        if (why)
            *why = path + ": out of memory";
        return nullptr;
    }
    decoding->input = MediaFileInput::open(path, MediaFileInput::Kind::Audio, why);
    if (!decoding->input)
        return nullptr;
    // The constructor is private, so the reader is built with new rather than make_unique.
    std::unique_ptr<MediaFileAudioReader> reader(new MediaFileAudioReader(channels, rateHz, std::move(decoding)));
    // A stream that decodes to nothing would have its users start it again and again without a frame.
    if (!reader->decodeMore()) {
        if (why)
            *why = path + ": none of its sound decodes";
        return nullptr;
    }
    return reader;
}

size_t MediaFileAudioReader::read(std::span<int16_t> samples)
{
    // Only whole frames are filled. Example: 1001 samples with 2 channels asks for 500 frames and
    // leaves the last sample untouched.
    const size_t wanted = samples.size() / m_channels;
    size_t given = 0;
    // decodeMore() runs only once the pending samples are used up. It returns false only at the
    // end of the stream, which is the only way fewer than `wanted` frames can come back.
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
    // `ended` alone is not enough: samples flushed at the end may still be waiting to be read.
    return m_decoding->ended && m_pendingAt == m_pending.size();
}

// The resampler is dropped without flushing, so sound it still holds from before the rewind is
// discarded. A null resampler makes the next frame build a new one.
bool MediaFileAudioReader::rewind()
{
    m_pending.clear();
    m_pendingAt = 0;
    Decoding& d = *m_decoding;
    d.resampler.reset();
    d.ended = false;
    return d.input->rewind();
}

bool MediaFileAudioReader::decodeMore()
{
    Decoding& d = *m_decoding;
    // A frame may yield no samples: it was dropped, or the resampler kept it buffered. The loop
    // therefore goes on until something is pending or the stream ends.
    while (m_pendingAt == m_pending.size() && !d.ended) {
        if (d.input->next(d.frame.get())) {
            convert(*d.frame);
            continue;
        }
        // Drains the samples the resampler still holds before the stream is marked ended.
        flushResampler();
        d.ended = true;
    }
    return m_pendingAt < m_pending.size();
}

bool MediaFileAudioReader::resamplerFor(const AVFrame& frame)
{
    Decoding& d = *m_decoding;
    // The resampler is reused only while format, rate and channel layout all match the frame.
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
    // A layout with unspecified order, or one that fails its check, is replaced by the default
    // layout for its channel count.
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
    // The context is owned before init is checked, so a failed setup still frees it through the
    // reset below.
    d.resampler.reset(resampler);
    // The layout is copied so the next frame can be compared against it.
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
    // A null input with 0 frames asks swr_convert to drain what it has buffered.
    resample(nullptr, 0);
}

void MediaFileAudioReader::resample(const uint8_t** in, int frames)
{
    SwrContext* resampler = m_decoding->resampler.get();
    // swr_get_out_samples gives an upper bound on the output of `frames` input frames plus
    // whatever is already buffered.
    const int most = resampler ? swr_get_out_samples(resampler, frames) : 0;
    if (most <= 0)
        return;
    // Already-read samples are cut away before appending, so m_pending holds only unread sound.
    m_pending.erase(m_pending.begin(), m_pending.begin() + static_cast<ptrdiff_t>(m_pendingAt));
    m_pendingAt = 0;
    const size_t at = m_pending.size();
    m_pending.resize(at + static_cast<size_t>(most) * m_channels);
    // S16 output is packed into a single plane, so one pointer covers all channels.
    auto* out = reinterpret_cast<uint8_t*>(m_pending.data() + at);
    const int got = swr_convert(resampler, &out, most, in, frames);
    // The buffer shrinks to what was actually converted. An error count of samples is treated as
    // zero.
    m_pending.resize(at + static_cast<size_t>(std::max(got, 0)) * m_channels);
}

}  // namespace trv
