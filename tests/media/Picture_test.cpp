/*
 * Tests Picture, which decodes BMP, GIF or JPEG bytes or a module's resources into frames, picks
 * the frame to show from the time since its construction, keeps one scaled copy for the current
 * frame and target size, and draws that copy onto a canvas. Each test builds its GIFs in memory
 * from a four-colour palette. The fixture's manual clock moves only when a test advances it, which
 * the exact-millisecond expectations rely on. view fills a bitmap with kBackground, so any pixel
 * that still reads as kBackground was not drawn. BuiltInPictureTest adds two registered resources
 * for loadBuiltIn.
 */
#include "media/Picture.h"

#include "media/BmpTestSupport.h"
#include "media/GifTestSupport.h"
#include "media/JpegTestSupport.h"
#include "platform/Bitmap.h"
#include "platform/Canvas.h"
#include "platform/Clock.h"
#include "platform/Resources.h"

#include <gtest/gtest.h>

#include <thread>

namespace {

using trv::DecodedImage;
using trv::NaturalSize;
using trv::Picture;
using trvtest::GifFrame;
using trvtest::makeGif;
using trvtest::solidFrame;

constexpr uint32_t kRed = trvtest::kGifRed, kGreen = trvtest::kGifGreen, kBlue = trvtest::kGifBlue,
                   kWhite = trvtest::kGifWhite;
const std::vector<uint32_t>& kColours = trvtest::kGifFourColours;
// Tests compare against this colour to tell the pixels the picture left alone from the pixels it
// drew.
const plat::ColorRef kBackground = plat::rgb(1, 2, 3);

// Turns a palette word into the ColorRef form through DecodedImage::fromRgbWord, so it can be
// compared with pixels Picture drew.
plat::ColorRef ref(uint32_t rgbWord)
{
    return DecodedImage::fromRgbWord(rgbWord);
}

// Solid whole-screen frames of the given colour indexes and delays (none: no graphic control extension).
std::vector<uint8_t> animation(int width, int height, std::vector<uint8_t> indexes,
                               std::vector<std::optional<uint16_t>> delaysCs)
{
    // The palette is shared by every frame, and the frame list starts empty and is filled below.
    trvtest::GifPicture p{width, height, kColours, {}};
    for (size_t i = 0; i < indexes.size(); ++i) {
        GifFrame f = solidFrame(0, 0, width, height, indexes[i]);
        // delaysCs must have at least as many entries as indexes. Delays are in centiseconds, so a
        // delay of 10 is 100 ms.
        f.delayCs = delaysCs[i];
        p.frames.push_back(f);
    }
    return makeGif(p);
}

// Fixture shared by all Picture tests: a manual clock for the animation and a helper for
// background-filled target bitmaps.
class PictureTest : public testing::Test {
protected:
    // A view of the background colour, and the picture drawn into it.
    plat::Bitmap view(int width = 64, int height = 64)
    {
        plat::Bitmap b(width, height, plat::PixelFormat::Rgb24);
        b.fill(kBackground);
        return b;
    }

