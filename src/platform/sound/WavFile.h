#pragma once

#include "platform/sound/SoundFormat.h"

#include <cstdint>
#include <memory>
#include <span>
#include <string>

namespace plat {

// A RIFF/WAVE file of 16-bit PCM being written. The header is rewritten after every append, so the file is
// a valid WAV of everything appended so far at any moment, also when the process dies.
class WavFile {
public:
    // The header's 44 bytes; the samples follow.
    static constexpr uint32_t kHeaderBytes = 44;
    // What the 32-bit sizes of the header allow.
    static constexpr uint32_t kMaxDataBytes = 0xFFFFFFFFu - (kHeaderBytes - 8);

    // Creates (or truncates) `path` with a header of `format` and no samples; nullptr on failure.
    static std::unique_ptr<WavFile> create(const std::string& path, const SoundFormat& format);
    ~WavFile();
    WavFile(const WavFile&) = delete;
    WavFile& operator=(const WavFile&) = delete;

    const std::string& path() const { return m_path; }
    const SoundFormat& format() const { return m_format; }
    uint32_t dataBytes() const { return m_dataBytes; }

    // Rewrites the header with another format; only while no samples were appended.
    bool setFormat(const SoundFormat& format);
    // Appends samples (whole frames). Past kMaxDataBytes the rest is dropped and false returned; false too
    // when writing fails, after which nothing more is written.
    bool append(std::span<const uint8_t> bytes);

private:
    WavFile(int fd, std::string path, const SoundFormat& format);
    bool writeHeader();

    int m_fd;
    std::string m_path;
    SoundFormat m_format;
    uint32_t m_dataBytes = 0;
    bool m_failed = false;
};

}  // namespace plat
