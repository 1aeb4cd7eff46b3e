// Pictures end to end: trevolan-server places one picture sent in the stream in parts, one the viewers fetch
// from a web server (a local one the test runs), and a background sent as the show's background file; a headless
// viewer's pictures of its page show each where the layout puts it.

#include "apps/support/ShowRun.h"
#include "apps/support/SnapshotPixels.h"
#include "common/FolderWatch.h"
#include "common/TestHttpServer.h"
#include "media/GifTestSupport.h"

#include <gtest/gtest.h>

#include <csignal>
#include <cstdio>
#include <fstream>

#ifdef TREVOLAN_PLUGIN

namespace {

std::vector<uint8_t> solidGif(uint8_t index)
{
    trvtest::GifPicture gif;
    gif.width = gif.height = 16;
    gif.globalTable = trvtest::kGifFourColours;
    gif.frames.push_back(trvtest::solidFrame(0, 0, 16, 16, index));
    return trvtest::makeGif(gif);
}

void writeFile(const std::string& path, const std::vector<uint8_t>& bytes)
{
    std::ofstream(path, std::ios::binary).write(reinterpret_cast<const char*>(bytes.data()),
                                                static_cast<std::streamsize>(bytes.size()));
}

struct Spot {
    const char* what;
    int x, y;
    plat::ColorRef colour;
};

TEST(ShowPictures, EachPictureShowsWhereTheLayoutPlacesIt)
{
    trvtest::TestHttpServer web("127.0.15.3");
    ASSERT_TRUE(web.listening());
    const std::vector<uint8_t> green = solidGif(1);
    web.script("/green.gif", {trvtest::HttpAnswer::ok(std::string(green.begin(), green.end()))});

    trvtest::ShowRun show(TREVOLAN_SERVER, TREVOLAN_VIEWER_HOST, TREVOLAN_PLUGIN);
    // The stream's picture in three parts: the decoder reads up to the GIF's trailer and no further.
    std::vector<uint8_t> red = solidGif(0);
    red.resize(5000, 0);
    writeFile(show.path("red.gif"), red);
    // The background too large for the layout record: it goes in the stream as the show's background file.
    std::vector<uint8_t> blue = solidGif(2);
    blue.resize(20000, 0);
    writeFile(show.path("blue.gif"), blue);
    std::string why;
    ASSERT_TRUE(show.startServer({"--picture", show.path("red.gif"), "--picture", web.url("/green.gif"),
                                  "--background", show.path("blue.gif"), "--bitrate", "32", "--history-ms", "4000",
                                  "--reader-factor", "40", "--reader-scale", "255"},
                                 why))
        << why;
    ASSERT_TRUE(show.startViewer({"--run-seconds", std::to_string(trvtest::ShowRun::kGuardMs / 1000), "--snapshot",
                                  show.path("viewer/view-#.png"), "--snapshot-every", "250"}));

    // The page is 640 x 480 and the layout the 360 pixels below its top band of 120: the pictures fill rows
    // of 45 pixels in the right quarter, the background is everywhere else.
    const Spot spots[] = {{"the stream's picture", 560, 142, plat::rgb(255, 0, 0)},
                          {"the fetched picture", 560, 187, plat::rgb(0, 255, 0)},
                          {"the background", 240, 300, plat::rgb(0, 0, 255)},
                          {"the background beside the pictures", 560, 400, plat::rgb(0, 0, 255)}};
    std::string seen;
    auto allShown = [&] {
        // The newest whole snapshot: the one before the newest file, which may still be written.
        int newest = 0;
        char name[32];
        for (;; ++newest) {
            std::snprintf(name, sizeof name, "viewer/view-%04d.png", newest + 1);
            if (!trvtest::fileExists(show.path(name)))
                break;
        }
        if (newest < 2)
            return false;
        std::snprintf(name, sizeof name, "viewer/view-%04d.png", newest - 1);
        seen.clear();
        bool all = true;
        for (const Spot& s : spots) {
            std::optional<plat::ColorRef> c = trvtest::pixelAt(show.path(name), s.x, s.y);
            all = all && c == s.colour;
            seen += std::string(s.what) + ": " + (c ? std::to_string(*c) : "none") + "; ";
        }
        return all;
    };
    const bool shown = trvtest::waitForFolder(show.path("viewer"), allShown, trvtest::ShowRun::kGuardMs);
    show.viewer().signal(SIGTERM);
    EXPECT_EQ(show.viewer().wait(trvtest::ShowRun::kGuardMs), 0) << show.viewer().err();
    show.stopServer();
    EXPECT_TRUE(shown) << seen << show.viewer().err();
    EXPECT_EQ(web.requestCount(), 1u) << "the viewer fetched the URL once";
}

}  // namespace

#else

TEST(ShowPictures, NeedsTheViewer) { GTEST_SKIP() << "the plug-in module is not built"; }

#endif
