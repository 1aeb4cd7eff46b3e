#include "platform/sound/RingSoundDevice.h"

namespace plat {

bool RingSoundDevice::setPrimaryFormat(const SoundFormat& format)
{
    if (!format.valid())
        return false;
    m_primaryFormat = format;
    return true;
}

std::optional<SoundRegion> RingSoundDevice::lock(uint32_t offset, uint32_t lengthBytes)
{
    if (!m_ring)
        return std::nullopt;
    sync();
    return m_ring->lock(offset, lengthBytes);
}

bool RingSoundDevice::unlock(SoundRegion region, Commit commit)
{
    if (!m_ring)
        return false;
    sync();
    // A region of an earlier ring is refused even when nothing is to be written, so that misuse shows.
    if (commit == Commit::Nothing)
        return m_ring->owns(region);
    return m_ring->commit(region);
}

void RingSoundDevice::setVolume(int32_t hundredthsDb)
{
    sync();
    m_volume.store(clampVolume(hundredthsDb), std::memory_order_relaxed);
}

}  // namespace plat
