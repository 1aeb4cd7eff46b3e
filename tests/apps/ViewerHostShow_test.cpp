// The browser host with the real plug-in module in a show on real sockets: a scripted stream server in the test
// process, the host a process of its own on its own loopback address. Waits are for
// conditions; real time only bounds a wait that would hang.

#include "apps/support/HostProcess.h"
#include "apps/support/SnapshotPixels.h"
#include "common/ChildProcess.h"
#include "common/FolderWatch.h"
#include "common/XServer.h"
#include "net/UdpSocket.h"
#include "net/support/TreeTestbed.h"
#include "viewer/ViewerTestSupport.h"

#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

#include <arpa/inet.h>

#include <atomic>
#include <condition_variable>
#include <csignal>
#include <mutex>
#include <thread>

// Last: Xlib's macros would break the headers above.
#include <X11/Xlib.h>

#ifdef TREVOLAN_PLUGIN

namespace {

using namespace trv;
using namespace trv::test;

constexpr const char* kServerIp = "127.0.12.254";
constexpr int kGuardMs = 90'000;
// The desktop test has several waits in a row: each is bounded so that together they end inside the test's time.
constexpr int kDesktopGuardMs = 20'000;
// The fullscreen frame changes once or twice as it appears and takes the view (a still show draws nothing
// more); one that keeps changing without ever showing the letterbox ends the wait after this many changes.
constexpr int kFrameReports = 100;

uint32_t ipOf(const char* dotted)
{
    in_addr a{};
    inet_pton(AF_INET, dotted, &a);
    return ntohl(a.s_addr);
}

class ViewerHostShow : public ::testing::Test {
protected:
    void SetUp() override
    {
        if (!m_socket.openUdp(0, kServerIp, 0, Blocking::No) || !m_socket.setBlocking(Blocking::No))
            GTEST_SKIP() << "cannot bind " << kServerIp << " on this machine";
        m_server = std::make_unique<ScriptedStreamServer>(m_socket, m_socket.localAddress());
        m_thread = std::thread([this] {
            while (!m_stop) {
                if (m_socket.waitForDatagram(20)) {
                    std::lock_guard guard(m_mutex);
                    m_server->step();
                    m_stepped.notify_all();
                }
            }
        });
    }
    void TearDown() override
    {
        m_stop = true;
        if (m_thread.joinable())
            m_thread.join();
    }

    std::string key() const
    {
        EntryRecordBuilder record = validRecord();
        record.setU16(entry_tag::ServerPort, m_server->address().port);
        record.setU32(entry_tag::ServerAddress, ipOf(kServerIp));
        record.setU8(entry_tag::RateUnit, kTestRateUnit);
        record.setI32(entry_tag::ShowId, static_cast<int32_t>(kTestShowId));
        return recordText(record);
    }

    // By default the run's length only bounds it: a test ends it by a signal once it has seen what it waits for.
    std::unique_ptr<trvtest::HostProcess> startHost(const char* ip, std::vector<std::string> more = {},
                                                    std::string runSeconds = std::to_string(kGuardMs / 1000),
                                                    bool desktop = false)
    {
        std::map<std::string, std::string> env = {{"XDG_RUNTIME_DIR", m_runtime.path()},
                                                  {"TREVOLAN_HOME", m_folder.path() + "/home"}};
        if (desktop) {
            // No session bus here for GTK's accessibility and settings.
            env["NO_AT_BRIDGE"] = "1";
            env["GSETTINGS_BACKEND"] = "memory";
        } else {
            more.push_back("--headless");
        }
        std::vector<std::string> args{"--plugin", TREVOLAN_PLUGIN, "--key", key(), "--sid",
                                      std::to_string(kTestShowId), "--bind", ip, "--run-seconds", runSeconds, "--report", path("report.json"),
                                      "--snapshot", path("view.png")};
        args.insert(args.end(), more.begin(), more.end());
        return std::make_unique<trvtest::HostProcess>(TREVOLAN_VIEWER_HOST, args, env, m_folder.path());
    }

