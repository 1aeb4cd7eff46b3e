/*
 * Tests a sound device that plays nothing: a ring buffer whose play cursor is worked out from the
 * clock at the format's byte rate, and whose bytes are written by locking a region, filling its
 * spans and committing them on unlock. A ScopedManualClock drives time, so a cursor moves only
 * when a test advances it. The helpers write and read use lock and unlock the way a caller would;
 * read commits nothing. The tests cover cursor arithmetic and wrapping, stop and play, format
 * checks, wrapping locks, commit rules, stale regions, zeroing of played audio, volume clamping
 * and two devices at once.
 */
#include "platform/sound/NullSoundDevice.h"

#include "platform/Clock.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <numeric>
#include <vector>

namespace {

using namespace plat;

// Fields are channels, rate in Hz and bits per sample, as the byte rates in the tests below show.
constexpr SoundFormat kStereo44k{2, 44100, 16};
constexpr SoundFormat kMono8k{1, 8000, 16};
// The ring the viewer's audio uses: 10 s of 44.1 kHz 16-bit stereo.
constexpr uint32_t kViewerRingBytes = 1764000;

// Writes `bytes` at `offset` through a lock and commits them.
void write(SoundDevice& device, uint32_t offset, const std::vector<uint8_t>& bytes)
{
    std::optional<SoundRegion> region = device.lock(offset, static_cast<uint32_t>(bytes.size()));
    ASSERT_TRUE(region);
    // The first span runs to the ring's end and the second holds what wraps to its start, so the
    // bytes are split there.
    std::copy_n(bytes.begin(), region->first().size(), region->first().begin());
    std::copy(bytes.begin() + region->first().size(), bytes.end(), region->second().begin());
    // The default commit copies both spans into the ring.
    ASSERT_TRUE(device.unlock(std::move(*region)));
}

// The ring's bytes from `offset`, read through a lock that commits nothing.
std::vector<uint8_t> read(SoundDevice& device, uint32_t offset, uint32_t length)
{
    std::optional<SoundRegion> region = device.lock(offset, length);
    if (!region)
        return {};
    std::vector<uint8_t> bytes(region->first().begin(), region->first().end());
    bytes.insert(bytes.end(), region->second().begin(), region->second().end());
    // Commit::Nothing discards the spans, so reading leaves the ring as it was.
    EXPECT_TRUE(device.unlock(std::move(*region), Commit::Nothing));
    return bytes;
}

TEST(NullSoundDevice, CursorFollowsTheClockAtEachFormatsByteRateWithoutDrift)
{
    struct Case {
        SoundFormat format;
        uint32_t bytesPerSecond;
    };
    const Case cases[] = {
        {{1, 8000, 16}, 16000},  {{1, 11025, 16}, 22050}, {{1, 32000, 16}, 64000},
        {{2, 22050, 16}, 88200}, {{1, 44100, 16}, 88200}, {{2, 44100, 16}, 176400},
    };
    for (const Case& c : cases) {
        // The trace label is rate times ten plus channels, e.g. 441002 for stereo at 44100 Hz.
        SCOPED_TRACE(c.format.rateHz * 10 + c.format.channels);
        ScopedManualClock clock;
        NullSoundDevice device;
        ASSERT_TRUE(device.createBuffer(kViewerRingBytes, c.format));
        ASSERT_TRUE(device.play());
        // Millisecond steps hold fractions of a frame (11.025 frames at 11025 Hz); none may be lost.
        for (uint32_t ms = 1; ms <= 1000; ++ms) {
            clock->advance(1);
            // The expected value counts whole frames of the total time, not a sum of per-step
            // frames: at 11025 Hz, 1 ms gives 11 frames, 2 ms gives 22, and 1000 ms exactly 11025,
            // which is 22050 bytes in mono.
            uint64_t frames = uint64_t{ms} * c.format.rateHz / 1000;
            ASSERT_EQ(device.playCursor(), frames * c.format.blockAlign()) << ms;
        }
        // One second is less than the ring's 1764000 bytes, so no case wraps here.
        EXPECT_EQ(device.playCursor(), c.bytesPerSecond);
    }
}

TEST(NullSoundDevice, CursorWrapsAtTheRingsEnd)
{
    ScopedManualClock clock;
    NullSoundDevice device;
    ASSERT_TRUE(device.createBuffer(kViewerRingBytes, kStereo44k));
    EXPECT_EQ(device.playCursor(), 0u);
    ASSERT_TRUE(device.play());
    clock->advance(9999);
    // 9999 ms at 44100 Hz is 440955.9 frames; whole frames times 4 bytes gives 1763820.
    EXPECT_EQ(device.playCursor(), 1763820u);  // 440955 whole frames
    clock->advance(1);
    EXPECT_EQ(device.playCursor(), 0u);  // exactly one lap
    clock->advance(10250);
    // 20250 ms in all is 893025 frames, 3572100 bytes; taking off two laps of 1764000 leaves
    // 44100.
    EXPECT_EQ(device.playCursor(), 44100u);  // a lap and a quarter second more
}

TEST(NullSoundDevice, StopKeepsTheCursorAndPlayResumesFromIt)
{
    ScopedManualClock clock;
    NullSoundDevice device;
    ASSERT_TRUE(device.createBuffer(kViewerRingBytes, kStereo44k));
    clock->advance(300);
    EXPECT_EQ(device.playCursor(), 0u);  // made stopped
    ASSERT_TRUE(device.play());
    clock->advance(100);
    ASSERT_TRUE(device.stop());
    clock->advance(500);
    // 100 ms of play is 4410 frames of 4 bytes; the 500 ms spent stopped adds nothing.
    EXPECT_EQ(device.playCursor(), 17640u);
    ASSERT_TRUE(device.play());
    clock->advance(100);
    EXPECT_EQ(device.playCursor(), 35280u);
}

TEST(NullSoundDevice, WithoutARingNothingPlays)
{
    NullSoundDevice device;
    EXPECT_FALSE(device.hasBuffer());
    // With no ring, playCursor is 0.
    EXPECT_FALSE(device.playCursor());
    EXPECT_FALSE(device.play());
    EXPECT_FALSE(device.stop());
    EXPECT_FALSE(device.lock(0, 1));
}

TEST(NullSoundDevice, RefusesRingsThatAreNotWholeFramesOf16BitPcm)
{
    NullSoundDevice device;
    // A zero size, an uneven size, a size above kMaxSoundRingBytes, 8-bit samples and zero
    // channels are each refused.
    EXPECT_FALSE(device.createBuffer(0, kStereo44k));
    EXPECT_FALSE(device.createBuffer(1002, kStereo44k));  // half a frame at the end
    EXPECT_FALSE(device.createBuffer(kMaxSoundRingBytes + 4, kStereo44k));
    EXPECT_FALSE(device.createBuffer(1000, {2, 44100, 8}));
    EXPECT_FALSE(device.createBuffer(1000, {0, 44100, 16}));
    EXPECT_FALSE(device.setPrimaryFormat({2, 44100, 24}));
    EXPECT_TRUE(device.setPrimaryFormat(kStereo44k));
    // 1000 bytes is 500 mono 16-bit frames, so this ring is accepted.
    EXPECT_TRUE(device.createBuffer(1000, kMono8k));
}

TEST(NullSoundDevice, LockGivesTwoSpansWhereTheRegionWraps)
{
    NullSoundDevice device;
    ASSERT_TRUE(device.createBuffer(1000, kMono8k));
    struct Case {
        uint32_t offset;
        uint32_t length;
        size_t first;
        size_t second;
    };
    const Case cases[] = {
        {0, 1000, 1000, 0}, {990, 30, 10, 20}, {999, 1000, 1, 999}, {500, 500, 500, 0}, {500, 501, 500, 1},
    };
    for (const Case& c : cases) {
        std::optional<SoundRegion> region = device.lock(c.offset, c.length);
        ASSERT_TRUE(region) << c.offset << "+" << c.length;
        EXPECT_EQ(region->first().size(), c.first) << c.offset << "+" << c.length;
        EXPECT_EQ(region->second().size(), c.second) << c.offset << "+" << c.length;
        EXPECT_TRUE(device.unlock(std::move(*region), Commit::Nothing));
    }
    // The offset must lie inside the ring, and the length must be from 1 up to the ring's size.
    EXPECT_FALSE(device.lock(1000, 1));  // offset past the end
    EXPECT_FALSE(device.lock(0, 0));
    EXPECT_FALSE(device.lock(0, 1001));  // more than the ring
}

TEST(NullSoundDevice, UnlockCommitsBothSpansAndOnlyWhenWritten)
{
    NullSoundDevice device;
    ASSERT_TRUE(device.createBuffer(1000, kMono8k));
    std::vector<uint8_t> bytes(30);
    std::iota(bytes.begin(), bytes.end(), uint8_t{1});
    // Bytes 1 to 30 at offset 990 wrap: ten at the end and twenty at the start.
    write(device, 990, bytes);
    EXPECT_EQ(read(device, 990, 30), bytes);
    // The wrapped part starts at offset 0 with the eleventh value.
    EXPECT_EQ(read(device, 0, 20), std::vector<uint8_t>(bytes.begin() + 10, bytes.end()));

    std::optional<SoundRegion> region = device.lock(990, 30);
    ASSERT_TRUE(region);
    std::fill(region->first().begin(), region->first().end(), 0xEE);
    // Bytes written into a span but not committed never reach the ring.
    EXPECT_TRUE(device.unlock(std::move(*region), Commit::Nothing));
    EXPECT_EQ(read(device, 990, 30), bytes);
}

TEST(NullSoundDevice, ARegionOfAReleasedRingCommitsNothing)
{
    NullSoundDevice device;
    ASSERT_TRUE(device.createBuffer(1000, kMono8k));
    std::optional<SoundRegion> stale = device.lock(0, 10);
    ASSERT_TRUE(stale);
    std::fill(stale->first().begin(), stale->first().end(), 0x77);
    // Making the ring again drops the old one: unlocking the stale region fails, and the new ring
    // reads as zeros.
    ASSERT_TRUE(device.createBuffer(1000, kMono8k));
    EXPECT_FALSE(device.unlock(std::move(*stale)));
    EXPECT_EQ(read(device, 0, 10), std::vector<uint8_t>(10, 0));
}

TEST(NullSoundDevice, WhatTheCursorPassedIsZeroedOnceItFallsBehindTheHistory)
{
    struct Case {
        uint32_t ringBytes;
        SoundFormat format;
        uint32_t historyBytes;  // a second of the format, at most a quarter of the ring
    };
    const Case cases[] = {
        {16000, kMono8k, 4000},                  // a ring of 1 s keeps a quarter of it
        {kViewerRingBytes, kStereo44k, 176400},  // the viewer's ring keeps a second
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.ringBytes);
        ScopedManualClock clock;
        NullSoundDevice device;
        ASSERT_TRUE(device.createBuffer(c.ringBytes, c.format));
        write(device, 0, std::vector<uint8_t>(c.ringBytes, 0x55));
        ASSERT_TRUE(device.play());
        // Half a lap: 500 ms of the small ring puts the cursor at 8000 of 16000; 5000 ms of the
        // viewer's ring puts it at 882000.
        clock->advance(500 * c.ringBytes / c.format.bytesPerSecond());  // half a lap
        uint32_t cursor = c.ringBytes / 2;
        ASSERT_EQ(device.playCursor(), cursor);
        // Bytes more than historyBytes behind the cursor are zeroed, e.g. 0 to 4000 in the small
        // ring, while the rest keep 0x55.
        uint32_t zeroed = cursor - c.historyBytes;
        EXPECT_EQ(read(device, 0, zeroed), std::vector<uint8_t>(zeroed, 0));
        EXPECT_EQ(read(device, zeroed, c.historyBytes), std::vector<uint8_t>(c.historyBytes, 0x55));
        EXPECT_EQ(read(device, cursor, c.ringBytes - cursor), std::vector<uint8_t>(c.ringBytes - cursor, 0x55));

        // The writer stalls: by the time the cursor comes round again, the whole lap is silence.
        clock->advance(1000 * c.ringBytes / c.format.bytesPerSecond());
        // One full lap brings the cursor back to the same byte.
        EXPECT_EQ(device.playCursor(), cursor);
        // Reading ringBytes minus history from the cursor wraps round to history bytes behind it,
        // and all of it is silence after a lap with no writes.
        EXPECT_EQ(read(device, cursor, c.ringBytes - c.historyBytes),
                  std::vector<uint8_t>(c.ringBytes - c.historyBytes, 0));
    }
}

