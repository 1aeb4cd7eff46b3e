/*
 * Writes a small film file for the media tests through libavformat, with MPEG-4 Part 2 pictures
 * and mono 16-bit PCM sound. MovieSpec says what to write, and a missing paint or sound function
 * leaves that stream out. writeMovie sets up one encoder per stream, opens the file and writes the
 * header. It then alternates sound and pictures in time order, converting each painted BGR24 frame
 * to YUV420P first, and finally flushes both encoders and writes the trailer. drain is the shared
 * step that feeds one frame, or the end, to an encoder and writes out every packet it gives back.
 * Each step's failure is gathered in one flag, so freeing always runs and the result is false once
 * any step has failed.
 */
#pragma once

extern "C" {
#include <libavcodec/avcodec.h>
#include <libavformat/avformat.h>
#include <libavutil/channel_layout.h>
#include <libswscale/swscale.h>
}

#include <algorithm>
#include <cstdint>
#include <functional>
#include <string>
#include <vector>

namespace trvtest {

// A film for the media file tests, written with libavformat: MPEG-4 Part 2 pictures and 16-bit PCM sound.
struct MovieSpec {
    // The libavformat short format name, such as "avi", "nut" or "matroska", used to choose the
    // muxer.
    std::string container = "avi";
    int width = 160;
    int height = 120;
    // The video time base is 1/framesPerSecond and frame n gets pts n, so at 10 frames a second
    // frame 3 starts at 300 ms.
    int framesPerSecond = 10;
    int frames = 20;
    // Paints frame n as BGR24, rows from the top; none: no video stream.
    std::function<void(std::vector<uint8_t>& bgr, int n)> paint;
    uint32_t audioRateHz = 8000;
    // Samples per channel; 16000 at 8000 Hz is two seconds of sound.
    uint64_t audioFrames = 16000;
    // Sample n of the sound (every channel alike); none: no audio stream.
    std::function<int16_t(uint64_t n)> sound;
};

namespace movie_detail {

// Sends `frame` (none: the end) to the encoder and writes every packet it gives.
inline bool drain(AVFormatContext* out, AVCodecContext* codec, AVStream* stream, AVFrame* frame)
{
    // A null frame puts the encoder into drain mode, so it gives up the packets it still holds;
    // after that it takes no more frames.
    if (avcodec_send_frame(codec, frame) < 0)
        return false;
    AVPacket* packet = av_packet_alloc();
    bool ok = true;
    // The loop ends on EAGAIN (more input needed) or, after a null frame, on EOF.
    while (avcodec_receive_packet(codec, packet) == 0) {
        // Packet times are converted from the codec's time base to the stream's, because
        // avformat_write_header may change the stream's value from the one set earlier.
        av_packet_rescale_ts(packet, codec->time_base, stream->time_base);
        packet->stream_index = stream->index;
        // The write comes before `&& ok`, so every packet is still handed to the muxer after a
        // failure, and one failure keeps the result false.
        ok = av_interleaved_write_frame(out, packet) >= 0 && ok;
    }
    av_packet_free(&packet);
    return ok;
}

}  // namespace movie_detail

inline bool writeMovie(const std::string& path, const MovieSpec& spec)
{
    using movie_detail::drain;
    AVFormatContext* out = nullptr;
    if (avformat_alloc_output_context2(&out, nullptr, spec.container.c_str(), path.c_str()) < 0)
        return false;
    bool ok = true;
    AVCodecContext* video = nullptr;
    AVCodecContext* audio = nullptr;
    AVStream* videoStream = nullptr;
    AVStream* audioStream = nullptr;
    // Containers that keep codec headers out of band need the flag set on each encoder before
    // avcodec_open2.
    const bool globalHeader = out->oformat->flags & AVFMT_GLOBALHEADER;
    if (spec.paint) {
        const AVCodec* encoder = avcodec_find_encoder(AV_CODEC_ID_MPEG4);
        video = avcodec_alloc_context3(encoder);
        video->width = spec.width;
        video->height = spec.height;
        video->pix_fmt = AV_PIX_FMT_YUV420P;
        video->time_base = {1, spec.framesPerSecond};
        video->framerate = {spec.framesPerSecond, 1};
        video->gop_size = 10;
        // With no B-frames, packets come out in display order.
        video->max_b_frames = 0;
        video->flags |= AV_CODEC_FLAG_QSCALE | (globalHeader ? AV_CODEC_FLAG_GLOBAL_HEADER : 0);
        // With QSCALE set, global_quality gives a fixed quantiser of 3, converted to lambda units
        // by FF_QP2LAMBDA.
        video->global_quality = FF_QP2LAMBDA * 3;
        ok = ok && avcodec_open2(video, encoder, nullptr) >= 0;
        videoStream = avformat_new_stream(out, nullptr);
        ok = ok && videoStream && avcodec_parameters_from_context(videoStream->codecpar, video) >= 0;
        if (videoStream)
            videoStream->time_base = video->time_base;
    }
    if (spec.sound) {
        const AVCodec* encoder = avcodec_find_encoder(AV_CODEC_ID_PCM_S16LE);
        audio = avcodec_alloc_context3(encoder);
        audio->sample_fmt = AV_SAMPLE_FMT_S16;
        audio->sample_rate = static_cast<int>(spec.audioRateHz);
        av_channel_layout_default(&audio->ch_layout, 1);
        audio->time_base = {1, static_cast<int>(spec.audioRateHz)};
        audio->flags |= globalHeader ? AV_CODEC_FLAG_GLOBAL_HEADER : 0;
        ok = ok && avcodec_open2(audio, encoder, nullptr) >= 0;
        audioStream = avformat_new_stream(out, nullptr);
        ok = ok && audioStream && avcodec_parameters_from_context(audioStream->codecpar, audio) >= 0;
        if (audioStream)
            audioStream->time_base = audio->time_base;
    }
    ok = ok && avio_open(&out->pb, path.c_str(), AVIO_FLAG_WRITE) >= 0;
    ok = ok && avformat_write_header(out, nullptr) >= 0;

    AVFrame* picture = av_frame_alloc();
    AVFrame* samples = av_frame_alloc();
    SwsContext* converter = nullptr;
    if (ok && video) {
        picture->format = AV_PIX_FMT_YUV420P;
        picture->width = spec.width;
        picture->height = spec.height;
        ok = av_frame_get_buffer(picture, 0) >= 0;
        converter = sws_getContext(spec.width, spec.height, AV_PIX_FMT_BGR24, spec.width, spec.height,
                                   AV_PIX_FMT_YUV420P, SWS_BILINEAR, nullptr, nullptr, nullptr);
    }
    // Sound goes out in pieces of at most 800 samples; at 8000 Hz that is 100 ms, one picture's
    // time at 10 frames a second.
    constexpr int kSoundPiece = 800;
    uint64_t soundAt = 0;
    // The sound up to frame `until` of it.
    auto writeSound = [&](uint64_t until) {
        // The last piece may run past `until`, since count is bounded only by 800 and by the sound
        // that is left.
        while (ok && audio && soundAt < std::min(until, spec.audioFrames)) {
            const int count = static_cast<int>(std::min<uint64_t>(kSoundPiece, spec.audioFrames - soundAt));
            samples->format = AV_SAMPLE_FMT_S16;
            samples->sample_rate = audio->sample_rate;
            av_channel_layout_copy(&samples->ch_layout, &audio->ch_layout);
            samples->nb_samples = count;
            // Each piece gets a new buffer, because av_frame_unref below releases the previous
            // one.
            ok = av_frame_get_buffer(samples, 0) >= 0;
            auto* data = reinterpret_cast<int16_t*>(samples->data[0]);
            for (int i = 0; ok && i < count; ++i)
                data[i] = spec.sound(soundAt + static_cast<uint64_t>(i));
            // The audio time base is 1/rate, so the pts is the index of the piece's first sample.
            samples->pts = static_cast<int64_t>(soundAt);
            soundAt += static_cast<uint64_t>(count);
            ok = ok && drain(out, audio, audioStream, samples);
            av_frame_unref(samples);
        }
    };
    std::vector<uint8_t> bgr(static_cast<size_t>(spec.width) * spec.height * 3);
    // Pictures and sound in the order of their times, so the container interleaves them.
    for (int n = 0; ok && video && n < spec.frames; ++n) {
        // Picture n starts at sample n × rate / fps; at 8000 Hz and 10 fps, picture 3 waits until
        // samples 0 to 2399 are written.
        writeSound(uint64_t(n) * spec.audioRateHz / spec.framesPerSecond);
        spec.paint(bgr, n);
        // The encoder may still hold a reference to the last buffer, so this gives the picture a
        // buffer it can overwrite.
        ok = ok && av_frame_make_writable(picture) >= 0;
        const uint8_t* in[1] = {bgr.data()};
        const int inStride[1] = {spec.width * 3};
        sws_scale(converter, in, inStride, 0, spec.height, picture->data, picture->linesize);
        picture->pts = n;
        ok = ok && drain(out, video, videoStream, picture);
    }
    // Writes whatever sound is still left after the last picture, or all of it when there is no
    // video.
    writeSound(spec.audioFrames);
    if (ok && video)
        ok = drain(out, video, videoStream, nullptr);
    if (ok && audio)
        ok = drain(out, audio, audioStream, nullptr);
    ok = ok && av_write_trailer(out) >= 0;
    sws_freeContext(converter);
    av_frame_free(&picture);
    av_frame_free(&samples);
    avcodec_free_context(&video);
    avcodec_free_context(&audio);
    // pb stays null when avio_open failed or was skipped.
    if (out->pb)
        avio_closep(&out->pb);
    avformat_free_context(out);
    return ok;
}

}  // namespace trvtest
