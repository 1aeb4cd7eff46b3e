/*
 * Plays the stream's audio messages through a ring buffer on the sound device. queueMessage()
 * parses and queues messages under m_queueMutex from any thread; tick() on the window thread runs
 * under m_lock. While not playing, the tick waits until the queued stamps span the history window,
 * then creates the ring, writes one decoded message and starts the device. While playing, each
 * tick ramps the volume, advances the played total from the cursor, samples the meter and writes
 * at most one message, dropping late ones in a catch-up. When the queue runs dry or the quality
 * changes, the ring is drained and released, and buffering starts over.
 */
#include "media/AudioPlayer.h"

#include "media/AudioStatus.h"
#include "media/VorbisQuality.h"
#include "platform/Clock.h"
#include "session/ShowState.h"

#include <algorithm>
#include <cstring>

namespace trv {

namespace {

// Peak samples are divided by this, the magnitude of the most negative int16 value, to scale them
// against full scale.
constexpr uint32_t kMeterFullScale = 32768;
constexpr int32_t kVolumeSteps = 100;  // hundredths of a decibel per meter unit of volume
constexpr int kMostFadeSteps = 21;     // full to silent

// Always 16 bits per sample, matching the int16 PCM the decoder gives.
plat::SoundFormat soundFormatOf(const VorbisQuality& quality)
{
    plat::SoundFormat format;
    format.channels = quality.channels;
    format.rateHz = quality.rateHz;
    format.bitsPerSample = 16;
    return format;
}

// A byte view over the same samples, made without a copy.
std::span<const uint8_t> bytesOf(std::span<const int16_t> pcm)
{
    return {reinterpret_cast<const uint8_t*>(pcm.data()), pcm.size_bytes()};
}

}  // namespace

// Clears the published counters and attaches before the first tick can publish anything.
AudioPlayer::AudioPlayer(std::unique_ptr<plat::SoundDevice> device, AudioStatus& status,
                         VorbisDecoder::HeaderSetSource headerSets)
    : m_device(std::move(device))
    , m_status(status)
    , m_decoder(std::move(headerSets))
{
    m_status.latencyMs.store(0);
    m_status.underflows.store(0);
    m_status.playing.store(true);
    m_status.attach(this);
}

AudioPlayer::~AudioPlayer()
{
    // First, so that no other thread is inside the player while it goes.
    m_status.detach(this);
    // Taking the lock after detaching waits out any tick still running on another thread before
    // the ring is released.
    std::lock_guard lock(m_lock);
    releaseOutputLocked();
    m_status.presentationDelayMs.store(0);
}

uint32_t AudioPlayer::historyWindowMs()
{
    // A negative window counts as 0, and with a window of 0 start-up begins as soon as any message
    // is queued.
    return static_cast<uint32_t>(std::max<int32_t>(showState().historyWindowMs, 0));
}

uint32_t AudioPlayer::threeTimes(uint32_t windowMs)
{
    // Computed in 64 bits and saturated: a window of 2,000,000,000 ms would give 6e9, which is
    // clamped to UINT32_MAX.
    return static_cast<uint32_t>(std::min<uint64_t>(3ull * windowMs, UINT32_MAX));
}

// Parsing happens outside the queue lock. Only the refusal count and the queue itself are touched
// under it.
void AudioPlayer::queueMessage(std::vector<uint8_t> message, uint32_t arrivalTick)
{
    std::optional<AudioMessage> parsed = AudioMessage::parse(message);
    std::lock_guard guard(m_queueMutex);
    if (!parsed) {
        ++m_refused;
        return;
    }
    Queued queued;
    queued.arrivalTick = arrivalTick;
    queued.timeStampMs = parsed->timeStampMs;
    queued.qualityByte = message[AudioMessage::kHeadBytes - 1];
    queued.bytes = std::move(message);
    // Evicts the oldest messages until both caps hold. A single message larger than
    // kMaxQueuedBytes empties the queue and is still queued, because the loop stops once the queue
    // is empty.
    while (!m_queue.empty() && (m_queue.size() >= kMaxQueued || m_queuedBytes + queued.bytes.size() > kMaxQueuedBytes)) {
        m_queuedBytes -= m_queue.front().bytes.size();
        m_queue.pop_front();
        ++m_overflowed;
    }
    m_queuedBytes += queued.bytes.size();
    m_queue.push_back(std::move(queued));
}

// Without a device nothing is done and the result is empty. Otherwise the tick either plays or
// buffers, depending on whether the ring is running.
AudioPlayer::TickResult AudioPlayer::tick()
{
    std::lock_guard lock(m_lock);
    TickResult result;
    if (!m_device)
        return result;
    const uint32_t now = plat::tickCount();
    if (m_playing)
        playingTickLocked(now, result);
    else
        startUpTickLocked(now, result);
    return result;
}

// Moves the volume one step per call toward silent when muted, or toward full otherwise. From
// -1200, unmuted, a coarse step gives -600, then fine steps give -400, -200 and so on, clamped at
// the end.
void AudioPlayer::rampVolumeLocked()
{
    if (m_muted && m_volume > plat::kVolumeSilent) {
        m_volume -= m_volume < kFineBelow ? kCoarseStep : kFineStep;
        m_volume = std::max(m_volume, plat::kVolumeSilent);
    } else if (!m_muted && m_volume < plat::kVolumeFull) {
        m_volume += m_volume < kFineBelow ? kCoarseStep : kFineStep;
        m_volume = std::min(m_volume, plat::kVolumeFull);
    }
    m_device->setVolume(m_volume);
}

void AudioPlayer::samplePlayedLocked(uint32_t cursor)
{
    // Adds how far the cursor moved, modulo the ring, which assumes it moved less than one lap
    // since the last sample. With the last cursor at 1,763,000 and the new one at 1000, that is
    // 2000 bytes.
    m_playedTotal += (cursor + kRingBytes - m_lastCursor) % kRingBytes;
    m_lastCursor = cursor;
}

void AudioPlayer::noteAudibleLocked()
{
    // Records the wall time once, the first time the output is both unmuted and above silent.
    if (!m_muted && m_volume > plat::kVolumeSilent && m_status.firstAudibleMs.load() == 0)
        m_status.firstAudibleMs.store(plat::clock().nowMs());
}

void AudioPlayer::meterLocked(uint32_t now, TickResult& result)
{
    // A pending m_meterDue forces an immediate sample; otherwise the meter is sampled every
    // kMeterPeriodMs. The signed difference keeps this working when the tick count wraps.
    if (!m_meterDue && static_cast<int32_t>(now - m_nextMeterTick) <= 0)
        return;
    m_meterDue = false;
    m_nextMeterTick = now + kMeterPeriodMs;
    // Covers 100 ms of bytes, rounded down to an even count so that samples stay 2-byte aligned.
    // At 176,400 B/s that is 17,640 bytes.
    const uint32_t length = m_format->bytesPerSecond() * kMeterPeriodMs / 1000 / 2 * 2;
    if (length == 0)
        return;
    // Reads the stretch just behind the play cursor, which freeRingBytesLocked keeps unwritten as
    // history.
    std::optional<plat::SoundRegion> region =
        m_device->lock((m_lastCursor + kRingBytes - length) % kRingBytes, length);
    if (!region)
        return;
    int32_t peak = 0;
    // Reads the region's first span as little-endian 16-bit samples, without telling channels
    // apart.
    std::span<const uint8_t> first = std::as_const(*region).first();
    for (size_t i = 0; i + 1 < first.size(); i += 2)
        peak = std::max<int32_t>(peak, static_cast<int16_t>(first[i] | (first[i + 1] << 8)));
    m_device->unlock(std::move(*region), plat::Commit::Nothing);
    // The volume above silent, in meter units. At 2000 hundredths of a dB above silent with a peak
    // of 16384, this gives 20 × 16384 / 32768 = 10.
    const uint32_t loudness = static_cast<uint32_t>((m_volume - plat::kVolumeSilent) / kVolumeSteps);
    m_meter.set(loudness * static_cast<uint32_t>(peak) / kMeterFullScale, LevelMeter::Scale::Logarithmic);
    result.repaintMeter = true;
}

void AudioPlayer::playingTickLocked(uint32_t now, TickResult& result)
{
    rampVolumeLocked();
    std::optional<uint32_t> cursor = m_device->playCursor();
    // A missing cursor is treated as a lost device: the ring is released and the owner is told.
    if (!cursor) {
        releaseOutputLocked();
        result.deviceLost = true;
        return;
    }
    samplePlayedLocked(*cursor);
    noteAudibleLocked();
    meterLocked(now, result);
    // While draining, nothing is written; the stop completes once the cursor has passed everything
    // written.
    if (m_draining) {
        if (m_playedTotal >= m_writtenTotal)
            finishStopLocked();
        return;
    }

    const uint32_t bufferedMs = bufferedMsLocked();
    // The ring's length in ms at this quality, e.g. 10,000 at 176,400 B/s. With 7,500 ms buffered,
    // 10,000 < 10,500, so this tick writes nothing.
    const auto ringMs = static_cast<uint32_t>(uint64_t{kRingBytes} * 1000 / m_format->bytesPerSecond());
    if (ringMs < bufferedMs + kMinFreeMs)
        return;

    bool otherQuality = false;
    bool nothingThisTick = false;
    const uint32_t windowMs = historyWindowMs();
    const uint32_t catchUpAbove = threeTimes(windowMs);
    const uint64_t keepBelow = uint64_t{windowMs} + kCatchUpToMs;
    const bool onePerTick = (showState().showFlags.load() & kFlagCatchUpOnePerTick) != 0;
    bool catchingUp = false;
    // Pops messages until one is written. A message of another quality is left in the queue, so
    // start-up can begin with it once this ring has stopped.
    for (;;) {
        Queued message;
        {
            std::lock_guard guard(m_queueMutex);
            if (m_queue.empty())
                break;
            if ((m_queue.front().qualityByte & AudioMessage::kQualityMask) != m_quality) {
                otherQuality = true;
                break;
            }
            message = std::move(m_queue.front());
            m_queue.pop_front();
            m_queuedBytes -= message.bytes.size();
        }
        // When this message will be heard: the time since it arrived plus what is already buffered
        // ahead of it. Arrived at 1000, now 1800, with 1200 buffered, gives 2000.
        m_latencyMs = now + bufferedMs - message.arrivalTick;
        m_status.latencyMs.store(m_latencyMs);
        m_status.presentationDelayMs.store(std::min(m_latencyMs, catchUpAbove));
        // A catch-up starts only when the latency is above 3D, and then drops messages until one
        // falls under D+1000. With D=2000, a latency of 6500 starts one, and messages are dropped
        // until one is under 3000.
        if (!catchingUp) {
            if (m_latencyMs <= catchUpAbove) {
                writeMessageLocked(message, result);
                return;
            }
            catchingUp = true;
        }
        if (m_latencyMs < keepBelow) {
            writeMessageLocked(message, result);
            return;
        }
        ++m_counters.dropped;
        // With this show flag set, only one message is dropped per tick, and the tick returns
        // without stopping.
        if (onePerTick) {
            nothingThisTick = true;
            break;
        }
    }
    // Stops only once the queue is spent or the quality changed, and no more than 500 ms is left
    // to hear. A quality change is not counted as an underflow.
    if (nothingThisTick || bufferedMs > kStopAtMs)
        return;
    beginStopLocked(!otherQuality);
}

// Waits until the queued stamps span D, shows that fill on the meter, then starts the ring with
// the first message that gives sound.
void AudioPlayer::startUpTickLocked(uint32_t now, TickResult& result)
{
    const uint32_t windowMs = historyWindowMs();
    uint32_t spanMs = 0;
    {
        std::lock_guard guard(m_queueMutex);
        if (m_queue.empty())
            return;
        spanMs = m_queue.back().timeStampMs - m_queue.front().timeStampMs;
    }
    // The fill is shown as a percentage: a span of 1500 with a window of 2000 shows 75, capped at
    // kMax. A window of 0 shows full.
    m_meter.set(windowMs == 0 ? LevelMeter::kMax : static_cast<uint32_t>(std::min<uint64_t>(
                                                       uint64_t{spanMs} * 100 / windowMs, LevelMeter::kMax)),
                LevelMeter::Scale::Linear);
    result.repaintMeter = true;
    if (spanMs < windowMs)
        return;

    // The decoder stays primed across messages and ticks: its first packet gives no sound, so reopening it
    // for every message would never give any.
    for (;;) {
        Queued message;
        {
            std::lock_guard guard(m_queueMutex);
            if (m_queue.empty())
                return;
            message = std::move(m_queue.front());
            m_queue.pop_front();
            m_queuedBytes -= message.bytes.size();
        }
        std::optional<AudioMessage> parsed = AudioMessage::parse(message.bytes);
        const VorbisQuality* quality = parsed ? VorbisQuality::find(parsed->qualityIndex) : nullptr;
        // Messages that give no sound are counted and dropped one by one, until one plays or the
        // queue is empty.
        if (!quality) {
            ++m_counters.undecodable;
            continue;
        }
        // The decoder is reopened only when the quality changes. A failed open leaves no quality
        // recorded, so the next message tries to open it again.
        if (m_decoderQuality != parsed->qualityIndex) {
            m_decoderQuality.reset();
            if (m_decoder.open(parsed->qualityIndex))
                m_decoderQuality = parsed->qualityIndex;
        }
        std::vector<uint8_t> zeros;
        std::span<const uint8_t> block;
        if (parsed->silence) {
            // Silence becomes zeros of the announced length. A silence length of 0 leaves the
            // block empty, so the message counts as undecodable.
            zeros.assign(parsed->silenceBytes, 0);
            block = zeros;
        } else if (std::optional<std::span<const int16_t>> pcm = decodeLocked(message)) {
            block = bytesOf(*pcm);
        }
        // A block of no bytes is no block.
        if (block.empty()) {
            ++m_counters.undecodable;
            continue;
        }

        // The ring is made at the message's quality. Its size is fixed in bytes, so how long it
        // lasts depends on the quality.
        const plat::SoundFormat format = soundFormatOf(*quality);
        m_device->setPrimaryFormat(format);
        if (!m_device->createBuffer(kRingBytes, format)) {
            releaseOutputLocked();
            result.deviceLost = true;
            return;
        }
        m_format = quality;
        m_quality = parsed->qualityIndex;
        // The totals restart at 0, and positions are counted from this message's start.
        m_writtenTotal = 0;
        m_playedTotal = 0;
        m_lastCursor = 0;
        m_lastMessageStart = 0;
        m_lastMessageTime = parsed->timeStampMs;
        // With the totals at zero, the free space is the ring minus the history reserve. Anything
        // beyond it is cut off and counted.
        const uint32_t count = std::min<uint32_t>(static_cast<uint32_t>(block.size()), freeRingBytesLocked());
        if (count < block.size())
            m_counters.clampedBytes += block.size() - count;
        if (!writeRingLocked(0, block, count)) {
            releaseOutputLocked();
            result.deviceLost = true;
            return;
        }
        m_writtenTotal = count;
        ++m_counters.written;
        // Starts silent, so that while unmuted the ramp raises the volume a step per tick.
        m_volume = plat::kVolumeSilent;
        m_device->setVolume(m_volume);
        if (!m_device->play()) {
            releaseOutputLocked();
            result.deviceLost = true;
            return;
        }
        uint64_t never = 0;
        // The compare-exchange from 0 stores the first play time only once over the status's life.
        m_status.firstPlayMs.compare_exchange_strong(never, plat::clock().nowMs());
        m_playing = true;
        m_draining = false;
        m_meterDue = true;
        m_underflow = false;
        m_status.playing.store(true);
        // The first block is heard from now: the other media wait as long as it has.
        m_latencyMs = now - message.arrivalTick;
        m_status.latencyMs.store(m_latencyMs);
        m_status.presentationDelayMs.store(std::min(m_latencyMs, threeTimes(windowMs)));
        return;
    }
}

// Decodes the payload that follows the head. An empty PCM result is treated the same as a failed
// decode.
std::optional<std::span<const int16_t>> AudioPlayer::decodeLocked(const Queued& message)
{
    if (!m_decoder.ready())
        return std::nullopt;
    std::optional<std::span<const int16_t>> pcm =
        m_decoder.decode(std::span<const uint8_t>(message.bytes).subspan(AudioMessage::kHeadBytes));
    if (!pcm || pcm->empty())
        return std::nullopt;
    return pcm;
}

void AudioPlayer::writeMessageLocked(const Queued& message, TickResult& result)
{
    std::optional<AudioMessage> parsed = AudioMessage::parse(message.bytes);
    if (!parsed)
        return;
    // A window thread that stalled past everything written starts the next message at the cursor, not a
    // lap behind it.
    m_writtenTotal = std::max(m_writtenTotal, m_playedTotal);
    // Anchors audioPositionMs: this message's stamp corresponds to this written offset.
    m_lastMessageStart = m_writtenTotal;
    m_lastMessageTime = parsed->timeStampMs;
    // The meter's colour and style follow each message, and a repaint is asked for only when one
    // of them changes.
    if (parsed->meterColourFlag != m_meter.colourFlag()) {
        m_meter.setColourFlag(parsed->meterColourFlag);
        result.repaintMeter = true;
    }
    if (parsed->meterStyleFlag != m_meter.thinStyle()) {
        m_meter.setThinStyle(parsed->meterStyleFlag);
        result.repaintMeter = true;
    }

    std::span<const uint8_t> block;
    uint32_t size = 0;
    // For silence the block stays empty, so writeRingLocked fills the range with zeros.
    if (parsed->silence) {
        size = parsed->silenceBytes;
    } else if (std::optional<std::span<const int16_t>> pcm = decodeLocked(message)) {
        block = bytesOf(*pcm);
        size = static_cast<uint32_t>(block.size());
    }
    const uint32_t count = std::min(size, freeRingBytesLocked());
    m_counters.clampedBytes += size - count;
    // Nothing decoded, or no free room at all, counts a non-silent message as undecodable.
    if (count == 0) {
        if (!parsed->silence)
            ++m_counters.undecodable;
        return;
    }
    // Writes at the written total modulo the ring. If the write fails, the totals stay unchanged.
    if (writeRingLocked(static_cast<uint32_t>(m_writtenTotal % kRingBytes), block, count)) {
        m_writtenTotal += count;
        ++m_counters.written;
    }
}

bool AudioPlayer::writeRingLocked(uint32_t offset, std::span<const uint8_t> bytes, uint32_t count)
{
    std::optional<plat::SoundRegion> region = m_device->lock(offset, count);
    if (!region)
        return false;
    // When the range runs past the ring's end, the region comes in two spans: the end of the ring,
    // then its start.
    std::span<uint8_t> first = region->first();
    std::span<uint8_t> second = region->second();
    if (bytes.empty()) {
        std::fill(first.begin(), first.end(), uint8_t{0});
        std::fill(second.begin(), second.end(), uint8_t{0});
    } else {
        std::memcpy(first.data(), bytes.data(), first.size());
        std::memcpy(second.data(), bytes.data() + first.size(), second.size());
    }
    return m_device->unlock(std::move(*region), plat::Commit::Written);
}

uint32_t AudioPlayer::freeRingBytesLocked() const
{
    // Behind the cursor the device keeps what was just played for the meter; writing into it would be heard
    // a lap late.
    const uint32_t frame = m_format ? m_format->frameBytes() : 2;
    const uint32_t history =
        m_format ? std::min(m_format->bytesPerSecond() * plat::kSoundHistoryMs / 1000, kRingBytes / 4) : kRingBytes / 4;
    const uint64_t buffered = m_writtenTotal > m_playedTotal ? m_writtenTotal - m_playedTotal : 0;
    const uint64_t used = buffered + history;
    const uint32_t free = used >= kRingBytes ? 0 : static_cast<uint32_t>(kRingBytes - used);
    // Rounded down to whole frames: with 4-byte frames, 1,000,003 free bytes give 1,000,000.
    return free / frame * frame;
}

void AudioPlayer::beginStopLocked(bool underflow)
{
    // What is in the ring is heard out on the following ticks; the window thread never sleeps for it.
    m_draining = true;
    m_drainIsUnderflow = underflow;
    // If nothing is left to hear, the stop completes at once instead of on a later tick.
    if (m_playedTotal >= m_writtenTotal)
        finishStopLocked();
}

void AudioPlayer::finishStopLocked()
{
    const bool underflow = m_drainIsUnderflow;
    releaseOutputLocked();
    // Only an underflow marks the status as not playing and clears the delay; a stop for a quality
    // change leaves both as they are.
    if (underflow) {
        m_underflow = true;
        m_status.playing.store(false);
        m_status.presentationDelayMs.store(0);
        m_status.underflows.fetch_add(1);
    }
}

void AudioPlayer::releaseOutputLocked()
{
    if (m_device && m_device->hasBuffer()) {
        m_device->stop();
        m_device->releaseBuffer();
    }
    // The decoder is closed, so the next start-up reopens and primes it. The device itself is kept
    // for the next ring.
    m_decoder.close();
    m_decoderQuality.reset();
    m_playing = false;
    m_draining = false;
    m_format = nullptr;
}

void AudioPlayer::setMuted(bool muted)
{
    std::lock_guard lock(m_lock);
    // Only sets the flag; the volume moves on later ticks, or in fadeOut().
    m_muted = muted;
}

bool AudioPlayer::muted() const
{
    std::lock_guard lock(m_lock);
    return m_muted;
}

void AudioPlayer::fadeOut()
{
    {
        std::lock_guard lock(m_lock);
        // Returns at once when not playing, already muted or already silent, leaving the meter
        // untouched.
        if (!m_playing || m_muted || m_volume == plat::kVolumeSilent)
            return;
        m_muted = true;
    }
    // The lock is never held while sleeping: the stream clock reads the position meanwhile.
    for (int step = 0; step < kMostFadeSteps; ++step) {
        {
            std::lock_guard lock(m_lock);
            if (!m_playing || m_volume == plat::kVolumeSilent)
                break;
            rampVolumeLocked();
        }
        plat::sleepMs(kTickMs);
    }
    std::lock_guard lock(m_lock);
    // Clears the meter even when the loop ended early because playback stopped.
    m_meter.set(0, LevelMeter::Scale::Linear);
}

uint32_t AudioPlayer::audioPositionMs()
{
    std::lock_guard lock(m_lock);
    if (!m_playing || !m_format || m_format->bytesPerSecond() == 0)
        return 0;
    std::optional<uint32_t> cursor = m_device->playCursor();
    if (!cursor)
        return 0;
    // The result is the last written message's stamp plus how far the cursor has moved from that
    // message's start.
    samplePlayedLocked(*cursor);
    // Ahead of the last message's start (not yet heard) the difference is negative.
    const auto sinceStart = static_cast<int64_t>(m_playedTotal) - static_cast<int64_t>(m_lastMessageStart);
    const int64_t ms = sinceStart * 1000 / m_format->bytesPerSecond();
    // At 176,400 B/s, a cursor 17,640 bytes short of the start gives -100 ms. The wrapping uint32
    // sum then still yields stamp 50,000 - 100 = 49,900.
    return m_lastMessageTime + static_cast<uint32_t>(ms);
}

uint32_t AudioPlayer::bufferedMsLocked() const
{
    if (!m_format)
        return 0;
    // Zero once the cursor has passed everything written.
    const uint64_t bufferedBytes = m_writtenTotal > m_playedTotal ? m_writtenTotal - m_playedTotal : 0;
    return static_cast<uint32_t>(bufferedBytes * 1000 / m_format->bytesPerSecond());
}

uint32_t AudioPlayer::bufferedMs()
{
    std::lock_guard lock(m_lock);
    if (!m_playing)
        return 0;
    // If the cursor cannot be read, the last sampled played total is used.
    if (std::optional<uint32_t> cursor = m_device->playCursor())
        samplePlayedLocked(*cursor);
    return bufferedMsLocked();
}

bool AudioPlayer::ringPlaying() const
{
    std::lock_guard lock(m_lock);
    return m_playing;
}

bool AudioPlayer::draining() const
{
    std::lock_guard lock(m_lock);
    return m_draining;
}

std::optional<unsigned> AudioPlayer::playingQuality() const
{
    std::lock_guard lock(m_lock);
    return m_playing ? std::optional<unsigned>(m_quality) : std::nullopt;
}

int32_t AudioPlayer::volume() const
{
    std::lock_guard lock(m_lock);
    return m_volume;
}

size_t AudioPlayer::queuedMessages() const
{
    std::lock_guard guard(m_queueMutex);
    return m_queue.size();
}

AudioPlayer::Counters AudioPlayer::counters() const
{
    Counters counters;
    {
        // The two locks are taken one after the other, never both at once.
        std::lock_guard lock(m_lock);
        counters = m_counters;
    }
    std::lock_guard guard(m_queueMutex);
    counters.refused = m_refused;
    counters.overflowed = m_overflowed;
    return counters;
}

}  // namespace trv
