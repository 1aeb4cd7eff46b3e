#pragma once

#include "ShowAudio.h"
#include "media/MediaFileAudioReader.h"

#include <cstdint>
#include <memory>
#include <string>

namespace trvserver {

// The producer's sound from a media file (a WAV file or anything FFmpeg reads), converted to the format of the
// show's audio quality. When the file ends its sound starts again from the beginning, so the show never goes
// silent by surprise. Each call decodes at most one piece (ShowAudio::kChunkMs) of sound.
class FileAudio final : public ShowAudio {
public:
    // Nullptr, and the reason in `why`, when the file has no sound to play.
    static std::unique_ptr<FileAudio> open(const std::string& path, uint8_t qualityIndex, std::string* why);

    // How often the sound started again from the beginning of the file.
    uint32_t loops() const { return m_loops; }
    // The file could not be read from its start again; the sound has been silence since.
    bool failed() const { return m_failed; }

private:
    FileAudio(uint8_t qualityIndex, std::unique_ptr<trv::MediaFileAudioReader> reader);
    void make(std::span<int16_t> samples, uint64_t firstFrame) override;

    std::unique_ptr<trv::MediaFileAudioReader> m_reader;
    uint32_t m_loops = 0;
    bool m_failed = false;
};

}  // namespace trvserver
