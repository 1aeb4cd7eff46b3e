// A viewer behind a home router: trevolan-server outside (the wan namespace), the browser host with the real
// plug-in module inside (lan), and between them a gateway that masquerades and, where the test starts it, runs
// miniupnpd. Waits are for conditions; real time only bounds a wait that would hang. Root only: elsewhere the
// tests skip and say why.

#include "apps/support/HostProcess.h"
#include "common/FolderWatch.h"
#include "net/support/GatewayTestbed.h"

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

using nlohmann::json;
using trv::test::CommandResult;
using trv::test::GatewayTestbed;
using trvtest::HostProcess;

constexpr int kGuardMs = 45'000;  // each wait; several in a row stay inside the test's time-out
constexpr const char* kViewerPort = "40125";
constexpr const char* kIp = "/usr/sbin/ip";
const std::string kServerAddress = std::string(GatewayTestbed::kWanPeerIp) + ":40200";

class ShowPortMapping : public ::testing::Test {
protected:
    std::string path(const std::string& name) const { return m_folder.path() + "/" + name; }

    // Starts the server in the wan namespace (the producer on an address of its own: viewers never take the
    // server's address for a parent) and the viewer in the lan namespace, and waits for the viewer's
    // node to appear at the server.
    void startShow(const GatewayTestbed& bed)
    {
        ::mkdir(path("server").c_str(), 0700);
        ::mkdir(path("viewer").c_str(), 0700);
        ::mkdir(path("viewer/run").c_str(), 0700);
        m_server = std::make_unique<HostProcess>(
            kIp,
            std::vector<std::string>{"netns", "exec", bed.wan(), TREVOLAN_SERVER, "--server-address", kServerAddress,
                                     "--producer-address", std::string(GatewayTestbed::kWanSecondIp) + ":40300",
                                     "--viewer-port", kViewerPort, "--key-file", path("key.txt"), "--status-file",
                                     path("status.json"), "--run-seconds", std::to_string(kGuardMs / 1000)},
            std::map<std::string, std::string>{}, path("server"));
        ASSERT_TRUE(m_server->started());
        ASSERT_TRUE(trvtest::waitForFolder(m_folder.path(), [&] { return trvtest::fileExists(path("key.txt")); },
                                           kGuardMs))
            << m_server->err();
        // No --bind: the viewer finds its address and its gateway as it does on a user's machine.
        m_viewer = std::make_unique<HostProcess>(
            kIp,
            std::vector<std::string>{"netns", "exec", bed.lan(), TREVOLAN_VIEWER_HOST, "--plugin", TREVOLAN_PLUGIN,
                                     "--headless", "--key", trvtest::readKeyFile(path("key.txt")), "--sid", "4711",
                                     "--run-seconds", std::to_string(kGuardMs / 1000), "--report",
                                     path("report.json")},
            std::map<std::string, std::string>{{"TREVOLAN_HOME", path("viewer/home")},
                                               {"XDG_RUNTIME_DIR", path("viewer/run")}},
            path("viewer"));
        ASSERT_TRUE(m_viewer->started());
        ASSERT_TRUE(awaitViewerNode([](const json&) { return true; })) << m_viewer->err();
    }

    // Waits until the server lists the viewer (seen from outside as the gateway's address) and `test` holds
    // for its entry.
    template <typename Test>
    bool awaitViewerNode(Test test)
    {
        const std::string seenAs = std::string(GatewayTestbed::kExternalIp) + ":";
        return trvtest::waitForFolder(
            m_folder.path(),
            [&] {
                json status = json::parse(trvtest::readFile(path("status.json")), nullptr, false);
                if (!status.is_object() || !status["nodes"].is_array())
                    return false;
                for (const json& n : status["nodes"])
                    if (n.is_object() && n.value("public", std::string()).rfind(seenAs, 0) == 0 && test(n))
                        return true;
                return false;
            },
            kGuardMs);
    }

