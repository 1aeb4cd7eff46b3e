/*
 * The reading is plat::timeGetTime() plus a stored offset; setTo rewrites the offset so the
 * reading equals a given value at that instant, and both CLOCK_SYNC and a nonzero audio position
 * re-anchor the clock through it. drift100 and streamSeconds are derived from now().
 */
#include "net/StreamClock.h"

#include "platform/Clock.h"

#include <algorithm>
#include <limits>

namespace trv {

StreamClock::StreamClock()
{
    // The clock reads 0 from here, so the reference taken on the next line is normally 0 seconds.
    setTo(0);
    m_streamSecondsReference = now(ClockMode::Internal) / 1000;
}

void StreamClock::setAudioSource(AudioClockSource* source)
{
    m_audioSource.store(source, std::memory_order_release);
}

uint32_t StreamClock::now(ClockMode mode)
{
    if (mode != ClockMode::Internal) {
        AudioClockSource* source = m_audioSource.load(std::memory_order_acquire);
        if (source) {
            uint32_t positionMs = source->audioPositionMs();
            // Audio is the master: whenever it knows the sample being heard the clock follows it.
            if (positionMs != 0) {
                setTo(positionMs);
                return positionMs;
            }
        }
    }
    return plat::timeGetTime() + m_offsetMs.load(std::memory_order_relaxed);
}

void StreamClock::setTo(uint32_t valueMs)
{
    // Unsigned arithmetic wraps: at value 500 and timer 1000 the offset is 2^32 - 500, and timer +
    // offset gives 500.
    m_offsetMs.store(valueMs - plat::timeGetTime(), std::memory_order_relaxed);
    m_lastValueSetMs.store(valueMs, std::memory_order_relaxed);
}

void StreamClock::onClockSync(uint32_t serverTimeMs, uint32_t windowMs)
{
    m_syncServerTimeMs.store(serverTimeMs, std::memory_order_relaxed);
    m_syncArrivalTick.store(plat::timeGetTime(), std::memory_order_relaxed);
    m_synchronised.store(true, std::memory_order_release);
    setTo(serverTimeMs + windowMs);
}

int16_t StreamClock::drift100()
{
    uint32_t clockMs = now(ClockMode::Auto);
    // Clock minus the server time line now, which is server time plus ticks since arrival.
    // Example: a sync at 100000 arriving at tick 5000, read at tick 7000 with clock 112000, gives
    // 10000, so 100 units, the default window.
    uint32_t differenceMs = syncArrivalTick() + clockMs - syncServerTimeMs() - plat::timeGetTime();
    int32_t drift = static_cast<int32_t>(differenceMs) / 100;
    // Clamped, not wrapped: a clock hours off must still report the right sign.
    drift = std::clamp<int32_t>(drift, std::numeric_limits<int16_t>::min(), std::numeric_limits<int16_t>::max());
    return static_cast<int16_t>(drift);
}

uint32_t StreamClock::streamSeconds()
{
    return now(ClockMode::Auto) / 1000 - m_streamSecondsReference;
}

}  // namespace trv
