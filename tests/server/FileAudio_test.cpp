// The producer's sound from a file: audio messages as the show's clock advances, stamped back to back, the
// file's silence sent as silence, its sound starting again when it ends, and a file without sound refused.
#include "FileAudio.h"
#include "ServerApp.h"
#include "common/ChildProcess.h"
#include "media/AudioMessage.h"
#include "media/MediaFileTestSupport.h"
#include "media/VorbisDecoder.h"
#include "media/VorbisTestSupport.h"

#include <gtest/gtest.h>

#include <vector>

namespace trvserver {
namespace {

using trv::AudioMessage;

// The file the tests play: 48000 Hz stereo, 0.6 s of a 440 Hz tone, then 0.9 s of silence.
constexpr uint32_t kToneMs = 600;
constexpr uint32_t kFileMs = 1500;

class FileAudioTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        m_path = m_dir.path() + "/tone.wav";
        ASSERT_TRUE(trvtest::writeWav(m_path, 2, 48000, trvtest::soundOf(2, 48000, {{440, 0.6}, {0, 0.9}})));
    }

    // The messages the sound completes while the show's clock goes from `fromMs` to `toMs` in steps.
    static std::vector<std::vector<uint8_t>> over(ShowAudio& audio, uint32_t fromMs, uint32_t toMs, uint32_t stepMs)
    {
        std::vector<std::vector<uint8_t>> out;
        for (uint32_t now = fromMs; now <= toMs; now += stepMs)
            for (auto& bytes : audio.due(now))
                out.push_back(std::move(bytes));
        return out;
    }

    trvtest::TempDir m_dir;
    std::string m_path;
};

TEST_F(FileAudioTest, TheFilesSoundLoopsWithStampsBackToBackAndItsSilenceSentAsSilence)
{
    std::string why;
    std::unique_ptr<FileAudio> audio = FileAudio::open(m_path, 0, &why);
    ASSERT_TRUE(audio) << why;
    ASSERT_TRUE(audio->ready());
    const trv::VorbisQuality& quality = audio->quality();
    ASSERT_EQ(quality.rateHz, 8000u);
    ASSERT_EQ(quality.channels, 1u);

    // The show's clock starts at 70000 ms; four times the file's length passes.
    const std::vector<std::vector<uint8_t>> messages = over(*audio, 70000, 70000 + 4 * kFileMs, 20);
    ASSERT_GE(messages.size(), 20u);
    EXPECT_EQ(audio->loops(), 3u) << "the file started again after each of the first three plays";
    EXPECT_FALSE(audio->failed());

    std::vector<AudioMessage> parsed;
    for (const auto& bytes : messages) {
        std::optional<AudioMessage> m = AudioMessage::parse(bytes);
        ASSERT_TRUE(m);
        EXPECT_EQ(m->qualityIndex, 0u);
        parsed.push_back(*m);
    }
    EXPECT_EQ(parsed.front().timeStampMs, 0u) << "the stamps count from the sound's start";
    std::vector<uint32_t> silentMsPerPlay(4, 0);
    for (size_t k = 0; k + 1 < parsed.size(); ++k) {
        const AudioMessage& m = parsed[k];
        const uint32_t lengthMs = parsed[k + 1].timeStampMs - m.timeStampMs;
        EXPECT_GE(lengthMs, 100u) << k;
        EXPECT_LE(lengthMs, 500u) << k;
        if (!m.silence)
            continue;
        // A silence message lasts until the next stamp...
        EXPECT_NEAR(uint64_t{m.silenceBytes} * 1000 / quality.bytesPerSecond(), lengthMs, 1) << k;
        // ...and lies in the silent part of the play it belongs to: the stamps run on across the plays without
        // losing or repeating a frame, or the silence would drift in the later plays.
        const uint32_t play = m.timeStampMs / kFileMs;
        const uint32_t within = m.timeStampMs % kFileMs;
        EXPECT_GE(within, kToneMs) << k;
        EXPECT_LE(within + lengthMs, kFileMs + 1) << k;
        if (play < silentMsPerPlay.size())
            silentMsPerPlay[play] += lengthMs;
    }
    for (size_t play = 0; play < 3; ++play)
        EXPECT_GE(silentMsPerPlay[play], 500u) << "most of the 900 ms of silence of play " << play;

    // The first play's tone, decoded as a viewer decodes it: the stamps follow the decoded sound, which is
    // the tone at 440 Hz.
    const std::vector<uint8_t> set = trvtest::committedSet(quality.resourceId);
    trv::VorbisDecoder decoder([&set](uint16_t) { return std::span<const uint8_t>(set); });
    ASSERT_TRUE(decoder.open(0));
    std::vector<int16_t> decoded;
    for (const AudioMessage& m : parsed) {
        if (m.silence)
            break;
        EXPECT_NEAR(m.timeStampMs, decoded.size() * 1000 / quality.rateHz, 1);
        auto pcm = decoder.decode(m.payload);
        ASSERT_TRUE(pcm);
        decoded.insert(decoded.end(), pcm->begin(), pcm->end());
    }
    ASSERT_GE(decoded.size(), quality.rateHz * 4 / 10);
    auto tone = std::span<const int16_t>(decoded).subspan(quality.rateHz / 20, quality.rateHz * 3 / 10);
    EXPECT_NEAR(trvtest::crossingHz(tone, 1, 0, quality.rateHz), 440, 440 * 0.01);
    EXPECT_GT(trvtest::toneShare(tone, 1, quality.rateHz, 440), 0.9);
}

