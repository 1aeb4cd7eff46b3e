#include "media/AudioPlayer.h"

#include "media/AudioStatus.h"
#include "media/AudioTestSupport.h"
#include "platform/Clock.h"
#include "platform/sound/NullSoundDevice.h"
#include "session/ShowState.h"

#include "common/ChildProcess.h"
#include "common/WavContents.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace {

using namespace trv;
using trvtest::silenceFor;
using trvtest::silenceMessage;

constexpr uint32_t kWindowMs = 2000;  // D
constexpr uint8_t kQ0 = 0;            // 8 kHz mono: B = 16000
constexpr uint32_t kMessageMs = 200;

using trvtest::LosableDevice;

class AudioPlayerTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        showState().historyWindowMs = kWindowMs;
        showState().showFlags.store(AudioPlayer::kFlagSound);
    }
    void TearDown() override
    {
        m_player.reset();
        showState().historyWindowMs = 10000;
        showState().showFlags.store(0);
    }

    // A player on the null device, or one recording to `wav` in the test's folder.
    AudioPlayer& make(const std::string& wav = "")
    {
        std::unique_ptr<plat::SoundDevice> device;
        if (wav.empty())
            device = std::make_unique<plat::NullSoundDevice>();
        else
            device = plat::NullSoundDevice::recordingTo(path(wav));
        m_device = device.get();
        m_player = std::make_unique<AudioPlayer>(std::move(device), m_status, trvtest::committedSets());
        return *m_player;
    }
    AudioPlayer& makeLosable()
    {
        auto device = std::make_unique<LosableDevice>();
        m_losable = device.get();
        m_device = device.get();
        m_player = std::make_unique<AudioPlayer>(std::move(device), m_status, trvtest::committedSets());
        return *m_player;
    }

    std::string path(const std::string& name) const { return m_dir.path() + "/" + name; }

    AudioPlayer::TickResult step()
    {
        m_clock->advance(AudioPlayer::kTickMs);
        return m_player->tick();
    }
    void steps(int count)
    {
        for (int i = 0; i < count; ++i)
            step();
    }

    void queue(std::vector<uint8_t> message) { m_player->queueMessage(std::move(message), plat::tickCount()); }
    // Silence messages of 200 ms with contiguous stamps from `fromMs` to `toMs`, both included.
    uint32_t queueSilence(uint32_t fromMs, uint32_t toMs, uint8_t quality = kQ0)
    {
        for (uint32_t t = fromMs; t <= toMs; t += kMessageMs)
            queue(silenceFor(t, quality, kMessageMs));
        return toMs + kMessageMs;
    }
    // Queues D of silence, starts playing and writes all of it: the ring then holds it and the queue is empty.
    uint32_t startPlaying()
    {
        uint32_t next = queueSilence(0, kWindowMs);
        for (int i = 0; i < 40 && m_player->queuedMessages() > 0; ++i)
            step();
        EXPECT_TRUE(m_player->ringPlaying());
        EXPECT_EQ(m_player->queuedMessages(), 0u);
        return next;
    }

    plat::ScopedManualClock m_clock;
    trvtest::TempDir m_dir;
    AudioStatus m_status;
    plat::SoundDevice* m_device = nullptr;
    LosableDevice* m_losable = nullptr;
    std::unique_ptr<AudioPlayer> m_player;
};

TEST_F(AudioPlayerTest, PlaybackStartsOnceTheQueueCoversDAndTheMeterShowsTheBuffering)
{
    AudioPlayer& player = make();
    queueSilence(0, kWindowMs - kMessageMs);  // stamps 0..1800: a span of 1800 ms
    step();
    EXPECT_FALSE(player.ringPlaying());
    EXPECT_EQ(player.meter().level(), 90) << "1800 of 2000 ms buffered";
    EXPECT_EQ(m_status.presentationDelayMs.load(), 0u) << "nothing is heard yet: nothing else waits for it";

    queue(silenceFor(kWindowMs, kQ0, kMessageMs));
    step();
    EXPECT_TRUE(player.ringPlaying());
    EXPECT_EQ(player.playingQuality(), kQ0);
    EXPECT_EQ(player.bufferedMs(), kMessageMs) << "the first message is the first block";
    EXPECT_EQ(player.volume(), plat::kVolumeSilent) << "it fades in from silence";
}

