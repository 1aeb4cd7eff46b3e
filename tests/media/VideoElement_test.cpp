/*
 * Tests a VideoElement made by the layout fixture's element factory by feeding it stream messages
 * and driving a manual clock one millisecond at a time. SetUp registers a maker bound to the
 * fixture's AudioStatus, turns on the video and sound show flags, and sets the history window to
 * zero. stepMs advances the clock and ticks the AudioPlayer, if there is one, every kTickMs steps;
 * it then runs the element's timer on every step, so the sound position and the video check move
 * in step. Frames come from one TestVopEncoder per size index, made on first use and wrapped as
 * whole-frame messages.
 */
#include "media/VideoElement.h"

#include "layout/ElementFactory.h"
#include "layout/ElementTable.h"
#include "media/AudioPlayer.h"
#include "media/AudioStatus.h"
#include "media/AudioTestSupport.h"
#include "media/MultiPartTestSupport.h"
#include "media/VideoSize.h"
#include "media/VopTestSupport.h"
#include "platform/Clock.h"
#include "platform/sound/NullSoundDevice.h"
#include "session/ShowState.h"

#include "layout/LayoutTestSupport.h"

#include <gtest/gtest.h>

namespace {

using namespace trv;

constexpr int kVideo = static_cast<int>(ElementKind::Video);

class VideoElementTest : public test::LayoutFixture {
protected:
    void SetUp() override
    {
        test::LayoutFixture::SetUp();
        // The maker gets m_audio, the same AudioStatus that playSoundFrom hands to its
        // AudioPlayer, so the element and the player share one status.
        elementFactory().setMaker(kVideo, VideoElement::maker(m_audio));
        showState().showFlags.store(VideoElement::kFlagVideo | AudioPlayer::kFlagSound);
        showState().historyWindowMs = 0;
        // The rectangle is 352 by 288, the picture of size index 0; the dynamic_cast yields null
        // if the factory made some other element, and the ASSERT then stops the test.
        m_video = dynamic_cast<VideoElement*>(elementFactory().create({kVideo, 0, {0, 0, 352, 288}, true}).element);
        ASSERT_NE(m_video, nullptr);
    }
    void TearDown() override
    {
        m_player.reset();
        test::LayoutFixture::TearDown();
        // This puts back the history window that SetUp set to zero.
        showState().historyWindowMs = 10000;
    }

    // Sound that starts at once (D = 0) with its first sample at `fromMs` of stream time.
    void playSoundFrom(uint32_t fromMs)
    {
        m_player = std::make_unique<AudioPlayer>(std::make_unique<plat::NullSoundDevice>(), m_audio,
                                                 trvtest::committedSets());
        // This queues 100 messages of 200 ms of silence, so the sound covers fromMs to fromMs +
        // 20000. Each message is stamped with the current tick count.
        for (uint32_t t = fromMs; t < fromMs + 20000; t += 200)
            m_player->queueMessage(trvtest::silenceFor(t, 0, 200), plat::tickCount());
        m_player->tick();
        ASSERT_TRUE(m_player->ringPlaying());
    }
    // One millisecond of the clock with the timers of both elements.
    void stepMs()
    {
        m_clock->advance(1);
        // m_sinceAudioTick counts the steps since the last audio tick. The player ticks once every
        // kTickMs steps, while the video timer runs on every step.
        if (m_player && ++m_sinceAudioTick == AudioPlayer::kTickMs) {
            m_sinceAudioTick = 0;
            m_player->tick();
        }
        m_video->onTimer();
    }
    std::vector<uint8_t> frame(unsigned sizeIndex, uint32_t dueMs, uint8_t luma = 200)
    {
        // The array holds three encoders, so sizeIndex must be below 3; VideoSize::find is
        // dereferenced without a check.
        if (!m_encoders[sizeIndex])
            m_encoders[sizeIndex] = std::make_unique<trvtest::TestVopEncoder>(*VideoSize::find(sizeIndex));
        return trvtest::wholeFrame(sizeIndex, dueMs, m_encoders[sizeIndex]->vop(luma));
    }

