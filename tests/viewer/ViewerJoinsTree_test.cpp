#include "viewer/ViewerController.h"

#include "ViewerTestSupport.h"
#include "net/UdpSocket.h"
#include "net/support/TreeTestbed.h"
#include "platform/MessageQueue.h"
#include "viewer/ViewerShow.h"

#include <gtest/gtest.h>

#include <arpa/inet.h>

#include <atomic>
#include <mutex>
#include <thread>

// A viewer started as a browser starts it joins a relay tree on real sockets: a scripted stream server and a
// root node in this process, each on its own loopback address. Waits are for conditions; real time only
// bounds a wait that would hang.
namespace {

using namespace trv;
using namespace trv::test;

constexpr const char* kServerIp = "127.0.11.254";
constexpr const char* kRootIp = "127.0.11.1";
constexpr const char* kViewerIp = "127.0.11.10";
constexpr uint32_t kGuardMs = 90'000;

uint32_t ipOf(const char* dotted)
{
    in_addr a{};
    inet_pton(AF_INET, dotted, &a);
    return ntohl(a.s_addr);
}

TEST(ViewerJoinsTree, AViewerFindsItsParentAndHoldsTheStream)
{
    ScopedHome home;
    UdpSocket serverSocket;
    if (!serverSocket.openUdp(0, kServerIp, 0, Blocking::No) || !serverSocket.setBlocking(Blocking::No))
        GTEST_SKIP() << "cannot bind " << kServerIp << " on this machine";
    ScriptedStreamServer server(serverSocket, serverSocket.localAddress());
    std::mutex serverMutex;
    std::atomic<bool> stop{false};
    std::thread serverThread([&] {
        while (!stop) {
            if (serverSocket.waitForDatagram(20)) {
                std::lock_guard guard(serverMutex);
                server.step();
            }
        }
    });

    // The root: the producer's node, feeding numbered messages.
    TreeNode root({0, ipOf(kRootIp)}, server.address(), NodeRole::Root);
    ASSERT_TRUE(root.manager.openEndpoint(root.client.get(), 0, kRootIp) && root.manager.startThread());
    NetAddress rootLocal = root.values.local.load();
    rootLocal.port = root.manager.localAddress().port;
    root.values.local.store(rootLocal);
    root.values.producerLocal.store(rootLocal);
    root.values.producerPublic.store(rootLocal);
    {
        std::lock_guard guard(serverMutex);
        server.markRoot(rootLocal);
    }

    // The viewer, from an entry record naming the server.
    EntryRecordBuilder record = validRecord();
    record.setU16(entry_tag::ServerPort, server.address().port);
    record.setU32(entry_tag::ServerAddress, ipOf(kServerIp));
    record.setU8(entry_tag::RateUnit, kTestRateUnit);
    record.setI32(entry_tag::ShowId, static_cast<int32_t>(kTestShowId));
    RecordingNavigator navigator;
    plat::CreateParams p;
    p.className = "TESTHOST";
    p.rect = {0, 0, 320, 240};
    p.style = plat::WS_VISIBLE;
    p.proc = plat::defWindowProc;
    plat::WindowHandle page = plat::createWindow(p);
    ViewerServices services;
    services.bindAddress = ipOf(kViewerIp);
    auto controller = std::make_unique<ViewerController>(services);
    showState().hostNavigator = &navigator;
    showState().entryText = recordText(record);
    ASSERT_TRUE(controller->start(page));

    // Feeds the root while the viewer's window thread runs, until the viewer holds a parent and the stream.
    uint32_t fed = 0;
    auto feed = [&] {
        for (int i = 0; i < 50; ++i, ++fed)
            root.history.store(std::vector<uint8_t>(120, static_cast<uint8_t>(0x0E)), fed + 1);
    };
    feed();
    bool fedAfterJoining = false;
    bool joined = plat::waitPumping(
        [&] {
            if (showState().errorCode.load() != 0)
                return true;
            ViewerController::Figures f = controller->figures();
            // Once it has a parent, one more batch shows the stream flowing to it live.
            if (f.hasParent && !fedAfterJoining) {
                fedAfterJoining = true;
                feed();
            }
            return fedAfterJoining && f.newestHistoryNumber >= fed;
        },
        kGuardMs);
    ViewerController::Figures f = controller->figures();
    EXPECT_TRUE(joined);
    EXPECT_EQ(showState().errorCode.load(), 0);
    EXPECT_TRUE(f.hasParent);
    EXPECT_GE(f.newestHistoryNumber, 100u);
    EXPECT_GT(f.bytesReceived, 0u);
    EXPECT_TRUE(holdsEveryMessage(controller->show().m_history, controller->show().m_history.newest()));

    controller.reset();
    plat::destroyWindow(page);
    showState().hostNavigator = nullptr;
    root.shutDown();
    stop = true;
    serverThread.join();
}

}  // namespace
