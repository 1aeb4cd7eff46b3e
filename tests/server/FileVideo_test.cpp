// A media file cast by the producer: its pictures and its sound stay in step over every play, the show
// finishes with the file unless it loops, a file plays what it has, and one with neither is refused. The
// plays themselves are checked apart, on the times they are given.
#include "FileVideo.h"
#include "MediaLoop.h"
#include "ServerApp.h"
#include "ShowMediaTestSupport.h"
#include "common/ChildProcess.h"
#include "common/WavContents.h"
#include "media/MediaFileTestSupport.h"
#include "media/MovieFileTestSupport.h"

#include <gtest/gtest.h>

#include <cmath>
#include <fstream>
#include <numbers>

namespace trvserver {
namespace {

// The film: 2.5 s at 10 frames a second of 176 x 144 (the shape of the show's picture, so no bars), grey with
// a bar that moves, white in the frames of 0.5 s and 1.5 s; its sound, 44100 Hz mono, a 880 Hz beep of 100 ms
// at exactly those two moments.
constexpr uint32_t kFileMs = 2500;
constexpr uint32_t kRateHz = 44100;
constexpr double kBeepHz = 880;
constexpr uint32_t kFlashAtMs[] = {500, 1500};

bool flashFrame(int n)
{
    return n == 5 || n == 15;
}

trvtest::MovieSpec film(bool pictures, bool sound)
{
    trvtest::MovieSpec spec;
    spec.width = 176;
    spec.height = 144;
    spec.frames = static_cast<int>(kFileMs / 100);
    spec.audioRateHz = kRateHz;
    spec.audioFrames = uint64_t{kFileMs} * kRateHz / 1000;
    if (pictures)
        spec.paint = [w = spec.width](std::vector<uint8_t>& bgr, int n) {
            for (size_t i = 0; i < bgr.size(); i += 3) {
                const int x = static_cast<int>(i / 3) % w;
                const uint8_t level = flashFrame(n) ? 255 : (x / 8 == n % 20 ? 200 : 80);
                bgr[i] = bgr[i + 1] = bgr[i + 2] = level;
            }
        };
    if (sound)
        spec.sound = [](uint64_t i) -> int16_t {
            for (uint32_t atMs : kFlashAtMs) {
                const uint64_t start = uint64_t{atMs} * kRateHz / 1000;
                if (i >= start && i < start + kRateHz / 10)
                    return static_cast<int16_t>(
                        std::lround(16000 * std::sin(2 * std::numbers::pi * kBeepHz * double(i - start) / kRateHz)));
            }
            return 0;
        };
    return spec;
}

class FileVideoTest : public ::testing::Test {
protected:
    std::string write(const std::string& name, bool pictures, bool sound)
    {
        const std::string path = m_dir.path() + "/" + name;
        EXPECT_TRUE(trvtest::writeMovie(path, film(pictures, sound))) << path;
        return path;
    }
    static std::vector<std::vector<uint8_t>> run(ShowMedia& media, uint32_t fromMs, uint32_t untilMs)
    {
        return trvtest::over(media, fromMs, untilMs - fromMs, 10);
    }

