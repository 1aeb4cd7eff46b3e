#pragma once

#include "platform/sound/SdlMixer.h"

#include <cstdint>
#include <optional>
#include <string>

namespace plat {

// The process's one SDL output: SDL's default playback device, opened in 16-bit stereo at the hardware's
// rate (44100 Hz unless SDL prefers another) and kept running while any sound device uses it; its callback
// runs the mixer. One output for all devices, as a sound card has one mix: some SDL drivers (the dummy one,
// ALSA hardware without a software mixer) open their playback device only once.
//
// SDL's audio subsystem is initialised by the first acquire and stays up for the life of the process.
class SdlOutput {
public:
    // The running output, opened if needed; nullptr with SDL's reason in `error` when there is no output.
    // An output that was lost is left to the devices that still hold it and a new one is opened.
    static SdlOutput* acquire(std::string& error);
    // Gives back an acquire; the last one closes the output.
    static void release(SdlOutput* output);

    SdlMixer& mixer() { return *m_mixer; }
    // SDL stopped the output because its hardware went away.
    bool lost() const;

private:
    SdlOutput() = default;
    ~SdlOutput();
    static void pull(void* output, uint8_t* stream, int length);

    // Both set once the device is open and before it is unpaused, which is when SDL's thread starts pulling.
    uint32_t m_deviceId = 0;
    std::optional<SdlMixer> m_mixer;
    int m_users = 0;  // guarded by the process-wide output lock
};

}  // namespace plat
