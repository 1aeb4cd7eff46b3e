#pragma once

#include <cstdint>
#include <memory>
#include <optional>
#include <string>

struct AVCodecContext;
struct AVFormatContext;
struct AVFrame;
struct AVStream;

namespace trv {

// One stream of a media file (the file's main stream of a type) read and decoded frame by frame with FFmpeg,
// for the readers that turn a file's sound and pictures into the show's. Only local files are read: a playlist
// format cannot make it fetch from the network. One thread at a time.
class MediaFileInput {
public:
    enum class Kind { Audio, Video };

    // Nullptr, and the reason (starting with the path) in `why`, when the file cannot be opened or read as
    // media, or has no stream of `kind` that FFmpeg can decode.
    static std::unique_ptr<MediaFileInput> open(const std::string& path, Kind kind, std::string* why);
    ~MediaFileInput();
    MediaFileInput(const MediaFileInput&) = delete;
    MediaFileInput& operator=(const MediaFileInput&) = delete;

    // The next decoded frame into `frame` (unreferenced first); false once the stream has given its last one.
    // Packets the decoder refuses are skipped, and a read error ends the stream.
    bool next(AVFrame* frame);
    // The stream is read again from its start; false when the file cannot be read from there again.
    bool rewind();

    const AVStream& stream() const;
    const AVCodecContext& codec() const;
    // The start time of the file's main stream of `kind`, in microseconds; none when it has no such stream or
    // the file does not say.
    std::optional<int64_t> startUs(Kind kind) const;

    // The text of an FFmpeg error code.
    static std::string errorText(int code);

private:
    struct State;
    MediaFileInput(std::string path, Kind kind, std::unique_ptr<State> state);
    static std::unique_ptr<State> openState(const std::string& path, Kind kind, std::string* why);

    const std::string m_path;
    const Kind m_kind;
    std::unique_ptr<State> m_state;
};

}  // namespace trv