    trvtest::TempDir m_dir;
};

// Three and more plays: each beep of the sound has its flash in the pictures, no earlier and less than one
// show frame (40 ms) later, and each play starts when the one before has ended.
TEST_F(FileVideoTest, PicturesAndSoundStayInStepOverEveryPlay)
{
    ServerOptions options;
    options.mediaFile = write("film.avi", true, true);
    options.loop = true;
    OpenedShowMedia opened = openShowMedia(options);
    ASSERT_TRUE(opened.error.empty()) << opened.error;
    ASSERT_TRUE(opened.media.hasSound());
    ASSERT_TRUE(opened.media.hasVideo());
    EXPECT_EQ(opened.media.showFlags(), ShowMedia::kFlagSound | ShowMedia::kFlagVideo);

    trvtest::DecodedShow show = trvtest::decodeShow(run(opened.media, 0, 8500));
    EXPECT_FALSE(opened.media.finished()) << "a loop never finishes";
    const std::vector<double> beeps = trvtest::beepStartsMs(show.sound, show.rateHz, kBeepHz);
    // The first frame of each run of flash frames.
    std::vector<uint32_t> flashes;
    for (size_t k = 0; k < show.flashMs.size(); ++k)
        if (k == 0 || show.flashMs[k] - show.flashMs[k - 1] > 40)
            flashes.push_back(show.flashMs[k]);
    ASSERT_GE(beeps.size(), 6u) << "two beeps in each of three plays";
    ASSERT_GE(flashes.size(), beeps.size());
    for (size_t k = 0; k < beeps.size(); ++k) {
        EXPECT_GE(flashes[k], beeps[k] - 1000.0 / kRateHz) << "flash " << k << " before its beep";
        EXPECT_LT(flashes[k] - beeps[k], 40.0) << "flash " << k << " late";
    }
    EXPECT_NEAR(beeps[0], kFlashAtMs[0], 1);
    EXPECT_NEAR(beeps[1], kFlashAtMs[1], 1);
    for (size_t play = 1; 2 * play + 1 < beeps.size(); ++play) {
        const double startMs = beeps[2 * play] - kFlashAtMs[0];
        const double before = beeps[2 * play - 2] - kFlashAtMs[0];
        EXPECT_GE(startMs - before, kFileMs - 1) << play;
        EXPECT_LT(startMs - before, kFileMs + 60) << "play " << play << " started late";
        EXPECT_NEAR(beeps[2 * play + 1] - beeps[2 * play], 1000, 1) << play;
    }
}

TEST_F(FileVideoTest, WithoutLoopTheMediaFinishesWhenTheFileHasPlayed)
{
    ServerOptions options;
    options.mediaFile = write("once.avi", true, true);
    options.videoSizeIndex = 1;
    OpenedShowMedia opened = openShowMedia(options);
    ASSERT_TRUE(opened.error.empty()) << opened.error;
    run(opened.media, 0, kFileMs - 200);
    EXPECT_FALSE(opened.media.finished());
    run(opened.media, kFileMs - 190, kFileMs + 300);
    EXPECT_TRUE(opened.media.finished());
}

// The file's pictures without sound, its sound without pictures: the show carries what the file has.
TEST_F(FileVideoTest, AFilePlaysWhatItHas)
{
    struct Case {
        const char* name;
        bool pictures;
        bool sound;
        uint32_t flags;
    };
    for (const Case& c : {Case{"pictures.avi", true, false, ShowMedia::kFlagVideo},
                          Case{"sound.avi", false, true, ShowMedia::kFlagSound}}) {
        ServerOptions options;
        options.mediaFile = write(c.name, c.pictures, c.sound);
        OpenedShowMedia opened = openShowMedia(options);
        ASSERT_TRUE(opened.error.empty()) << c.name << ": " << opened.error;
        EXPECT_EQ(opened.media.showFlags(), c.flags) << c.name;
        trvtest::DecodedShow show = trvtest::decodeShow(run(opened.media, 0, 2000));
        EXPECT_EQ(show.videoMessages > 0, c.pictures) << c.name;
        EXPECT_EQ(show.audioMessages > 0, c.sound) << c.name;
        if (c.pictures) {
            // The file's flash at 500 ms shows from the first show frame at or after it (frames every 40 ms):
            // pictures without sound start at 0 as well.
            ASSERT_FALSE(show.flashMs.empty()) << c.name;
            EXPECT_GE(show.flashMs.front(), kFlashAtMs[0]);
            EXPECT_LT(show.flashMs.front(), kFlashAtMs[0] + 40);
        }
    }
}

// The sound's last message goes out when the file ends, not only once a further message would be full: the
// show carries the file's sound to its last moment.
TEST_F(FileVideoTest, WithoutLoopTheSoundIsSentToTheEndOfTheFile)
{
    trvtest::MovieSpec spec = film(false, true);
    spec.sound = [](uint64_t i) {
        return static_cast<int16_t>(std::lround(16000 * std::sin(2 * std::numbers::pi * kBeepHz * double(i) / kRateHz)));
    };
    const std::string path = m_dir.path() + "/tone.avi";
    ASSERT_TRUE(trvtest::writeMovie(path, spec));
    ServerOptions options;
    options.mediaFile = path;
    OpenedShowMedia opened = openShowMedia(options);
    ASSERT_TRUE(opened.error.empty()) << opened.error;
    trvtest::DecodedShow show = trvtest::decodeShow(run(opened.media, 0, kFileMs + 500));
    ASSERT_TRUE(opened.media.finished());
    EXPECT_TRUE(run(opened.media, kFileMs + 510, kFileMs + 1500).empty()) << "nothing after the end";
    // The last 20 ms of the file still hold the tone.
    const size_t end = size_t{kFileMs} * show.rateHz / 1000;
    ASSERT_GE(show.sound.size(), end) << "the sound stops " << (end - show.sound.size()) * 1000 / show.rateHz
                                      << " ms before the end of the file";
    const size_t from = end - show.rateHz / 50;
    EXPECT_NEAR(trvtest::zeroCrossingHz(show.sound, 1, show.rateHz, from, show.rateHz / 50), kBeepHz, 60);
}

TEST_F(FileVideoTest, AFileWithNeitherSoundNorPicturesIsRefusedAtTheStart)
{
    const std::string noise = m_dir.path() + "/noise.bin";
    ASSERT_TRUE(trvtest::writeNoise(noise, 65536, 1)) << "bytes no demuxer takes";
    // FFmpeg would draw a text file of a few kilobytes as text-mode art.
    const std::string text = m_dir.path() + "/notes.txt";
    std::ofstream notes(text);
    for (int line = 0; line < 200; ++line)
        notes << "Show notes: the cast starts at eight.\n";
    notes.close();
    for (const std::string& path : {m_dir.path() + "/missing.avi", noise, text}) {
        ServerOptions options;
        options.mediaFile = path;
        OpenedShowMedia opened = openShowMedia(options);
        EXPECT_FALSE(opened.media.hasSound() || opened.media.hasVideo());
        EXPECT_EQ(opened.error.rfind("--media " + path + ": ", 0), 0u) << opened.error;
        options.serverAddress = trv::NetAddress{40217, 0x7F000F01};
        options.producerAddress = trv::NetAddress{40218, 0x7F000F02};
        options.runMs = 1;
        EXPECT_EQ(ServerApp(options).run(), ServerApp::kExitUsage) << path;
    }
}

// The whole server on loopback with a film of 2.5 s that does not loop: it ends the show by itself, long before
// the run time that guards the test.
TEST_F(FileVideoTest, TheServerEndsTheShowOnceAFileThatDoesNotLoopHasPlayed)
{
    ServerOptions options;
    options.mediaFile = write("once.avi", true, true);
    options.serverAddress = trv::NetAddress{40219, 0x7F000F01};
    options.producerAddress = trv::NetAddress{40220, 0x7F000F02};
    constexpr uint64_t kGuardMs = 60'000;
    options.runMs = kGuardMs;
    ::testing::internal::CaptureStderr();
    EXPECT_EQ(ServerApp(options).run(), ServerApp::kExitOk);
    const std::string said = ::testing::internal::GetCapturedStderr();
    EXPECT_NE(said.find("stopped (end of the media file)"), std::string::npos)
        << "ended by the file, not by the run time: " << said;
}

using Part = MediaLoop::Part;

// The plays on the times the parts report: a play ends once both parts have ended, the next starts where
// the furthest part stands, and both parts are told the same start.
TEST(MediaFileLoop, TheNextPlayStartsWhereTheFurthestPartStandsForBoth)
{
    MediaLoop loop(MediaLoop::Repeat::Yes);
    loop.join(Part::Audio);
    loop.join(Part::Video);
    loop.reached(Part::Audio, 1000);
    loop.ended(Part::Audio);
    loop.reached(Part::Audio, 1180);  // silence goes on
    EXPECT_FALSE(loop.nextPlayMs(Part::Audio)) << "the pictures still play";
    loop.reached(Part::Video, 1120);
    loop.ended(Part::Video);
    ASSERT_TRUE(loop.nextPlayMs(Part::Audio));
    EXPECT_EQ(*loop.nextPlayMs(Part::Audio), 1180u) << "not before what the sound has sent";
    EXPECT_EQ(loop.nextPlayMs(Part::Video), loop.nextPlayMs(Part::Audio));
    EXPECT_EQ(loop.repeats(), 1u);
    loop.startPlay(Part::Audio);
    EXPECT_FALSE(loop.nextPlayMs(Part::Audio));
    EXPECT_TRUE(loop.nextPlayMs(Part::Video)) << "until the pictures start it too";
    loop.startPlay(Part::Video);
    // An end reported for the old play does not end the new one.
    loop.ended(Part::Audio);
    loop.reached(Part::Video, 2000);
    loop.ended(Part::Video);
    EXPECT_EQ(loop.repeats(), 2u);
    EXPECT_EQ(*loop.nextPlayMs(Part::Video), 2000u);
    EXPECT_FALSE(loop.finished());
}

TEST(MediaFileLoop, WithoutRepeatItFinishesOnceEveryPartHasEndedOrFailed)
{
    MediaLoop once(MediaLoop::Repeat::No);
    once.join(Part::Audio);
    once.join(Part::Video);
    once.ended(Part::Video);
    EXPECT_FALSE(once.finished());
    once.fail(Part::Audio);
    EXPECT_TRUE(once.finished());
    EXPECT_FALSE(once.nextPlayMs(Part::Video));

    // A part that cannot read its file again takes no part any more; the other plays on alone.
    MediaLoop repeat(MediaLoop::Repeat::Yes);
    repeat.join(Part::Audio);
    repeat.join(Part::Video);
    repeat.fail(Part::Video);
    repeat.reached(Part::Audio, 700);
    repeat.ended(Part::Audio);
    EXPECT_EQ(repeat.nextPlayMs(Part::Audio), 700u);
    EXPECT_FALSE(repeat.nextPlayMs(Part::Video));
    repeat.fail(Part::Audio);
    EXPECT_FALSE(repeat.finished()) << "a repeating show stays on, silent and still";
}

}  // namespace
}  // namespace trvserver
