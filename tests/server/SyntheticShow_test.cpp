// The synthetic stream: its rate over time on the times it is given, and the stamps it carries.
#include "SyntheticShow.h"

#include <gtest/gtest.h>

#include <set>

namespace trvserver {
namespace {

constexpr uint32_t kStartMs = 1'000;

// Calls `due` every `stepMs` from kStartMs (the call that starts the show) to kStartMs + `spanMs`; the
// number of messages made.
size_t runFor(SyntheticShow& show, uint32_t spanMs, uint32_t stepMs)
{
    size_t made = show.due(kStartMs, 0).size();
    for (uint32_t t = stepMs; t <= spanMs; t += stepMs)
        made += show.due(kStartMs + t, t).size();
    return made;
}

struct RateCase {
    uint32_t bitsPerSecond;
    size_t messageBytes;
    uint32_t stepMs;
    uint32_t spanMs;
};

TEST(SyntheticShow, KeepsItsBitRateWhateverTheCallSpacing)
{
    const RateCase cases[] = {
        {200'000, 1000, 1, 10'000}, // 25 messages a second
        {200'000, 1000, 7, 10'000}, {200'000, 1000, 250, 10'000}, {256'000, 500, 20, 10'000},
        {12'345, 100, 1, 100'000}, // not a multiple of 1000 bit/s: no fraction may be lost per call
        {65'537, 13, 3, 30'000}, {1'000, 1000, 5, 80'000}, // one message every 8 s
    };
    for (const RateCase& c : cases) {
        SyntheticShow show(c.bitsPerSecond, c.messageBytes);
        const uint64_t messageBits = uint64_t{c.messageBytes} * 8;
        const uint64_t owed = uint64_t{c.bitsPerSecond} * (c.spanMs / c.stepMs * c.stepMs) / 1000 / messageBits;
        EXPECT_EQ(runFor(show, c.spanMs, c.stepMs), owed)
            << c.bitsPerSecond << " bit/s, " << c.messageBytes << " bytes, every " << c.stepMs << " ms";
        EXPECT_EQ(show.sent(), owed);
    }
}

TEST(SyntheticShow, TwoHundredKilobitsOfThousandByteMessagesAreTwentyFivePerSecond)
{
    SyntheticShow show(200'000, 1000);
    EXPECT_TRUE(show.due(kStartMs, 0).empty()) << "the first call only starts the show";
    EXPECT_TRUE(show.due(kStartMs + 39, 0).empty());
    EXPECT_EQ(show.due(kStartMs + 40, 0).size(), 1u) << "8000 bits take 40 ms";
    size_t perSecond = 0;
    for (uint32_t t = 41; t <= 1040; ++t)
        perSecond += show.due(kStartMs + t, 0).size();
    EXPECT_EQ(perSecond, 25u);
}

TEST(SyntheticShow, AStalledCallerGetsNoMoreThanASecondsWorth)
{
    for (uint32_t stallMs : {1'500u, 10'000u, 3'600'000u}) {
        SyntheticShow show(200'000, 1000);
        show.due(kStartMs, 0);
        EXPECT_EQ(show.due(kStartMs + stallMs, 0).size(), 25u) << stallMs;
        // And the pace after it is the steady one, not a catching up.
        size_t next = 0;
        for (uint32_t t = 1; t <= 1000; ++t)
            next += show.due(kStartMs + stallMs + t, 0).size();
        EXPECT_EQ(next, 25u) << stallMs;
    }
}

TEST(SyntheticShow, MessagesCarryTheirNumberAndTimeAndTheRequestedSize)
{
    SyntheticShow show(400'000, 500);
    show.due(kStartMs, 0);
    uint32_t expectedSequence = 1;
    std::set<uint64_t> times;
    for (uint32_t t = 10; t <= 1000; t += 10) {
        const uint64_t madeUs = uint64_t{t} * 1000 + 17;
        for (const auto& body : show.due(kStartMs + t, madeUs)) {
            ASSERT_EQ(body.size(), 500u);
            auto stamp = SyntheticShow::readStamp(body);
            ASSERT_TRUE(stamp);
            EXPECT_EQ(stamp->sequence, expectedSequence++);
            EXPECT_EQ(stamp->madeUs, madeUs);
            times.insert(stamp->madeUs);
        }
    }
    EXPECT_EQ(expectedSequence - 1, 100u);
    EXPECT_EQ(times.size(), 100u);
    // Shorter than a stamp is not offered: every message holds one.
    SyntheticShow tiny(100'000, 1);
    tiny.due(kStartMs, 0);
    const auto bodies = tiny.due(kStartMs + 100, 5);
    ASSERT_FALSE(bodies.empty());
    EXPECT_EQ(bodies[0].size(), SyntheticShow::kMinMessageBytes);
    EXPECT_TRUE(SyntheticShow::readStamp(bodies[0]));
}

TEST(SyntheticShow, ReadStampRefusesOtherMessages)
{
    std::vector<uint8_t> good(SyntheticShow::kStampBytes, 0);
    good[0] = SyntheticShow::kKindByte;
    good[1] = 7;
    good[5] = 0x40;
    auto stamp = SyntheticShow::readStamp(good);
    ASSERT_TRUE(stamp);
    EXPECT_EQ(stamp->sequence, 7u);
    EXPECT_EQ(stamp->madeUs, 0x40u);

    std::vector<uint8_t> otherKind = good;
    otherKind[0] = 0x0D;
    std::vector<uint8_t> cut(good.begin(), good.end() - 1);
    const std::vector<uint8_t> empty;
    EXPECT_FALSE(SyntheticShow::readStamp(otherKind));
    EXPECT_FALSE(SyntheticShow::readStamp(cut));
    EXPECT_FALSE(SyntheticShow::readStamp(empty));
    EXPECT_FALSE(SyntheticShow::readStamp(std::vector<uint8_t>{SyntheticShow::kKindByte}));
}

} // namespace
} // namespace trvserver