TEST_F(AudioPlayerTest, AToneIsPlayedAsSentAtEveryStep)
{
    AudioPlayer& player = make("tone.wav");
    for (auto& m : trvtest::toneMessages(5, 440, 4.0))
        queue(std::move(m));
    steps(30 + 2000 / 16);  // start, write everything, and play two seconds of the four
    EXPECT_TRUE(player.ringPlaying());
    m_player.reset();  // the recorder writes what was due

    trvtest::WavContents wav = trvtest::readWav(path("tone.wav"));
    ASSERT_EQ(wav.channels, 2);
    ASSERT_EQ(wav.rate, 44100u);
    std::optional<size_t> loud = trvtest::firstLoudFrame(wav.samples, 2, 2000);
    ASSERT_TRUE(loud) << "the tone was heard";
    EXPECT_LT(*loud, 44100u / 2) << "within the fade-in";
    EXPECT_NEAR(trvtest::zeroCrossingHz(wav.samples, 2, 44100, *loud + 44100 / 2, 44100), 440.0, 2.0);
}

// Latencies are set by the arrival tick given with each message: latency = now + buffered - arrival.
TEST_F(AudioPlayerTest, CatchUpStartsAbove3DAndDropsUntilBelowDPlus1000)
{
    constexpr uint32_t k3D = 3 * kWindowMs;
    constexpr uint32_t kKeepBelow = kWindowMs + 1000;
    struct Case {
        const char* what;
        std::vector<uint32_t> latencies;
        uint64_t flags;
        uint64_t dropped;
        uint64_t written;
        size_t leftQueued;
        uint32_t delay;  // the presentation delay afterwards
    };
    const std::vector<Case> cases = {
        {"exactly 3D is played", {k3D}, 0, 0, 1, 0, k3D},
        {"3D + 1 starts a catch-up that keeps D + 999", {k3D + 1, kKeepBelow - 1}, 0, 1, 1, 0, kKeepBelow - 1},
        {"D + 1000 is dropped too", {k3D + 1, 4000, kKeepBelow, kKeepBelow - 1, 100}, 0, 3, 1, 1, kKeepBelow - 1},
        {"a catch-up that empties the queue writes nothing", {k3D + 1}, 0, 1, 0, 0, k3D},
        {"bit 52: one look per tick", {k3D + 1, kKeepBelow - 1}, AudioPlayer::kFlagCatchUpOnePerTick, 1, 0, 1, k3D},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        showState().showFlags.store(AudioPlayer::kFlagSound | c.flags);
        AudioPlayer& player = make();
        uint32_t stamp = startPlaying();
        const AudioPlayer::Counters before = player.counters();

        m_clock->advance(AudioPlayer::kTickMs);
        const uint32_t now = plat::tickCount();
        const uint32_t buffered = player.bufferedMs();
        for (uint32_t latency : c.latencies) {
            player.queueMessage(silenceFor(stamp, kQ0, kMessageMs), now + buffered - latency);
            stamp += kMessageMs;
        }
        player.tick();
        EXPECT_EQ(player.counters().dropped - before.dropped, c.dropped);
        EXPECT_EQ(player.counters().written - before.written, c.written);
        EXPECT_EQ(player.queuedMessages(), c.leftQueued);
        EXPECT_EQ(m_status.presentationDelayMs.load(), std::min(c.delay, k3D));
        EXPECT_TRUE(player.ringPlaying());
    }
}

TEST_F(AudioPlayerTest, AnUnderflowIsCountedOnceAndPlayingResumesAfterBuffering)
{
    AudioPlayer& player = make();
    const uint64_t startedMs = plat::clock().nowMs();
    uint32_t next = startPlaying();
    EXPECT_TRUE(m_status.playing.load());

    // 2200 ms were written; the ring runs dry and what is in it is heard out first.
    int ticks = 0;
    while (player.ringPlaying() && ticks++ < 1000)
        step();
    EXPECT_FALSE(player.ringPlaying());
    EXPECT_GE(plat::clock().nowMs() - startedMs, kWindowMs + kMessageMs) << "stopped before the ring was heard out";
    EXPECT_EQ(m_status.underflows.load(), 1u);
    EXPECT_FALSE(m_status.playing.load());
    EXPECT_EQ(m_status.presentationDelayMs.load(), 0u);
    steps(200);
    EXPECT_EQ(m_status.underflows.load(), 1u) << "one underflow, counted once";

    queueSilence(next, next + kWindowMs);
    step();
    EXPECT_TRUE(player.ringPlaying());
    EXPECT_TRUE(m_status.playing.load()) << "the underflow flag clears when playback starts again";
    EXPECT_EQ(m_status.underflows.load(), 1u);
}

