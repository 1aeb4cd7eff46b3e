// The browser host as a program: its arguments, the page it embeds, the run and the report, and the way a
// signal closes it. With the recording controller's module for what needs no show, and with the real module
// for the show's own outcome.

#include "apps/support/HostProcess.h"
#include "common/ChildProcess.h"
#include "common/FolderWatch.h"
#include "common/XServer.h"

#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

#include <csignal>
#include <fstream>
#include <string>
#include <thread>
#include <vector>

#include <sys/stat.h>

// Last: Xlib's macros would break the headers above.
#include <X11/Xlib.h>

namespace {

using trvtest::HostProcess;

// Generous guards against a hang, not measurements.
constexpr int kGuardMs = 60'000;
// The page's window changes a few times as it appears and the object speaks; one that keeps changing without
// ever showing the status text ends the wait after this many changes.
constexpr int kStatusReports = 100;

class ViewerHostTest : public ::testing::Test {
protected:
    // The host with a private lock folder and settings store, so that nothing of the user's interferes.
    std::unique_ptr<HostProcess> start(const std::vector<std::string>& args,
                                       std::map<std::string, std::string> more = {})
    {
        std::map<std::string, std::string> env = {{"XDG_RUNTIME_DIR", m_runtime.path()},
                                                  {"TREVOLAN_HOME", m_folder.path() + "/home"},
                                                  {"TREVOLAN_BIND_ADDRESS", ""}};
        env.insert(more.begin(), more.end());
        return std::make_unique<HostProcess>(TREVOLAN_VIEWER_HOST, args, env, m_folder.path());
    }
    struct Ended {
        int code = -999;
        std::string err;
    };
    Ended run(const std::vector<std::string>& args)
    {
        auto p = start(args);
        EXPECT_TRUE(p->started());
        std::optional<int> code = p->wait(kGuardMs);
        EXPECT_TRUE(code) << "the host did not end";
        return {code.value_or(-999), p->err()};
    }
    std::string path(const std::string& name) const { return m_folder.path() + "/" + name; }
    nlohmann::json report(const std::string& name = "report.json") const
    {
        return nlohmann::json::parse(trvtest::readFile(path(name)), nullptr, false);
    }
    void writePage(const std::string& name, const std::string& html) const
    {
        std::ofstream(path(name)) << html;
    }

