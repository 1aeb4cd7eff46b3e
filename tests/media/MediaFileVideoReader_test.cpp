// The pictures of a media file at the show's size: scaled with their shape kept, timed, started again, and
// files without pictures refused with a reason.
#include "common/ChildProcess.h"
#include "media/MediaFileTestSupport.h"
#include "media/MediaFileVideoReader.h"
#include "media/MovieFileTestSupport.h"

#include <gtest/gtest.h>

namespace {

using trv::MediaFileVideoReader;
using trv::PixelLayout;

// 320 x 240 at 10 frames a second: frame n is grey at level 20 + 10 n, its right half red.
trvtest::MovieSpec greyFilm(const std::string& container)
{
    trvtest::MovieSpec spec;
    spec.container = container;
    spec.width = 320;
    spec.height = 240;
    spec.frames = 12;
    spec.paint = [](std::vector<uint8_t>& bgr, int n) {
        for (size_t i = 0; i < bgr.size(); i += 3) {
            const bool right = (i / 3) % 320 >= 160;
            bgr[i] = bgr[i + 1] = static_cast<uint8_t>(right ? 0 : 20 + 10 * n);
            bgr[i + 2] = static_cast<uint8_t>(right ? 200 : 20 + 10 * n);
        }
    };
    return spec;
}

class MediaFileVideoReaderTest : public ::testing::TestWithParam<const char*> {
protected:
    trvtest::TempDir m_dir;
};

// Into 352 x 288 a 4:3 picture fits as 352 x 264 with bars of 12 rows above and below.
TEST_P(MediaFileVideoReaderTest, PicturesComeScaledIntoTheSizeWithTheirTimes)
{
    const std::string path = m_dir.path() + "/film." + GetParam();
    ASSERT_TRUE(trvtest::writeMovie(path, greyFilm(GetParam())));
    std::string why;
    auto reader = MediaFileVideoReader::open(path, 352, 288, PixelLayout::Bgr24, &why);
    ASSERT_TRUE(reader) << why;
    auto at = [](const std::vector<uint8_t>& bgr, int x, int y) { return &bgr[(y * 352 + x) * 3]; };
    for (int pass = 0; pass < 2; ++pass) {
        for (int n = 0; n < 12; ++n) {
            std::optional<MediaFileVideoReader::Frame> frame = reader->next();
            ASSERT_TRUE(frame) << n;
            EXPECT_EQ(frame->timeMs, 100u * n) << n;
            EXPECT_EQ(frame->durationMs, 100u) << n;
            ASSERT_EQ(frame->pixels.size(), 352u * 288 * 3);
            EXPECT_EQ(at(frame->pixels, 176, 4)[0], 0) << "the bar above";
            EXPECT_EQ(at(frame->pixels, 10, 283)[1], 0) << "the bar below";
            EXPECT_NEAR(at(frame->pixels, 80, 144)[1], 20 + 10 * n, 8) << n;
            EXPECT_NEAR(at(frame->pixels, 270, 144)[2], 200, 12) << n;
            EXPECT_NEAR(at(frame->pixels, 270, 144)[0], 0, 12) << n;
        }
        EXPECT_FALSE(reader->next()) << "twelve pictures";
        ASSERT_TRUE(reader->rewind());
    }
}

INSTANTIATE_TEST_SUITE_P(Containers, MediaFileVideoReaderTest, ::testing::Values("avi", "nut", "matroska"));

// The planes the encoder takes: studio black in the bars, the grey's luma inside.
TEST(MediaFileVideoReader, GivesThePlanesOfTheEncoder)
{
    trvtest::TempDir dir;
    const std::string path = dir.path() + "/film.avi";
    ASSERT_TRUE(trvtest::writeMovie(path, greyFilm("avi")));
    auto reader = MediaFileVideoReader::open(path, 128, 96, PixelLayout::Yuv420p);
    ASSERT_TRUE(reader);
    std::optional<MediaFileVideoReader::Frame> frame = reader->next();
    ASSERT_TRUE(frame);
    ASSERT_EQ(frame->pixels.size(), 128u * 96 * 3 / 2);
    // 4:3 into 4:3: no bars; grey 20 is luma 16 + 20 x 219 / 255.
    EXPECT_NEAR(frame->pixels[48 * 128 + 20], 16 + 20 * 219 / 255, 6);
    const uint8_t* u = frame->pixels.data() + 128 * 96;
    EXPECT_NEAR(u[24 * 64 + 10], 128, 6) << "grey has no colour";
    // Into 352 x 176 the picture fits 240 wide (a multiple of 16, near its 235), with bars of 56 columns.
    auto wide = MediaFileVideoReader::open(path, 352, 176, PixelLayout::Yuv420p);
    ASSERT_TRUE(wide);
    frame = wide->next();
    ASSERT_TRUE(frame);
    const uint8_t* row = frame->pixels.data() + 88 * 352;
    for (int x : {0, 55, 296, 351})
        EXPECT_EQ(row[x], 16) << x;
    for (int x : {56, 120, 170})  // the grey left half
        EXPECT_NEAR(row[x], 16 + 20 * 219 / 255, 6) << x;
    EXPECT_EQ(frame->pixels[352 * 176 + 44 * 176 + 10], 128) << "no colour in the bars";
}

TEST(MediaFileVideoReader, FilesWithoutPicturesAreRefusedWithTheReason)
{
    trvtest::TempDir dir;
    const std::string wav = dir.path() + "/tone.wav";
    ASSERT_TRUE(trvtest::writeWav(wav, 1, 8000, trvtest::soundOf(1, 8000, {{440, 0.5}})));
    // Bytes no demuxer takes (a text file is not such: FFmpeg shows text as a picture of it).
    const std::string noise = dir.path() + "/noise.bin";
    ASSERT_TRUE(trvtest::writeNoise(noise, 65536, 1));
    const std::string film = dir.path() + "/film.avi";
    ASSERT_TRUE(trvtest::writeMovie(film, greyFilm("avi")));
    struct Case {
        std::string path;
        int width;
        std::string reason;
    };
    for (const Case& c : {Case{wav, 352, "has no video stream"}, Case{noise, 352, "cannot be read as media"},
                          Case{dir.path() + "/missing.avi", 352, "cannot be read as media"},
                          Case{film, 344, "no picture size"}, Case{film, 0, "no picture size"}}) {
        std::string why;
        EXPECT_FALSE(MediaFileVideoReader::open(c.path, c.width, 288, PixelLayout::Bgr24, &why)) << c.path;
        EXPECT_NE(why.find(c.reason), std::string::npos) << why;
        EXPECT_NE(why.find(c.path), std::string::npos) << why;
    }
}

}  // namespace