    plat::ScopedManualClock m_clock;
    AudioStatus m_audio;
    std::unique_ptr<AudioPlayer> m_player;
    VideoElement* m_video = nullptr;
    std::unique_ptr<trvtest::TestVopEncoder> m_encoders[3];
    int m_sinceAudioTick = 0;
};

TEST_F(VideoElementTest, ATimedFrameShowsWhenTheSoundReachesItsStampAndNotBefore)
{
    // With playerExists set and no player, the position stays at 0, so the frame due at 5000 must
    // wait.
    m_audio.playerExists.store(true);  // a player that is still buffering: position 0
    m_video->onStreamMessage(frame(0, 5000));
    for (int i = 0; i < 50; ++i)
        stepMs();
    EXPECT_EQ(m_video->counters().shown, 0u) << "no timed frame while the sound buffers";

    playSoundFrom(4800);
    uint32_t positionBefore = 0;
    // The loop stops at 6000 so a frame that never shows cannot hang the test. positionBefore
    // keeps the position from before the last step, which shows the frame appeared on the step
    // that crossed 5000.
    while (m_video->counters().shown == 0 && m_audio.audioPositionMs() < 6000) {
        positionBefore = m_audio.audioPositionMs();
        stepMs();
    }
    EXPECT_EQ(m_video->counters().shown, 1u);
    EXPECT_LT(positionBefore, 5000u) << "not shown before";
    EXPECT_GE(m_audio.audioPositionMs(), 5000u);
    EXPECT_LE(m_audio.audioPositionMs(), 5001u) << "shown within the 5 ms tick... here, each millisecond";
}

TEST_F(VideoElementTest, AFrameInPartsShowsOnceCompleteWhateverItsStamp)
{
    playSoundFrom(100);
    std::vector<uint8_t> whole = frame(0, 900'000);  // far ahead of the sound
    // The message's first byte is dropped; the due time and the VOP stay in the body.
    std::vector<uint8_t> body(whole.begin() + 1, whole.end());
    // The body in parts of 2048 bytes: one part of an object of two needs at least 2049 bytes.
    body.resize(std::max<size_t>(body.size(), 3000), 0);
    // For example, a body padded to 3000 bytes gives (3000 + 2047) / 2048 = 2 parts.
    const uint32_t count = static_cast<uint32_t>((body.size() + 2047) / 2048);
    ASSERT_GE(count, 2u);
    // n runs from count - 1 down to 0, so part 0 arrives last and the frame is only complete then.
    for (uint32_t n = count; n-- > 0;) {  // last part first
        std::vector<uint8_t> data(body.begin() + n * 2048, body.begin() + std::min<size_t>(body.size(), (n + 1) * 2048));
        std::vector<uint8_t> message = {0x01};  // kind 1, size index 0, not a whole frame
        std::vector<uint8_t> part = trvtest::multiPart(0x10, count, n, data);
        message.insert(message.end(), part.begin(), part.end());
        m_video->onStreamMessage(message);
        stepMs();
        stepMs();
        stepMs();
        stepMs();
        stepMs();
        EXPECT_EQ(m_video->counters().shown + m_video->counters().failed, n == 0 ? 1u : 0u) << "part " << n;
    }
    EXPECT_EQ(m_video->counters().shown, 1u) << "the padding after the VOP does not spoil it";
}

TEST_F(VideoElementTest, WithoutSoundTheFirstFrameWaitsForTenMessagesThenFollowsTheLocalClock)
{
    // Nine frames of size index 1 are sent, due 100 ms apart from 60000.
    for (uint32_t i = 0; i < 9; ++i)
        m_video->onStreamMessage(frame(1, 60'000 + i * 100));
    for (int i = 0; i < 20; ++i)
        stepMs();
    EXPECT_EQ(m_video->counters().shown, 0u) << "nine messages: still gathering";
    m_video->onStreamMessage(frame(1, 60'900));
    stepMs();
    EXPECT_EQ(m_video->counters().shown, 1u) << "ten: the clock resynchronises to the first frame at once";
    // The first frame was shown at 60000, so 99 more steps fall short of the next stamp, 60100,
    // and the 100th step reaches it.
    for (int i = 0; i < 99; ++i)
        stepMs();
    EXPECT_EQ(m_video->counters().shown, 1u) << "the next is due 100 ms after the first";
    stepMs();
    EXPECT_EQ(m_video->counters().shown, 2u);

    // A jump of more than 5 s resynchronises instead of waiting.
    m_video->onStreamMessage(frame(1, 200'000));
    // 800 steps are enough to play the frames still queued, up to 60900.
    for (int i = 0; i < 800; ++i)  // the rest of the queued frames
        stepMs();
    const uint64_t before = m_video->counters().shown;
    m_video->onStreamMessage(frame(1, 400'000));
    stepMs();
    EXPECT_EQ(m_video->counters().shown, before + 1);
}

TEST_F(VideoElementTest, ASizeChangeRebuildsTheDecoder)
{
    playSoundFrom(0);
    m_video->onStreamMessage(frame(0, 10));
    m_video->onStreamMessage(frame(1, 20));
    for (int i = 0; i < 100; ++i)
        stepMs();
    EXPECT_EQ(m_video->counters().shown, 2u);
    // Two frames of different size indexes give two decoder builds, one for each size.
    EXPECT_EQ(m_video->counters().decoderBuilds, 2u);
    EXPECT_EQ(m_video->sizeIndex(), 1u);
}

TEST_F(VideoElementTest, FourDueFramesAreAllDecodedInOneTickAndPaintedOnce)
{
    // The sound starts at 1000, so all four stamps, 100 to 220, are already past when the first
    // step runs.
    playSoundFrom(1000);
    for (uint32_t t : {100, 140, 180, 220})
        m_video->onStreamMessage(frame(0, t, static_cast<uint8_t>(50 + t / 4)));
    stepMs();
    EXPECT_EQ(m_video->counters().shown, 4u);
    EXPECT_EQ(m_video->counters().invalidations, 1u);
    // The last one is the picture.
    settle();
    const plat::ColorRef centre = plat::composedImage(mainView).pixel(176, 144);
    // The last frame's luma is 50 + 220 / 4 = 105. On grey chroma it maps from limited range as
    // (105 - 16) * 255 / 219 = 103, within a tolerance of 8.
    EXPECT_NEAR(plat::redOf(centre), (50 + 220 / 4 - 16) * 255 / 219, 8);
}

TEST_F(VideoElementTest, HostileMessagesAreDroppedAndTheQueueIsBounded)
{
    m_video->onStreamMessage({0x81, 1, 2});  // under 5 bytes
    // The VOP is 16 * 128 * 96 + 1 = 196609 bytes for size index 1. It is counted as failed, not
    // dropped.
    std::vector<uint8_t> huge = trvtest::wholeFrame(1, 0, std::vector<uint8_t>(16 * 128 * 96 + 1, 0x55));
    m_video->onStreamMessage(huge);
    m_video->onStreamMessage(trvtest::wholeFrame(5, 0, {0, 0, 1, 0xB6, 1}));  // a size index without a picture
    playSoundFrom(1000);
    for (int i = 0; i < 20; ++i)
        stepMs();
    // The two dropped messages are the three-byte one and the one with size index 5.
    EXPECT_EQ(m_video->counters().dropped, 2u);
    EXPECT_EQ(m_video->counters().failed, 1u) << "larger than the scratch buffer";
    EXPECT_EQ(m_video->counters().shown, 0u);

    // Sound that never plays: the frames wait, but not without end.
    m_player.reset();
    // The flag stays set but no player moves the position, so the frames due at 5000 never come
    // due. Only kMaxQueued of them are kept, and the rest count as overflowed.
    m_audio.playerExists.store(true);
    for (int i = 0; i < 1000; ++i)
        m_video->onStreamMessage(trvtest::wholeFrame(1, 5000, {0, 0, 1, 0xB6}));
    EXPECT_EQ(m_video->queuedMessages(), VideoElement::kMaxQueued);
    EXPECT_EQ(m_video->counters().overflowed, 1000 - VideoElement::kMaxQueued);

    showState().showFlags.store(0);
    m_video->onStreamMessage(frame(1, 0));
    EXPECT_EQ(m_video->counters().overflowed, 1000 - VideoElement::kMaxQueued) << "without bit 17 nothing is queued";
}

}  // namespace
