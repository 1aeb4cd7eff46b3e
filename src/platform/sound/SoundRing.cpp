/*
 * Stores a device's looping PCM ring and its play cursor. The cursor is kept as the count of bytes
 * passed since creation, so the cursor is that count modulo the size. Writers copy regions out
 * with lock() and back with commit(), matched by ring id. The cursor side calls take() or skip(),
 * which zero what falls more than the history behind the cursor and then wake awaitPassed()
 * waiters.
 */
#include "platform/sound/SoundRing.h"

#include "platform/sound/SoundDevice.h"

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cstring>

namespace plat {

namespace {

// Each ring takes the next id, starting at 1, so a region of a released ring does not match its
// successor.
std::atomic<uint64_t> s_nextRingId{1};

uint32_t historyFor(uint32_t sizeBytes, const SoundFormat& format)
{
    // The history is one second of bytes, capped at a quarter of the ring and rounded down to
    // whole frames. For example, 44100 Hz stereo gives 176400 bytes, but a 65536-byte ring caps it
    // at 16384.
    uint64_t bytes = std::min<uint64_t>(uint64_t{format.bytesPerSecond()} * kSoundHistoryMs / 1000, sizeBytes / 4);
    return static_cast<uint32_t>(bytes - bytes % format.blockAlign());
}

}  // namespace

std::unique_ptr<SoundRing> SoundRing::create(uint32_t sizeBytes, const SoundFormat& format)
{
    if (!format.valid() || sizeBytes == 0 || sizeBytes > kMaxSoundRingBytes || sizeBytes % format.blockAlign())
        return nullptr;
    return std::unique_ptr<SoundRing>(new SoundRing(sizeBytes, format));
}

SoundRing::SoundRing(uint32_t sizeBytes, const SoundFormat& format)
    : m_id(s_nextRingId++)
    , m_size(sizeBytes)
    , m_format(format)
    , m_historyBytes(historyFor(sizeBytes, format))
    , m_bytes(sizeBytes, 0)
{
}

uint32_t SoundRing::cursor() const
{
    std::lock_guard guard(m_mutex);
    return static_cast<uint32_t>(m_passed % m_size);
}

uint64_t SoundRing::passedBytes() const
{
    std::lock_guard guard(m_mutex);
    return m_passed;
}

std::optional<SoundRegion> SoundRing::lock(uint32_t offset, uint32_t lengthBytes) const
{
    if (offset >= m_size || lengthBytes == 0 || lengthBytes > m_size)
        return std::nullopt;
    // A region past the end wraps. For example, size 1000, offset 900 and length 300 give 100
    // bytes from 900, then 200 from 0.
    uint32_t firstLength = std::min(lengthBytes, m_size - offset);
    std::vector<uint8_t> copy(lengthBytes);
    {
        std::lock_guard guard(m_mutex);
        std::memcpy(copy.data(), m_bytes.data() + offset, firstLength);
        std::memcpy(copy.data() + firstLength, m_bytes.data(), lengthBytes - firstLength);
    }
    return SoundRegion(m_id, offset, firstLength, std::move(copy));
}

bool SoundRing::commit(const SoundRegion& region)
{
    if (!owns(region))
        return false;
    std::span<const uint8_t> first = region.first();
    std::span<const uint8_t> second = region.second();
    std::lock_guard guard(m_mutex);
    std::memcpy(m_bytes.data() + region.offset(), first.data(), first.size());
    std::memcpy(m_bytes.data(), second.data(), second.size());
    return true;
}

void SoundRing::take(std::span<uint8_t> out)
{
    {
        std::lock_guard guard(m_mutex);
        passLocked(out.size(), out.data());
    }
    // Notified after the lock is released, so a woken awaitPassed waiter can take m_mutex at once.
    m_moved.notify_all();
}

void SoundRing::skip(uint64_t bytes)
{
    {
        std::lock_guard guard(m_mutex);
        // A jump of a lap and the history zeroes everything; only the position still needs counting.
        if (bytes >= uint64_t{m_size} + m_historyBytes) {
            std::fill(m_bytes.begin(), m_bytes.end(), 0);
            m_passed += bytes;
        } else {
            passLocked(bytes, nullptr);
        }
    }
    m_moved.notify_all();
}

void SoundRing::passLocked(uint64_t bytes, uint8_t* out)
{
    // Zeroing trails the cursor by the history, so a piece of at most a lap less the history copies only bytes
    // whose previous lap was zeroed already (a long jump of the clock passes several laps in one call).
    const uint32_t maxPiece = m_size - m_historyBytes;
    while (bytes > 0) {
        uint32_t at = static_cast<uint32_t>(m_passed % m_size);
        // Each piece stops at the ring's end and at maxPiece. Example: size 1000, history 250,
        // passed 900 and 400 bytes give a piece of 100 that zeroes [650, 750). Then a piece of 300
        // zeroes [750, 1050), which is ring bytes 750..999 and 0..49.
        uint32_t piece = static_cast<uint32_t>(std::min<uint64_t>({bytes, m_size - at, maxPiece}));
        if (out) {
            std::memcpy(out, m_bytes.data() + at, piece);
            out += piece;
        }
        // What falls more than the history behind the cursor is zeroed; before the first lap there is none.
        uint64_t zeroFrom = m_passed > m_historyBytes ? m_passed - m_historyBytes : 0;
        m_passed += piece;
        uint64_t zeroTo = m_passed > m_historyBytes ? m_passed - m_historyBytes : 0;
        zeroLocked(zeroFrom, zeroTo);
        bytes -= piece;
    }
}

void SoundRing::zeroLocked(uint64_t from, uint64_t to)
{
    if (to <= from)
        return;
    uint32_t at = static_cast<uint32_t>(from % m_size);
    // Fits in 32 bits because the span from passLocked is at most one piece, below the ring's
    // size.
    uint32_t length = static_cast<uint32_t>(to - from);
    uint32_t firstLength = std::min(length, m_size - at);
    std::memset(m_bytes.data() + at, 0, firstLength);
    std::memset(m_bytes.data(), 0, length - firstLength);
}

bool SoundRing::awaitPassed(uint64_t totalBytes, uint32_t realTimeoutMs) const
{
    std::unique_lock lock(m_mutex);
    // False when the time-out passed with the cursor still short of totalBytes.
    return m_moved.wait_for(lock, std::chrono::milliseconds(realTimeoutMs), [&] { return m_passed >= totalBytes; });
}

}  // namespace plat
