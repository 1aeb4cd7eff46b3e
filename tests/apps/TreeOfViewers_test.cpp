// The whole show on loopback: trevolan-server and twelve headless viewers, each a process on its own
// address. They join within the child limits and hold the stream in order; a viewer in the middle of the tree
// is killed and those below it find new parents and go on; the end of the show reaches every viewer. Waits
// are for what the server's status file and the viewers' pictures say; real time only bounds a wait that
// would hang.

#include "apps/support/HostProcess.h"
#include "apps/support/SnapshotPixels.h"
#include "common/ChildProcess.h"
#include "common/FolderWatch.h"

#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/un.h>
#include <unistd.h>

#include <csignal>
#include <map>
#include <memory>
#include <set>
#include <string>
#include <vector>

#ifdef TREVOLAN_PLUGIN

namespace {

using trvtest::HostProcess;

constexpr int kViewers = 12;
constexpr int kGuardMs = 180'000;
constexpr const char* kServer = "127.0.14.1:40200";
constexpr const char* kProducer = "127.0.14.2:40300";
constexpr uint32_t kMessagesPerSecond = 25;  // 200 kbit/s in 1000-byte messages
constexpr plat::ColorRef kErrorTextColour = plat::rgb(255, 151, 0);

std::string viewerIp(int i) { return "127.0.14." + std::to_string(10 + i); }

class TreeOfViewers : public ::testing::Test {
protected:
    std::string path(const std::string& name) const { return m_folder.path() + "/" + name; }

    void startServer()
    {
        ::mkdir(path("server").c_str(), 0700);
        m_server = std::make_unique<HostProcess>(
            TREVOLAN_SERVER,
            std::vector<std::string>{"--server-address", kServer, "--producer-address", kProducer, "--key-file",
                                     path("key.txt"), "--status-file", path("status.json"), "--control-socket",
                                     path("control.sock"), "--run-seconds", std::to_string(kGuardMs / 1000)},
            std::map<std::string, std::string>{}, path("server"));
        ASSERT_TRUE(m_server->started());
        ASSERT_TRUE(trvtest::waitForFolder(
            m_folder.path(), [&] { return trvtest::fileExists(path("key.txt")); }, kGuardMs))
            << m_server->err();
        m_key = trvtest::readKeyFile(path("key.txt"));
    }

    void startViewer(int i)
    {
        const std::string own = path("viewer-" + std::to_string(i));
        ::mkdir(own.c_str(), 0700);
        ::mkdir((own + "/run").c_str(), 0700);  // the instance lock wants a private folder
        m_viewers[i] = std::make_unique<HostProcess>(
            TREVOLAN_VIEWER_HOST,
            std::vector<std::string>{"--plugin", TREVOLAN_PLUGIN, "--headless", "--key", m_key, "--sid", "4711",
                                     "--bind", viewerIp(i), "--run-seconds", std::to_string(kGuardMs / 1000),
                                     "--report", own + "/report.json", "--snapshot", path("snaps/" + std::to_string(i) + ".png"),
                                     "--snapshot-every", "1000"},
            std::map<std::string, std::string>{{"TREVOLAN_HOME", own + "/home"}, {"XDG_RUNTIME_DIR", own + "/run"}},
            own);
        ASSERT_TRUE(m_viewers[i]->started());
    }

    // The server's latest view of the tree: viewer nodes by local address, and the producer's count.
    struct Tree {
        std::map<std::string, nlohmann::json> viewers;
        uint32_t producerSent = 0;
    };
    Tree tree() const
    {
        Tree t;
        nlohmann::json status = nlohmann::json::parse(trvtest::readFile(path("status.json")), nullptr, false);
        if (!status.is_object() || !status["nodes"].is_array())
            return t;
        for (const auto& n : status["nodes"])
            if (!n.value("producer", false))
                t.viewers[n["local"].get<std::string>()] = n;
        t.producerSent = status.value("producer_sent", 0u);
        return t;
    }
    bool waitForTree(const std::function<bool(const Tree&)>& holds)
    {
        return trvtest::waitForFolder(m_folder.path(), [&] { return holds(tree()); }, kGuardMs);
    }

    // One command on the server's control socket, and its answer.
    std::string command(const std::string& line)
    {
        int fd = ::socket(AF_UNIX, SOCK_DGRAM | SOCK_CLOEXEC, 0);
        sockaddr_un self{};
        self.sun_family = AF_UNIX;
        const std::string selfPath = path("client.sock");
        selfPath.copy(self.sun_path, sizeof self.sun_path - 1);
        ::unlink(selfPath.c_str());
        ::bind(fd, reinterpret_cast<sockaddr*>(&self), sizeof self);
        timeval guard{kGuardMs / 1000, 0};
        ::setsockopt(fd, SOL_SOCKET, SO_RCVTIMEO, &guard, sizeof guard);
        sockaddr_un server{};
        server.sun_family = AF_UNIX;
        path("control.sock").copy(server.sun_path, sizeof server.sun_path - 1);
        ::sendto(fd, line.data(), line.size(), 0, reinterpret_cast<sockaddr*>(&server), sizeof server);
        char answer[65536];
        ssize_t n = ::recv(fd, answer, sizeof answer, 0);
        ::close(fd);
        return n > 0 ? std::string(answer, static_cast<size_t>(n)) : std::string();
    }

