// The show's sound end to end: trevolan-server sends a 440 Hz tone, a headless viewer plays it into a WAV
// file, and the file holds the tone from soon after the viewer started, without a dropout, also when the
// producer loses 5 % of what it sends. Waits are for the WAV file to grow; real time only bounds a wait
// that would hang.

#include "apps/support/HostProcess.h"
#include "apps/support/ShowRun.h"
#include "common/FolderWatch.h"
#include "common/WavContents.h"

#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

#include <sys/stat.h>

#include <csignal>
#include <string>
#include <vector>

#ifdef TREVOLAN_PLUGIN

namespace {

constexpr int kGuardMs = trvtest::ShowRun::kGuardMs;
constexpr uint32_t kWindowMs = 4000;  // D
constexpr uint32_t kRate = 44100;    // quality 5: 44.1 kHz stereo
constexpr uint32_t kChannels = 2;
constexpr double kHeardSeconds = 6.0;

class ShowSound : public ::testing::TestWithParam<int> {
protected:
    std::string path(const std::string& name) const { return m_show.path(name); }

    void startServer(int lossPercent)
    {
        std::string why;
        ASSERT_TRUE(m_show.startServer(
            {"--audio", "tone:440", "--audio-quality", "5", "--history-ms", std::to_string(kWindowMs), "--bitrate",
             "64",
             // A new viewer's stream starts D back (13 messages a second), so that it plays as soon as it joins,
             // D behind the stream.
             "--reader-factor", std::to_string(13 * kWindowMs / 1000), "--reader-scale", "255", "--loss",
             std::to_string(lossPercent)},
            why))
            << why;
    }

    void startViewer()
    {
        ASSERT_TRUE(m_show.startViewer({"--run-seconds", std::to_string(kGuardMs / 1000), "--report",
                                        path("report.json"), "--audio", "wav:" + path("out.wav")}));
    }

    size_t wavBytes() const
    {
        struct stat st {};
        return ::stat(path("out.wav").c_str(), &st) == 0 ? static_cast<size_t>(st.st_size) : 0;
    }

    trvtest::ShowRun m_show{TREVOLAN_SERVER, TREVOLAN_VIEWER_HOST, TREVOLAN_PLUGIN};
};

TEST_P(ShowSound, TheViewerPlaysTheProducersToneInStep)
{
    startServer(GetParam());
    // The producer holds more than D before the viewer comes (13 messages a second: 8 of the synthetic
    // stream, 5 of sound), so the first sound waits for the tree, not for the buffer.
    ASSERT_TRUE(m_show.waitForProducer(13 * kWindowMs / 1000 + 13)) << m_show.server().err();
    startViewer();
    const size_t wanted = 44 + static_cast<size_t>(kHeardSeconds * kRate) * kChannels * 2;
    ASSERT_TRUE(trvtest::waitForFolder(m_show.path(""), [&] { return wavBytes() >= wanted; }, kGuardMs))
        << "the WAV holds " << wavBytes() << " bytes\n"
        << m_show.viewer().err();
    m_show.viewer().signal(SIGTERM);
    ASSERT_EQ(m_show.viewer().wait(kGuardMs), 0) << m_show.viewer().err();
    m_show.stopServer();

    nlohmann::json report = nlohmann::json::parse(trvtest::readFile(path("report.json")), nullptr, false);
    ASSERT_TRUE(report.is_object()) << trvtest::readFile(path("report.json"));
    const nlohmann::json& audio = report["audio"];
    ASSERT_TRUE(audio.is_object()) << report.dump(2);
    EXPECT_EQ(report["error_code"], 0) << report.dump(2);
    ASSERT_TRUE(audio["first_audible_ms"].is_number()) << report.dump(2);
    EXPECT_LE(audio["first_audible_ms"].get<uint64_t>(), kWindowMs + 1000) << report.dump(2);
    RecordProperty("first_audible_ms", std::to_string(audio["first_audible_ms"].get<uint64_t>()));
    RecordProperty("latency_ms", std::to_string(audio["latency_ms"].get<uint32_t>()));
    EXPECT_EQ(audio["underflows"], 0) << report.dump(2);
    EXPECT_GT(audio["latency_ms"].get<uint32_t>(), 0u) << report.dump(2);
    EXPECT_LT(audio["latency_ms"].get<uint32_t>(), 2 * kWindowMs) << "the tree counts it as sound" << report.dump(2);

    trvtest::WavContents wav = trvtest::readWav(path("out.wav"));
    ASSERT_EQ(wav.channels, kChannels);
    ASSERT_EQ(wav.rate, kRate);
    std::optional<size_t> loud = trvtest::firstLoudFrame(wav.samples, kChannels, 4000);
    ASSERT_TRUE(loud) << "the tone was heard";
    EXPECT_LT(*loud, kRate / 2) << "within the fade-in of the playback's start";
    // After the fade-in, every 50 ms holds the tone at its level: no dropout, no gap, no other pitch. What
    // was recorded after the wait is the fade-out at the end.
    const size_t frames = static_cast<size_t>(kHeardSeconds * kRate);
    const size_t step = kRate / 20;
    for (size_t from = *loud + kRate / 2; from + step <= frames; from += step) {
        std::vector<int16_t> piece(wav.samples.begin() + static_cast<long>(from * kChannels),
                                   wav.samples.begin() + static_cast<long>((from + step) * kChannels));
        ASSERT_TRUE(trvtest::firstLoudFrame(piece, kChannels, 12000)) << "a dropout at frame " << from;
        ASSERT_NEAR(trvtest::zeroCrossingHz(wav.samples, kChannels, kRate, from, step), 440.0, 25.0)
            << "at frame " << from;
    }
}

INSTANTIATE_TEST_SUITE_P(Loss, ShowSound, ::testing::Values(0, 5),
                         [](const ::testing::TestParamInfo<int>& info) {
                             return "Loss" + std::to_string(info.param) + "Percent";
                         });

}  // namespace

#else

TEST(ShowSound, NeedsTheViewer) { GTEST_SKIP() << "the plug-in module is not built"; }

#endif
