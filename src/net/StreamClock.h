#pragma once

#include "net/AudioClockSource.h"

#include <atomic>
#include <cstdint>

namespace trv {

enum class ClockMode {
    Auto,      // the audio source when one is registered, else the internal clock
    Audio,     // the audio source (the internal clock when none is registered)
    Internal,  // the multimedia timer plus offset only
};

// The millisecond counter all timed presentation runs on. The server sets it, the audio output re-anchors it
// whenever it knows which sample is heard, and in between it runs on plat::timeGetTime(). One per node, owned
// by the controller. Read and written from the window and network threads without a lock: every field is a
// single 32-bit atomic, and a reader may see one field of a pair updated before the other.
class StreamClock {
public:
    static constexpr uint32_t kDefaultSyncWindowMs = 10000;

    // Reads 0 at construction.
    StreamClock();

    // nullptr when there is no audio element. The owner clears it before the source is destroyed.
    void setAudioSource(AudioClockSource* source);

    uint32_t now(ClockMode mode = ClockMode::Auto);
    void setTo(uint32_t valueMs);
    // The server's stream time at sending; the clock then runs `windowMs` ahead of it (the averaging window).
    void onClockSync(uint32_t serverTimeMs, uint32_t windowMs = kDefaultSyncWindowMs);

    // Clock minus the server's time line, in units of 100 ms.
    int16_t drift100();

    bool synchronised() const { return m_synchronised.load(std::memory_order_acquire); }
    uint32_t lastValueSetMs() const { return m_lastValueSetMs.load(std::memory_order_relaxed); }
    uint32_t syncServerTimeMs() const { return m_syncServerTimeMs.load(std::memory_order_relaxed); }
    uint32_t syncArrivalTick() const { return m_syncArrivalTick.load(std::memory_order_relaxed); }

    // Whole seconds of the reading at construction, and the running stream time in seconds since then, as
    // shown by the status texts of a show.
    uint32_t streamSecondsReference() const { return m_streamSecondsReference; }
    uint32_t streamSeconds();

private:
    // Kept unsigned so that base + offset wraps at 2^32 like the timer; read as a signed difference.
    std::atomic<uint32_t> m_offsetMs{0};
    std::atomic<uint32_t> m_lastValueSetMs{0};
    std::atomic<AudioClockSource*> m_audioSource{nullptr};
    std::atomic<uint32_t> m_syncServerTimeMs{0};
    std::atomic<uint32_t> m_syncArrivalTick{0};  // timeGetTime() when the server time arrived
    std::atomic<bool> m_synchronised{false};     // published after the two sync values
    uint32_t m_streamSecondsReference = 0;       // fixed at construction
};

}  // namespace trv
