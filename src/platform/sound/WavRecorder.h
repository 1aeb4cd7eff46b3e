#pragma once

#include "platform/sound/SoundFormat.h"
#include "platform/sound/WavFile.h"

#include <cstdint>
#include <memory>
#include <span>
#include <string>
#include <vector>

namespace plat {

// Writes what a device plays into WAV files named after one path. One WAV file holds one format, so the
// recorder opens a new file when a ring of another format starts playing after samples were written; a
// second device recording to the same path gets files of its own. The first file of a path in the process
// is the path itself, later ones carry a number before the extension: "show.wav", "show-2.wav", ...
class WavRecorder {
public:
    // Creates the first file, with `format` until a ring says otherwise; nullptr when it cannot be created.
    static std::unique_ptr<WavRecorder> open(const std::string& path, const SoundFormat& format);

    // The format of the bytes recorded from now on. False when a new file was needed and could not be made.
    bool begin(const SoundFormat& format);
    // Appends `pcm` at `volume` (the gain is applied in place).
    void record(std::span<uint8_t> pcm, int32_t volume);

    // Every file this recorder wrote, in order; the last one is being written.
    const std::vector<std::string>& paths() const { return m_paths; }

    // The name of the n-th file (1 = the first) of `path`.
    static std::string numberedPath(const std::string& path, unsigned n);

private:
    WavRecorder(std::string path, std::unique_ptr<WavFile> file);
    static std::unique_ptr<WavFile> createNext(const std::string& path, const SoundFormat& format);

    std::string m_path;
    std::unique_ptr<WavFile> m_file;
    std::vector<std::string> m_paths;
};

}  // namespace plat
