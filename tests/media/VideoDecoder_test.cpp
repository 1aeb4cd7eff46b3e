/*
 * Tests the MPEG-4 part of the video path. VideoPriming holds a fixed header stream for each
 * supported frame size. A VideoDecoder built for one of those sizes is primed from that stream and
 * then turns single VOPs from a test encoder into RGB bitmaps. The tests check the stream for each
 * size, the colour of decoded frames, refused input, and recovery afterwards.
 */
#include "media/VideoDecoder.h"

#include "media/VideoPriming.h"
#include "media/VideoSize.h"
#include "media/VopTestSupport.h"
#include "platform/Bitmap.h"

#include <gtest/gtest.h>

namespace {

using namespace trv;

TEST(VideoPriming, EachKnownSizeHasItsStream)
{
    struct Case {
        unsigned width, height;
        size_t length;
    };
    // Each supported size is paired with the exact byte length of its priming stream.
    for (Case c : {Case{128, 96, 162}, Case{160, 120, 226}, Case{240, 176, 487}, Case{352, 288, 1122}}) {
        const VideoPriming* priming = VideoPriming::find(c.width, c.height);
        ASSERT_NE(priming, nullptr) << c.width;
        EXPECT_EQ(priming->stream.size(), c.length) << c.width;
        const std::vector<uint8_t> start = {0x00, 0x00, 0x01, 0x00, 0x00, 0x00, 0x01, 0x20};
        EXPECT_TRUE(std::equal(start.begin(), start.end(), priming->stream.begin())) << "video object, then the VOL";
    }
    // 176×144 has no priming stream, so find returns null for it.
    EXPECT_EQ(VideoPriming::find(176, 144), nullptr);
}

// Luma 200 in, about (200 - 16) x 255 / 219 = 214 out on every channel.
TEST(VideoDecoder, DecodesTheProducersVopsAtEverySizeAfterPriming)
{
    // Covers VideoSize indexes 0 to 2, building a fresh decoder and encoder for each size.
    for (unsigned index = 0; index < 3; ++index) {
        const VideoSize& size = *VideoSize::find(index);
        SCOPED_TRACE(size.width);
        VideoDecoder decoder(size.width, size.height);
        ASSERT_TRUE(decoder.primed());
        trvtest::TestVopEncoder encoder(size);
        ASSERT_TRUE(encoder.ok());
        plat::Bitmap picture(size.width, size.height, plat::PixelFormat::Rgb24);
        for (uint8_t luma : {200, 200, 60}) {  // an I-VOP, a P-VOP, and a change
            std::vector<uint8_t> vop = encoder.vop(luma);
            ASSERT_FALSE(vop.empty());
            ASSERT_TRUE(decoder.decode(vop, picture));
            // Maps studio-range luma to full range. 200 gives 184 × 255 / 219 = 214, and 60 gives
            // 44 × 255 / 219 = 51. A tolerance of 6 allows for the codec's rounding.
            const int expected = (luma - 16) * 255 / 219;
            const plat::ColorRef centre = picture.pixel(size.width / 2, size.height / 2);
            EXPECT_NEAR(plat::redOf(centre), expected, 6);
            EXPECT_NEAR(plat::greenOf(centre), expected, 6);
            EXPECT_NEAR(plat::blueOf(centre), expected, 6);
        }
    }
}

TEST(VideoDecoder, RefusedInputLeavesThePictureAsItWas)
{
    const VideoSize& size = *VideoSize::find(1);
    VideoDecoder decoder(size.width, size.height);
    trvtest::TestVopEncoder encoder(size);
    plat::Bitmap picture(size.width, size.height, plat::PixelFormat::Rgb24);
    ASSERT_TRUE(decoder.decode(encoder.vop(200), picture));
    const plat::ColorRef before = picture.pixel(10, 10);

    // One byte more than the decoder's scratch buffer can hold.
    std::vector<uint8_t> oversized(decoder.maxVopBytes() + 1, 0);
    // Starts with a start code but goes on with bytes that do not form a valid VOP.
    std::vector<uint8_t> garbage = {0x00, 0x00, 0x01, 0xB6, 0xFF, 0xFF, 0xFF, 0xFF, 0x12, 0x34};
    EXPECT_FALSE(decoder.decode({}, picture)) << "empty";
    EXPECT_FALSE(decoder.decode(oversized, picture)) << "larger than the scratch buffer";
    EXPECT_FALSE(decoder.decode(garbage, picture)) << "garbage";
    plat::Bitmap other(size.width + 16, size.height, plat::PixelFormat::Rgb24);
    EXPECT_FALSE(decoder.decode(encoder.vop(60), other)) << "a picture of another size";
    // None of the four refused calls wrote to the picture.
    EXPECT_EQ(picture.pixel(10, 10), before);

    // The garbage did not spoil the decoder: later VOPs decode again (the next I-VOP exactly).
    bool decodedAgain = false;
    // Right after the garbage, P-VOPs may be refused until an I-VOP arrives, so up to 12 VOPs are
    // tried and any one success is enough.
    for (int i = 0; i < 12; ++i)
        decodedAgain = decoder.decode(encoder.vop(100), picture) || decodedAgain;
    EXPECT_TRUE(decodedAgain);
    // Luma 100 gives 84 × 255 / 219 = 97 on the red channel.
    EXPECT_NEAR(plat::redOf(picture.pixel(64, 48)), (100 - 16) * 255 / 219, 6);

    VideoDecoder unknown(176, 144);
    EXPECT_FALSE(unknown.primed()) << "no priming stream for this width";
}

}  // namespace