TEST_F(AudioPlayerTest, AQualityChangeIsPlayedOutAndRestartsWithoutAnUnderflow)
{
    AudioPlayer& player = make();
    const uint64_t startedMs = plat::clock().nowMs();
    uint32_t next = startPlaying();
    queueSilence(next, next + kWindowMs, 1);  // 11025 Hz mono from here on
    int ticks = 0;
    while (player.playingQuality() == kQ0 && ticks++ < 1000)
        step();
    EXPECT_GE(plat::clock().nowMs() - startedMs, kWindowMs + kMessageMs)
        << "the old quality was heard out before the new one began";
    EXPECT_EQ(m_status.underflows.load(), 0u);
    EXPECT_TRUE(m_status.playing.load());
    step();
    EXPECT_EQ(player.playingQuality(), 1u) << "the new quality starts at once: its queue already covers D";
    EXPECT_EQ(m_status.underflows.load(), 0u);
}

TEST_F(AudioPlayerTest, MuteFadesOutIn21TicksAndUnmuteFadesInIn20)
{
    AudioPlayer& player = make();
    queueSilence(0, 4 * kWindowMs);  // enough to keep playing throughout
    step();
    ASSERT_TRUE(player.ringPlaying());
    std::vector<int32_t> in, out;
    for (int i = 0; i < 20; ++i) {
        step();
        in.push_back(player.volume());
    }
    player.setMuted(true);
    for (int i = 0; i < 21; ++i) {
        step();
        out.push_back(player.volume());
    }
    const std::vector<int32_t> fadeIn = {-9400, -8800, -8200, -7600, -7000, -6400, -5800, -5200, -4600, -4000,
                                         -3400, -2800, -2200, -1600, -1000, -800,  -600,  -400,  -200,  0};
    const std::vector<int32_t> fadeOut = {-200,  -400,  -600,  -800,  -1000, -1200, -1800, -2400, -3000, -3600, -4200,
                                          -4800, -5400, -6000, -6600, -7200, -7800, -8400, -9000, -9600, -10000};
    EXPECT_EQ(in, fadeIn);
    EXPECT_EQ(out, fadeOut);
    EXPECT_EQ(m_device->volume(), plat::kVolumeSilent) << "the device follows every step";
}

TEST_F(AudioPlayerTest, MalformedMessagesAreRefusedOnArrival)
{
    AudioPlayer& player = make();
    const std::vector<std::vector<uint8_t>> bad = {
        {},
        {0, 1, 2, 3, 4},                    // under 6 bytes
        silenceMessage(0, kQ0, -2),         // negative count
        silenceMessage(0, kQ0, 3),          // not whole frames
        silenceMessage(0, kQ0, 160002),     // past 10 s
        silenceMessage(0, 12, 200),         // a quality without a format
        {0x81, 0, 0, 0, 0, 0, 0, 0, 0, 0},  // kind 1
        {0x80, 0, 0, 0, 0, 0, 8},           // silence without its whole count
    };
    for (const auto& m : bad)
        queue(m);
    EXPECT_EQ(player.counters().refused, bad.size());
    EXPECT_EQ(player.queuedMessages(), 0u);
}

TEST_F(AudioPlayerTest, TheQueueIsBoundedWhileTheStampsNeverSpanD)
{
    AudioPlayer& player = make();
    for (int i = 0; i < 5000; ++i)
        queue(silenceFor(0, kQ0, kMessageMs));  // all stamped 0: the buffer never covers D
    step();
    EXPECT_FALSE(player.ringPlaying());
    EXPECT_EQ(player.queuedMessages(), AudioPlayer::kMaxQueued);
    EXPECT_EQ(player.counters().overflowed, 5000 - AudioPlayer::kMaxQueued);
}

