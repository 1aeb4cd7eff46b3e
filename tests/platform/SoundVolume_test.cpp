#include "platform/sound/SoundVolume.h"

#include <gtest/gtest.h>

#include <climits>
#include <vector>

namespace {

using namespace plat;

TEST(SoundVolume, ClampsToSilentAndFull)
{
    struct Case {
        int32_t asked;
        int32_t kept;
    };
    const Case cases[] = {
        {INT32_MIN, -10000}, {-20000, -10000}, {-10001, -10000}, {-10000, -10000}, {-9999, -9999},
        {-1234, -1234},      {0, 0},           {1, 0},           {INT32_MAX, 0},
    };
    for (const Case& c : cases)
        EXPECT_EQ(clampVolume(c.asked), c.kept) << c.asked;
}

TEST(SoundVolume, GainIsTenToTheHundredthsOverTwoThousandAndSilenceIsZero)
{
    struct Case {
        int32_t volume;
        double gain;
    };
    const Case cases[] = {
        {0, 1.0},          // full
        {-600, 0.501187},  // -6 dB, half the amplitude
        {-2000, 0.1},      // -20 dB
        {-6000, 0.001},    // -60 dB
        {-9999, 1.001152e-5},  // the quietest sound
        {-20000, 0.0},  // clamped to silence
        {500, 1.0},     // clamped to full
    };
    for (const Case& c : cases)
        EXPECT_NEAR(gainForVolume(c.volume), c.gain, c.gain * 1e-5) << c.volume;
    EXPECT_EQ(gainForVolume(kVolumeSilent), 0.0);  // silence exactly, not -100 dB
    EXPECT_EQ(gainForVolume(kVolumeFull), 1.0);
}

TEST(SoundVolume, GainScalesLittleEndianSamplesRoundingToNearest)
{
    // 1000, -32768, 32767, 15, -15, then an odd byte that is not a sample.
    std::vector<uint8_t> pcm = {0xE8, 0x03, 0x00, 0x80, 0xFF, 0x7F, 0x0F, 0x00, 0xF1, 0xFF, 0x42};
    applyGain(pcm, 0.1);
    // 100, -3277, 3277, 2 (1.5 rounds away from zero), -2; the odd byte untouched.
    const std::vector<uint8_t> expected = {0x64, 0x00, 0x33, 0xF3, 0xCD, 0x0C, 0x02, 0x00, 0xFE, 0xFF, 0x42};
    EXPECT_EQ(pcm, expected);

    std::vector<uint8_t> same = expected;
    applyGain(same, 1.0);
    EXPECT_EQ(same, expected);
    applyGain(same, 0.0);
    EXPECT_EQ(same, std::vector<uint8_t>({0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0x42}));
}

}  // namespace
