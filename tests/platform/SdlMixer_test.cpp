#include "platform/sound/SdlMixer.h"

#include "platform/sound/SdlRingSource.h"
#include "platform/sound/SoundVolume.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <vector>

namespace {

using namespace plat;

constexpr SoundFormat kStereo44k{2, 44100, 16};
constexpr uint32_t kPeriodFrames = 256;

// A ring of `format` holding `value` in every sample, with the volume it plays at and its place in the mix.
struct Track {
    Track(const SoundFormat& format, int16_t value, int32_t volumeHundredths, SdlMixer& mixer)
        : ring(SoundRing::create(format.bytesPerSecond(), format))
        , volume(volumeHundredths)
    {
        std::optional<SoundRegion> region = ring->lock(0, ring->sizeBytes());
        for (size_t i = 0; i + 1 < region->first().size(); i += 2) {
            region->first()[i] = static_cast<uint8_t>(value & 0xFF);
            region->first()[i + 1] = static_cast<uint8_t>(static_cast<uint16_t>(value) >> 8);
        }
        ring->commit(*region);
        source = SdlRingSource::create(*ring, volume, mixer.rateHz(), mixer.channels());
    }
    std::unique_ptr<SoundRing> ring;
    std::atomic<int32_t> volume;
    std::unique_ptr<SdlRingSource> source;
};

// One period of the mixer's output as samples.
std::vector<int16_t> mixPeriod(SdlMixer& mixer)
{
    std::vector<uint8_t> stream(kPeriodFrames * mixer.channels() * 2, 0xAA);
    mixer.mix(stream);
    std::vector<int16_t> samples;
    for (size_t i = 0; i < stream.size(); i += 2)
        samples.push_back(static_cast<int16_t>(stream[i] | (stream[i + 1] << 8)));
    return samples;
}

TEST(SdlMixer, AddsThePlayingRingsAtTheirVolumesAndMovesEachCursorByAPeriod)
{
    SdlMixer mixer(44100, 2);
    EXPECT_EQ(mixPeriod(mixer), std::vector<int16_t>(kPeriodFrames * 2, 0));  // nothing attached: silence

    Track music(kStereo44k, 1000, kVolumeFull, mixer);
    Track movie(kStereo44k, 2000, -2000, mixer);  // a tenth
    ASSERT_TRUE(music.source && movie.source);
    mixer.attach(*music.source);
    mixer.attach(*movie.source);
    EXPECT_EQ(mixPeriod(mixer), std::vector<int16_t>(kPeriodFrames * 2, 0));  // attached, not playing
    EXPECT_EQ(music.ring->cursor(), 0u);

    mixer.setPlaying(*music.source, true);
    mixer.setPlaying(*movie.source, true);
    EXPECT_EQ(mixPeriod(mixer), std::vector<int16_t>(kPeriodFrames * 2, 1200));
    EXPECT_EQ(music.ring->cursor(), kPeriodFrames * 4);
    EXPECT_EQ(movie.ring->cursor(), kPeriodFrames * 4);

    mixer.setPlaying(*movie.source, false);
    EXPECT_EQ(mixPeriod(mixer), std::vector<int16_t>(kPeriodFrames * 2, 1000));
    EXPECT_EQ(movie.ring->cursor(), kPeriodFrames * 4);  // stopped where it was
    mixer.detach(*music.source);
    EXPECT_EQ(mixPeriod(mixer), std::vector<int16_t>(kPeriodFrames * 2, 0));
    EXPECT_EQ(music.ring->cursor(), 2 * kPeriodFrames * 4);
}

TEST(SdlMixer, ClipsTheSumTo16Bits)
{
    struct Case {
        int16_t value;
        int16_t mixed;
    };
    for (const Case& c : {Case{30000, 32767}, Case{-30000, -32768}}) {
        SdlMixer mixer(44100, 2);
        Track a(kStereo44k, c.value, kVolumeFull, mixer);
        Track b(kStereo44k, c.value, kVolumeFull, mixer);
        for (Track* t : {&a, &b}) {
            mixer.attach(*t->source);
            mixer.setPlaying(*t->source, true);
        }
        EXPECT_EQ(mixPeriod(mixer), std::vector<int16_t>(kPeriodFrames * 2, c.mixed)) << c.value;
    }
}

TEST(SdlMixer, ConvertsARingOfAnotherRateAndChannelCount)
{
    SdlMixer mixer(44100, 2);
    Track voice({1, 22050, 16}, 4000, kVolumeFull, mixer);
    ASSERT_TRUE(voice.source);
    mixer.attach(*voice.source);
    mixer.setPlaying(*voice.source, true);
    std::vector<int16_t> last;
    constexpr uint32_t kPeriods = 20;
    for (uint32_t i = 0; i < kPeriods; ++i)
        last = mixPeriod(mixer);
    // Half as many frames of the ring as of the output, plus what the resampler holds back (under 50 ms).
    uint64_t framesBefore = voice.ring->passedBytes() / 2;
    EXPECT_GE(framesBefore, kPeriods * kPeriodFrames / 2);
    EXPECT_LE(framesBefore, kPeriods * kPeriodFrames / 2 + 22050 / 20);
    // After that, exactly half: the cursor keeps time with the output.
    for (uint32_t i = 0; i < kPeriods; ++i)
        last = mixPeriod(mixer);
    EXPECT_NEAR(voice.ring->passedBytes() / 2 - framesBefore, kPeriods * kPeriodFrames / 2, 1);
    // A constant stays the constant on both channels, within the resampling filter's ripple (1 %).
    for (int16_t sample : last)
        ASSERT_NEAR(sample, 4000, 40);
}

}  // namespace