    // Ends the viewer as a closing browser would and reads its report.
    json endViewer()
    {
        m_viewer->signal(SIGTERM);
        EXPECT_EQ(m_viewer->wait(kGuardMs), 0) << m_viewer->err();
        return json::parse(trvtest::readFile(path("report.json")), nullptr, false);
    }

    void TearDown() override
    {
        if (m_server) {
            m_server->signal(SIGTERM);
            m_server->wait(kGuardMs);
        }
    }

    trvtest::TempDir m_folder;
    std::unique_ptr<HostProcess> m_server;
    std::unique_ptr<HostProcess> m_viewer;
};

#define NEED_TESTBED(bed)                  \
    if (!(bed).whyNot().empty())           \
    GTEST_SKIP() << (bed).whyNot()

// The viewer forwards its port on the gateway, so the server's test datagram, sent from outside to the gateway's
// address, reaches it; when the show ends the forwarding goes.
TEST_F(ShowPortMapping, TheViewerForwardsItsPortIsReachedFromOutsideAndRemovesTheForwardingAtTheEnd)
{
    GatewayTestbed bed(GatewayTestbed::Daemon::Started);
    NEED_TESTBED(bed);
    startShow(bed);
    ASSERT_TRUE(awaitViewerNode([](const json& n) { return n.value("reachable", false); }))
        << m_viewer->err() << bed.daemonLog();
    const std::string listed = bed.upnpc("-l").output;
    EXPECT_NE(listed.find(std::string("UDP ") + kViewerPort + "->" + GatewayTestbed::kLanIp + ":" + kViewerPort),
              std::string::npos)
        << listed;
    EXPECT_NE(listed.find("'trevolan mapping'"), std::string::npos) << listed;

    json r = endViewer();
    ASSERT_TRUE(r.is_object());
    EXPECT_TRUE(r["tree"]["reachable"].get<bool>()) << r.dump(2);
    EXPECT_EQ(r["tree"]["mapped_port"], std::stoi(kViewerPort)) << r.dump(2);
    const std::string after = bed.upnpc("-l").output;
    EXPECT_EQ(after.find("trevolan mapping"), std::string::npos) << after;
}

// Someone else forwards the viewer's port already: the viewer uses it, adds nothing and removes nothing.
TEST_F(ShowPortMapping, AForwardingThatWasThereIsLeftAlone)
{
    GatewayTestbed bed(GatewayTestbed::Daemon::Started);
    NEED_TESTBED(bed);
    CommandResult added = bed.upnpc(std::string("-e theirs -a ") + GatewayTestbed::kLanIp + " " + kViewerPort + " " +
                                    kViewerPort + " UDP");
    ASSERT_TRUE(added.ok) << added.output;
    startShow(bed);
    ASSERT_TRUE(awaitViewerNode([](const json& n) { return n.value("reachable", false); }))
        << m_viewer->err() << bed.daemonLog();
    json r = endViewer();
    ASSERT_TRUE(r.is_object());
    EXPECT_EQ(r["tree"]["mapped_port"], 0) << r.dump(2);
    const std::string after = bed.upnpc("-l").output;
    EXPECT_NE(after.find("'theirs'"), std::string::npos) << after;
    EXPECT_EQ(after.find("trevolan mapping"), std::string::npos) << after;
}

// No gateway answers the search: the viewer joins all the same, and the outside cannot reach it.
TEST_F(ShowPortMapping, WithoutAGatewayDeviceTheViewerJoinsUnreachable)
{
    GatewayTestbed bed(GatewayTestbed::Daemon::None);
    NEED_TESTBED(bed);
    startShow(bed);
    ASSERT_TRUE(awaitViewerNode([](const json& n) { return n.value("newest_history_number", 0u) > 0; }))
        << m_viewer->err();
    json r = endViewer();  // the end waits for the search
    ASSERT_TRUE(r.is_object());
    EXPECT_FALSE(r["tree"]["reachable"].get<bool>()) << r.dump(2);
    EXPECT_EQ(r["tree"]["mapped_port"], 0) << r.dump(2);
    EXPECT_TRUE(r["tree"]["has_parent"].get<bool>()) << r.dump(2);
}

}  // namespace

#endif
