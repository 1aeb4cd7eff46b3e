#pragma once

#include "MediaLoop.h"
#include "ShowVideo.h"
#include "media/MediaFileVideoReader.h"

#include <memory>
#include <optional>
#include <string>

namespace trvserver {

// The producer's video from a media file: at each frame of the show's rate, the file's picture of that moment
// of the play (the latest one whose time has come), scaled to the show's size. Plays start and end as the
// file's MediaLoop says, in step with its sound; between the end of the pictures and the next play the last
// picture stays.
class FileVideo final : public ShowVideo {
public:
    // Nullptr, and the reason in `why`, when the file has no pictures to show or the encoder for size index
    // `sizeIndex` cannot be made.
    static std::unique_ptr<FileVideo> open(const std::string& path, uint8_t sizeIndex,
                                           std::shared_ptr<MediaLoop> loop, std::string* why);

    bool finished() const override { return m_loop->finished(); }

private:
    FileVideo(std::unique_ptr<trv::VideoEncoder> encoder, std::unique_ptr<trv::MediaFileVideoReader> reader,
              std::shared_ptr<MediaLoop> loop);
    void paint(std::span<uint8_t> pixels, uint64_t frame, uint32_t showMs) override;
    bool startAgain(uint32_t playStartMs);
    // Reads the pictures whose time has come by `playMs`; false once the play has shown its last.
    bool catchUp(uint32_t playMs);

    std::unique_ptr<trv::MediaFileVideoReader> m_reader;
    std::shared_ptr<MediaLoop> m_loop;
    bool m_playing = true;
    bool m_failed = false;
    uint32_t m_playStartMs = 0;
    std::optional<trv::MediaFileVideoReader::Frame> m_shown;     // the picture of the moment
    std::optional<trv::MediaFileVideoReader::Frame> m_upcoming;  // read, its time not come yet
    bool m_readerEnded = false;
};

}  // namespace trvserver