    plat::ScopedManualClock m_clock;
};

// Delays of 10, 20 and 30 cs give frames of 100, 200 and 300 ms in a 600 ms loop. Because the
// clock reached 250 before the load, frame 1 (100 to 299 ms) is already current.
TEST_F(PictureTest, ThreeFramesShowFor100200And300MsInALoopFromConstruction)
{
    Picture picture;
    // The loop runs from the object's construction, not from the load.
    m_clock->advance(250);
    ASSERT_TRUE(picture.loadBytes(animation(4, 4, {0, 1, 2}, {10, 20, 30})));
    EXPECT_EQ(picture.currentFrame(), 1u);
    const struct {
        uint64_t atMs;
        size_t frame;
    } expected[] = {{0, 0}, {99, 0}, {100, 1}, {299, 1}, {300, 2}, {599, 2}, {600, 0}, {700, 1}, {1250, 0}, {1400, 1}, {6000, 0}};
    // The clock starts at 250 here because of the advance before the load. Later rows wrap around
    // the loop: 1250 % 600 = 50 gives frame 0, 1400 % 600 = 200 gives frame 1, and 6000 % 600 = 0
    // gives frame 0.
    uint64_t nowMs = 250;
    for (const auto& e : expected) {
        if (e.atMs > nowMs) {
            m_clock->advance(e.atMs - nowMs);
            nowMs = e.atMs;
        }
        // The manual clock cannot go back, so rows earlier than 250 ms are skipped. They stay in
        // the table only to show the whole loop.
        if (e.atMs < 250)
            continue;
        EXPECT_EQ(picture.currentFrame(), e.frame) << e.atMs;
    }
}

TEST_F(PictureTest, FramesBeforeTheLoadCountFromConstructionToo)
{
    Picture picture;
    ASSERT_TRUE(picture.loadBytes(animation(4, 4, {0, 1, 2}, {10, 20, 30})));
    for (uint64_t t = 0; t < 1200; ++t) {
        // One loop lasts 100 + 200 + 300 = 600 ms. For example, t = 950 gives 350 ms into the
        // loop, which falls in frame 2's window of 300 to 599 ms.
        const uint64_t into = t % 600;
        const size_t expected = into < 100 ? 0 : into < 300 ? 1 : 2;
        ASSERT_EQ(picture.currentFrame(), expected) << t;
        m_clock->advance(1);
    }
}

TEST_F(PictureTest, WithoutDurationsOnlyTheFirstFrameShows)
{
    Picture picture;
    ASSERT_TRUE(picture.loadBytes(animation(4, 4, {0, 1, 2}, {std::nullopt, std::nullopt, std::nullopt})));
    EXPECT_EQ(picture.frameCount(), 3u);
    // A load counts as a change for the next tick. Frames without a delay never move past frame 0,
    // so every later tick reports no change.
    EXPECT_TRUE(picture.tick());  // the load
    for (int i = 0; i < 50; ++i) {
        m_clock->advance(37);
        ASSERT_EQ(picture.currentFrame(), 0u);
        ASSERT_FALSE(picture.tick());
    }
}

TEST_F(PictureTest, DelayZeroShowsEachFrameFor100Ms)
{
    Picture picture;
    // With delay 0, each frame is shown for 100 ms rather than 0 ms, so frame 1 appears only once
    // 100 ms have passed.
    ASSERT_TRUE(picture.loadBytes(animation(4, 4, {0, 1}, {0, 0})));
    EXPECT_EQ(picture.currentFrame(), 0u);
    m_clock->advance(99);
    EXPECT_EQ(picture.currentFrame(), 0u);
    m_clock->advance(1);
    EXPECT_EQ(picture.currentFrame(), 1u);
    m_clock->advance(100);
    EXPECT_EQ(picture.currentFrame(), 0u);
}

TEST_F(PictureTest, TickReportsFrameStepsAndLoadsOnce)
{
    Picture picture;
    // Nothing is loaded yet and nothing has changed, so tick has nothing to report.
    EXPECT_FALSE(picture.tick());  // empty, and still empty
    ASSERT_TRUE(picture.loadBytes(animation(4, 4, {0, 1}, {10, 10})));
    EXPECT_TRUE(picture.tick());
    EXPECT_FALSE(picture.tick());
    m_clock->advance(60);
    // 60 ms is still inside frame 0's 100 ms, so there is no step yet. The step comes once 40 ms
    // more have passed.
    EXPECT_FALSE(picture.tick());
    m_clock->advance(40);
    EXPECT_TRUE(picture.tick());
    EXPECT_FALSE(picture.tick());
    // A load at the same frame index is a change too.
    ASSERT_TRUE(picture.loadBytes(animation(4, 4, {2, 3}, {10, 10})));
    EXPECT_TRUE(picture.tick());
    // A clear is reported as a change on the next tick and only on that one.
    picture.clear();
    EXPECT_TRUE(picture.tick());
    EXPECT_FALSE(picture.tick());
}

TEST_F(PictureTest, DrawsTheCurrentFrameScaledToTheTarget)
{
    Picture picture;
    ASSERT_TRUE(picture.loadBytes(animation(4, 4, {0, 2}, {10, 10})));
    // The 4×4 frame is stretched to 20×10. Drawn at (5, 6), it covers x 5..24 and y 6..15, and the
    // checks probe each edge and the pixel just past it.
    picture.setTarget(20, 10);
    plat::Bitmap out = view();
    plat::Canvas canvas(out);
    ASSERT_TRUE(picture.draw(canvas, 5, 6));
    EXPECT_EQ(out.pixel(5, 6), ref(kRed));
    EXPECT_EQ(out.pixel(24, 15), ref(kRed));
    EXPECT_EQ(out.pixel(25, 15), kBackground);
    EXPECT_EQ(out.pixel(24, 16), kBackground);
    EXPECT_EQ(out.pixel(4, 6), kBackground);
    m_clock->advance(100);
    ASSERT_TRUE(picture.draw(canvas, 5, 6));
    // After 100 ms, frame 1 (palette index 2, blue) is current and replaces the red.
    EXPECT_EQ(out.pixel(14, 10), ref(kBlue));
}

TEST_F(PictureTest, TheScaledCopyIsMadeOncePerFrameAndTargetSize)
{
    Picture picture;
    ASSERT_TRUE(picture.loadBytes(animation(8, 8, {0, 1}, {10, 10})));
    // scaleCount counts the scaled copies made. Repeated draws of one frame at one target size
    // reuse the same copy.
    picture.setTarget(30, 20);
    plat::Bitmap out = view();
    plat::Canvas canvas(out);
    for (int i = 0; i < 5; ++i)
        ASSERT_TRUE(picture.draw(canvas, 0, 0));
    EXPECT_EQ(picture.scaleCount(), 1u);
    // drawPart uses the same cached copy as draw, so the count stays at 1.
    ASSERT_TRUE(picture.drawPart(canvas, 0, 0, 3, 3, 5, 5));
    EXPECT_EQ(picture.scaleCount(), 1u);
    m_clock->advance(100);
    for (int i = 0; i < 5; ++i)
        ASSERT_TRUE(picture.draw(canvas, 0, 0));
    EXPECT_EQ(picture.scaleCount(), 2u);
    picture.setTarget(30, 20);  // unchanged
    ASSERT_TRUE(picture.draw(canvas, 0, 0));
    EXPECT_EQ(picture.scaleCount(), 2u);
    // A size that differs by one pixel makes a new copy, made once for the two draws below.
    picture.setTarget(31, 20);
    ASSERT_TRUE(picture.draw(canvas, 0, 0));
    ASSERT_TRUE(picture.draw(canvas, 0, 0));
    EXPECT_EQ(picture.scaleCount(), 3u);
    // (30, 19) is the bottom-right pixel of the 31×20 copy. It shows frame 1, palette index 1,
    // which is green.
    EXPECT_EQ(out.pixel(30, 19), ref(kGreen));
}

TEST_F(PictureTest, DrawPartCopiesThatPartOfTheScaledPicture)
{
    // Left half red, right half blue, 10x10 drawn at 20x20.
    GifFrame f = solidFrame(0, 0, 10, 10, 0);
    // Frames are stored row by row (index y*10 + x). Columns 5..9 get palette index 2, which is
    // blue.
    for (int y = 0; y < 10; ++y)
        for (int x = 5; x < 10; ++x)
            f.indexes[static_cast<size_t>(y * 10 + x)] = 2;
    Picture picture;
    ASSERT_TRUE(picture.loadBytes(makeGif({10, 10, kColours, {f}})));
    picture.setTarget(20, 20);
    plat::Bitmap out = view();
    plat::Canvas canvas(out);
    // The arguments are the canvas position (30, 40), the source point (12, 5) in the 20×20 scaled
    // copy, and the size 6×10. That part lies wholly in the blue right half and lands on x 30..35
    // and y 40..49.
    ASSERT_TRUE(picture.drawPart(canvas, 30, 40, 12, 5, 6, 10));
    EXPECT_EQ(out.pixel(30, 40), ref(kBlue));
    EXPECT_EQ(out.pixel(35, 49), ref(kBlue));
    EXPECT_EQ(out.pixel(36, 40), kBackground);
    EXPECT_EQ(out.pixel(30, 50), kBackground);
    EXPECT_EQ(out.pixel(29, 40), kBackground);
    // A part that reaches past the picture draws only what is there.
    ASSERT_TRUE(picture.drawPart(canvas, 0, 0, 15, 15, 30, 30));
    EXPECT_EQ(out.pixel(4, 4), ref(kBlue));
    EXPECT_EQ(out.pixel(5, 5), kBackground);
    // A part of zero width draws nothing and reports false.
    EXPECT_FALSE(picture.drawPart(canvas, 0, 0, 0, 0, 0, 5));
}

TEST_F(PictureTest, TransparentColourLetsWhatLiesBelowShow)
{
    // A green square with a transparent (index 3, white) border, at its own size and at twice it.
    GifFrame f = solidFrame(0, 0, 6, 6, 3);
    // The centre 2×2 block (x and y 2..3) is palette index 1, green. The rest stays index 3, which
    // is made transparent below.
    for (int y = 2; y < 4; ++y)
        for (int x = 2; x < 4; ++x)
            f.indexes[static_cast<size_t>(y * 6 + x)] = 1;
    f.transparentIndex = 3;
    Picture picture;
    ASSERT_TRUE(picture.loadBytes(makeGif({6, 6, kColours, {f}})));
    for (int scale : {1, 2}) {
        picture.setTarget(6 * scale, 6 * scale);
        plat::Bitmap out = view();
        plat::Canvas canvas(out);
        ASSERT_TRUE(picture.draw(canvas, 10, 10));
        EXPECT_EQ(out.pixel(10, 10), kBackground) << scale;
        EXPECT_EQ(out.pixel(10 + 6 * scale - 1, 10), kBackground) << scale;
        // At scale s, the pixel (10 + 3s, 10 + 3s - 1) maps back to source pixel (3, 2), which is
        // inside the green block at both scales.
        EXPECT_EQ(out.pixel(10 + 3 * scale, 10 + 3 * scale - 1), ref(kGreen)) << scale;
    }
}

TEST_F(PictureTest, EmptyPictureOrNoTargetDrawsNothing)
{
    Picture picture;
    plat::Bitmap out = view(8, 8);
    plat::Canvas canvas(out);
    EXPECT_FALSE(picture.draw(canvas, 0, 0));
    ASSERT_TRUE(picture.loadBytes(animation(4, 4, {0}, {std::nullopt})));
    // A target with a zero or negative side cannot be drawn. Each refusal below leaves the canvas
    // untouched and makes no scaled copy.
    picture.setTarget(0, 4);
    EXPECT_FALSE(picture.draw(canvas, 0, 0));
    picture.setTarget(-1, 4);
    EXPECT_FALSE(picture.draw(canvas, 0, 0));
    picture.setTarget(DecodedImage::kMaxSidePx + 1, 4);  // no scaled copy that large is held
    EXPECT_FALSE(picture.draw(canvas, 0, 0));
    EXPECT_EQ(out.pixel(0, 0), kBackground);
    EXPECT_EQ(picture.scaleCount(), 0u);
}

TEST_F(PictureTest, NaturalSizeFollowsEachLoadUntilATargetIsSet)
{
    Picture picture;
    // Until a target is set, a load sets the target size to the image's own size.
    EXPECT_EQ(picture.naturalSize(), NaturalSize::Yes);
    ASSERT_TRUE(picture.loadBytes(animation(7, 5, {0}, {std::nullopt})));
    EXPECT_EQ(picture.targetSize(), (Picture::Size{7, 5}));
    picture.setTarget(7, 5);  // the same size: natural size stays
    EXPECT_EQ(picture.naturalSize(), NaturalSize::Yes);
    picture.setTarget(30, 40);
    EXPECT_EQ(picture.naturalSize(), NaturalSize::No);
    // Once a target is set, a later load changes only the logical size, not the target.
    ASSERT_TRUE(picture.loadBytes(animation(9, 3, {0}, {std::nullopt})));
    EXPECT_EQ(picture.targetSize(), (Picture::Size{30, 40}));
    EXPECT_EQ(picture.logicalSize(), (Picture::Size{9, 3}));
}

// BMP is tried first, then GIF, then JPEG: a refused BMP (run-length) leaves the picture empty.
TEST_F(PictureTest, LoadBytesTriesBmpThenGifThenJpeg)
{
    std::vector<uint8_t> rle = trvtest::makeBmp(4, 4, 8, {0x112233}, [](int, int) { return 0u; });
    // Offset 30 of a BMP file is the compression field of its info header.
    rle[30] = 1;  // BI_RLE8
    const struct {
        const char* name;
        std::vector<uint8_t> bytes;
        bool loads;
        Picture::Size size;
    } cases[] = {
        {"bmp", trvtest::makeBmp(3, 2, 24, {}, [](int, int) { return 0x808080u; }), true, {3, 2}},
        {"gif", animation(5, 4, {1}, {std::nullopt}), true, {5, 4}},
        {"jpeg", trvtest::makeJpeg(16, 8, trvtest::JpegKind::Colour, 80, [](int, int) { return 0x336699u; }), true,
         {16, 8}},
        {"run-length bmp", rle, false, {0, 0}},
        {"text", {'h', 'e', 'l', 'l', 'o'}, false, {0, 0}},
    };
    // Each case uses a fresh Picture. A failed load leaves it empty with a logical size of 0×0.
    for (const auto& c : cases) {
        Picture picture;
        EXPECT_EQ(picture.loadBytes(c.bytes), c.loads) << c.name;
        EXPECT_EQ(picture.empty(), !c.loads) << c.name;
        EXPECT_EQ(picture.logicalSize(), c.size) << c.name;
    }
}

TEST_F(PictureTest, BytesNoDecoderTakesEmptyAPictureThatHeldOne)
{
    Picture picture;
    ASSERT_TRUE(picture.loadBytes(animation(4, 4, {0}, {std::nullopt})));
    // Three bytes are too few for any decoder. The failed load empties the picture that was
    // already loaded, and its current frame falls back to 0.
    EXPECT_FALSE(picture.loadBytes(std::vector<uint8_t>{'G', 'I', 'F'}));
    EXPECT_TRUE(picture.empty());
    EXPECT_FALSE(picture.currentFrame());
}

// Registers two in-memory GIFs as resources 242 (a 3-frame 40×30 animation) and 243 (a 20×10
// still) under the IMAGES type of kModule.
class BuiltInPictureTest : public PictureTest {
protected:
    static constexpr char kModule[] = "picture-test-module";
    void SetUp() override
    {
        m_loading = animation(40, 30, {0, 1, 2}, {10, 10, 10});
        m_still = animation(20, 10, {3}, {std::nullopt});
        plat::registerResource(kModule, "IMAGES", "242", m_loading.data(), m_loading.size());
        plat::registerResource(kModule, "IMAGES", "243", m_still.data(), m_still.size());
    }
    // The resources are removed again so they do not reach other tests.
    void TearDown() override { plat::unregisterResources(kModule, "IMAGES"); }

