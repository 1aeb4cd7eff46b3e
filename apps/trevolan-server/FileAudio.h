#pragma once

#include "MediaLoop.h"
#include "ShowAudio.h"
#include "media/MediaFileAudioReader.h"

#include <cstdint>
#include <memory>
#include <string>

namespace trvserver {

// The producer's sound from a media file (a WAV file or anything FFmpeg reads), converted to the format of the
// show's audio quality. The file plays as its MediaLoop says: by default on its own, starting again from the
// beginning whenever it ends, so that the show never goes silent by surprise; with the loop of a whole media
// file, in step with the file's pictures. Each call decodes at most one piece (ShowAudio::kChunkMs) of sound.
class FileAudio final : public ShowAudio {
public:
    // Nullptr, and the reason in `why`, when the file has no sound to play. No `loop`: a loop of its own that
    // repeats.
    static std::unique_ptr<FileAudio> open(const std::string& path, uint8_t qualityIndex, std::string* why,
                                           std::shared_ptr<MediaLoop> loop = nullptr);

    // How often the sound started again from the beginning of the file.
    uint32_t loops() const { return m_loops; }
    // The file could not be read from its start again; the sound has been silence since.
    bool failed() const { return m_failed; }
    bool finished() const override { return m_loop->finished(); }

private:
    FileAudio(uint8_t qualityIndex, std::unique_ptr<trv::MediaFileAudioReader> reader,
              std::shared_ptr<MediaLoop> loop);
    void make(std::span<int16_t> samples, uint64_t firstFrame) override;
    uint32_t msOf(uint64_t frame) const;
    // Where a play that starts at `ms` begins: its first whole frame.
    uint64_t frameOf(uint32_t ms) const;
    bool startAgain();

    std::unique_ptr<trv::MediaFileAudioReader> m_reader;
    std::shared_ptr<MediaLoop> m_loop;
    bool m_playing = true;  // the reader has more of the current play
    uint32_t m_loops = 0;
    bool m_failed = false;
};

}  // namespace trvserver
