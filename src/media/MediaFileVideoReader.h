#pragma once

#include "media/PixelLayout.h"

#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <vector>

struct AVFrame;

namespace trv {

class MediaFileInput;

// The pictures of a media file (anything FFmpeg reads) one after another, each scaled to fit a fixed picture
// size (its shape kept, black bars filling the rest) in the pixel layout asked for, with the time it is shown.
// Times count in milliseconds from the start of the file's sound when it has any, otherwise from the start of
// its pictures, so that they fall on the clock MediaFileAudioReader's sound plays by. One thread at a time.
class MediaFileVideoReader {
public:
    struct Frame {
        uint32_t timeMs = 0;      // when it is shown
        uint32_t durationMs = 0;  // how long it is shown, as the file says or from its frame rate
        std::vector<uint8_t> pixels;
    };

    // Opens `path` and decodes its first picture. Nullptr, and the reason in `why`, when the file cannot be
    // opened or read as media, has no video stream (a still picture of a music file counts as none), has none
    // FFmpeg can decode, or none of its pictures decodes; also for a size that is not a multiple of 16 wide and
    // 2 high.
    static std::unique_ptr<MediaFileVideoReader> open(const std::string& path, int width, int height,
                                                      PixelLayout layout, std::string* why = nullptr);
    ~MediaFileVideoReader();
    MediaFileVideoReader(const MediaFileVideoReader&) = delete;
    MediaFileVideoReader& operator=(const MediaFileVideoReader&) = delete;

    int width() const { return m_width; }
    int height() const { return m_height; }
    PixelLayout layout() const { return m_layout; }

    // The next picture; none once the file has given its last. Pictures that cannot be decoded or scaled are
    // skipped.
    std::optional<Frame> next();
    // The pictures start again from the file's beginning; false when the file cannot be read from there again.
    bool rewind();

private:
    struct Decoding;
    MediaFileVideoReader(int width, int height, PixelLayout layout, std::unique_ptr<Decoding> decoding);
    bool convert(const AVFrame& frame, std::vector<uint8_t>& pixels);

    const int m_width;
    const int m_height;
    const PixelLayout m_layout;
    std::unique_ptr<Decoding> m_decoding;
    std::optional<Frame> m_first;  // decoded by open(), given by the first next()
};

}  // namespace trv
