#include "viewer/ViewerController.h"

#include "ViewerTestSupport.h"
#include "net/UdpSocket.h"
#include "net/support/TreeTestbed.h"
#include "platform/MessageQueue.h"
#include "platform/WindowPaint.h"
#include "viewer/ViewerShow.h"

#include <gtest/gtest.h>

#include <arpa/inet.h>

#include <atomic>
#include <mutex>
#include <thread>

// A viewer started as a browser starts it, on real sockets: a scripted stream server and a root node in this
// process, each on its own loopback address. Waits are for conditions; real time only bounds a wait that
// would hang.
namespace {

using namespace trv;
using namespace trv::test;

constexpr const char* kServerIp = "127.0.11.254";
constexpr const char* kRootIp = "127.0.11.1";
// Each test's viewer has an address of its own: ctest runs the tests of this file side by side.
constexpr const char* kJoiningViewerIp = "127.0.11.10";
constexpr const char* kNoticedViewerIp = "127.0.11.11";
constexpr uint32_t kGuardMs = 90'000;

uint32_t ipOf(const char* dotted)
{
    in_addr a{};
    inet_pton(AF_INET, dotted, &a);
    return ntohl(a.s_addr);
}

class ViewerOnTheNetwork : public ::testing::Test {
protected:
    void SetUp() override
    {
        if (!m_serverSocket.openUdp(0, kServerIp, 0, Blocking::No) || !m_serverSocket.setBlocking(Blocking::No))
            GTEST_SKIP() << "cannot bind " << kServerIp << " on this machine";
        m_server = std::make_unique<ScriptedStreamServer>(m_serverSocket, m_serverSocket.localAddress());
        m_serverThread = std::thread([this] {
            while (!m_stop) {
                if (m_serverSocket.waitForDatagram(20)) {
                    std::lock_guard guard(m_serverMutex);
                    m_server->step();
                }
            }
        });
    }

    void TearDown() override
    {
        m_controller.reset();
        if (m_page)
            plat::destroyWindow(m_page);
        showState().hostNavigator = nullptr;
        if (m_root)
            m_root->shutDown();
        m_stop = true;
        if (m_serverThread.joinable())
            m_serverThread.join();
    }

    // The producer's node, feeding numbered messages.
    void startRoot()
    {
        m_root = std::make_unique<TreeNode>(NetAddress{0, ipOf(kRootIp)}, m_server->address(), NodeRole::Root);
        ASSERT_TRUE(m_root->manager.openEndpoint(m_root->client.get(), 0, kRootIp) && m_root->manager.startThread());
        NetAddress local = m_root->values.local.load();
        local.port = m_root->manager.localAddress().port;
        m_root->values.local.store(local);
        m_root->values.producerLocal.store(local);
        m_root->values.producerPublic.store(local);
        std::lock_guard guard(m_serverMutex);
        m_server->markRoot(local);
    }

    // The viewer, from an entry record naming the server, in a page window of its own.
    void startViewer(const char* ip)
    {
        EntryRecordBuilder record = validRecord();
        record.setU16(entry_tag::ServerPort, m_server->address().port);
        record.setU32(entry_tag::ServerAddress, ipOf(kServerIp));
        record.setU8(entry_tag::RateUnit, kTestRateUnit);
        record.setI32(entry_tag::ShowId, static_cast<int32_t>(kTestShowId));
        plat::CreateParams p;
        p.className = "TESTHOST";
        p.rect = {0, 0, 320, 240};
        p.style = plat::WS_VISIBLE;
        p.proc = plat::defWindowProc;
        m_page = plat::createWindow(p);
        ViewerServices services;
        services.bindAddress = ipOf(ip);
        m_controller = std::make_unique<ViewerController>(services);
        showState().hostNavigator = &m_navigator;
        showState().entryText = recordText(record);
        ASSERT_TRUE(m_controller->start(m_page));
    }

    // Whether the viewer has said HELLO to the server: its endpoint is up.
    bool viewerSaidHello()
    {
        std::lock_guard guard(m_serverMutex);
        auto it = m_server->received.find(ControlCode::HELLO);
        return it != m_server->received.end() && it->second > 0;
    }

    ScopedHome m_home;
    UdpSocket m_serverSocket;
    std::unique_ptr<ScriptedStreamServer> m_server;
    std::mutex m_serverMutex;
    std::atomic<bool> m_stop{false};
    std::thread m_serverThread;
    std::unique_ptr<TreeNode> m_root;
    RecordingNavigator m_navigator;
    plat::WindowHandle m_page;
    std::unique_ptr<ViewerController> m_controller;
};

TEST_F(ViewerOnTheNetwork, AViewerFindsItsParentAndHoldsTheStream)
{
    startRoot();
    startViewer(kJoiningViewerIp);
    uint32_t fed = 0;
    auto feed = [&] {
        for (int i = 0; i < 50; ++i, ++fed)
            m_root->history.store(std::vector<uint8_t>(120, static_cast<uint8_t>(0x0E)), fed + 1);
    };
    feed();
    bool fedAfterJoining = false;
    bool joined = plat::waitPumping(
        [&] {
            if (showState().errorCode.load() != 0)
                return true;
            ViewerController::Figures f = m_controller->figures();
            // Once it has a parent, one more batch shows the stream flowing to it live.
            if (f.hasParent && !fedAfterJoining) {
                fedAfterJoining = true;
                feed();
            }
            return fedAfterJoining && f.newestHistoryNumber >= fed;
        },
        kGuardMs);
    ViewerController::Figures f = m_controller->figures();
    EXPECT_TRUE(joined);
    EXPECT_EQ(showState().errorCode.load(), 0);
    EXPECT_TRUE(f.hasParent);
    EXPECT_GE(f.newestHistoryNumber, 100u);
    EXPECT_GT(f.bytesReceived, 0u);
    EXPECT_TRUE(holdsEveryMessage(m_controller->show().m_history, m_controller->show().m_history.newest()));
}

// The server's error datagram with a code beyond the table: the first error's page and the text of code 1.
TEST_F(ViewerOnTheNetwork, AnErrorNoticeFromTheServerEndsOnItsPage)
{
    startViewer(kNoticedViewerIp);
    ASSERT_TRUE(plat::waitPumping([&] { return viewerSaidHello(); }, kGuardMs));
    {
        std::lock_guard guard(m_serverMutex);
        // The port of the record's local endpoint, on the viewer's own address.
        m_server->sendErrorNotice({showState().localEndpoint.port, ipOf(kNoticedViewerIp)}, 40);
    }
    ASSERT_TRUE(plat::waitPumping([&] { return !m_navigator.opened.empty(); }, kGuardMs));
    EXPECT_EQ(showState().errorCode.load(), 40);
    EXPECT_NE(m_navigator.opened[0].url.find("/Message2.aspx?msg=Err40&sid=4711&"), std::string::npos)
        << m_navigator.opened[0].url;
    plat::Bitmap image = plat::composedImage(m_controller->mainView());
    int orange = 0;
    for (int y = 0; y < image.height(); ++y)
        for (int x = 0; x < image.width(); ++x)
            orange += image.pixel(x, y) == plat::rgb(255, 151, 0);
    EXPECT_GT(orange, 50) << "the error text is painted";
}

}  // namespace
