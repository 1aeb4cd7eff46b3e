#pragma once

#include "platform/sound/RingSoundDevice.h"
#include "platform/sound/SdlRingSource.h"

#include <cstdint>
#include <memory>
#include <string>

namespace plat {

class SdlOutput;

// The device that plays through SDL2's audio. Every device of the process feeds the one SDL output
// (SdlOutput): SDL's audio thread asks for a period (about 20 ms) at a time, and the mixer takes that much of
// each playing ring at its cursor, which moves the cursor, converts it to the output's rate, applies the
// device's volume and adds the rings up. SDL_AUDIODRIVER=dummy gives an output without hardware that still
// pulls in real time.
class SdlSoundDevice final : public RingSoundDevice {
public:
    // nullptr with SDL's reason in `error` when SDL has no audio or cannot open its default output.
    static std::unique_ptr<SdlSoundDevice> open(std::string& error);
    ~SdlSoundDevice() override;

    const char* name() const override { return "sdl"; }
    bool createBuffer(uint32_t sizeBytes, const SoundFormat& format) override;
    void releaseBuffer() override;
    bool play() override;
    bool stop() override;
    std::optional<uint32_t> playCursor() override;

    // Waits in real time (at most `realTimeoutMs`) until the cursor has passed `totalBytes` since the ring was
    // made; false without a ring.
    bool awaitPassed(uint64_t totalBytes, uint32_t realTimeoutMs) const;

private:
    explicit SdlSoundDevice(SdlOutput* output);

    SdlOutput* m_output;                      // acquired for the device's life
    std::unique_ptr<SdlRingSource> m_source;  // the ring's place in the mix, while there is a ring
};

}  // namespace plat
