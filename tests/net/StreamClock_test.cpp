#include "net/StreamClock.h"
#include "platform/Clock.h"

#include <gtest/gtest.h>

namespace trv {
namespace {

// Plays whatever position the test sets and counts how often the clock asks.
struct FakeAudio final : AudioClockSource {
    uint32_t positionMs = 0;
    int asked = 0;
    uint32_t audioPositionMs() override
    {
        ++asked;
        return positionMs;
    }
};

TEST(StreamClock, WithoutAudioFollowsTheTimerExactly)
{
    plat::ScopedManualClock manual;
    StreamClock clock;
    StreamClock other;
    EXPECT_EQ(clock.now(), 0u);
    EXPECT_EQ(clock.lastValueSetMs(), 0u);
    EXPECT_EQ(clock.streamSecondsReference(), 0u);
    EXPECT_FALSE(clock.synchronised());

    other.setTo(777);  // each node has its own clock
    uint32_t elapsedMs = 0;
    for (uint32_t stepMs : {1u, 15u, 999u, 1u, 60'000u}) {
        manual->advance(stepMs);
        elapsedMs += stepMs;
        // With no audio element every mode is the internal clock.
        EXPECT_EQ(clock.now(ClockMode::Auto), elapsedMs);
        EXPECT_EQ(clock.now(ClockMode::Audio), elapsedMs);
        EXPECT_EQ(clock.now(ClockMode::Internal), elapsedMs);
        EXPECT_EQ(clock.streamSeconds(), elapsedMs / 1000);
        EXPECT_EQ(other.now(), 777 + elapsedMs);
    }
    EXPECT_EQ(clock.lastValueSetMs(), 0u);
}

TEST(StreamClock, SilentAudioDoesNotMoveTheClock)
{
    plat::ScopedManualClock manual;
    StreamClock clock;
    FakeAudio audio;
    clock.setTo(5000);
    clock.setAudioSource(&audio);
    manual->advance(40);
    EXPECT_EQ(clock.now(ClockMode::Auto), 5040u);
    EXPECT_EQ(clock.now(ClockMode::Audio), 5040u);
    EXPECT_EQ(audio.asked, 2);
    EXPECT_EQ(clock.lastValueSetMs(), 5000u);
}

TEST(StreamClock, PlayingAudioReanchorsTheClock)
{
    plat::ScopedManualClock manual;
    StreamClock clock;
    FakeAudio audio;
    clock.setAudioSource(&audio);
    manual->advance(100);
    audio.positionMs = 70'000;
    EXPECT_EQ(clock.now(ClockMode::Audio), 70'000u);
    EXPECT_EQ(clock.lastValueSetMs(), 70'000u);

    // The internal clock carries on from the audio position.
    manual->advance(250);
    EXPECT_EQ(clock.now(ClockMode::Internal), 70'250u);

    // Audio that runs behind the timer pulls the clock back.
    audio.positionMs = 70'200;
    EXPECT_EQ(clock.now(ClockMode::Auto), 70'200u);
    manual->advance(10);
    EXPECT_EQ(clock.now(ClockMode::Internal), 70'210u);

    // Once the element is gone the clock runs on from the last anchor.
    clock.setAudioSource(nullptr);
    audio.positionMs = 1;
    EXPECT_EQ(clock.now(ClockMode::Audio), 70'210u);
}

TEST(StreamClock, InternalModeNeverAsksTheAudio)
{
    plat::ScopedManualClock manual;
    StreamClock clock;
    FakeAudio audio;
    audio.positionMs = 123'456;
    clock.setAudioSource(&audio);
    manual->advance(30);
    EXPECT_EQ(clock.now(ClockMode::Internal), 30u);
    clock.onClockSync(1000, 500);
    EXPECT_EQ(clock.now(ClockMode::Internal), 1500u);
    EXPECT_EQ(audio.asked, 0);
}

TEST(StreamClock, ClockSyncSetsServerTimePlusWindow)
{
    plat::ScopedManualClock manual(2'000'000);
    StreamClock clock;
    manual->advance(1234);
    clock.onClockSync(900'000, 4000);
    EXPECT_TRUE(clock.synchronised());
    EXPECT_EQ(clock.now(), 904'000u);
    EXPECT_EQ(clock.lastValueSetMs(), 904'000u);
    EXPECT_EQ(clock.syncServerTimeMs(), 900'000u);
    EXPECT_EQ(clock.syncArrivalTick(), plat::timeGetTime());
    manual->advance(20);
    EXPECT_EQ(clock.now(), 904'020u);

    clock.onClockSync(50'000);
    EXPECT_EQ(clock.now(), 50'000u + StreamClock::kDefaultSyncWindowMs);
    EXPECT_EQ(StreamClock::kDefaultSyncWindowMs, 10'000u);
}

TEST(StreamClock, DriftAgainstTheServerLine)
{
    struct Case {
        int32_t aheadMs;  // clock minus the server time line
        int16_t drift100;
    };
    const Case cases[] = {
        {0, 0},
        {10'000, 100},       // just after a sync the clock runs one window ahead
        {2'599, 25},         // truncated towards zero
        {-2'599, -25},
        {-99, 0},
        {-150, -1},
        {3'276'799, 32'767},
        {5'000'000, 32'767},   // clamped, not wrapped to a negative drift
        {-5'000'000, -32'768},
    };
    for (const Case& c : cases) {
        plat::ScopedManualClock manual;
        StreamClock clock;
        clock.onClockSync(600'000, 10'000);
        EXPECT_EQ(clock.drift100(), 100);
        manual->advance(3000);
        // The server line has moved on by the time elapsed since the sync arrived.
        clock.setTo(600'000 + 3000 + static_cast<uint32_t>(c.aheadMs));
        EXPECT_EQ(clock.drift100(), c.drift100) << c.aheadMs;
    }
}

TEST(StreamClock, TimerWrapAtTwoToTheThirtyTwo)
{
    plat::ScopedManualClock manual((uint64_t{1} << 32) - 1000);
    StreamClock clock;
    EXPECT_EQ(plat::timeGetTime(), 0xFFFF'FC18u);
    EXPECT_EQ(clock.now(), 0u);
    clock.onClockSync(1'000'000, 10'000);
    manual->advance(3000);
    EXPECT_EQ(plat::timeGetTime(), 2000u);
    EXPECT_EQ(clock.now(), 1'013'000u);
    EXPECT_EQ(clock.drift100(), 100);
    EXPECT_EQ(clock.streamSeconds(), 1013u);

    // The clock itself wraps like the timer.
    clock.setTo(0xFFFF'FFF0u);
    manual->advance(0x20);
    EXPECT_EQ(clock.now(), 0x10u);
}

}  // namespace
}  // namespace trv