    // Waits until the server has heard a HELLO, testing after each datagram it answered; the guard only ends
    // a wait that would hang.
    bool awaitHello()
    {
        std::unique_lock lock(m_mutex);
        return m_stepped.wait_for(lock, std::chrono::milliseconds(kGuardMs), [this] {
            auto it = m_server->received.find(ControlCode::HELLO);
            return it != m_server->received.end() && it->second > 0;
        });
    }

    int orangeInSnapshot() const { return trvtest::pixelsOfColour(path("view.png"), plat::rgb(255, 151, 0)); }

    std::string path(const std::string& name) const { return m_folder.path() + "/" + name; }
    nlohmann::json report() const { return nlohmann::json::parse(trvtest::readFile(path("report.json")), nullptr, false); }

    UdpSocket m_socket;
    std::unique_ptr<ScriptedStreamServer> m_server;
    std::mutex m_mutex;
    std::condition_variable m_stepped;  // notified under m_mutex after each datagram the server answered
    std::atomic<bool> m_stop{false};
    std::thread m_thread;
    trvtest::TempDir m_folder;
    trvtest::TempDir m_runtime;
};

// The server ends the show with a code beyond the table: the report, the page and the picture say so.
TEST_F(ViewerHostShow, AnErrorNoticeEndsTheShowOnTheMessagePage)
{
    const char* ip = "127.0.12.11";
    auto host = startHost(ip, {"--snapshot-every", "100"});
    ASSERT_TRUE(host->started());
    ASSERT_TRUE(awaitHello()) << host->err();
    {
        std::lock_guard guard(m_mutex);
        m_server->sendErrorNotice({40150, ipOf(ip)}, 40);
    }
    // The error text reaches the picture only after the page was opened.
    ASSERT_TRUE(trvtest::waitForFolder(m_folder.path(), [&] { return orangeInSnapshot() > 50; }, kGuardMs))
        << host->err();
    host->signal(SIGTERM);
    std::optional<int> code = host->wait(kGuardMs);
    ASSERT_EQ(code, 0) << host->err();
    nlohmann::json r = report();
    ASSERT_TRUE(r.is_object()) << trvtest::readFile(path("report.json"));
    EXPECT_EQ(r["error_code"], 40) << r.dump(2);
    EXPECT_EQ(r["error_text"], "Error: unexpected error");
    bool page = false;
    for (const auto& n : r["navigations"])
        page = page || n["url"].get<std::string>().find("/Message2.aspx?msg=Err40&sid=4711&") != std::string::npos;
    EXPECT_TRUE(page) << r["navigations"].dump(2);
    EXPECT_GT(orangeInSnapshot(), 50) << "the error text is in the picture written at the end";
}

// A right click opens the show's context menu and --menu-choice answers it: "Stream owner" opens the
// imprint in a new window ("_BLANK"). Both happen before the shortest run's time is up.
TEST_F(ViewerHostShow, AMenuChoiceAnswersTheContextMenu)
{
    constexpr uint32_t kStreamOwner = 32771;
    auto host = startHost("127.0.12.13", {"--right-click", "320,240", "--menu-choice", std::to_string(kStreamOwner)},
                          "0.1");
    ASSERT_TRUE(host->started());
    ASSERT_EQ(host->wait(kGuardMs), 0) << host->err();
    nlohmann::json r = report();
    ASSERT_TRUE(r.is_object()) << trvtest::readFile(path("report.json"));
    EXPECT_EQ(r["error_code"], 0) << r.dump(2);
    bool imprint = false;
    for (const auto& n : r["navigations"])
        imprint = imprint || (n["url"].get<std::string>().find("/imprint.aspx?sid=4711") != std::string::npos &&
                              n["target"] == "_BLANK");
    EXPECT_TRUE(imprint) << r["navigations"].dump(2);
}

// On a desktop the page is a window titled after the show, the object's area above a status line. A right click
// opens the show's menu; its Fullscreen puts the view in a black frame over the whole screen, 4:3 letterboxed,
// and Esc gives it back to the window.
TEST_F(ViewerHostShow, OnTheDesktopTheShowHasAWindowItsMenuAndFullscreen)
{
    TRV_NEED_X_SERVER(x);
    constexpr int kPlace = 40;        // where the browser puts its window
    constexpr int kStatusLine = 22;   // below the object's 400x300
    x->watchMaps();
    auto host = startHost("127.0.12.14", {"--size", "400x300"}, std::to_string(kGuardMs / 1000), true);
    ASSERT_TRUE(host->started());
    unsigned long window = x->nextMapped(kDesktopGuardMs);
    ASSERT_NE(window, 0u) << host->err();
    ASSERT_TRUE(awaitHello()) << host->err();
    EXPECT_EQ(x->geometry(window), (plat::Rect{kPlace, kPlace, kPlace + 400, kPlace + 300 + kStatusLine}));
    EXPECT_EQ(x->findByTitle("Show " + std::to_string(kTestShowId) + " - Trevolan Viewer"), window);

    x->watchMaps();
    x->click(Button3, kPlace + 200, kPlace + 150);
    unsigned long menu = x->nextMapped(kDesktopGuardMs);
    ASSERT_NE(menu, 0u) << "no context menu; " << host->err();
    // The first item that can be chosen is Fullscreen (Login and Sound are grayed in this show). The menu
    // grabs the keyboard a moment after it appears: the keys go to it directly.
    x->watchMaps();
    XSetInputFocus(x->display(), menu, RevertToPointerRoot, CurrentTime);
    x->tap("Down");
    x->tap("Return");
    unsigned long frame = 0;
    while ((frame = x->nextMapped(kDesktopGuardMs)) != 0 && frame == menu) {
    }
    ASSERT_NE(frame, 0u) << "no fullscreen frame; " << host->err();
    EXPECT_EQ(x->findByTitle("Trevolan"), frame);
    const plat::Rect screen{0, 0, trvtest::XServer::kScreenWidth, trvtest::XServer::kScreenHeight};
    ASSERT_EQ(x->geometry(frame), screen);
    // 400x300 on 1280x1024: 1280x960, 32 pixels from the top; the bands above and below are the frame's.
    plat::Bitmap last;
    trvtest::XServer::PixelWait letterboxed = x->waitForPixels(
        frame,
        [&](const plat::Bitmap& shown) {
            last = shown.clone();
            return shown.pixel(640, 10) == plat::rgb(0, 0, 0) && shown.pixel(640, 1015) == plat::rgb(0, 0, 0) &&
                   shown.pixel(640, 40) != plat::rgb(0, 0, 0) && shown.pixel(640, 985) != plat::rgb(0, 0, 0);
        },
        kFrameReports, kDesktopGuardMs);
    plat::Rect drawn{last.width(), last.height(), 0, 0};
    for (int y = 0; y < last.height(); y += 4)
        for (int px = 0; px < last.width(); px += 4)
            if (last.pixel(px, y) != plat::rgb(0, 0, 0))
                drawn = {std::min(drawn.left, px), std::min(drawn.top, y), std::max(drawn.right, px + 1),
                         std::max(drawn.bottom, y + 1)};
    ASSERT_TRUE(letterboxed.shown) << "the view is not letterboxed in the frame (" << letterboxed.why()
                                   << "): what is not black lies in " << drawn.left << "," << drawn.top << " to "
                                   << drawn.right << "," << drawn.bottom << " of " << last.width() << "x"
                                   << last.height() << ", at x 640 y 10, 40, 985, 1015: " << std::hex
                                   << last.pixel(640, 10) << " " << last.pixel(640, 40) << " "
                                   << last.pixel(640, 985) << " " << last.pixel(640, 1015);

    x->watchMaps();
    XSetInputFocus(x->display(), frame, RevertToPointerRoot, CurrentTime);
    x->tap("Escape");
    unsigned long gone = 0;
    while ((gone = x->nextUnmapped(kDesktopGuardMs)) != 0 && gone != frame) {
    }
    EXPECT_EQ(gone, frame) << "Esc did not leave fullscreen";
    EXPECT_EQ(x->geometry(window), (plat::Rect{kPlace, kPlace, kPlace + 400, kPlace + 300 + kStatusLine}));

    host->signal(SIGTERM);
    ASSERT_EQ(host->wait(kDesktopGuardMs), 0) << host->err();
    nlohmann::json r = report();
    ASSERT_TRUE(r.is_object()) << trvtest::readFile(path("report.json"));
    EXPECT_EQ(r["error_code"], 0) << r.dump(2);
}

// A headless viewer under a root node of this process: it finds its parent, holds the stream, and its report
// says so when a signal ends it as a closing browser would.
TEST_F(ViewerHostShow, AViewerJoinsTheTreeHoldsTheStreamAndReportsIt)
{
    const char* rootIp = "127.0.12.1";
    const char* ip = "127.0.12.12";
    TreeNode root(NetAddress{0, ipOf(rootIp)}, m_server->address(), NodeRole::Root);
    ASSERT_TRUE(root.manager.openEndpoint(root.client.get(), 0, rootIp) && root.manager.startThread());
    NetAddress local = root.values.local.load();
    local.port = root.manager.localAddress().port;
    root.values.local.store(local);
    root.values.producerLocal.store(local);
    root.values.producerPublic.store(local);
    {
        std::lock_guard guard(m_mutex);
        m_server->markRoot(local);
    }
    uint32_t fed = 0;
    auto feed = [&] {
        for (int i = 0; i < 50; ++i, ++fed)
            root.history.store(std::vector<uint8_t>(120, static_cast<uint8_t>(0x0E)), fed + 1);
    };
    feed();

    auto host = startHost(ip);
    ASSERT_TRUE(host->started());
    // The viewer's status to the server says whether it has a parent and how far its history reaches.
    auto statusSays = [&](auto&& holds) {
        std::unique_lock lock(m_mutex);
        return m_stepped.wait_for(lock, std::chrono::milliseconds(kGuardMs), [&] {
            for (const auto& [key, k] : m_server->known())
                if (k.local.ip == ipOf(ip) && holds(k))
                    return true;
            return false;
        });
    };
    ASSERT_TRUE(statusSays([](const ScriptedStreamServer::Known& k) { return k.hasParent; })) << host->err();
    // Once it has a parent, one more batch shows the stream flowing to it live.
    feed();
    ASSERT_TRUE(statusSays([&](const ScriptedStreamServer::Known& k) { return k.newestHistoryNumber >= fed; }))
        << host->err();
    host->signal(SIGTERM);
    std::optional<int> code = host->wait(kGuardMs);
    root.shutDown();
    ASSERT_EQ(code, 0) << host->err();
    nlohmann::json r = report();
    ASSERT_TRUE(r.is_object()) << trvtest::readFile(path("report.json"));
    EXPECT_EQ(r["ended_by"], "SIGTERM") << r.dump(2);
    EXPECT_EQ(r["error_code"], 0) << r.dump(2);
    EXPECT_EQ(r["show_id"], kTestShowId);
    EXPECT_EQ(r["tree"]["has_parent"], true) << r.dump(2);
    EXPECT_EQ(r["tree"]["newest_history_number"], fed) << r.dump(2);
    EXPECT_EQ(r["tree"]["history_gaps"], 0) << r.dump(2);
    EXPECT_GT(r["tree"]["bytes_received"].get<uint64_t>(), uint64_t{100} * 120) << r.dump(2);
    // No layout came, so the page still shows the loading state: the blue fill, and the stored loading picture
    // (the name in white, 400 x 300, centred) with its animation over it.
    EXPECT_EQ(trvtest::pixelAt(path("view.png"), 5, 5), plat::rgb(0, 102, 153));
    EXPECT_EQ(trvtest::pixelAt(path("view.png"), 120 + 200, 90 + 120), plat::rgb(255, 255, 255))
        << "the top of the tree in the loading picture";
    EXPECT_GT(trvtest::pixelsOfColour(path("view.png"), plat::rgb(255, 255, 255)), 1000);
}

}  // namespace

#else

TEST(ViewerHostShow, NeedsTheViewer) { GTEST_SKIP() << "the plug-in module is not built"; }

#endif