TEST(NullSoundDevice, VolumeIsClampedAndStartsAtFull)
{
    NullSoundDevice device;
    EXPECT_EQ(device.volume(), kVolumeFull);
    // Values below kVolumeSilent clamp to it, values above kVolumeFull clamp to that, and values
    // between are kept.
    device.setVolume(-20000);
    EXPECT_EQ(device.volume(), kVolumeSilent);
    device.setVolume(-1234);
    EXPECT_EQ(device.volume(), -1234);
    device.setVolume(600);
    EXPECT_EQ(device.volume(), kVolumeFull);
}

TEST(NullSoundDevice, TwoDevicesPlayIndependently)
{
    ScopedManualClock clock;
    NullSoundDevice music;
    NullSoundDevice movie;
    ASSERT_TRUE(music.createBuffer(kViewerRingBytes, kStereo44k));
    ASSERT_TRUE(movie.createBuffer(16000, kMono8k));
    ASSERT_TRUE(music.play());
    clock->advance(250);
    ASSERT_TRUE(movie.play());
    write(movie, 0, std::vector<uint8_t>(100, 0x11));
    movie.setVolume(-3000);
    clock->advance(1250);
    // Each cursor counts from its own play call, so music's earlier start does not shift movie.
    EXPECT_EQ(music.playCursor(), 264600u);  // 1.5 s of 176400 bytes/s
    EXPECT_EQ(movie.playCursor(), 4000u);    // 1.25 s of 16000 bytes/s, wrapped at 16000
    EXPECT_EQ(music.volume(), kVolumeFull);
    // Writing to movie and changing its volume leave music's ring unwritten and its volume full.
    EXPECT_EQ(read(music, 176400, 100), std::vector<uint8_t>(100, 0));
}

}  // namespace
