#pragma once

#include "platform/sound/SoundDevice.h"
#include "platform/sound/SoundRing.h"

#include <atomic>
#include <memory>
#include <optional>

namespace plat {

// What the backends share: the ring, the volume and the primary format, and the checks of the calls that
// only reach the ring. A backend moves the cursor (its own thread, or sync() on the caller's).
class RingSoundDevice : public SoundDevice {
public:
    bool setPrimaryFormat(const SoundFormat& format) override;
    bool hasBuffer() const override { return m_ring != nullptr; }
    std::optional<SoundRegion> lock(uint32_t offset, uint32_t lengthBytes) override;
    bool unlock(SoundRegion region, Commit commit = Commit::Written) override;
    void setVolume(int32_t hundredthsDb) override;
    int32_t volume() const override { return m_volume.load(std::memory_order_relaxed); }

    const std::optional<SoundFormat>& primaryFormat() const { return m_primaryFormat; }
    // The ring's own view, for the backends' tests; nullptr without a ring.
    const SoundRing* ring() const { return m_ring.get(); }

protected:
    // Brings the cursor up to the present before a call looks at the ring or changes what is played.
    virtual void sync() {}

    // Replaced only while nothing pulls from it (the backend's thread stopped or not started).
    std::unique_ptr<SoundRing> m_ring;
    // Read by the pulling thread for every block it plays.
    std::atomic<int32_t> m_volume{kVolumeFull};

private:
    std::optional<SoundFormat> m_primaryFormat;  // caller's thread
};

}  // namespace plat
