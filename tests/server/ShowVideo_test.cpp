// The producer's test pattern video: frames at the rate of the picture size on the show's clock, every whole
// second a frame of its own that is a white flash, a stalled caller catching up without skipping a frame.
#include "ShowMediaTestSupport.h"
#include "TestPattern.h"
#include "TestPatternVideo.h"

#include <gtest/gtest.h>

namespace trvserver {
namespace {

using trvtest::over;

struct RateCase {
    uint8_t sizeIndex;
    unsigned framesPerSecond;
    std::vector<uint32_t> firstSecondMs;  // the stamps of the first second's frames
};

class ShowVideoRates : public ::testing::TestWithParam<RateCase> {};

TEST_P(ShowVideoRates, FramesComeAtTheSizesRateWithAFlashOnEveryWholeSecond)
{
    const RateCase& c = GetParam();
    std::string why;
    std::unique_ptr<TestPatternVideo> video = TestPatternVideo::open(c.sizeIndex, &why);
    ASSERT_TRUE(video) << why;
    EXPECT_EQ(video->framesPerSecond(), c.framesPerSecond);
    const std::vector<std::vector<uint8_t>> messages = over(*video, 123'456, 3000, 10);
    for (const auto& m : messages)
        EXPECT_EQ(m[0], 0x81 | c.sizeIndex << 4);
    trvtest::DecodedShow show = trvtest::decodeShow(messages);
    ASSERT_EQ(show.frameMs.size(), 3 * c.framesPerSecond + 1);
    for (size_t n = 0; n < show.frameMs.size(); ++n) {
        EXPECT_EQ(show.frameMs[n], video->frameMs(n)) << n;
        if (n < c.firstSecondMs.size()) {
            EXPECT_EQ(show.frameMs[n], c.firstSecondMs[n]) << n;
        }
        if (n > 0) {
            EXPECT_GT(show.frameMs[n], show.frameMs[n - 1]) << n;
        }
    }
    EXPECT_EQ(show.flashMs, (std::vector<uint32_t>{0, 1000, 2000, 3000}));
    EXPECT_EQ(video->counters().dropped, 0u);
}

INSTANTIATE_TEST_SUITE_P(Sizes, ShowVideoRates,
                         ::testing::Values(RateCase{0, 25, {0, 40, 80, 120, 160, 200}},
                                           RateCase{1, 9, {0, 111, 222, 333, 444, 555, 666, 777, 888, 1000}},
                                           RateCase{2, 9, {0, 111, 222, 333, 444, 555, 666, 777, 888, 1000}}));

// A caller three seconds late gets a few frames per call and every one of them in the end.
TEST(ShowVideo, AStalledCallerCatchesUpAFewFramesAtATimeWithoutSkipping)
{
    std::unique_ptr<TestPatternVideo> video = TestPatternVideo::open(1, nullptr);
    ASSERT_TRUE(video);
    std::vector<std::vector<uint8_t>> messages = video->due(500);
    ASSERT_EQ(messages.size(), 1u) << "the first call makes frame 0";
    size_t calls = 0;
    for (;; ++calls) {
        std::vector<std::vector<uint8_t>> late = video->due(3500);
        EXPECT_LE(late.size(), ShowVideo::kMaxFramesPerCall);
        if (late.empty())
            break;
        for (auto& m : late)
            messages.push_back(std::move(m));
    }
    EXPECT_GE(calls, 27u / ShowVideo::kMaxFramesPerCall);
    trvtest::DecodedShow show = trvtest::decodeShow(messages);
    ASSERT_EQ(show.frameMs.size(), 28u) << "three seconds at 9 frames a second, and frame 0";
    for (size_t n = 0; n < show.frameMs.size(); ++n)
        EXPECT_EQ(show.frameMs[n], video->frameMs(n)) << n;
}

// The pattern moves from frame to frame, shows its frame number, and a flash is white all over.
TEST(ShowVideo, ThePatternMovesAndAFlashIsWhite)
{
    constexpr int kW = 128;
    constexpr int kH = 96;
    std::vector<uint8_t> a(kW * kH * 3), b(kW * kH * 3), flash(kW * kH * 3);
    TestPattern::paint(a, kW, kH, 10, TestPattern::Frame::Pattern);
    TestPattern::paint(b, kW, kH, 11, TestPattern::Frame::Pattern);
    TestPattern::paint(flash, kW, kH, 12, TestPattern::Frame::Flash);
    EXPECT_NE(a, b);
    EXPECT_LT(trvtest::meanLevel(a), 200);
    EXPECT_EQ(trvtest::meanLevel(flash), 255);
    // Frames 10 and 11 differ inside the counter's box (blocks of 4 pixels, 4 from the corner, 2 digits).
    const int boxTop = kH - 4 - 7 * 4;
    size_t differing = 0;
    for (int y = boxTop; y < kH - 4; ++y)
        for (int x = 4; x < 4 + 2 * 4 * 4 + 4; ++x)
            differing += a[(y * kW + x) * 3] != b[(y * kW + x) * 3];
    EXPECT_GT(differing, 0u);
}

}  // namespace
}  // namespace trvserver
