// trevolan-server as a program: its arguments, the files it writes, its commands and the signals that end it.

#include "apps/support/HostProcess.h"
#include "common/ChildProcess.h"
#include "common/FolderWatch.h"
#include "media/MediaFileTestSupport.h"

#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

#include <csignal>
#include <cstdlib>
#include <map>
#include <string>
#include <vector>

namespace {

using trvtest::HostProcess;

// Upper bound for each wait on a child program, so a hung server fails the test instead of
// stalling it.
constexpr int kGuardMs = 60'000;

class ServerProgram : public ::testing::Test {
protected:
    // Each run has no extra environment variables and works in this test's own temporary folder.
    std::unique_ptr<HostProcess> start(const std::vector<std::string>& args)
    {
        return std::make_unique<HostProcess>(TREVOLAN_SERVER, args, std::map<std::string, std::string>{},
                                             m_folder.path());
    }
    std::string path(const std::string& name) const { return m_folder.path() + "/" + name; }

    trvtest::TempDir m_folder;
};

// Every malformed line must end with status 2 and a message that starts with the program's name
// and mentions --help.
TEST_F(ServerProgram, BadArgumentsSayWhyAndExitWith2)
{
    // The cases include an address without a port, a host name in place of an address, ports above
    // 65535, and one address given for both roles.
    const std::vector<std::vector<std::string>> cases = {
        {"--server-address", "127.0.0.1"},
        {"--server-address", "localhost:40200"},
        {"--producer-address", "127.0.0.2:70000"},
        {"--show-id", "0"},
        {"--rate-unit", "256"},
        {"--bitrate", "fast"},
        {"--run-seconds", "-1"},
        {"--show-flags", "1"},
        {"--viewer-port", "65536"},
        {"--key-file"},
        {"--frobnicate"},
        {"stray"},
        {"--server-address", "127.0.0.9:1", "--producer-address", "127.0.0.9:1"},
        {"--key-file", "k", "--print-key"},
    };
    for (const auto& args : cases) {
        auto p = start(args);
        ASSERT_TRUE(p->started());
        EXPECT_EQ(p->wait(kGuardMs), 2) << args[0];
        EXPECT_NE(p->err().find("trevolan-server: "), std::string::npos) << p->err();
        EXPECT_NE(p->err().find("--help"), std::string::npos) << p->err();
    }
    // --help succeeds, and its text on standard output lists --status-file.
    auto help = start({"--help"});
    EXPECT_EQ(help->wait(kGuardMs), 0);
    EXPECT_NE(help->out().find("--status-file"), std::string::npos);
}

// A sound file is tried before the show starts: one without sound ends the run with 2 and the reason; one
// with sound plays through a short show.
TEST_F(ServerProgram, TheSoundFile)
{
    // The missing file is reported with its path before the show would start.
    auto missing = start({"--audio", path("missing.wav"), "--server-address", "127.0.14.221:40221",
                          "--producer-address", "127.0.14.222:40222"});
    EXPECT_EQ(missing->wait(kGuardMs), 2);
    EXPECT_NE(missing->err().find("trevolan-server: --audio " + path("missing.wav") + ": "), std::string::npos)
        << missing->err();

    // The WAV is two channels at 48000 Hz.
    ASSERT_TRUE(trvtest::writeWav(path("tone.wav"), 2, 48000, trvtest::soundOf(2, 48000, {{440, 0.5}, {0, 0.3}})));
    // The synthetic stream at 1 kbit/s sends a message in eight seconds at most: the rest are the sound's.
    auto playing = start({"--audio", path("tone.wav"), "--audio-quality", "1", "--run-seconds", "2", "--bitrate",
                          "1", "--server-address", "127.0.14.221:40221", "--producer-address", "127.0.14.222:40222"});
    EXPECT_EQ(playing->wait(kGuardMs), 0) << playing->err();
    const std::string err = playing->err();
    const size_t after = err.find("stopped (time) after ");
    ASSERT_NE(after, std::string::npos) << err;
    // 21 is the length of "stopped (time) after ", so atoi reads the number that follows it, which
    // must be at least 5.
    EXPECT_GE(std::atoi(err.c_str() + after + 21), 5) << err;
}

// The key file appearing shows the first server has started; the second runs in another folder so
// its files cannot clash with the first's.
TEST_F(ServerProgram, AnAddressInUseEndsWith1)
{
    auto first = start({"--server-address", "127.0.14.201:40200", "--producer-address", "127.0.14.202:40300",
                        "--key-file", path("key.txt")});
    ASSERT_TRUE(trvtest::waitForFolder(m_folder.path(), [&] { return trvtest::fileExists(path("key.txt")); },
                                       kGuardMs));
    trvtest::TempDir other;
    auto second = std::make_unique<HostProcess>(
        TREVOLAN_SERVER, std::vector<std::string>{"--server-address", "127.0.14.201:40200", "--producer-address",
                                                  "127.0.14.203:40300"},
        std::map<std::string, std::string>{}, other.path());
    EXPECT_EQ(second->wait(kGuardMs), 1);
    // Failing to listen ends with status 1, and the message names the address that was in use.
    EXPECT_NE(second->err().find("cannot listen on 127.0.14.201:40200"), std::string::npos) << second->err();
    // SIGTERM ends the first server with status 0.
    first->signal(SIGTERM);
    EXPECT_EQ(first->wait(kGuardMs), 0) << first->err();
}

// The key names the server; the status file holds the producer; a signal ends the run cleanly.
TEST_F(ServerProgram, FilesAndASignal)
{
    auto p = start({"--server-address", "127.0.14.211:40211", "--producer-address", "127.0.14.212:40212",
                    "--key-file", path("key.txt"), "--status-file", path("tree.json"), "--show-id", "99"});
    ASSERT_TRUE(p->started());
    // Parsing with exceptions turned off means a status file that is missing or half-written reads
    // as not ready instead of throwing.
    auto statusReady = [&] {
        nlohmann::json t = nlohmann::json::parse(trvtest::readFile(path("tree.json")), nullptr, false);
        return t.is_object() && t["nodes"].is_array() && !t["nodes"].empty();
    };
    ASSERT_TRUE(trvtest::waitForFolder(
        m_folder.path(), [&] { return trvtest::fileExists(path("key.txt")) && statusReady(); }, kGuardMs))
        << p->err();
    // The key is only checked for length, at more than 40 bytes; its contents are not interpreted.
    EXPECT_GT(trvtest::readFile(path("key.txt")).size(), 40u);
    nlohmann::json t = nlohmann::json::parse(trvtest::readFile(path("tree.json")));
    // The first node is the producer at the given producer address, with no parent.
    EXPECT_EQ(t["nodes"][0]["local"], "127.0.14.212:40212");
    EXPECT_EQ(t["nodes"][0]["producer"], true);
    EXPECT_TRUE(t["nodes"][0]["parent"].is_null());
    p->signal(SIGINT);
    EXPECT_EQ(p->wait(kGuardMs), 0) << p->err();
    // The stop reason names the signal that ended the run.
    EXPECT_NE(p->err().find("stopped (SIGINT)"), std::string::npos) << p->err();
}

}  // namespace
