/*
 * Holds the process-wide sound backend choice and turns it into devices. setSoundBackend parses
 * the text with parseSoundBackend, checks that a WAV file's folder exists, then stores the choice
 * under s_choiceMutex. openSoundDevice takes a copy through soundBackend() and builds the matching
 * device, so a later change affects only later opens.
 */
#include "platform/sound/SoundBackend.h"

#include "platform/sound/NullSoundDevice.h"
#include "platform/sound/SdlSoundDevice.h"

#include <sys/stat.h>

#include <mutex>

namespace plat {

namespace {

std::mutex s_choiceMutex;
// Default-constructed, so the backend is Null until setSoundBackend succeeds.
SoundBackendChoice s_choice;  // guarded by s_choiceMutex

constexpr std::string_view kWavPrefix = "wav:";

bool folderExists(const std::string& path)
{
    size_t slash = path.rfind('/');
    // The folder is everything before the last slash: "out/a.wav" gives "out", "a.wav" gives "."
    // and "/a.wav" gives "/".
    std::string folder = slash == std::string::npos ? "." : slash == 0 ? "/" : path.substr(0, slash);
    struct stat st{};
    return ::stat(folder.c_str(), &st) == 0 && S_ISDIR(st.st_mode);
}

}  // namespace

std::string SoundBackendChoice::toString() const
{
    switch (kind) {
    case Kind::Null:
        return "null";
    case Kind::Sdl:
        return "sdl";
    case Kind::Wav:
        return std::string(kWavPrefix) + wavPath;
    }
    return {};
}

std::optional<SoundBackendChoice> parseSoundBackend(std::string_view text, std::string& error)
{
    if (text == "null")
        return SoundBackendChoice{SoundBackendChoice::Kind::Null, {}};
    if (text == "sdl")
        return SoundBackendChoice{SoundBackendChoice::Kind::Sdl, {}};
    if (text.starts_with(kWavPrefix)) {
        std::string path(text.substr(kWavPrefix.size()));
        // Both "wav:" and "wav:dir/" name no file and are refused.
        if (path.empty() || path.back() == '/') {
            error = "the WAV backend needs a file: wav:FILE";
            return std::nullopt;
        }
        return SoundBackendChoice{SoundBackendChoice::Kind::Wav, std::move(path)};
    }
    error = "unknown sound backend '" + std::string(text) + "' (null, sdl or wav:FILE)";
    return std::nullopt;
}

bool setSoundBackend(std::string_view text, std::string& error)
{
    std::optional<SoundBackendChoice> choice = parseSoundBackend(text, error);
    if (!choice)
        return false;
    // This check runs before the lock is taken, so a refused choice leaves s_choice untouched and
    // stat never runs under the mutex.
    if (choice->kind == SoundBackendChoice::Kind::Wav && !folderExists(choice->wavPath)) {
        error = "no folder for the WAV file " + choice->wavPath;
        return false;
    }
    std::lock_guard guard(s_choiceMutex);
    s_choice = std::move(*choice);
    return true;
}

SoundBackendChoice soundBackend()
{
    std::lock_guard guard(s_choiceMutex);
    return s_choice;
}

std::unique_ptr<SoundDevice> openSoundDevice(std::string* error)
{
    // A copy, so the switch works on one stable choice even if another thread sets a new backend
    // meanwhile.
    SoundBackendChoice choice = soundBackend();
    std::string reason;
    std::unique_ptr<SoundDevice> device;
    switch (choice.kind) {
    case SoundBackendChoice::Kind::Null:
        device = std::make_unique<NullSoundDevice>();
        break;
    case SoundBackendChoice::Kind::Wav:
        device = NullSoundDevice::recordingTo(choice.wavPath);
        if (!device)
            reason = "cannot write " + choice.wavPath;
        break;
    case SoundBackendChoice::Kind::Sdl:
        device = SdlSoundDevice::open(reason);
        break;
    }
    // error is written only on failure and only when the caller passed one.
    if (!device && error)
        *error = reason;
    return device;
}

}  // namespace plat