TEST_F(AudioPlayerTest, StartUpSkipsMessagesThatGiveNoSound)
{
    struct Case {
        const char* what;
        std::vector<uint8_t> first;
    };
    const uint8_t pastEnd[] = {0xFF, 0x7F, 1, 2, 3};  // a packet length past the payload
    const uint8_t noise[] = {4, 0, 1, 2, 3, 4};       // a packet that is no Vorbis audio
    const std::vector<Case> cases = {
        {"zero bytes of silence", silenceMessage(0, kQ0, 0)},
        {"no packets at all", trvtest::packetMessage(0, kQ0, {})},
        {"a packet past the payload", trvtest::packetMessage(0, kQ0, pastEnd)},
        {"a packet the decoder refuses", trvtest::packetMessage(0, kQ0, noise)},
        {"a quality without a set", trvtest::packetMessage(0, 12, noise)},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        AudioPlayer& player = make();
        queue(c.first);
        queue(silenceFor(kWindowMs, kQ0, kMessageMs));
        step();
        EXPECT_TRUE(player.ringPlaying()) << "the next message starts playback";
        EXPECT_EQ(player.bufferedMs(), kMessageMs);
        EXPECT_EQ(player.counters().undecodable, 1u);
    }
}

// The first packet after the decoder is primed gives no samples: a decoder reopened for every message would
// never give any.
TEST_F(AudioPlayerTest, OnePacketMessagesPlayBecauseTheDecoderStaysPrimed)
{
    showState().historyWindowMs = 0;
    AudioPlayer& player = make();
    const VorbisQuality& q = *VorbisQuality::find(5);
    std::vector<std::vector<uint8_t>> packets = trvtest::encodedPackets(5, trvtest::tone(q, 440, 1.0));
    ASSERT_GE(packets.size(), 3u);
    // D = 0: each tick finds one message, so the start-up sees them one at a time.
    queue(trvtest::packetMessage(0, 5, trvtest::audioPayload({packets[0]})));
    step();
    EXPECT_FALSE(player.ringPlaying()) << "the first packet gives no samples";
    EXPECT_EQ(player.meter().level(), 100) << "D = 0 counts as fully buffered";
    queue(trvtest::packetMessage(10, 5, trvtest::audioPayload({packets[1]})));
    step();
    EXPECT_TRUE(player.ringPlaying());
    EXPECT_GT(player.bufferedMs(), 0u);
}

TEST_F(AudioPlayerTest, ABlockLargerThanTheFreeRingIsClamped)
{
    AudioPlayer& player = make();
    constexpr uint8_t kQ7 = 7;  // 176400 bytes per second: the ring holds 10 s
    queue(silenceMessage(0, kQ7, 1764000));  // 10 s: what the ring holds, with nothing kept behind the cursor
    queue(silenceFor(kWindowMs, kQ7, kMessageMs));
    step();
    ASSERT_TRUE(player.ringPlaying());
    EXPECT_GT(player.counters().clampedBytes, 0u);
    EXPECT_LE(player.bufferedMs(), 9000u) << "one second behind the cursor stays for the meter";
    steps(100);
    EXPECT_TRUE(player.ringPlaying());
}

TEST_F(AudioPlayerTest, ThePositionFollowsWhatIsHeardAcrossEveryMessageStart)
{
    AudioPlayer& player = make();
    queueSilence(0, 6000);
    step();
    ASSERT_TRUE(player.ringPlaying());
    const uint64_t playStartMs = plat::clock().nowMs();
    uint32_t previous = player.audioPositionMs();
    for (int i = 0; i < 300; ++i) {  // 4.8 s: well past many message starts
        step();
        const uint32_t position = player.audioPositionMs();
        const auto heard = static_cast<int64_t>(plat::clock().nowMs() - playStartMs);
        ASSERT_NEAR(static_cast<int64_t>(position), heard, 1) << "tick " << i;
        ASSERT_GE(position, previous);
        previous = position;
    }
    EXPECT_EQ(m_status.audioPositionMs(), player.audioPositionMs()) << "the published clock asks the player";
}

