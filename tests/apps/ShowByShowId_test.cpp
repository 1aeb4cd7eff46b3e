// A browser follows a link from one show's page to a page that names only a show id: because the first show's
// flags ask for it (bit 42, kept from show to show in the process), the second show's record comes from the
// control web service, here an independent SOAP server on loopback, and the viewer joins trevolan-server's
// show with it. Waits are for conditions; real time only bounds a wait that would hang.

#include "apps/support/ShowRun.h"
#include "common/FolderWatch.h"
#include "net/UdpSocket.h"
#include "service/support/NodeSoapServer.h"
#include "viewer/ViewerTestSupport.h"

#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

#include <csignal>
#include <fstream>

namespace {

using nlohmann::json;
using trvtest::ShowRun;

constexpr const char* kViewerIp = "127.0.15.10";  // where ShowRun binds the viewer
constexpr const char* kServiceIp = "127.0.15.20";
constexpr const char* kFirstShowIp = "127.0.15.30";  // the first page's show: only a socket that listens
constexpr const char* kNamespace = "http://service.trevolan.test/ctrl";

void writePage(const std::string& path, const std::string& objectParameters)
{
    std::ofstream(path) << "<html><body><embed type=\"application/x-trevolan-tn530-plugin\" " << objectParameters
                        << "></body></html>\n";
}

TEST(ShowByShowId, APageWithOnlyAShowIdGetsItsRecordFromTheServiceAndJoinsTheShow)
{
#ifndef TREVOLAN_PLUGIN
    GTEST_SKIP() << "the plug-in module is not built";
#else
    if (std::string why = trvtest::NodeSoapServer::unavailableReason(); !why.empty())
        GTEST_SKIP() << why;
    ShowRun show(TREVOLAN_SERVER, TREVOLAN_VIEWER_HOST, TREVOLAN_PLUGIN);
    std::string why;
    ASSERT_TRUE(show.startServer({}, why)) << why;
    ASSERT_TRUE(show.waitForProducer(1)) << show.server().err();

    // The first page's record is of another show, whose server is a socket of the test, and asks for the fetch
    // by show id (bit 42). Its viewer never joins trevolan-server's show, so every viewer there is the second's.
    trv::UdpSocket firstShow;
    ASSERT_TRUE(firstShow.openUdp(0, kFirstShowIp, 0, trv::Blocking::Yes)) << "cannot bind " << kFirstShowIp;
    trv::EntryRecordBuilder firstRecord = trv::test::validRecord();
    firstRecord.setU32(trv::entry_tag::ServerAddress, 0x7F000F1E)  // kFirstShowIp
        .setU16(trv::entry_tag::ServerPort, firstShow.localAddress().port)
        .setU64(trv::entry_tag::ShowFlags, 1ull << 42)
        .setI32(trv::entry_tag::ShowId, 4712);
    const std::string firstKey = trv::test::recordText(firstRecord);
    ASSERT_FALSE(firstKey.empty());

    trvtest::NodeSoapServer service(
        kNamespace, json::array({{{"name", "entry"}, {"address", kServiceIp}, {"entry", {{"result", show.key()}}}}}));
    ASSERT_TRUE(service.ready()) << service.error();
    // The primary endpoint refuses the connection (nothing listens there); the second answers.
    const std::string answering = service.endpoint("entry");
    const std::string endpoints = "http://127.0.15.21:9/ctrl_utils.asmx " + answering + " " + answering;

    writePage(show.path("first.html"), "Key=\"" + firstKey + "\" Sid=\"4712\"");
    writePage(show.path("second.html"), "Sid=\"4711\"");
    ASSERT_TRUE(show.startViewerOnPages(
        {"--page", show.path("first.html"), "--page", show.path("second.html"), "--run-seconds",
         std::to_string(ShowRun::kGuardMs / 1000), "--report", show.path("report.json")},
        {{"TREVOLAN_SERVICE_NAMESPACE", kNamespace}, {"TREVOLAN_SERVICE_ENDPOINTS", endpoints}}));

    // The first page has read its record once its viewer asks that show's server to join; then the user follows
    // the link.
    ASSERT_TRUE(firstShow.waitForDatagram(ShowRun::kGuardMs)) << show.viewer().err();
    show.viewer().signal(SIGUSR1);

    std::vector<json> requests = service.awaitRequests(1);
    ASSERT_EQ(requests.size(), 1u) << show.viewer().err();
    EXPECT_EQ(requests[0]["operation"], "StreamEntry");
    EXPECT_EQ(requests[0]["args"], json({{"ShowId", 4711}}));
    EXPECT_EQ(requests[0]["soapAction"], "\"" + std::string(kNamespace) + "/StreamEntry\"");

    ASSERT_TRUE(trvtest::waitForFolder(show.path(""), [&] { return show.viewerNewest(kViewerIp) > 0; },
                                       ShowRun::kGuardMs))
        << show.viewer().err();
    show.viewer().signal(SIGTERM);
    ASSERT_EQ(show.viewer().wait(ShowRun::kGuardMs), 0) << show.viewer().err();

    json r = json::parse(trvtest::readFile(show.path("report.json")), nullptr, false);
    ASSERT_TRUE(r.is_object()) << trvtest::readFile(show.path("report.json"));
    EXPECT_EQ(r["ended_by"], "SIGTERM");
    EXPECT_EQ(r["error_code"], 0) << r.dump(2);
    EXPECT_EQ(r["show_id"], 4711);
    EXPECT_EQ(r["plugin_calls"], json({"NP_GetEntryPoints", "NP_Initialize", "NPP_New", "NPP_SetWindow",
                                       "NPP_Destroy", "NPP_New", "NPP_SetWindow", "NPP_Destroy", "NP_Shutdown"}));
    EXPECT_TRUE(r["tree"]["has_parent"].get<bool>()) << r.dump(2);
    EXPECT_GT(r["tree"]["newest_history_number"].get<uint32_t>(), 0u) << r.dump(2);
    show.stopServer();
#endif
}

}  // namespace