TEST_F(FileAudioTest, AStalledCallerCatchesUpAPieceAtATimeWithoutAGap)
{
    std::unique_ptr<FileAudio> audio = FileAudio::open(m_path, 5, nullptr);
    ASSERT_TRUE(audio);
    auto stampsOf = [](const std::vector<std::vector<uint8_t>>& messages) {
        std::vector<uint32_t> stamps;
        for (const auto& bytes : messages)
            stamps.push_back(AudioMessage::parse(bytes).value().timeStampMs);
        return stamps;
    };
    std::vector<uint32_t> stamps = stampsOf(over(*audio, 0, 200, 20));
    // Four seconds late: one call decodes at most a piece of the file.
    std::vector<uint32_t> late = stampsOf(audio->due(4200));
    ASSERT_FALSE(late.empty());
    EXPECT_LE(late.back(), 200 + ShowAudio::kChunkMs);
    stamps.insert(stamps.end(), late.begin(), late.end());
    for (int call = 0; call < 4; ++call) {
        late = stampsOf(audio->due(4200));
        stamps.insert(stamps.end(), late.begin(), late.end());
    }
    EXPECT_GE(stamps.back(), 3700u) << "caught up within the calls that followed";
    for (size_t k = 1; k < stamps.size(); ++k) {
        EXPECT_GT(stamps[k], stamps[k - 1]) << k;
        EXPECT_LE(stamps[k] - stamps[k - 1], 500u) << "no gap at " << k;
    }
}

TEST_F(FileAudioTest, TheOptionsChooseTheSound)
{
    ServerOptions options;
    OpenedShowMedia none = openShowMedia(options);
    EXPECT_FALSE(none.media.hasSound());
    EXPECT_EQ(none.media.showFlags(), 0u);
    EXPECT_TRUE(none.error.empty());

    options.audioToneHz = 440;
    options.audioQuality = 3;
    OpenedShowMedia tone = openShowMedia(options);
    ASSERT_TRUE(tone.media.hasSound()) << tone.error;
    EXPECT_EQ(tone.media.audio()->quality().index, 3u);
    EXPECT_EQ(tone.media.showFlags(), ShowMedia::kFlagSound);

    options.audioToneHz.reset();
    options.audioFile = m_path;
    OpenedShowMedia file = openShowMedia(options);
    ASSERT_TRUE(file.media.hasSound()) << file.error;
    EXPECT_FALSE(file.media.hasVideo());
    EXPECT_EQ(file.media.audio()->quality().index, 3u);
    file.media.due(0);
    EXPECT_FALSE(file.media.due(1000).empty()) << "a second of the file's sound";
}

// A file without sound ends the run before anything listens, with exit status 2 and the reason.
TEST_F(FileAudioTest, AFileWithoutSoundIsRefusedAtTheStart)
{
    const std::string text = m_dir.path() + "/notes.txt";
    std::string lines;
    for (int i = 0; i < 40; ++i)
        lines += "A note, not a sound.\n";
    ASSERT_TRUE(trvtest::writeBytes(text, {reinterpret_cast<const uint8_t*>(lines.data()), lines.size()}));
    for (const std::string& path : {m_dir.path() + "/missing.wav", text}) {
        ServerOptions options;
        options.audioFile = path;
        OpenedShowMedia opened = openShowMedia(options);
        EXPECT_FALSE(opened.media.hasSound());
        EXPECT_EQ(opened.error.rfind("--audio " + path + ": ", 0), 0u) << opened.error;
        // Were the file let through, the show would run for a moment on addresses of this test's own.
        options.serverAddress = trv::NetAddress{40215, 0x7F000F01};
        options.producerAddress = trv::NetAddress{40216, 0x7F000F02};
        options.runMs = 1;
        EXPECT_EQ(ServerApp(options).run(), ServerApp::kExitUsage) << path;
    }
}

}  // namespace
}  // namespace trvserver