    const std::string& folder() const { return m_folder.path(); }

private:
    trvtest::TempDir m_folder;
    trvtest::TempDir m_runtime;
};

TEST_F(ViewerHostTest, BadArgumentsEndWithAMessageAndCode2)
{
    const std::vector<std::vector<std::string>> cases = {
        {},
        {"--headless", "--key", "K", "--size", "0x300"},
        {"--headless", "--key", "K", "--sid", "five"},
        {"--headless", "--key", "K", "--run-seconds"},
        {"--headless", "--key", "K", "--whatever"},
        {"--headless", "--page", "p.html", "--key", "K"},
        {"--headless", "--key", "K", "--bind", "somewhere"},
    };
    for (const auto& args : cases) {
        Ended e = run(args);
        std::string joined;
        for (const auto& a : args)
            joined += " " + a;
        EXPECT_EQ(e.code, 2) << joined;
        EXPECT_NE(e.err.find("trevolan-viewer: "), std::string::npos) << joined << ": " << e.err;
        EXPECT_NE(e.err.find("--help"), std::string::npos) << joined << ": " << e.err;
    }
}

TEST_F(ViewerHostTest, HelpTellsTheDesktopAndTheHeadlessRun)
{
    auto p = start({"--help"});
    ASSERT_EQ(p->wait(kGuardMs), 0);
    std::string out = p->out();
    EXPECT_NE(out.find("--headless"), std::string::npos);
    EXPECT_NE(out.find("--size WxH"), std::string::npos);
    EXPECT_NE(out.find("DISPLAY"), std::string::npos);
    EXPECT_NE(out.find("--snapshot-every"), std::string::npos);
}

// A WAV file that cannot be written is refused before anything plays, not found out when the show has sound.
TEST_F(ViewerHostTest, ASoundOutputThatCannotBeMadeEndsWithCode2)
{
    Ended e = run({"--headless", "--key", "K", "--plugin", TREVOLAN_TEST_PLUGIN, "--audio",
                   "wav:" + path("no-such-folder/show.wav"), "--run-seconds", "1"});
    EXPECT_EQ(e.code, 2) << e.err;
    EXPECT_NE(e.err.find("--audio wav:"), std::string::npos) << e.err;

    Ended fine = run({"--headless", "--key", "K", "--plugin", TREVOLAN_TEST_PLUGIN, "--audio",
                      "wav:" + path("show.wav"), "--run-seconds", "0.1"});
    EXPECT_EQ(fine.code, 0) << fine.err;
}

TEST_F(ViewerHostTest, AModuleThatCannotBeLoadedEndsWithCode1)
{
    std::ofstream(path("not-a-module.so")) << "plain text";
    for (const std::string& plugin : {path("missing.so"), path("not-a-module.so")}) {
        Ended e = run({"--headless", "--key", "K", "--plugin", plugin, "--run-seconds", "1"});
        EXPECT_EQ(e.code, 1) << plugin;
        EXPECT_NE(e.err.find("cannot load the plug-in module"), std::string::npos) << e.err;
    }
}

TEST_F(ViewerHostTest, PagesWithoutTheTagEndWithCode2)
{
    writePage("plain.html", "<html><body><embed type=\"application/x-shockwave-flash\" key=k></body></html>");
    for (const std::string& page : {path("plain.html"), path("missing.html")}) {
        Ended e = run({"--headless", "--page", page, "--plugin", TREVOLAN_TEST_PLUGIN, "--run-seconds", "1"});
        EXPECT_EQ(e.code, 2) << page;
        EXPECT_NE(e.err.find(page), std::string::npos) << e.err;
    }
}

TEST_F(ViewerHostTest, ARunEmbedsTheObjectAndReportsAtTheEnd)
{
    Ended e = run({"--headless", "--key", "K", "--sid", "12", "--plugin", TREVOLAN_TEST_PLUGIN, "--run-seconds",
                   "0.2", "--snapshot", path("page.png"), "--report", path("report.json")});
    ASSERT_EQ(e.code, 0) << e.err;
    nlohmann::json r = report();
    ASSERT_TRUE(r.is_object()) << trvtest::readFile(path("report.json"));
    EXPECT_EQ(r["error_code"], 0);
    EXPECT_EQ(r["error_text"], "");
    EXPECT_EQ(r["show_id"], 12);
    for (const char* field : {"has_parent", "depth", "children", "newest_history_number", "bytes_sent",
                              "bytes_received"})
        EXPECT_TRUE(r["tree"].contains(field)) << field;
    EXPECT_EQ(r["npp_new_result"], 0);
    EXPECT_EQ(r["ended_by"], "time");
    EXPECT_EQ(r["plugin_calls"], nlohmann::json({"NP_GetEntryPoints", "NP_Initialize", "NPP_New", "NPP_SetWindow",
                                                 "NPP_Destroy", "NP_Shutdown"}));
    EXPECT_TRUE(r["navigations"].is_array());
    EXPECT_TRUE(r["status_texts"].is_array());
    EXPECT_TRUE(r["message_boxes"].is_array());

    // The page area as PNG: signature and a 640x480 header.
    std::string png = trvtest::readFile(path("page.png"));
    ASSERT_GE(png.size(), 24u);
    EXPECT_EQ(png.substr(0, 8), std::string("\x89PNG\r\n\x1a\n", 8));
    auto be32 = [&](size_t at) {
        return (uint32_t(uint8_t(png[at])) << 24) | (uint32_t(uint8_t(png[at + 1])) << 16) |
               (uint32_t(uint8_t(png[at + 2])) << 8) | uint32_t(uint8_t(png[at + 3]));
    };
    EXPECT_EQ(be32(16), 640u);
    EXPECT_EQ(be32(20), 480u);
}

// With a '#' in the name every snapshot is kept under its number, and the report says when each was taken.
TEST_F(ViewerHostTest, NumberedSnapshotsAreKeptAndListedWithTheirTimes)
{
    Ended e = run({"--headless", "--key", "K", "--sid", "12", "--plugin", TREVOLAN_TEST_PLUGIN, "--run-seconds",
                   "0.5", "--snapshot", path("view-#.png"), "--snapshot-every", "100", "--report", path("report.json")});
    ASSERT_EQ(e.code, 0) << e.err;
    nlohmann::json r = report();
    ASSERT_TRUE(r["snapshots"].is_array()) << r.dump(2);
    const nlohmann::json& shots = r["snapshots"];
    ASSERT_GE(shots.size(), 3u) << r.dump(2);
    for (size_t i = 0; i < shots.size(); ++i) {
        char name[32];
        std::snprintf(name, sizeof name, "view-%04zu.png", i + 1);
        EXPECT_EQ(shots[i]["file"], path(name));
        EXPECT_TRUE(trvtest::fileExists(path(name))) << name;
        if (i > 0)
            EXPECT_GT(shots[i]["clock_ms"].get<uint64_t>(), shots[i - 1]["clock_ms"].get<uint64_t>());
    }
}

// What the object says in a message box is answered by the headless host and listed in the report.
TEST_F(ViewerHostTest, MessageBoxesAreReported)
{
    Ended e = run({"--headless", "--key", "box:Welcome to the show", "--sid", "3", "--plugin", TREVOLAN_TEST_PLUGIN,
                   "--run-seconds", "0.1", "--report", path("report.json")});
    ASSERT_EQ(e.code, 0) << e.err;
    nlohmann::json r = report();
    ASSERT_TRUE(r.is_object()) << trvtest::readFile(path("report.json"));
    EXPECT_EQ(r["message_boxes"], nlohmann::json::parse(R"([{"title": "Fake show", "text": "Welcome to the show"}])"));
}

TEST_F(ViewerHostTest, ThePagesTagGivesTheParameters)
{
    writePage("show.html", R"(<html><body>
        <object classid="clsid:0"><param name="Sid" value="1"></object>
        <OBJECT TYPE='application/x-trevolan-tn521-plugin'><PARAM NAME=key VALUE='K'><param name="SID" value="4321">
        </OBJECT></body></html>)");
    Ended e = run({"--headless", "--page", path("show.html"), "--plugin", TREVOLAN_TEST_PLUGIN, "--run-seconds",
                   "0.1", "--report", path("report.json")});
    ASSERT_EQ(e.code, 0) << e.err;
    EXPECT_EQ(report()["show_id"], 4321);
}

// Several pages open one after the other in the same process, as a user following links: the object is
// destroyed before the next page's is made, the module stays loaded, and the report tells the last page's show
// and every page's navigations.
TEST_F(ViewerHostTest, PagesOpenOneAfterTheOtherInOneProcess)
{
    writePage("first.html", R"(<embed type="application/x-trevolan-tn530-plugin" Key="open:http://127.0.0.1/a" Sid="7">)");
    writePage("second.html", R"(<embed type="application/x-trevolan-tn530-plugin" Key="open:http://127.0.0.1/b" Sid="8">)");
    Ended e = run({"--headless", "--page", path("first.html"), "--page", path("second.html"), "--plugin",
                   TREVOLAN_TEST_PLUGIN, "--run-seconds", "0.1", "--report", path("report.json")});
    ASSERT_EQ(e.code, 0) << e.err;
    nlohmann::json r = report();
    ASSERT_TRUE(r.is_object()) << trvtest::readFile(path("report.json"));
    EXPECT_EQ(r["show_id"], 8) << "the last page's show";
    EXPECT_EQ(r["plugin_calls"], nlohmann::json({"NP_GetEntryPoints", "NP_Initialize", "NPP_New", "NPP_SetWindow",
                                                 "NPP_Destroy", "NPP_New", "NPP_SetWindow", "NPP_Destroy",
                                                 "NP_Shutdown"}));
    ASSERT_EQ(r["navigations"].size(), 2u) << r.dump(2);
    EXPECT_EQ(r["navigations"][0]["url"], "http://127.0.0.1/a");
    EXPECT_EQ(r["navigations"][1]["url"], "http://127.0.0.1/b");

    Ended untimed = run({"--headless", "--page", path("first.html"), "--page", path("second.html"), "--plugin",
                         TREVOLAN_TEST_PLUGIN});
    EXPECT_EQ(untimed.code, 2);
    EXPECT_NE(untimed.err.find("several --page need --run-seconds"), std::string::npos) << untimed.err;
}

// A signal ends the run as a closing browser would: the object is destroyed, the module shut down, and the
// report written.
TEST_F(ViewerHostTest, SignalsCloseThePageInOrder)
{
    for (int signal : {SIGTERM, SIGINT}) {
        std::string snapshot = path("running-" + std::to_string(signal) + ".png");
        auto p = start({"--headless", "--key", "K", "--sid", "3", "--plugin", TREVOLAN_TEST_PLUGIN, "--run-seconds",
                        "120", "--snapshot", snapshot, "--snapshot-every", "20", "--report", path("report.json")});
        ASSERT_TRUE(p->started());
        // The first periodic snapshot shows the loop runs, and so that the signal handlers are in place.
        ASSERT_TRUE(trvtest::waitForFolder(path(""), [&] { return trvtest::fileExists(snapshot); }, kGuardMs))
            << p->err();
        p->signal(signal);
        std::optional<int> code = p->wait(kGuardMs);
        ASSERT_TRUE(code);
        EXPECT_EQ(*code, 0) << p->err();
        nlohmann::json r = report();
        ASSERT_TRUE(r.is_object());
        EXPECT_EQ(r["ended_by"], signal == SIGTERM ? "SIGTERM" : "SIGINT");
        EXPECT_EQ(r["show_id"], 3);
        EXPECT_EQ(r["plugin_calls"], nlohmann::json({"NP_GetEntryPoints", "NP_Initialize", "NPP_New",
                                                     "NPP_SetWindow", "NPP_Destroy", "NP_Shutdown"}));
    }
}

// On the desktop the status line shows what the object says there, and a link it opens goes to the desktop's
// browser: here an opener of the test's own in front of the PATH, which notes what it was given.
TEST_F(ViewerHostTest, OnTheDesktopTheStatusLineShowsAndLinksOpenInTheDesktopsBrowser)
{
    TRV_NEED_X_SERVER(x);
    const std::string bin = path("bin");
    ::mkdir(bin.c_str(), 0700);
    std::ofstream(bin + "/xdg-open") << "#!/bin/sh\nprintf '%s\\n' \"$1\" > \"" << path("opened.txt") << ".tmp\"\n"
                                     << "mv \"" << path("opened.txt") << ".tmp\" \"" << path("opened.txt") << "\"\n";
    ::chmod((bin + "/xdg-open").c_str(), 0700);
    const char* systemPath = std::getenv("PATH");
    std::map<std::string, std::string> desktop = {{"PATH", bin + ":" + (systemPath ? systemPath : "/usr/bin:/bin")},
                                                  {"NO_AT_BRIDGE", "1"},
                                                  {"GSETTINGS_BACKEND", "memory"}};

    auto opener = start({"--key", "open:https://example.invalid/imprint?sid=3", "--sid", "3", "--plugin",
                         TREVOLAN_TEST_PLUGIN, "--run-seconds", std::to_string(kGuardMs / 1000)},
                        desktop);
    ASSERT_TRUE(trvtest::waitForFolder(folder(), [&] { return trvtest::fileExists(path("opened.txt")); }, kGuardMs))
        << opener->err();
    EXPECT_EQ(trvtest::readFile(path("opened.txt")), "https://example.invalid/imprint?sid=3\n");
    opener->signal(SIGTERM);
    EXPECT_EQ(opener->wait(kGuardMs), 0) << opener->err();

    // The status line: the strip below the object's area, with dark text on its light grey once the object
    // has spoken.
    x->watchMaps();
    auto status = start({"--key", "status:Buffering 42 %", "--sid", "3", "--plugin", TREVOLAN_TEST_PLUGIN,
                         "--size", "300x200", "--run-seconds", std::to_string(kGuardMs / 1000), "--report",
                         path("report.json")},
                        desktop);
    unsigned long window = x->nextMapped(kGuardMs);
    ASSERT_NE(window, 0u) << status->err();
    EXPECT_EQ(x->geometry(window).height(), 200 + 22);
    auto darkInStatusLine = [](const plat::Bitmap& shown) {
        int dark = 0;
        for (int y = 201; y < shown.height(); ++y)
            for (int px = 0; px < shown.width(); ++px)
                dark += plat::redOf(shown.pixel(px, y)) < 100 ? 1 : 0;
        return dark;
    };
    int dark = 0;
    trvtest::XServer::PixelWait spoken = x->waitForPixels(
        window,
        [&](const plat::Bitmap& shown) {
            dark = darkInStatusLine(shown);
            return dark > 20;
        },
        kStatusReports, kGuardMs);
    ASSERT_TRUE(spoken.shown) << "the status line shows no text (" << spoken.why() << "): " << dark
                              << " dark pixels in it; " << status->err();
    status->signal(SIGTERM);
    ASSERT_EQ(status->wait(kGuardMs), 0) << status->err();
    nlohmann::json r = report();
    ASSERT_TRUE(r.is_object());
    EXPECT_EQ(r["status_texts"], nlohmann::json::array({"Buffering 42 %"}));
}

#ifdef TREVOLAN_PLUGIN

// A show whose entry record cannot be read ends with error 1 after the controller's wait, and the browser is
// sent to the message page. Start-up, its pause included, runs inside the browser's calls, before the run's
// loop: the shortest run sees its end.
TEST_F(ViewerHostTest, ABadKeyEndsTheShowWithError1AndTheMessagePage)
{
    Ended e = run({"--headless", "--key", "not-a-record", "--sid", "5", "--run-seconds", "0.1", "--report",
                   path("report.json")});
    ASSERT_EQ(e.code, 0) << e.err;
    nlohmann::json r = report();
    ASSERT_TRUE(r.is_object()) << trvtest::readFile(path("report.json"));
    EXPECT_EQ(r["error_code"], 1) << r.dump(2);
    EXPECT_FALSE(r["error_text"].get<std::string>().empty());
    EXPECT_EQ(r["show_id"], 5);
    bool messagePage = false;
    for (const auto& n : r["navigations"])
        messagePage = messagePage || n["url"].get<std::string>().find("/Message2.aspx?msg=Err01") != std::string::npos;
    EXPECT_TRUE(messagePage) << r["navigations"].dump(2);
}

#endif

}  // namespace
