// The built-in pictures: the committed GIFs are what scripts/make-pictures draws, each has the size and frames
// its users expect with a transparent colour, and the loading animation goes round in 3.6 s.
#include "common/ChildProcess.h"
#include "media/GifDecoder.h"
#include "media/Picture.h"
#include "platform/Clock.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <fstream>
#include <iterator>

namespace {

using namespace trv;

// Reads the file as raw bytes; a file that cannot be opened reads as empty, so the comparison
// below fails for it.
std::vector<uint8_t> fileBytes(const std::string& path)
{
    std::ifstream in(path, std::ios::binary);
    return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
}

struct Expected {
    uint32_t id;
    int width;
    int height;
    size_t frames;
};

// Each entry lists an id, its logical width and height, and its frame count; 242 is the only one
// with more than one frame.
constexpr Expected kPictures[] = {{221, 32, 32, 1},  {222, 32, 32, 1},   {224, 32, 32, 1},
                                  {240, 75, 15, 1},  {242, 400, 300, 36}, {243, 400, 300, 1},
                                  {247, 378, 14, 1}, {248, 486, 18, 1},   {249, 648, 24, 1}};

TEST(BuiltInPictures, TheCommittedFilesAreWhatTheScriptDraws)
{
    // Skips rather than fails where python3 cannot start.
    if (std::system("python3 -c '' >/dev/null 2>&1") != 0)
        GTEST_SKIP() << "python3 is not on this machine: the script cannot run";
    trvtest::TempDir out;
    // stderr is merged into the command's output; the script writes its GIFs into the temporary
    // directory passed as its argument.
    const std::string command =
        std::string("python3 ") + TREVOLAN_SOURCE_DIR + "/scripts/make-pictures " + out.path() + " 2>&1";
    ASSERT_EQ(std::system(command.c_str()), 0) << command;
    for (const Expected& e : kPictures) {
        const std::string name = "/" + std::to_string(e.id) + ".gif";
        EXPECT_EQ(fileBytes(out.path() + name), fileBytes(std::string(TREVOLAN_SOURCE_DIR) + "/resources/pictures" + name))
            << name << " differs from what scripts/make-pictures draws now";
    }
}

TEST(BuiltInPictures, EachHasItsSizeFramesAndATransparentColour)
{
    for (const Expected& e : kPictures) {
        Picture picture(TREVOLAN_TEST_MODULE);
        // With NaturalSize::Yes the target size has to equal the logical size.
        ASSERT_TRUE(picture.loadBuiltIn(e.id, NaturalSize::Yes, 0, 0)) << e.id;
        EXPECT_EQ(picture.logicalSize(), (Picture::Size{e.width, e.height})) << e.id;
        EXPECT_EQ(picture.frameCount(), e.frames) << e.id;
        EXPECT_EQ(picture.targetSize(), (Picture::Size{e.width, e.height})) << "natural size, " << e.id;
        // Transparency is checked on the GIF decoded straight from the resources folder rather
        // than through Picture.
        std::optional<DecodedImage> image = GifDecoder::decode(
            fileBytes(std::string(TREVOLAN_SOURCE_DIR) + "/resources/pictures/" + std::to_string(e.id) + ".gif"));
        ASSERT_TRUE(image);
        for (const PictureFrame& frame : image->frames)
            EXPECT_TRUE(frame.transparent) << e.id << ": the loading state's blue and the chat show through";
    }
    Picture missing(TREVOLAN_TEST_MODULE);
    // 241 has no built-in picture: the load fails and leaves the Picture empty.
    EXPECT_FALSE(missing.loadBuiltIn(241, NaturalSize::Yes, 0, 0));
    EXPECT_TRUE(missing.empty());
}

TEST(BuiltInPictures, TheLoadingAnimationGoesRoundItsThirtySixFramesIn3600Ms)
{
    // The clock moves only through advance, so the frame shown depends on the steps below alone.
    plat::ScopedManualClock clock;
    Picture animation(TREVOLAN_TEST_MODULE);
    ASSERT_TRUE(animation.loadBuiltIn(242, NaturalSize::Yes, 0, 0));
    for (int k = 0; k < 72; ++k) {
        // The first step lands at 50 ms and each later one 100 ms on, so step k is at 50 + 100k ms
        // and must show frame k mod 36; k = 36 at 3650 ms shows frame 0 again, so the loop covers
        // two turns.
        clock->advance(k == 0 ? 50 : 100);  // the middle of each frame's 100 ms
        ASSERT_EQ(animation.currentFrame(), static_cast<size_t>(k % 36)) << "at " << 50 + k * 100 << " ms";
    }
}

}  // namespace
