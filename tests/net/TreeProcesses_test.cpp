#include "common/ChildProcess.h"
#include "net/support/TreeTestbed.h"
#include "net/UdpSocket.h"

#include <gtest/gtest.h>

#include <arpa/inet.h>
#include <signal.h>

#include <atomic>
#include <iostream>
#include <memory>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

// The tree on real sockets: every node its own process on its own loopback address, a scripted stream
// server in the test process. Every wait is for a condition (a message held, a line from a child); real time
// only bounds a wait that would hang.
namespace trv::test {
namespace {

constexpr const char* kServerIp = "127.0.9.254";
constexpr const char* kRootIp = "127.0.9.1";
constexpr int kViewers = 6;
constexpr uint32_t kMessageBytes = 250;
constexpr uint32_t kBatch = 200;  // messages the root stores at once, about 1.6 s of stream rate per hop
// Guards against a hang, not measurements: a child gives up waiting after kAwaitGuardMs, the test a little
// later, and ctest's own time-out ends a test that hangs anyway.
constexpr uint32_t kAwaitGuardMs = 90'000;
constexpr int kReplyGuardMs = 100'000;

uint32_t ipOf(const std::string& dotted)
{
    in_addr a{};
    inet_pton(AF_INET, dotted.c_str(), &a);
    return ntohl(a.s_addr);
}

std::string viewerIp(int i)
{
    return "127.0.9." + std::to_string(10 + i);
}

// Answers the parent's commands on stdin until "quit": "await N" waits until message N is held, then prints
// "<has parent> <newest> <holds every message up to newest> <error>".
void serveCommands(TreeNode& node, const std::function<void(const std::string&)>& other = {})
{
    std::string line;
    while (std::getline(std::cin, line)) {
        if (line == "quit")
            break;
        if (line.rfind("await ", 0) == 0) {
            node.history.waitForNewest(static_cast<uint32_t>(std::stoul(line.substr(6))), kAwaitGuardMs);
            const uint32_t newest = node.history.newest();
            std::cout << node.client->hasParent() << ' ' << newest << ' '
                      << holdsEveryMessage(node.history, newest) << ' ' << node.host.errorCode() << std::endl;
        } else if (other) {
            other(line);
        }
    }
    node.shutDown();
}

// Child: the root. "feed" stores the next batch of numbered messages and prints the newest number.
int rootRole(const std::vector<std::string>& args)
{
    const NetAddress server{static_cast<uint16_t>(std::stoi(args.at(0))), ipOf(kServerIp)};
    TreeNode node({0, ipOf(kRootIp)}, server, NodeRole::Root);
    node.values.maxFullChildren = 2;
    if (!node.manager.openEndpoint(node.client.get(), 0, kRootIp) || !node.manager.startThread())
        return 2;
    NetAddress local = node.values.local.load();
    local.port = node.manager.localAddress().port;
    node.values.local.store(local);
    node.values.producerLocal.store(local);
    node.values.producerPublic.store(local);
    std::cout << local.port << std::endl;
    serveCommands(node, [&](const std::string& line) {
        if (line != "feed")
            return;
        const uint32_t first = node.history.newest() + 1;
        for (uint32_t n = first; n < first + kBatch; ++n)
            node.history.store(std::vector<uint8_t>(kMessageBytes, static_cast<uint8_t>(n)), n);
        std::cout << node.history.newest() << std::endl;
    });
    return 0;
}

// Child: a viewer, started as the controller starts one: endpoint, probe, thread, HELLO.
int viewerRole(const std::vector<std::string>& args)
{
    const NetAddress server{static_cast<uint16_t>(std::stoi(args.at(0))), ipOf(kServerIp)};
    const std::string ip = args.at(1);
    TreeNode node({0, ipOf(ip)}, server, NodeRole::Viewer);
    node.values.bandwidthBitsPerSecond = 0;  // the probe measures it
    TreeClient::StartOptions options;
    options.bindAddress = ip;
    options.findLocalAddress = false;
    if (!node.client->start(options)) {
        std::cout << "start failed " << node.host.errorCode() << std::endl;
        return 3;
    }
    std::cout << "started " << node.values.local.load().port << std::endl;
    serveCommands(node);
    return 0;
}

const int s_roles = trvtest::runChildRoleIfAsked({{"tree-root", rootRole}, {"tree-viewer", viewerRole}});

struct Report {
    bool hasParent = false;
    uint32_t newest = 0;
    bool holdsAll = false;
    int error = 0;
};

class TreeProcesses : public ::testing::Test {
protected:
    void SetUp() override
    {
        if (!serverSocket.openUdp(0, kServerIp, 0, Blocking::No) || !serverSocket.setBlocking(Blocking::No))
            GTEST_SKIP() << "cannot bind " << kServerIp << " on this machine";
        server = std::make_unique<ScriptedStreamServer>(serverSocket, serverSocket.localAddress());
        // Waits for datagrams in slices only to see the stop flag.
        serverThread = std::thread([this] {
            while (!stopServer) {
                if (serverSocket.waitForDatagram(20)) {
                    std::lock_guard guard(serverMutex);
                    server->step();
                }
            }
        });
    }
    void TearDown() override
    {
        stopServer = true;
        if (serverThread.joinable())
            serverThread.join();
    }

