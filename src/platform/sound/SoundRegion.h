#pragma once

#include <cstdint>
#include <span>
#include <utility>
#include <vector>

namespace plat {

class SoundRing;

// A locked region of a sound ring: `length` bytes from `offset`, as one span, or as two where the region
// wraps past the ring's end (the second then starts at offset 0). The spans hold a copy of the ring's bytes
// taken at lock time; what is written into them reaches the ring only when the region is unlocked with
// Commit::Written. The spans stay valid while the region lives, also after it was moved.
class SoundRegion {
public:
    SoundRegion(SoundRegion&&) = default;
    SoundRegion& operator=(SoundRegion&&) = default;
    SoundRegion(const SoundRegion&) = delete;
    SoundRegion& operator=(const SoundRegion&) = delete;

    uint32_t offset() const { return m_offset; }
    uint32_t length() const { return static_cast<uint32_t>(m_bytes.size()); }

    std::span<uint8_t> first() { return {m_bytes.data(), m_firstLength}; }
    std::span<uint8_t> second() { return {m_bytes.data() + m_firstLength, m_bytes.size() - m_firstLength}; }
    std::span<const uint8_t> first() const { return {m_bytes.data(), m_firstLength}; }
    std::span<const uint8_t> second() const
    {
        return {m_bytes.data() + m_firstLength, m_bytes.size() - m_firstLength};
    }

private:
    friend class SoundRing;
    SoundRegion(uint64_t ringId, uint32_t offset, uint32_t firstLength, std::vector<uint8_t> bytes)
        : m_ringId(ringId)
        , m_offset(offset)
        , m_firstLength(firstLength)
        , m_bytes(std::move(bytes))
    {
    }

    uint64_t m_ringId;  // the ring it came from: a region of a released ring commits nothing
    uint32_t m_offset;
    uint32_t m_firstLength;
    std::vector<uint8_t> m_bytes;
};

}  // namespace plat
