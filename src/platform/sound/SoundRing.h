#pragma once

#include "platform/sound/SoundFormat.h"
#include "platform/sound/SoundRegion.h"

#include <condition_variable>
#include <cstdint>
#include <memory>
#include <mutex>
#include <optional>
#include <span>
#include <vector>

namespace plat {

// The bytes of a sound device's ring and its play cursor, shared between the caller's thread (lock, commit)
// and whoever moves the cursor (the backend's audio thread, or the caller's own thread for the clocked
// backends). Every access to the bytes is a copy under m_mutex, which is never held for more than one copy
// and is never held while calling out.
class SoundRing {
public:
    // nullptr when the format is invalid or the size is 0, above kMaxSoundRingBytes or not whole frames.
    static std::unique_ptr<SoundRing> create(uint32_t sizeBytes, const SoundFormat& format);

    uint32_t sizeBytes() const { return m_size; }
    const SoundFormat& format() const { return m_format; }
    // How much of what was played stays readable behind the cursor (see SoundDevice).
    uint32_t historyBytes() const { return m_historyBytes; }

    uint32_t cursor() const;
    // Bytes the cursor has passed since the ring was made.
    uint64_t passedBytes() const;

    std::optional<SoundRegion> lock(uint32_t offset, uint32_t lengthBytes) const;
    bool owns(const SoundRegion& region) const { return region.m_ringId == m_id; }
    // Copies the region back; false for a region of another ring.
    bool commit(const SoundRegion& region);

    // Moves the cursor on by out.size() bytes, copying what it passes into `out`.
    void take(std::span<uint8_t> out);
    // Moves the cursor on by `bytes` without copying.
    void skip(uint64_t bytes);

    // Waits in real time (at most `realTimeoutMs`) until passedBytes() reaches `totalBytes`; for a ring whose
    // cursor another thread moves.
    bool awaitPassed(uint64_t totalBytes, uint32_t realTimeoutMs) const;

private:
    SoundRing(uint32_t sizeBytes, const SoundFormat& format);
    void passLocked(uint64_t bytes, uint8_t* out);
    // Zeroes the ring under the unwrapped positions [from, to), to - from <= the ring's size.
    void zeroLocked(uint64_t from, uint64_t to);

    const uint64_t m_id;
    const uint32_t m_size;
    const SoundFormat m_format;
    const uint32_t m_historyBytes;
    mutable std::mutex m_mutex;
    mutable std::condition_variable m_moved;
    std::vector<uint8_t> m_bytes;  // guarded by m_mutex
    uint64_t m_passed = 0;         // guarded by m_mutex; the cursor is m_passed mod m_size
};

}  // namespace plat
