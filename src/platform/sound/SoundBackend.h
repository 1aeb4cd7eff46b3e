#pragma once

#include "platform/sound/SoundDevice.h"

#include <memory>
#include <optional>
#include <string>
#include <string_view>

namespace plat {

// Which backend openSoundDevice() uses, chosen once at start: "null" (the default: nothing is heard, the
// cursor follows the clock), "wav:FILE" (null, recording what is played to FILE) or "sdl" (the real
// output).
struct SoundBackendChoice {
    enum class Kind { Null, Wav, Sdl };
    Kind kind = Kind::Null;
    std::string wavPath;  // Kind::Wav only

    // The text that selects it again, e.g. "wav:/tmp/show.wav".
    std::string toString() const;
    bool operator==(const SoundBackendChoice&) const = default;
};

// Reads "null", "sdl" or "wav:FILE" (FILE not empty); nullopt with the reason in `error` otherwise.
std::optional<SoundBackendChoice> parseSoundBackend(std::string_view text, std::string& error);

// Makes `text` the backend of later openSoundDevice() calls. False, with the reason in `error`, when the text
// does not parse or the WAV file's folder does not exist; the earlier choice then stays. Any thread.
bool setSoundBackend(std::string_view text, std::string& error);
SoundBackendChoice soundBackend();

// Opens a device of the chosen backend; nullptr (with the reason in `error` when given) when there is no
// audio device to be had. Every call gives a device of its own.
std::unique_ptr<SoundDevice> openSoundDevice(std::string* error = nullptr);

}  // namespace plat
