// Picture and sound in step, end to end: trevolan-server sends its test pattern, which flashes white on every
// whole second of the show, and a tone that beeps at the same moments; a headless viewer plays the sound into a
// WAV file and writes a picture of the page every 10 ms. Each flash, timed by the pictures, lies within what
// viewers accept of its beep, timed by the WAV, both on the viewer's process clock.

#include "apps/support/AvOffsets.h"
#include "apps/support/ShowRun.h"
#include "common/WavContents.h"

#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

#include <algorithm>
#include <iostream>
#include <sstream>
#include <string>
#include <vector>

#ifdef TREVOLAN_PLUGIN

namespace {

constexpr int kGuardMs = trvtest::ShowRun::kGuardMs;
constexpr uint32_t kWindowMs = 4000;  // D
constexpr int kWatchSeconds = 14;
// Viewers notice sound more than 45 ms ahead of its picture, or more than 125 ms behind it.
constexpr double kPictureAfterSoundMs = 125;
constexpr double kPictureBeforeSoundMs = 45;
constexpr double kFrameMs = 40;  // 352 x 288 at 25 frames a second

TEST(ShowAvSync, EachFlashShowsWithItsBeep)
{
    trvtest::ShowRun show(TREVOLAN_SERVER, TREVOLAN_VIEWER_HOST, TREVOLAN_PLUGIN);
    std::string why;
    // About 34 messages a second (video, sound and a thin synthetic stream); a new viewer's stream starts D back.
    ASSERT_TRUE(show.startServer({"--video", "test", "--audio", "tone:880", "--rate-unit", "64", "--bitrate", "32",
                                  "--history-ms", std::to_string(kWindowMs), "--reader-factor",
                                  std::to_string(34 * kWindowMs / 1000), "--reader-scale", "255"},
                                 why))
        << why;
    ASSERT_TRUE(show.waitForProducer(34 * (kWindowMs / 1000 + 1))) << show.server().err();
    ASSERT_TRUE(show.startViewer({"--run-seconds", std::to_string(kWatchSeconds), "--report", show.path("report.json"),
                                  "--audio", "wav:" + show.path("out.wav"), "--snapshot", show.path("view-#.png"),
                                  "--snapshot-every", "10"}));
    ASSERT_EQ(show.viewer().wait(kGuardMs), 0) << show.viewer().err();
    show.stopServer();

    nlohmann::json report = nlohmann::json::parse(trvtest::readFile(show.path("report.json")), nullptr, false);
    ASSERT_TRUE(report.is_object()) << trvtest::readFile(show.path("report.json"));
    ASSERT_EQ(report["error_code"], 0) << report.dump(2);
    const nlohmann::json& audio = report["audio"];
    ASSERT_TRUE(audio["first_play_clock_ms"].is_number()) << "the sound never played: " << report.dump(2);
    std::vector<trvtest::TimedSnapshot> snapshots;
    for (const auto& s : report["snapshots"])
        snapshots.push_back({s["file"].get<std::string>(), s["clock_ms"].get<uint64_t>()});

    const trvtest::WavContents wav = trvtest::readWav(show.path("out.wav"));
    const std::vector<double> beeps =
        trvtest::beepOnsets(wav, audio["first_play_clock_ms"].get<uint64_t>(), 4000, 300);
    // The page around the video is a quarter white; a flash whitens the video as well.
    const std::vector<double> flashes = trvtest::flashOnsets(snapshots, 0.6);
    const std::vector<double> offsets = trvtest::flashMinusBeep(flashes, beeps, 500);
    std::ostringstream seen;
    seen << beeps.size() << " beeps, " << flashes.size() << " flashes in " << snapshots.size()
         << " pictures; flash minus beep (ms):";
    for (double o : offsets)
        seen << ' ' << o;
    // Sound starts about D after the viewer; the rest of the watch has a beep and a flash every second.
    const size_t expected = kWatchSeconds - kWindowMs / 1000 - 3;
    ASSERT_GE(beeps.size(), expected) << seen.str();
    ASSERT_GE(offsets.size(), std::min(beeps.size(), flashes.size()) - 1) << "every flash has its beep: " << seen.str();
    ASSERT_GE(offsets.size(), expected) << seen.str();
    for (double o : offsets) {
        EXPECT_LE(o, kPictureAfterSoundMs) << seen.str();
        EXPECT_GE(o, -kPictureBeforeSoundMs) << seen.str();
    }
    std::vector<double> sorted = offsets;
    std::sort(sorted.begin(), sorted.end());
    const double median = sorted[sorted.size() / 2];
    EXPECT_LE(std::abs(median), kFrameMs) << seen.str();
    RecordProperty("median_offset_ms", std::to_string(median));
    std::cout << seen.str() << '\n';
}

}  // namespace

#else

TEST(ShowAvSync, NeedsTheViewer) { GTEST_SKIP() << "the plug-in module is not built"; }

#endif
