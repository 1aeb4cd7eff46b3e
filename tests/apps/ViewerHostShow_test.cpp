// The browser host with the real plug-in module in a show on real sockets: a scripted stream server in the test
// process, the host a process of its own on its own loopback address. Waits are for
// conditions; real time only bounds a wait that would hang.

#include "apps/support/HostProcess.h"
#include "common/ChildProcess.h"
#include "net/UdpSocket.h"
#include "net/support/TreeTestbed.h"
#include "platform/Png.h"
#include "viewer/ViewerTestSupport.h"

#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

#include <arpa/inet.h>

#include <atomic>
#include <condition_variable>
#include <csignal>
#include <mutex>
#include <thread>

#ifdef TREVOLAN_PLUGIN

namespace {

using namespace trv;
using namespace trv::test;

constexpr const char* kServerIp = "127.0.12.254";
constexpr int kGuardMs = 90'000;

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

    std::unique_ptr<trvtest::HostProcess> startHost(const char* ip, int seconds)
    {
        std::map<std::string, std::string> env = {{"XDG_RUNTIME_DIR", m_runtime.path()},
                                                  {"TREVOLAN_HOME", m_folder.path() + "/home"}};
        return std::make_unique<trvtest::HostProcess>(
            TREVOLAN_VIEWER_HOST,
            std::vector<std::string>{"--plugin", TREVOLAN_PLUGIN, "--headless", "--key", key(), "--sid",
                                     std::to_string(kTestShowId), "--bind", ip, "--run-seconds",
                                     std::to_string(seconds), "--report", path("report.json"), "--snapshot",
                                     path("view.png")},
            env, m_folder.path());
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
    auto host = startHost(ip, 8);
    ASSERT_TRUE(host->started());
    ASSERT_TRUE(awaitHello()) << host->err();
    {
        std::lock_guard guard(m_mutex);
        m_server->sendErrorNotice({40150, ipOf(ip)}, 40);
    }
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

    std::string png = trvtest::readFile(path("view.png"));
    std::optional<plat::Bitmap> image = plat::png::decode(std::vector<uint8_t>(png.begin(), png.end()));
    ASSERT_TRUE(image) << "no snapshot";
    int orange = 0;
    for (int y = 0; y < image->height(); ++y)
        for (int x = 0; x < image->width(); ++x)
            orange += image->pixel(x, y) == plat::rgb(255, 151, 0);
    EXPECT_GT(orange, 50) << "the error text is in the picture";
}

}  // namespace

#else

TEST(ViewerHostShow, NeedsTheViewer) { GTEST_SKIP() << "the plug-in module is not built"; }

#endif
