#include "common/ChildProcess.h"
#include "net/support/TreeTestbed.h"
#include "net/UdpSocket.h"

#include <gtest/gtest.h>

#include <arpa/inet.h>
#include <signal.h>

#include <atomic>
#include <chrono>
#include <iostream>
#include <memory>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

// The tree on real sockets: every node its own process on its own loopback address, a scripted stream
// server in the test process. Real time here only bounds how long the test waits; nothing is timed.
namespace trv::test {
namespace {

constexpr const char* kServerIp = "127.0.9.254";
constexpr const char* kRootIp = "127.0.9.1";
constexpr int kViewers = 6;
constexpr uint32_t kMessageBytes = 250;
constexpr uint32_t kMessageSpacingMs = 20;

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

// Answers the parent's commands on stdin until "quit": "report" prints
// "<has parent> <newest> <holds every message up to newest>".
void serveCommands(TreeNode& node, const std::function<void(const std::string&)>& other = {})
{
    std::string line;
    while (std::getline(std::cin, line)) {
        if (line == "quit")
            break;
        if (line == "report") {
            const uint32_t newest = node.history.newest();
            std::cout << node.client->hasParent() << ' ' << newest << ' '
                      << holdsEveryMessage(node.history, newest) << ' ' << node.host.errorCode() << std::endl;
        } else if (other) {
            other(line);
        }
    }
    node.shutDown();
}

// Child: the root. Feeds numbered messages while told to ("feed" / "pause"; "pause" prints how many so far).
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

    std::atomic<bool> feeding{false}, done{false};
    std::atomic<uint32_t> fed{0};
    std::thread feeder([&] {
        while (!done) {
            if (feeding) {
                uint32_t n = fed + 1;
                node.history.store(std::vector<uint8_t>(kMessageBytes, static_cast<uint8_t>(n)), n);
                fed = n;
            }
            std::this_thread::sleep_for(std::chrono::milliseconds(kMessageSpacingMs));
        }
    });
    serveCommands(node, [&](const std::string& line) {
        if (line == "feed")
            feeding = true;
        if (line == "pause") {
            feeding = false;
            std::this_thread::sleep_for(std::chrono::milliseconds(2 * kMessageSpacingMs));
            std::cout << fed.load() << std::endl;
        }
    });
    done = true;
    feeder.join();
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

std::optional<Report> ask(trvtest::ChildProcess& child)
{
    if (!child.writeLine("report"))
        return std::nullopt;
    auto line = child.readLine(30'000);
    if (!line)
        return std::nullopt;
    std::istringstream in(*line);
    Report r;
    in >> r.hasParent >> r.newest >> r.holdsAll >> r.error;
    return in ? std::optional(r) : std::nullopt;
}

class TreeProcesses : public ::testing::Test {
protected:
    void SetUp() override
    {
        if (!serverSocket.openUdp(0, kServerIp, 0, Blocking::No) || !serverSocket.setBlocking(Blocking::No))
            GTEST_SKIP() << "cannot bind " << kServerIp << " on this machine";
        server = std::make_unique<ScriptedStreamServer>(serverSocket, serverSocket.localAddress());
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

    // Waits (polling each viewer) until `done` holds for every one still running; false after `limitMs`.
    bool waitForViewers(const std::function<bool(const Report&)>& done, int limitMs)
    {
        for (int waited = 0; waited < limitMs; waited += 250) {
            bool all = true;
            for (auto& v : viewers) {
                if (!v)
                    continue;
                auto r = ask(*v);
                if (!r || !done(*r))
                    all = false;
            }
            if (all)
                return true;
            std::this_thread::sleep_for(std::chrono::milliseconds(250));
        }
        return false;
    }

    uint32_t pauseRoot()
    {
        root->writeLine("pause");
        auto line = root->readLine(30'000);
        return line ? static_cast<uint32_t>(std::stoul(*line)) : 0;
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
    auto rootPort = root->readLine(30'000);
    ASSERT_TRUE(rootPort) << "the root did not start";
    {
        std::lock_guard guard(serverMutex);
        server->markRoot({static_cast<uint16_t>(std::stoi(*rootPort)), ipOf(kRootIp)});
    }
    root->writeLine("feed");
    for (int i = 0; i < kViewers; ++i) {
        viewers.push_back(
            std::make_unique<trvtest::ChildProcess>("tree-viewer", std::vector<std::string>{serverPort, viewerIp(i)}));
        auto started = viewers.back()->readLine(30'000);
        ASSERT_TRUE(started && started->rfind("started", 0) == 0) << viewerIp(i) << ": " << started.value_or("nothing");
    }
    ASSERT_TRUE(waitForViewers([](const Report& r) { return r.hasParent && r.error == 0; }, 90'000))
        << "not every viewer found a parent";
    std::this_thread::sleep_for(std::chrono::seconds(3));
    const uint32_t firstPart = pauseRoot();
    ASSERT_GT(firstPart, 0u);
    EXPECT_TRUE(waitForViewers([&](const Report& r) { return r.newest == firstPart && r.holdsAll; }, 60'000))
        << "not every viewer holds messages 1 to " << firstPart;

    // Two of the six end at once, without a word.
    for (int i : {0, 3}) {
        viewers[static_cast<size_t>(i)]->kill(SIGKILL);
        viewers[static_cast<size_t>(i)]->wait();
        viewers[static_cast<size_t>(i)].reset();
    }
    root->writeLine("feed");
    std::this_thread::sleep_for(std::chrono::seconds(2));
    ASSERT_TRUE(waitForViewers([&](const Report& r) { return r.hasParent && r.newest > firstPart; }, 90'000))
        << "a survivor found no new parent";
    std::this_thread::sleep_for(std::chrono::seconds(2));
    const uint32_t total = pauseRoot();
    EXPECT_TRUE(waitForViewers([&](const Report& r) { return r.newest == total && r.holdsAll; }, 60'000))
        << "a survivor misses messages of 1 to " << total;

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
