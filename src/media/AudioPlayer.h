#pragma once

#include "media/AudioMessage.h"
#include "media/LevelMeter.h"
#include "media/VorbisDecoder.h"
#include "platform/sound/SoundDevice.h"

#include <cstdint>
#include <deque>
#include <memory>
#include <mutex>
#include <optional>
#include <vector>

namespace trv {

class AudioStatus;
struct VorbisQuality;

// The show's sound: takes the audio messages of the stream, waits until they cover the history window D,
// then decodes one message per tick into the sound device's ring and keeps the output a steady time behind
// the stream. It gives the audio clock, the presentation delay that holds the other media in step with what
// is heard, the mute ramps and the level meter's values. The tick and the mute switch run on the window
// thread; audioPositionMs() may come from any thread.
class AudioPlayer {
public:
    // 10 s of 44.1 kHz 16-bit stereo, whatever the quality.
    static constexpr uint32_t kRingBytes = 1'764'000;
    static constexpr uint32_t kTickMs = 16;
    static constexpr uint32_t kMeterPeriodMs = 100;
    // The ring keeps at least this much free ahead of what is written.
    static constexpr uint32_t kMinFreeMs = 3000;
    // With no usable message, playback stops once no more than this is left to hear.
    static constexpr uint32_t kStopAtMs = 500;
    // A catch-up drops messages until one arrived less than D plus this ago.
    static constexpr uint32_t kCatchUpToMs = 1000;
    static constexpr int32_t kCoarseStep = 600;    // volume step far from full (hundredths of a dB)
    static constexpr int32_t kFineStep = 200;      // volume step near full
    static constexpr int32_t kFineBelow = -1000;   // where the fine steps start
    static constexpr uint64_t kFlagSound = 1ull << 16;
    // Messages kept while they wait (at most one message of a steady stream per 16 ms is taken while playing,
    // and while buffering the stamps may never span D): the oldest go first.
    static constexpr size_t kMaxQueued = 4096;
    static constexpr size_t kMaxQueuedBytes = 16u << 20;
    // The catch-up looks at one message per tick.
    static constexpr uint64_t kFlagCatchUpOnePerTick = 1ull << 52;

    struct Counters {
        uint64_t refused = 0;     // malformed messages, dropped on arrival
        uint64_t dropped = 0;     // dropped by a catch-up
        uint64_t written = 0;     // messages written to the ring
        uint64_t undecodable = 0; // messages that gave no sound
        uint64_t clampedBytes = 0;  // PCM that did not fit the free ring
        uint64_t overflowed = 0;    // dropped from a full queue
    };

    struct TickResult {
        bool repaintMeter = false;
        bool deviceLost = false;  // the owner must destroy the player (not from inside the tick)
    };

    // The player publishes to `status` until it is destroyed.
    AudioPlayer(std::unique_ptr<plat::SoundDevice> device, AudioStatus& status,
                VorbisDecoder::HeaderSetSource headerSets = VorbisDecoder::moduleResources());
    ~AudioPlayer();
    AudioPlayer(const AudioPlayer&) = delete;
    AudioPlayer& operator=(const AudioPlayer&) = delete;

    // An audio message as it arrived; malformed ones are counted and dropped. Only while the show has sound.
    void queueMessage(std::vector<uint8_t> message, uint32_t arrivalTick);

    // One output step (every kTickMs): ramps the volume, samples the meter, writes at most one message, or
    // buffers until the queue covers D and starts playing.
    TickResult tick();

    void setMuted(bool muted);
    bool muted() const;
    // Mutes and ramps the volume down on the clock, for at most 21 steps, without pumping messages.
    void fadeOut();

    // Stream time in ms of the sample heard now; 0 when not playing.
    uint32_t audioPositionMs();
    // Written to the ring and not yet heard, in ms; 0 when not playing.
    uint32_t bufferedMs();
    // The ring plays (not buffering).
    bool ringPlaying() const;
    bool draining() const;
    // The quality index being played; none while buffering.
    std::optional<unsigned> playingQuality() const;
    int32_t volume() const;
    size_t queuedMessages() const;
    Counters counters() const;
    const LevelMeter& meter() const { return m_meter; }
    LevelMeter& meter() { return m_meter; }

private:
    struct Queued {
        std::vector<uint8_t> bytes;
        uint32_t arrivalTick = 0;
        uint32_t timeStampMs = 0;
        uint8_t qualityByte = 0;
    };

    static uint32_t historyWindowMs();
    static uint32_t threeTimes(uint32_t windowMs);
    void rampVolumeLocked();
    void samplePlayedLocked(uint32_t cursor);
    void meterLocked(uint32_t now, TickResult& result);
    void playingTickLocked(uint32_t now, TickResult& result);
    void startUpTickLocked(uint32_t now, TickResult& result);
    std::optional<Queued> selectMessageLocked(uint32_t now, uint32_t bufferedMs, bool& otherQuality);
    void writeMessageLocked(const Queued& message, TickResult& result);
    bool writeRingLocked(uint32_t offset, std::span<const uint8_t> bytes, uint32_t count);
    uint32_t freeRingBytesLocked() const;
    uint32_t bufferedMsLocked() const;
    void beginStopLocked(bool underflow);
    void finishStopLocked();
    void releaseOutputLocked();
    std::optional<std::span<const int16_t>> decodeLocked(const Queued& message);
    void noteAudibleLocked();

    mutable std::recursive_mutex m_lock;
    // Guarded by m_lock:
    std::unique_ptr<plat::SoundDevice> m_device;
    AudioStatus& m_status;
    VorbisDecoder m_decoder;
    std::optional<unsigned> m_decoderQuality;  // the set the decoder was primed with; kept across start-up ticks
    const VorbisQuality* m_format = nullptr;   // of the playing quality; gives B
    uint8_t m_quality = 255;
    bool m_playing = false;  // the ring exists and plays
    bool m_muted = false;
    bool m_underflow = false;
    bool m_draining = false;
    bool m_drainIsUnderflow = false;
    int32_t m_volume = plat::kVolumeSilent;
    uint32_t m_nextMeterTick = 0;
    bool m_meterDue = true;
    // Bytes since playback started: written to the ring, and passed by the play cursor. Kept in 64 bits so
    // that the position never wraps with the ring.
    uint64_t m_writtenTotal = 0;
    uint64_t m_playedTotal = 0;
    uint32_t m_lastCursor = 0;
    uint64_t m_lastMessageStart = 0;  // in written bytes
    uint32_t m_lastMessageTime = 0;
    uint32_t m_latencyMs = 0;
    Counters m_counters;
    LevelMeter m_meter;  // window thread

    mutable std::mutex m_queueMutex;
    std::deque<Queued> m_queue;  // guarded by m_queueMutex
    uint64_t m_refused = 0;      // guarded by m_queueMutex
    uint64_t m_overflowed = 0;   // guarded by m_queueMutex
    size_t m_queuedBytes = 0;    // guarded by m_queueMutex
};

}  // namespace trv
