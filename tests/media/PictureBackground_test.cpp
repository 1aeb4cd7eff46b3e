// The show's background on a picture: held at the view's size and drawn piece by piece where it lies, by bytes
// or by URL, rescaled when the view's size changes, cleared also while its download runs.
#include "media/PictureBackground.h"

#include "common/TestHttpServer.h"
#include "media/GifTestSupport.h"
#include "platform/Bitmap.h"
#include "platform/Canvas.h"
#include "platform/Clock.h"
#include "util/RetiredFetchers.h"

#include <gtest/gtest.h>

namespace {

using namespace trv;

// Left half red, right half blue, 8 x 4.
std::vector<uint8_t> halvesGif()
{
    trvtest::GifPicture gif;
    gif.width = 8;
    gif.height = 4;
    gif.globalTable = trvtest::kGifFourColours;
    trvtest::GifFrame frame = trvtest::solidFrame(0, 0, 8, 4, 0);
    for (size_t i = 0; i < frame.indexes.size(); ++i)
        frame.indexes[i] = i % 8 < 4 ? 0 : 2;
    gif.frames.push_back(frame);
    return trvtest::makeGif(gif);
}

constexpr plat::ColorRef kRed = plat::rgb(255, 0, 0);
constexpr plat::ColorRef kBlue = plat::rgb(0, 0, 255);

TEST(PictureBackground, ItIsHeldAtTheViewsSizeAndDrawnWhereItLies)
{
    PictureBackground background;
    EXPECT_FALSE(background.holdsPicture());
    background.loadBytes(halvesGif(), 200, 100);
    ASSERT_TRUE(background.holdsPicture());
    plat::Bitmap view(200, 100, plat::PixelFormat::Rgb24);
    plat::Canvas canvas(view);
    canvas.fillRect({0, 0, 200, 100}, plat::rgb(1, 2, 3));
    // Only the area asked for, from the same place of the picture.
    background.drawPart(canvas, {150, 20, 190, 60});
    EXPECT_EQ(view.pixel(170, 40), kBlue);
    EXPECT_EQ(view.pixel(140, 40), plat::rgb(1, 2, 3)) << "outside the area";
    background.drawPart(canvas, {10, 10, 50, 50});
    EXPECT_EQ(view.pixel(30, 30), kRed);

    // Fullscreen: the view is larger and so is the picture.
    background.resize(400, 200);
    plat::Bitmap large(400, 200, plat::PixelFormat::Rgb24);
    plat::Canvas largeCanvas(large);
    background.drawPart(largeCanvas, {0, 0, 400, 200});
    EXPECT_EQ(large.pixel(60, 100), kRed);
    EXPECT_EQ(large.pixel(340, 100), kBlue);
    EXPECT_EQ(large.pixel(399, 199), kBlue);

    background.clear();
    EXPECT_FALSE(background.holdsPicture());
}

TEST(PictureBackground, AUrlsPictureArrivesAtTheNextTickAndAClearStopsItsDownload)
{
    plat::ScopedManualClock clock;
    trvtest::TestHttpServer server("127.0.18.33");
    ASSERT_TRUE(server.listening());
    const std::vector<uint8_t> gif = halvesGif();
    server.script("/bg.gif", {trvtest::HttpAnswer::ok(std::string(gif.begin(), gif.end()))});
    server.script("/held.gif",
                  {trvtest::HttpAnswer::heldUntilRelease(trvtest::HttpAnswer::ok(std::string(gif.begin(), gif.end())))});

    PictureBackground background;
    background.tick();
    const uint64_t generation = background.picture().loadGeneration();
    background.loadUrl(server.url("/bg.gif"), 100, 50);
    ASSERT_TRUE(background.picture().awaitChangeSince(generation + 1, 60'000)) << "the download landed";
    EXPECT_TRUE(background.holdsPicture());
    EXPECT_TRUE(background.tick()) << "the layout repaints";
    EXPECT_FALSE(background.tick());
    EXPECT_EQ(background.picture().targetSize(), (Picture::Size{100, 50})) << "at the view's size";

    background.loadUrl(server.url("/held.gif"), 100, 50);
    ASSERT_TRUE(server.awaitRequests(2));
    EXPECT_FALSE(background.holdsPicture());
    background.clear();
    server.release();
    EXPECT_EQ(RetiredFetchers::instance().shutdown(60'000), 0u);
    EXPECT_FALSE(background.holdsPicture()) << "the cleared download never lands";
}

}  // namespace
