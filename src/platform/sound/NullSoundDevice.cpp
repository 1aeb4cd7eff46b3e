/*
 * Moves a silent device's ring cursor by the frames an ideal output would have played since
 * play(), by the process clock, and can hand every passed byte to a WAV recorder. Each call that
 * reads or changes playback first runs sync(), which turns elapsed time into whole frames and
 * passes the newly due bytes.
 */
#include "platform/sound/NullSoundDevice.h"

#include "platform/Clock.h"

#include <algorithm>
#include <vector>

namespace plat {

namespace {

// The recorder's share of the ring is copied out in pieces of this size.
constexpr uint64_t kRecordChunkBytes = 64 * 1024;

// Whole frames in `ns` at `rateHz`, without overflow for any uptime.
uint64_t framesIn(uint64_t ns, uint32_t rateHz)
{
    // Seconds and the remainder are scaled apart so that ns * rateHz cannot overflow. For example,
    // 1.5e9 ns at 44100 Hz gives 1 * 44100 + 500000000 * 44100 / 1e9 = 66150 frames.
    return ns / 1'000'000'000 * rateHz + ns % 1'000'000'000 * rateHz / 1'000'000'000;
}

// The format a recorder starts its first file with, until a ring gives its own.
constexpr SoundFormat kDefaultRecordFormat{2, 44100, 16};

}  // namespace

NullSoundDevice::NullSoundDevice() = default;

NullSoundDevice::NullSoundDevice(std::unique_ptr<WavRecorder> recorder)
    : m_recorder(std::move(recorder))
{
}

std::unique_ptr<NullSoundDevice> NullSoundDevice::recordingTo(const std::string& path)
{
    std::unique_ptr<WavRecorder> recorder = WavRecorder::open(path, kDefaultRecordFormat);
    if (!recorder)
        return nullptr;
    return std::unique_ptr<NullSoundDevice>(new NullSoundDevice(std::move(recorder)));
}

NullSoundDevice::~NullSoundDevice()
{
    sync();
}

bool NullSoundDevice::createBuffer(uint32_t sizeBytes, const SoundFormat& format)
{
    // Releasing first stops the old ring, which passes what it still owed, before the new ring
    // replaces it.
    releaseBuffer();
    std::unique_ptr<SoundRing> ring = SoundRing::create(sizeBytes, format);
    // The recorder is given the ring's format. If that fails, the new ring is dropped and the
    // device is left without one.
    if (!ring || (m_recorder && !m_recorder->begin(format)))
        return false;
    m_ring = std::move(ring);
    return true;
}

void NullSoundDevice::releaseBuffer()
{
    stop();
    m_ring.reset();
}

bool NullSoundDevice::play()
{
    if (!m_ring)
        return false;
    // A second play() changes nothing. Resetting the start and count here would lose the frames
    // due since the last sync.
    if (!m_playing) {
        m_playing = true;
        m_playStartNs = clock().nowNs();
        m_framesSinceStart = 0;
    }
    return true;
}

bool NullSoundDevice::stop()
{
    if (!m_ring)
        return false;
    sync();
    m_playing = false;
    return true;
}

std::optional<uint32_t> NullSoundDevice::playCursor()
{
    if (!m_ring)
        return std::nullopt;
    sync();
    return m_ring->cursor();
}

void NullSoundDevice::sync()
{
    if (!m_ring || !m_playing)
        return;
    // Frames are counted from play() rather than from the last sync, so rounding never adds up.
    // The bytes due are the new frames beyond those already passed, times the frame size.
    uint64_t frames = framesIn(clock().nowNs() - m_playStartNs, m_ring->format().rateHz);
    uint64_t due = frames - m_framesSinceStart;
    m_framesSinceStart = frames;
    pass(due * m_ring->format().blockAlign());
}

void NullSoundDevice::pass(uint64_t bytes)
{
    // Without a recorder, the due bytes are only skipped past.
    if (!m_recorder) {
        m_ring->skip(bytes);
        return;
    }
    std::vector<uint8_t> chunk;
    int32_t volume = m_volume.load(std::memory_order_relaxed);
    while (bytes > 0) {
        // At most 64 KiB is copied at a time, so a long gap does not allocate its whole size. The
        // volume is read once, so the whole pass records at one level.
        chunk.resize(std::min(bytes, kRecordChunkBytes));
        m_ring->take(chunk);
        m_recorder->record(chunk, volume);
        bytes -= chunk.size();
    }
}

}  // namespace plat
