/*
 * Ties each device's ring to the shared SDL output's mixer. createBuffer builds the ring and its
 * SdlRingSource and attaches the source, play and stop switch it under the mixer's lock, and
 * releaseBuffer detaches it before freeing. The output is acquired at open and released in the
 * destructor, after the buffer is gone.
 */
#include "platform/sound/SdlSoundDevice.h"

#include "platform/sound/SdlOutput.h"

namespace plat {

std::unique_ptr<SdlSoundDevice> SdlSoundDevice::open(std::string& error)
{
    SdlOutput* output = SdlOutput::acquire(error);
    if (!output)
        return nullptr;
    return std::unique_ptr<SdlSoundDevice>(new SdlSoundDevice(output));
}

SdlSoundDevice::SdlSoundDevice(SdlOutput* output)
    : m_output(output)
{
}

SdlSoundDevice::~SdlSoundDevice()
{
    releaseBuffer();
    SdlOutput::release(m_output);
}

bool SdlSoundDevice::createBuffer(uint32_t sizeBytes, const SoundFormat& format)
{
    releaseBuffer();
    std::unique_ptr<SoundRing> ring = SoundRing::create(sizeBytes, format);
    if (!ring)
        return false;
    SdlMixer& mixer = m_output->mixer();
    m_source = SdlRingSource::create(*ring, m_volume, mixer.rateHz(), mixer.channels());
    // On failure the new ring is dropped, and the device is left without a buffer, since the old
    // one was already released.
    if (!m_source)
        return false;
    m_ring = std::move(ring);
    // Attaching last means the mixer only sees the source once the device owns both it and its
    // ring.
    mixer.attach(*m_source);
    return true;
}

void SdlSoundDevice::releaseBuffer()
{
    if (m_source) {
        // Once detached, the mixer no longer reads the source or its ring.
        m_output->mixer().detach(*m_source);
        m_source.reset();
    }
    m_ring.reset();
}

bool SdlSoundDevice::play()
{
    if (!m_source)
        return false;
    m_output->mixer().setPlaying(*m_source, true);
    return true;
}

bool SdlSoundDevice::stop()
{
    if (!m_source)
        return false;
    // Under the mixer's lock: no period takes from the ring after this returns.
    m_output->mixer().setPlaying(*m_source, false);
    return true;
}

std::optional<uint32_t> SdlSoundDevice::playCursor()
{
    // Once SDL has stopped the output, nothing takes from the ring, so no cursor is given.
    if (!m_ring || m_output->lost())
        return std::nullopt;
    return m_ring->cursor();
}

bool SdlSoundDevice::awaitPassed(uint64_t totalBytes, uint32_t realTimeoutMs) const
{
    return m_ring && m_ring->awaitPassed(totalBytes, realTimeoutMs);
}

}  // namespace plat
