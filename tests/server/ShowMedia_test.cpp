// The producer's media as one: the test pattern's flash frames are due exactly when the beeping tone starts a
// beep, the options choose what the show carries and its show flags say so, and the preset record places the
// video over the whole layout in a form the viewer's reader takes.
#include "ServerApp.h"
#include "ShowMedia.h"
#include "ShowMediaTestSupport.h"
#include "ToneAudio.h"
#include "layout/ElementKind.h"
#include "layout/PresetPayloads.h"
#include "layout/PresetReader.h"
#include "layout/PresetRecord.h"

#include <gtest/gtest.h>

namespace trvserver {
namespace {

using trvtest::over;

struct BeepCase {
    uint8_t sizeIndex;
    uint8_t audioQuality;
    uint32_t hz;
    uint32_t stepMs;  // how often the producer's tick comes
};

class ProducerMediaBeeps : public ::testing::TestWithParam<BeepCase> {};

// Over five seconds of show time: the set of flash frame stamps equals the set of beep starts found in the
// decoded sound to the sample, and there is one of each at every whole second.
TEST_P(ProducerMediaBeeps, FlashFramesAreDueExactlyWhenTheBeepsStart)
{
    const BeepCase c = GetParam();
    ServerOptions options;
    options.videoTest = true;
    options.videoSizeIndex = c.sizeIndex;
    options.audioToneHz = c.hz;
    options.audioQuality = c.audioQuality;
    OpenedShowMedia opened = openShowMedia(options);
    ASSERT_TRUE(opened.error.empty()) << opened.error;
    ASSERT_TRUE(opened.media.hasSound() && opened.media.hasVideo());

    // The producer's clock stands anywhere when the show starts; stream time starts at 0 all the same.
    constexpr uint32_t kRunMs = 5600;
    trvtest::DecodedShow show = trvtest::decodeShow(over(opened.media, 3'000'000, kRunMs, c.stepMs));
    ASSERT_GT(show.audioMessages, 0u);
    ASSERT_EQ(show.frameMs.size(), kRunMs / 1000 * opened.media.video()->framesPerSecond() +
                                       opened.media.video()->framesPerSecond() * (kRunMs % 1000) / 1000 + 1);

    std::vector<double> beeps = trvtest::beepStartsMs(show.sound, show.rateHz, c.hz);
    // Compared over whole seconds the sound has wholly covered.
    const double coveredMs = static_cast<double>(show.sound.size()) * 1000 / show.rateHz;
    std::vector<uint32_t> flashes;
    for (uint32_t ms : show.flashMs)
        if (ms + ToneAudio::kBeepMs < coveredMs)
            flashes.push_back(ms);
    ASSERT_GE(flashes.size(), 5u);
    ASSERT_EQ(beeps.size(), flashes.size());
    for (size_t k = 0; k < flashes.size(); ++k) {
        EXPECT_EQ(flashes[k], k * ToneAudio::kBeepEveryMs) << k;
        // To the sample: one sample is 1/rate of a second.
        EXPECT_NEAR(beeps[k], flashes[k], 1000.0 / show.rateHz) << "beep " << k;
    }
}

INSTANTIATE_TEST_SUITE_P(SizesQualitiesAndTicks, ProducerMediaBeeps,
                         ::testing::Values(BeepCase{0, 5, 880, 5}, BeepCase{1, 3, 440, 20},
                                           BeepCase{2, 9, 1000, 7}));

TEST(ProducerMedia, TheOptionsChooseSoundAndVideoAndTheirShowFlags)
{
    struct Case {
        const char* what;
        bool videoTest;
        std::optional<uint32_t> toneHz;
        uint32_t flags;
    };
    for (const Case& c : {Case{"nothing", false, std::nullopt, 0},
                          Case{"tone", false, 440, ShowMedia::kFlagSound},
                          Case{"pattern", true, std::nullopt, ShowMedia::kFlagVideo},
                          Case{"pattern and beeps", true, 880, ShowMedia::kFlagSound | ShowMedia::kFlagVideo}}) {
        ServerOptions options;
        options.videoTest = c.videoTest;
        options.audioToneHz = c.toneHz;
        options.videoSizeIndex = 1;
        OpenedShowMedia opened = openShowMedia(options);
        ASSERT_TRUE(opened.error.empty()) << c.what << ": " << opened.error;
        EXPECT_EQ(opened.media.showFlags(), c.flags) << c.what;
        // Bit 16: sound; bit 17: video.
        EXPECT_EQ((opened.media.showFlags() & (1u << 16)) != 0, c.toneHz.has_value()) << c.what;
        EXPECT_EQ((opened.media.showFlags() & (1u << 17)) != 0, c.videoTest) << c.what;
        if (c.videoTest) {
            EXPECT_EQ(opened.media.video()->size().index, 1u) << c.what;
        }
    }
}

// Without the test pattern the tone sounds steadily: no message is silence.
TEST(ProducerMedia, WithoutTheTestPatternTheToneIsSteady)
{
    ServerOptions options;
    options.audioToneHz = 440;
    OpenedShowMedia opened = openShowMedia(options);
    ASSERT_TRUE(opened.media.hasSound());
    const auto messages = over(opened.media, 0, 3000, 20);
    ASSERT_GT(messages.size(), 5u);
    for (const auto& bytes : messages)
        EXPECT_FALSE(trv::AudioMessage::parse(bytes).value().silence);
}

// The record, read as the viewer reads it: the head, then with video one element, the video at index 0,
// visible, over the whole layout, with a compact payload of nothing; nothing after it.
TEST(ProducerMedia, ThePresetPlacesTheVideoOverTheWholeLayoutWhenTheShowHasVideo)
{
    for (const bool withVideo : {false, true}) {
        ServerOptions options;
        options.videoTest = withVideo;
        OpenedShowMedia opened = openShowMedia(options);
        ASSERT_TRUE(opened.error.empty()) << opened.error;
        const std::vector<uint8_t> record = opened.media.presetRecord();
        trv::PresetReader reader(record);
        std::optional<trv::PresetHead> head = trv::readPresetHead(reader);
        ASSERT_TRUE(head);
        EXPECT_EQ(head->presetId, 1);
        EXPECT_TRUE(head->flags & trv::kPresetCompact);
        EXPECT_EQ(head->background.action, trv::BackgroundPart::Action::Keep);
        if (withVideo) {
            std::optional<trv::ElementHeader> element = trv::readElementHeader(reader);
            ASSERT_TRUE(element);
            EXPECT_EQ(element->kind, static_cast<int>(trv::ElementKind::Video));
            EXPECT_EQ(element->index, 0);
            EXPECT_TRUE(element->visible);
            EXPECT_EQ(element->fractions, (trv::LayoutFractions{0, 65535, 0, 65535}));
            trv::VideoPayload payload;
            EXPECT_TRUE(payload.read(reader, element->index, head->payloadContext()));
        }
        EXPECT_TRUE(reader.ok());
        EXPECT_TRUE(reader.atEnd()) << "no more element records";
    }
}

}  // namespace
}  // namespace trvserver