    // The next batch from the root: the newest number it now holds.
    uint32_t feed()
    {
        root->writeLine("feed");
        auto line = root->readLine(kReplyGuardMs);
        return line ? static_cast<uint32_t>(std::stoul(*line)) : 0;
    }

    // Asks every viewer still running to wait for message `number`, then collects their reports.
    std::vector<std::optional<Report>> awaitAll(uint32_t number)
    {
        for (auto& v : viewers)
            if (v)
                v->writeLine("await " + std::to_string(number));
        std::vector<std::optional<Report>> reports;
        for (auto& v : viewers) {
            if (!v)
                continue;
            auto line = v->readLine(kReplyGuardMs);
            std::optional<Report> r;
            if (line) {
                std::istringstream in(*line);
                Report parsed;
                in >> parsed.hasParent >> parsed.newest >> parsed.holdsAll >> parsed.error;
                if (in)
                    r = parsed;
            }
            reports.push_back(r);
        }
        return reports;
    }

    void expectEveryViewerHoldsAll(uint32_t newest)
    {
        auto reports = awaitAll(newest);
        for (size_t i = 0; i < reports.size(); ++i) {
            ASSERT_TRUE(reports[i]) << "viewer " << i << " did not answer";
            EXPECT_TRUE(reports[i]->hasParent) << "viewer " << i;
            EXPECT_EQ(reports[i]->newest, newest) << "viewer " << i;
            EXPECT_TRUE(reports[i]->holdsAll) << "viewer " << i << " misses messages of 1 to " << newest;
            EXPECT_EQ(reports[i]->error, 0) << "viewer " << i;
        }
    }

    UdpSocket serverSocket;
    std::unique_ptr<ScriptedStreamServer> server;
    std::mutex serverMutex;
    std::atomic<bool> stopServer{false};
    std::thread serverThread;
    std::unique_ptr<trvtest::ChildProcess> root;
    std::vector<std::unique_ptr<trvtest::ChildProcess>> viewers;
};

TEST_F(TreeProcesses, SixViewerProcessesRelayEveryMessageAndSurviveLosingTwo)
{
    const std::string serverPort = std::to_string(serverSocket.localAddress().port);
    root = std::make_unique<trvtest::ChildProcess>("tree-root", std::vector<std::string>{serverPort});
    auto rootPort = root->readLine(kReplyGuardMs);
    ASSERT_TRUE(rootPort) << "the root did not start";
    {
        std::lock_guard guard(serverMutex);
        server->markRoot({static_cast<uint16_t>(std::stoi(*rootPort)), ipOf(kRootIp)});
    }
    // Something to offer before anyone asks for a parent.
    ASSERT_EQ(feed(), kBatch);
    for (int i = 0; i < kViewers; ++i) {
        viewers.push_back(
            std::make_unique<trvtest::ChildProcess>("tree-viewer", std::vector<std::string>{serverPort, viewerIp(i)}));
        auto started = viewers.back()->readLine(kReplyGuardMs);
        ASSERT_TRUE(started && started->rfind("started", 0) == 0) << viewerIp(i) << ": " << started.value_or("nothing");
    }
    // Holding the first batch means each found a parent; the second travels down the tree as it stands.
    expectEveryViewerHoldsAll(kBatch);
    expectEveryViewerHoldsAll(feed());

    // Two of the six end at once, without a word; the rest find new parents and miss nothing.
    for (int i : {0, 3}) {
        viewers[static_cast<size_t>(i)]->kill(SIGKILL);
        viewers[static_cast<size_t>(i)]->wait();
        viewers[static_cast<size_t>(i)].reset();
    }
    expectEveryViewerHoldsAll(feed());

    for (auto& v : viewers)
        if (v) {
            v->writeLine("quit");
            EXPECT_EQ(v->wait(), 0);
        }
    root->writeLine("quit");
    EXPECT_EQ(root->wait(), 0);
}

}  // namespace
}  // namespace trv::test
