#include "platform/sound/SdlOutput.h"

#include <SDL.h>

#include <mutex>

namespace plat {

namespace {

// Serialises SDL's audio set-up calls, which are not made for several threads at once; the callback never
// takes it.
std::mutex s_outputMutex;
bool s_sdlAudioReady = false;        // guarded by s_outputMutex
SdlOutput* s_current = nullptr;      // guarded by s_outputMutex; the output new devices get

constexpr int kPreferredRateHz = 44100;
constexpr Uint8 kOutputChannels = 2;
// About 20 ms at 44.1 kHz.
constexpr Uint16 kPeriodFrames = 1024;

bool initAudioLocked(std::string& error)
{
    if (s_sdlAudioReady)
        return true;
    // The host keeps its own signal handling; nobody reads SDL's event queue, so device events stay out of it.
    SDL_SetHint(SDL_HINT_NO_SIGNAL_HANDLERS, "1");
    SDL_SetHint(SDL_HINT_AUDIO_DEVICE_APP_NAME, "Trevolan Viewer");
    if (SDL_InitSubSystem(SDL_INIT_AUDIO) != 0) {
        error = SDL_GetError();
        return false;
    }
    SDL_EventState(SDL_AUDIODEVICEADDED, SDL_IGNORE);
    SDL_EventState(SDL_AUDIODEVICEREMOVED, SDL_IGNORE);
    s_sdlAudioReady = true;
    return true;
}

}  // namespace

SdlOutput* SdlOutput::acquire(std::string& error)
{
    std::lock_guard guard(s_outputMutex);
    if (!initAudioLocked(error))
        return nullptr;
    if (s_current && s_current->lost())
        s_current = nullptr;
    if (!s_current) {
        // The callback needs the output before SDL tells the rate; SDL does not call it before the unpause.
        SDL_AudioSpec wanted{};
        wanted.freq = kPreferredRateHz;
        wanted.format = AUDIO_S16LSB;
        wanted.channels = kOutputChannels;
        wanted.samples = kPeriodFrames;
        wanted.callback = &SdlOutput::pull;
        auto* output = new SdlOutput();
        wanted.userdata = output;
        SDL_AudioSpec obtained{};
        // Only the rate may follow the hardware: the mixer works in 16-bit stereo and SDL converts from it.
        SDL_AudioDeviceID id =
            SDL_OpenAudioDevice(nullptr, 0, &wanted, &obtained, SDL_AUDIO_ALLOW_FREQUENCY_CHANGE);
        if (id == 0) {
            error = SDL_GetError();
            delete output;
            return nullptr;
        }
        output->m_deviceId = id;
        output->m_mixer.emplace(static_cast<uint32_t>(obtained.freq), kOutputChannels);
        SDL_PauseAudioDevice(id, 0);
        s_current = output;
    }
    ++s_current->m_users;
    return s_current;
}

void SdlOutput::release(SdlOutput* output)
{
    std::lock_guard guard(s_outputMutex);
    if (--output->m_users > 0)
        return;
    if (s_current == output)
        s_current = nullptr;
    delete output;
}

SdlOutput::~SdlOutput()
{
    // Returns once SDL's thread has ended: nothing mixes afterwards.
    if (m_deviceId != 0)
        SDL_CloseAudioDevice(m_deviceId);
}

bool SdlOutput::lost() const
{
    return SDL_GetAudioDeviceStatus(m_deviceId) == SDL_AUDIO_STOPPED;
}

void SdlOutput::pull(void* output, uint8_t* stream, int length)
{
    static_cast<SdlOutput*>(output)->m_mixer->mix({stream, static_cast<size_t>(length)});
}

}  // namespace plat
