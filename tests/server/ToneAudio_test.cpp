// The producer's tone: audio messages as the show's clock advances, stamped back to back from the start.
#include "ToneAudio.h"
#include "media/AudioMessage.h"

#include <gtest/gtest.h>

#include <vector>

namespace trvserver {
namespace {

// The stamps and the time each message covers, from the stamp of the next.
std::vector<uint32_t> stampsOver(ToneAudio& tone, uint32_t fromMs, uint32_t toMs, uint32_t stepMs)
{
    std::vector<uint32_t> stamps;
    for (uint32_t now = fromMs; now <= toMs; now += stepMs) {
        for (const auto& bytes : tone.due(now)) {
            std::optional<trv::AudioMessage> m = trv::AudioMessage::parse(bytes);
            EXPECT_TRUE(m);
            if (!m)
                continue;
            EXPECT_FALSE(m->silence) << "a tone is never silent";
            EXPECT_EQ(m->qualityIndex, 3u);
            stamps.push_back(m->timeStampMs);
        }
    }
    return stamps;
}

TEST(ToneAudio, MessagesFollowTheShowsClockBackToBack)
{
    ToneAudio tone(440, 3);
    ASSERT_TRUE(tone.ready());
    // The show's clock starts at 70000 ms; the stamps count from the tone's start.
    std::vector<uint32_t> stamps = stampsOver(tone, 70000, 73000, 20);
    ASSERT_GE(stamps.size(), 8u);
    EXPECT_EQ(stamps.front(), 0u);
    for (size_t k = 1; k < stamps.size(); ++k) {
        EXPECT_GE(stamps[k] - stamps[k - 1], 100u) << k;
        EXPECT_LE(stamps[k] - stamps[k - 1], 500u) << k;
    }
    EXPECT_GE(stamps.back(), 2500u) << "three seconds of sound were made";
}

TEST(ToneAudio, AStalledCallerGetsAllItMissedWithoutAGapInTheStamps)
{
    ToneAudio tone(440, 3);
    std::vector<uint32_t> stamps = stampsOver(tone, 0, 200, 20);
    std::vector<uint32_t> after = stampsOver(tone, 3200, 3200, 20);  // three seconds late
    stamps.insert(stamps.end(), after.begin(), after.end());
    ASSERT_GE(stamps.size(), 10u);
    for (size_t k = 1; k < stamps.size(); ++k)
        EXPECT_LE(stamps[k] - stamps[k - 1], 500u) << "no gap at " << k;
}

TEST(ToneAudio, TheSoundGoesOnWhenTheTickCountWraps)
{
    ToneAudio tone(440, 3);
    // 49.7 days of uptime: the show starts a second before the 32-bit tick count wraps.
    std::vector<uint32_t> stamps = stampsOver(tone, 0xFFFFFFFFu - 1000, 0xFFFFFFFFu - 20, 20);
    std::vector<uint32_t> after = stampsOver(tone, 0, 2000, 20);
    ASSERT_FALSE(after.empty()) << "sound after the wrap";
    stamps.insert(stamps.end(), after.begin(), after.end());
    for (size_t k = 1; k < stamps.size(); ++k)
        EXPECT_LE(stamps[k] - stamps[k - 1], 500u) << "no gap at " << k;
    EXPECT_GE(stamps.back(), 2500u);
}

}  // namespace
}  // namespace trvserver
