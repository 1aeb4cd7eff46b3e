#pragma once

#include "platform/sound/RingSoundDevice.h"
#include "platform/sound/WavRecorder.h"

#include <cstdint>
#include <memory>
#include <string>

namespace plat {

// The device that plays in ideal time and makes no sound: while playing, its cursor is where a perfect
// output would be by the process clock (plat::clock()), whole frames at the ring's rate since play() and
// never drifting. The cursor moves when the caller calls, so under a ManualClock it moves only with
// advance(). With a recorder ("wav"), every byte the cursor passes is written, at the volume of that moment,
// to a WAV file.
class NullSoundDevice final : public RingSoundDevice {
public:
    // The "null" device.
    NullSoundDevice();
    // The "wav" device recording under `path` (see WavRecorder); nullptr when the file cannot be created.
    static std::unique_ptr<NullSoundDevice> recordingTo(const std::string& path);
    // Records what was still due.
    ~NullSoundDevice() override;

    const char* name() const override { return m_recorder ? "wav" : "null"; }
    bool createBuffer(uint32_t sizeBytes, const SoundFormat& format) override;
    void releaseBuffer() override;
    bool play() override;
    bool stop() override;
    std::optional<uint32_t> playCursor() override;

    // The recorder's files; nullptr for the "null" device.
    const WavRecorder* recorder() const { return m_recorder.get(); }

protected:
    void sync() override;

private:
    explicit NullSoundDevice(std::unique_ptr<WavRecorder> recorder);
    void pass(uint64_t bytes);

    std::unique_ptr<WavRecorder> m_recorder;
    bool m_playing = false;
    uint64_t m_playStartNs = 0;     // clock time of play()
    uint64_t m_framesSinceStart = 0;  // frames passed since play()
};

}  // namespace plat
