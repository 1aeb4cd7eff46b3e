// The show's sound end to end: trevolan-server sends a 440 Hz tone, a headless viewer plays it into a WAV
// file, and the file holds the tone from soon after the viewer started, without a dropout, also when the
// producer loses 5 % of what it sends. Waits are for the WAV file to grow; real time only bounds a wait
// that would hang.

#include "apps/support/HostProcess.h"
#include "common/ChildProcess.h"
#include "common/FolderWatch.h"
#include "common/WavContents.h"

#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

#include <sys/stat.h>

#include <csignal>
#include <map>
#include <memory>
#include <string>
#include <vector>

#ifdef TREVOLAN_PLUGIN

namespace {

using trvtest::HostProcess;

constexpr int kGuardMs = 120'000;
constexpr uint32_t kWindowMs = 4000;  // D
constexpr uint32_t kRate = 44100;    // quality 5: 44.1 kHz stereo
constexpr uint32_t kChannels = 2;
constexpr double kHeardSeconds = 6.0;

class ShowSound : public ::testing::TestWithParam<int> {
protected:
    std::string path(const std::string& name) const { return m_folder.path() + "/" + name; }

    void startServer(int lossPercent)
    {
        ::mkdir(path("server").c_str(), 0700);
        m_server = std::make_unique<HostProcess>(
            TREVOLAN_SERVER,
            std::vector<std::string>{"--server-address", "127.0.15.1:40200", "--producer-address", "127.0.15.2:40300",
                                     "--key-file", path("key.txt"), "--status-file", path("status.json"),
                                     "--audio", "tone:440", "--audio-quality", "5",
                                     "--history-ms", std::to_string(kWindowMs), "--bitrate", "64",
                                     // A new viewer's stream starts D back (13 messages a second), so that it
                                     // plays as soon as it joins, D behind the stream.
                                     "--reader-factor", std::to_string(13 * kWindowMs / 1000), "--reader-scale",
                                     "255", "--loss",
                                     std::to_string(lossPercent), "--run-seconds", std::to_string(kGuardMs / 1000)},
            std::map<std::string, std::string>{}, path("server"));
        ASSERT_TRUE(m_server->started());
        ASSERT_TRUE(trvtest::waitForFolder(
            m_folder.path(), [&] { return trvtest::fileExists(path("key.txt")); }, kGuardMs))
            << m_server->err();
        m_key = trvtest::readKeyFile(path("key.txt"));
    }

    // The newest message the producer holds, from the server's status file; 0 before it says.
    uint32_t producerNewest() const
    {
        nlohmann::json status = nlohmann::json::parse(trvtest::readFile(path("status.json")), nullptr, false);
        if (!status.is_object() || !status["nodes"].is_array())
            return 0;
        for (const auto& n : status["nodes"])
            if (n.value("producer", false))
                return n.value("newest_history_number", 0u);
        return 0;
    }

    void startViewer()
    {
        const std::string own = path("viewer");
        ::mkdir(own.c_str(), 0700);
        ::mkdir((own + "/run").c_str(), 0700);
        m_viewer = std::make_unique<HostProcess>(
            TREVOLAN_VIEWER_HOST,
            std::vector<std::string>{"--plugin", TREVOLAN_PLUGIN, "--headless", "--key", m_key, "--sid", "4711",
                                     "--bind", "127.0.15.10", "--run-seconds", std::to_string(kGuardMs / 1000),
                                     "--report", path("report.json"), "--audio", "wav:" + path("out.wav")},
            std::map<std::string, std::string>{{"TREVOLAN_HOME", own + "/home"}, {"XDG_RUNTIME_DIR", own + "/run"}},
            own);
        ASSERT_TRUE(m_viewer->started());
    }

    size_t wavBytes() const
    {
        struct stat st {};
        return ::stat(path("out.wav").c_str(), &st) == 0 ? static_cast<size_t>(st.st_size) : 0;
    }

    trvtest::TempDir m_folder;
    std::unique_ptr<HostProcess> m_server;
    std::unique_ptr<HostProcess> m_viewer;
    std::string m_key;
};

TEST_P(ShowSound, TheViewerPlaysTheProducersToneInStep)
{
    startServer(GetParam());
    // The producer holds more than D before the viewer comes (13 messages a second: 8 of the synthetic
    // stream, 5 of sound), so the first sound waits for the tree, not for the buffer.
    ASSERT_TRUE(trvtest::waitForFolder(m_folder.path(), [&] { return producerNewest() >= 13 * kWindowMs / 1000 + 13; },
                                       kGuardMs))
        << m_server->err();
    startViewer();
    const size_t wanted = 44 + static_cast<size_t>(kHeardSeconds * kRate) * kChannels * 2;
    ASSERT_TRUE(trvtest::waitForFolder(m_folder.path(), [&] { return wavBytes() >= wanted; }, kGuardMs))
        << "the WAV holds " << wavBytes() << " bytes\n"
        << m_viewer->err();
    m_viewer->signal(SIGTERM);
    ASSERT_EQ(m_viewer->wait(kGuardMs), 0) << m_viewer->err();
    m_server->signal(SIGTERM);
    m_server->wait(kGuardMs);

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
