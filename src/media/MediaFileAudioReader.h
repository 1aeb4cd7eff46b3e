#pragma once

#include <cstddef>
#include <cstdint>
#include <memory>
#include <span>
#include <string>
#include <vector>

struct AVFrame;

namespace trv {

class MediaFileInput;

// The sound of a media file (a WAV file or anything FFmpeg reads) as interleaved signed 16-bit PCM in the
// channel count and rate asked for: the file's main audio stream, decoded, resampled and remixed. The file is
// read only as far as read() needs, so each call costs about the sound it gives. One thread at a time.
class MediaFileAudioReader {
public:
    // Opens `path` and decodes its first sound. Nullptr, and the reason in `why`, when the file cannot be opened
    // or read as media, has no audio stream, has none FFmpeg can decode, or nothing of it decodes.
    static std::unique_ptr<MediaFileAudioReader> open(const std::string& path, uint16_t channels, uint32_t rateHz,
                                                      std::string* why = nullptr);
    ~MediaFileAudioReader();
    MediaFileAudioReader(const MediaFileAudioReader&) = delete;
    MediaFileAudioReader& operator=(const MediaFileAudioReader&) = delete;

    uint16_t channels() const { return m_channels; }
    uint32_t rateHz() const { return m_rateHz; }

    // Fills `samples` (whole frames) with the next sound; returns the frames given, fewer than fit only at the
    // end of the file. Packets the decoder refuses are skipped.
    size_t read(std::span<int16_t> samples);
    // read() has given the last frame of the file.
    bool atEnd() const;
    // The sound starts again from the file's beginning; false when the file cannot be read from there again.
    bool rewind();

private:
    struct Decoding;

    MediaFileAudioReader(uint16_t channels, uint32_t rateHz, std::unique_ptr<Decoding> decoding);
    // Decodes until more PCM is pending or the stream has ended; false once nothing more will come.
    bool decodeMore();
    void convert(const AVFrame& frame);
    bool resamplerFor(const AVFrame& frame);
    void flushResampler();
    // Converts `frames` frames of `in` (none: what the resampler still holds) onto the pending samples.
    void resample(const uint8_t** in, int frames);

    const uint16_t m_channels;
    const uint32_t m_rateHz;
    std::unique_ptr<Decoding> m_decoding;
    std::vector<int16_t> m_pending;  // converted samples not yet read, whole frames
    size_t m_pendingAt = 0;          // the first of them
};

}  // namespace trv