    trvtest::TempDir m_folder;
    std::unique_ptr<HostProcess> m_server;
    std::string m_key;
    std::unique_ptr<HostProcess> m_viewers[kViewers];
};

TEST_F(TreeOfViewers, JoinHoldRepairAndEnd)
{
    ::mkdir(path("snaps").c_str(), 0700);
    startServer();
    for (int i = 0; i < kViewers; ++i)
        startViewer(i);

    // Everyone joins, no node takes more than two full children, and everyone holds the stream.
    auto allJoined = [](const Tree& t, size_t count) {
        if (t.viewers.size() != count)
            return false;
        for (const auto& [local, n] : t.viewers)
            if (n["parent"].is_null() || n["children"].get<int>() > 2)
                return false;
        return true;
    };
    ASSERT_TRUE(waitForTree([&](const Tree& t) { return allJoined(t, kViewers); })) << tree().viewers.size();
    const uint32_t joinedAt = tree().producerSent;
    ASSERT_TRUE(waitForTree([&](const Tree& t) {
        for (const auto& [local, n] : t.viewers)
            if (n["newest_history_number"].get<uint32_t>() < joinedAt + kMessagesPerSecond)
                return false;
        return allJoined(t, kViewers);
    }));

    // A viewer with children, one level below the producer, goes away without a word.
    Tree before = tree();
    std::string victim;
    for (const auto& [local, n] : before.viewers)
        if (n["depth"] == 1 && n["children"].get<int>() > 0)
            victim = local;
    ASSERT_FALSE(victim.empty()) << "no viewer at depth 1 with children";
    int victimIndex = -1;
    for (int i = 0; i < kViewers; ++i)
        if (victim.rfind(viewerIp(i) + ":", 0) == 0)
            victimIndex = i;
    ASSERT_GE(victimIndex, 0);
    m_viewers[victimIndex]->signal(SIGKILL);
    ASSERT_TRUE(m_viewers[victimIndex]->wait(kGuardMs).has_value());
    const uint32_t killedAt = tree().producerSent;
    // Those below it (and everyone else) have a parent other than the victim and the stream goes on.
    ASSERT_TRUE(waitForTree([&](const Tree& t) {
        size_t live = 0;
        for (const auto& [local, n] : t.viewers) {
            if (local == victim)
                continue;
            ++live;
            if (n["parent"].is_null() || n["parent"] == victim ||
                n["newest_history_number"].get<uint32_t>() < killedAt + 2 * kMessagesPerSecond)
                return false;
        }
        return live == kViewers - 1;
    }));

    // The end of the show reaches every viewer: its page, and the text in its picture.
    EXPECT_EQ(command("end"), "ended");
    std::set<int> showing;
    ASSERT_TRUE(trvtest::waitForFolder(
        path("snaps"),
        [&] {
            for (int i = 0; i < kViewers; ++i)
                if (i != victimIndex && !showing.count(i) &&
                    trvtest::pixelsOfColour(path("snaps/" + std::to_string(i) + ".png"), kErrorTextColour) > 50)
                    showing.insert(i);
            return showing.size() == kViewers - 1;
        },
        kGuardMs))
        << showing.size() << " of " << kViewers - 1 << " show the end";
    EXPECT_EQ(m_server->wait(kGuardMs), 0) << m_server->err();

    for (int i = 0; i < kViewers; ++i) {
        if (i == victimIndex)
            continue;
        m_viewers[i]->signal(SIGTERM);
        ASSERT_EQ(m_viewers[i]->wait(kGuardMs), 0) << m_viewers[i]->err();
        const std::string own = path("viewer-" + std::to_string(i));
        nlohmann::json r = nlohmann::json::parse(trvtest::readFile(own + "/report.json"), nullptr, false);
        ASSERT_TRUE(r.is_object()) << i;
        EXPECT_EQ(r["error_code"], 2) << i;
        EXPECT_EQ(r["error_text"], "Show has been finished !") << i;
        bool page = false;
        for (const auto& n : r["navigations"])
            page = page || n["url"].get<std::string>().find("msg=Err02") != std::string::npos;
        EXPECT_TRUE(page) << i << ": " << r["navigations"].dump();
        EXPECT_EQ(r["tree"]["history_gaps"], 0) << i << ": " << r["tree"].dump();
        EXPECT_GE(r["tree"]["newest_history_number"].get<uint32_t>(), killedAt + 2 * kMessagesPerSecond) << i;
    }
}

}  // namespace

#else

TEST(TreeOfViewers, NeedsTheViewer) { GTEST_SKIP() << "the plug-in module is not built"; }

#endif