    std::vector<uint8_t> m_loading, m_still;
};

TEST_F(BuiltInPictureTest, LoadsTheModulesImagesResource)
{
    Picture picture(kModule);
    ASSERT_TRUE(picture.loadBuiltIn(242, NaturalSize::Yes, 0, 0));
    EXPECT_EQ(picture.frameCount(), 3u);
    EXPECT_EQ(picture.resourceId(), 242u);
    EXPECT_EQ(picture.targetSize(), (Picture::Size{40, 30}));
    // The same id again: nothing happens.
    const uint64_t generation = picture.loadGeneration();
    // A repeat of the current id returns true without reloading. Both the generation and the
    // target ignore the new arguments.
    EXPECT_TRUE(picture.loadBuiltIn(242, NaturalSize::No, 5, 5));
    EXPECT_EQ(picture.loadGeneration(), generation);
    EXPECT_EQ(picture.targetSize(), (Picture::Size{40, 30}));
    // Another one, at a size of its own.
    ASSERT_TRUE(picture.loadBuiltIn(243, NaturalSize::No, 100, 0));
    EXPECT_EQ(picture.targetSize(), (Picture::Size{100, 30}));
    EXPECT_EQ(picture.naturalSize(), NaturalSize::No);
    EXPECT_EQ(picture.frameCount(), 1u);
}

TEST_F(BuiltInPictureTest, MissingResourceLeavesThePictureEmpty)
{
    Picture picture(kModule);
    ASSERT_TRUE(picture.loadBuiltIn(242, NaturalSize::Yes, 0, 0));
    // An unknown id drops the picture already shown and resets resourceId to 0.
    EXPECT_FALSE(picture.loadBuiltIn(999, NaturalSize::Yes, 0, 0));
    EXPECT_TRUE(picture.empty());
    EXPECT_EQ(picture.resourceId(), 0u);
    // Resources are looked up by module name, so a Picture of another module finds none of
    // kModule's resources.
    Picture elsewhere("another-module");
    EXPECT_FALSE(elsewhere.loadBuiltIn(242, NaturalSize::Yes, 0, 0));
}

// Any other load or a clear forgets the resource, so that asking for it again loads it again.
TEST_F(BuiltInPictureTest, OtherLoadsAndClearForgetTheResource)
{
    Picture picture(kModule);
    ASSERT_TRUE(picture.loadBuiltIn(242, NaturalSize::Yes, 0, 0));
    ASSERT_TRUE(picture.loadBytes(animation(4, 4, {0}, {std::nullopt})));
    EXPECT_EQ(picture.resourceId(), 0u);
    ASSERT_TRUE(picture.loadBuiltIn(242, NaturalSize::Yes, 0, 0));
    EXPECT_EQ(picture.frameCount(), 3u);
    picture.clear();
    EXPECT_TRUE(picture.empty());
    ASSERT_TRUE(picture.loadBuiltIn(242, NaturalSize::Yes, 0, 0));
    EXPECT_EQ(picture.frameCount(), 3u);
}

TEST_F(PictureTest, DownloadIsTakenOnlyWhenNoOtherLoadCameSinceItStarted)
{
    Picture picture;
    picture.setTarget(10, 10);
    const uint64_t started = picture.loadGeneration();
    // takeDownload takes the bytes only if loadGeneration still equals the value read when the
    // download started. The earlier setTarget keeps the target at 10×10.
    ASSERT_TRUE(picture.takeDownload(started, animation(6, 3, {2}, {std::nullopt})));
    EXPECT_TRUE(picture.tick());
    EXPECT_EQ(picture.logicalSize(), (Picture::Size{6, 3}));
    EXPECT_EQ(picture.targetSize(), (Picture::Size{10, 10}));

    const uint64_t second = picture.loadGeneration();
    // loadBytes moves the generation on, so a download that started before it is stale and is
    // refused.
    ASSERT_TRUE(picture.loadBytes(animation(4, 4, {0}, {std::nullopt})));
    EXPECT_FALSE(picture.takeDownload(second, animation(6, 3, {2}, {std::nullopt})));
    EXPECT_EQ(picture.logicalSize(), (Picture::Size{4, 4}));

    // A body that does not decode leaves the picture empty.
    EXPECT_FALSE(picture.takeDownload(picture.loadGeneration(), std::vector<uint8_t>{1, 2, 3}));
    EXPECT_TRUE(picture.empty());
}

TEST_F(PictureTest, LoadImageRefusesFramesThatDoNotMatchTheSize)
{
    Picture picture;
    DecodedImage image;
    image.width = 3;
    image.height = 2;
    image.frames.resize(2);
    image.frames[0].pixels.assign(6, 0xFF);
    // Frame 1 holds 5 pixel entries where 3×2 = 6 are needed, so the whole image is refused.
    // Further down, an image with no frames is refused as well.
    image.frames[1].pixels.assign(5, 0xFF);
    EXPECT_FALSE(picture.loadImage(image));
    image.frames[1].pixels.assign(6, 0xFF);
    EXPECT_TRUE(picture.loadImage(image));
    image.frames.clear();
    EXPECT_FALSE(picture.loadImage(image));
}

// A download thread loads while the window thread ticks and paints: each paint shows one whole picture.
TEST_F(PictureTest, DownloadsMayDecodeWhileThePictureIsPainted)
{
    Picture picture;
    picture.setTarget(16, 16);
    const std::vector<uint8_t> red = animation(8, 8, {0}, {std::nullopt});
    const std::vector<uint8_t> blue = animation(4, 4, {2}, {std::nullopt});
    ASSERT_TRUE(picture.loadBytes(red));
    // Alternates between the 8×8 red and the 4×4 blue picture. Both are scaled to the same 16×16
    // target, so every draw fills the whole view.
    std::thread download([&] {
        for (int i = 0; i < 200; ++i)
            picture.takeDownload(picture.loadGeneration(), i % 2 ? red : blue);
    });
    plat::Bitmap out = view(16, 16);
    plat::Canvas canvas(out);
    for (int i = 0; i < 200; ++i) {
        picture.tick();
        ASSERT_TRUE(picture.draw(canvas, 0, 0));
        const plat::ColorRef corner = out.pixel(0, 0);
        ASSERT_TRUE(corner == ref(kRed) || corner == ref(kBlue));
        // Matching opposite corners show that each draw came from a single picture, not half of
        // one and half of the other.
        ASSERT_EQ(out.pixel(15, 15), corner);
    }
    download.join();
}

}  // namespace
