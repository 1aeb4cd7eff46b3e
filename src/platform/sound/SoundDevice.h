#pragma once

#include "platform/sound/SoundFormat.h"
#include "platform/sound/SoundRegion.h"
#include "platform/sound/SoundVolume.h"

#include <cstdint>
#include <memory>
#include <optional>

namespace plat {

// How long the bytes just played stay readable behind the play cursor before they are zeroed (at most a
// quarter of the ring).
constexpr uint32_t kSoundHistoryMs = 1000;
// The largest ring a device makes.
constexpr uint32_t kMaxSoundRingBytes = 64u << 20;

enum class Commit { Written, Nothing };

// One output of sound: a looping ring of PCM that the caller fills ahead of a play cursor, played by a
// backend. Contract:
//
// - Who calls: one thread, normally the window thread that opened the device; the calls are not meant to
//   race with each other. Nothing calls back into the caller.
// - Who pulls: the backend. In the SDL backend, SDL's audio thread takes a period (about 20 ms) at the
//   cursor whenever the hardware needs one; the null and WAV backends move the cursor with the process clock
//   (plat::clock()) at the ring's byte rate, on the caller's thread whenever it calls, so that a ManualClock
//   drives them exactly.
// - The play cursor is the offset in the ring of the next byte to be heard. Bytes before it are gone to the
//   output; a real output may still hold the last of them (one period, plus the resampler's reach when the
//   ring's rate is not the hardware's: under 50 ms in all). While playing, the cursor moves on by whole
//   frames and wraps at the ring's size.
// - Written data is heard only once the cursor reaches it: a committed region ahead of the cursor is played
//   when the cursor gets there; bytes written behind the cursor are heard, if at all, a lap later.
// - Behind the cursor the ring keeps the last kSoundHistoryMs of what was played (at most a quarter of the
//   ring), readable through lock() (a level meter looks there); bytes further behind are zeroed. So a
//   writer that stalls lets the cursor run into silence, never into the audio of the previous lap. A writer
//   therefore keeps at most (ring size - history) bytes ahead of the cursor.
// - lock() copies the region out; unlock(Commit::Written) copies it back in one step under the ring's own
//   short lock, so a backend thread never sees half a write. Unlock a region that was only read with
//   Commit::Nothing.
// - A device holds at most one ring (the secondary buffer); making another releases the first. The ring
//   starts zeroed, stopped, with the cursor at 0.
//
// Devices are independent: several may be open at once (a second player in the same process), and what
// they play is heard mixed.
class SoundDevice {
public:
    virtual ~SoundDevice() = default;

    // The backend's name: "null", "wav" or "sdl".
    virtual const char* name() const = 0;

    // The output's mixing format. False for a format that is not 16-bit PCM; the backends convert each ring's
    // format to what the hardware takes themselves, so this changes no sound.
    virtual bool setPrimaryFormat(const SoundFormat& format) = 0;

    // Makes the ring: `sizeBytes` (a multiple of the format's frame size, at most kMaxSoundRingBytes) of
    // `format`. Releases the earlier ring first. False when the size or format is refused or the output cannot
    // play it.
    virtual bool createBuffer(uint32_t sizeBytes, const SoundFormat& format) = 0;
    // Stops and frees the ring; regions still locked commit nothing.
    virtual void releaseBuffer() = 0;
    virtual bool hasBuffer() const = 0;

    // Starts or resumes playing the ring in a loop from the cursor; stopping keeps the cursor where it is.
    // False without a ring or when the output refuses.
    virtual bool play() = 0;
    virtual bool stop() = 0;

    // The play cursor (above). nullopt without a ring, or when the device is lost (unplugged, the sound
    // server gone): the caller then releases the device and opens another later.
    virtual std::optional<uint32_t> playCursor() = 0;

    // Locks `lengthBytes` (1 to the ring's size) from `offset` (below the ring's size); nullopt without a ring
    // or for a region out of range.
    virtual std::optional<SoundRegion> lock(uint32_t offset, uint32_t lengthBytes) = 0;
    // Ends a lock; with Commit::Written the region's bytes replace the ring's. False for a region of another
    // or a released ring.
    virtual bool unlock(SoundRegion region, Commit commit = Commit::Written) = 0;

    // The volume in hundredths of a decibel, clamped to kVolumeSilent (silence) .. kVolumeFull; applied as
    // the gain gainForVolume() to what is played from then on. A new device starts at kVolumeFull.
    virtual void setVolume(int32_t hundredthsDb) = 0;
    virtual int32_t volume() const = 0;
};

}  // namespace plat