// The stream's stamps jump (the producer paused, a catch-up dropped messages): the position follows the
// stamp of each message as it is heard, not the count of bytes since playback began.
TEST_F(AudioPlayerTest, ThePositionFollowsEachMessagesStampAcrossAJump)
{
    AudioPlayer& player = make();
    queueSilence(0, kWindowMs);          // 2200 ms of sound stamped 0 to 2199
    queueSilence(50'000, 52'000);        // then stamps from 50 s
    step();
    const uint64_t playStartMs = plat::clock().nowMs();
    for (int i = 0; i < 20; ++i)
        step();  // everything written
    while (plat::clock().nowMs() - playStartMs < 2400)
        step();
    const auto heard = static_cast<uint32_t>(plat::clock().nowMs() - playStartMs);
    EXPECT_NEAR(player.audioPositionMs(), 50'000 + (heard - 2200), 2);
}

// A window thread that stalled longer than the ring's contents: the next message is heard at once, not a lap
// later, and what was played before does not come round again.
TEST_F(AudioPlayerTest, AfterAStallTheNextMessageIsHeardAtTheCursor)
{
    AudioPlayer& player = make("stall.wav");
    for (auto& m : trvtest::toneMessages(0, 440, 3.0))
        queue(std::move(m));
    steps(30);
    ASSERT_TRUE(player.ringPlaying());
    m_clock->advance(6000);  // the window thread is stuck; the ring runs into silence
    std::vector<std::vector<uint8_t>> more = trvtest::toneMessages(0, 440, 1.0, 10000);
    for (auto& m : more)
        queue(std::move(m));
    steps(1);
    EXPECT_TRUE(player.ringPlaying()) << "messages were queued: no underflow";
    steps(20);
    m_player.reset();

    // Played from the first tick: 30 ticks, the stall, 21 ticks.
    trvtest::WavContents wav = trvtest::readWav(path("stall.wav"));
    constexpr size_t kRate = 8000;
    auto frames = [&](double fromS, double toS) {
        return std::vector<int16_t>(wav.samples.begin() + static_cast<long>(fromS * kRate),
                                    wav.samples.begin() + static_cast<long>(std::min<double>(toS * kRate, wav.samples.size())));
    };
    ASSERT_GT(wav.samples.size(), 6.6 * kRate);
    EXPECT_TRUE(trvtest::firstLoudFrame(frames(0.2, 3.0), 1, 2000)) << "the first three seconds were heard";
    EXPECT_FALSE(trvtest::firstLoudFrame(frames(3.2, 6.4), 1, 500)) << "then silence while the thread was stuck";
    EXPECT_TRUE(trvtest::firstLoudFrame(frames(6.5, 6.8), 1, 2000)) << "the new message is heard right after the stall";
}

TEST_F(AudioPlayerTest, AudioThatNeverPlaysHoldsNothingBack)
{
    AudioPlayer& player = make();
    const uint8_t noise[] = {4, 0, 1, 2, 3, 4};
    for (uint32_t t = 0; t <= 3 * kWindowMs; t += kMessageMs)
        queue(trvtest::packetMessage(t, 12, noise));  // a quality without a set
    steps(100);
    EXPECT_FALSE(player.ringPlaying());
    EXPECT_EQ(m_status.presentationDelayMs.load(), 0u);
    EXPECT_EQ(m_status.underflows.load(), 0u);
}

TEST_F(AudioPlayerTest, ALostDeviceIsReportedAndThePlayerStopsSafely)
{
    AudioPlayer& player = makeLosable();
    startPlaying();
    m_losable->lost = true;
    AudioPlayer::TickResult result = step();
    EXPECT_TRUE(result.deviceLost);
    EXPECT_FALSE(player.ringPlaying());
    EXPECT_EQ(player.audioPositionMs(), 0u);
    EXPECT_FALSE(m_device->hasBuffer()) << "the ring is released";
}

TEST_F(AudioPlayerTest, TheMeterShowsThePeakOnTheLogScale)
{
    // A peak of 16384 at full volume: level 50, shown as 84 on the log scale.
    AudioPlayer& player = make();
    queueSilence(0, kWindowMs + 2000);
    steps(25);  // started and faded in
    ASSERT_EQ(player.volume(), plat::kVolumeFull);
    // Half a second just played, at half of full scale: what the meter looks at.
    const uint32_t cursor = *m_device->playCursor();
    constexpr uint32_t kBehind = 8000;
    std::optional<plat::SoundRegion> region =
        m_device->lock((cursor + AudioPlayer::kRingBytes - kBehind) % AudioPlayer::kRingBytes, kBehind);
    ASSERT_TRUE(region);
    for (std::span<uint8_t> part : {region->first(), region->second()}) {
        for (size_t i = 0; i + 1 < part.size(); i += 2) {
            part[i] = 0x00;
            part[i + 1] = 0x40;
        }
    }
    ASSERT_TRUE(m_device->unlock(std::move(*region), plat::Commit::Written));
    for (int i = 0; i < 7 && player.meter().level() != 84; ++i)
        step();
    EXPECT_EQ(player.meter().level(), 84);
}

}  // namespace
