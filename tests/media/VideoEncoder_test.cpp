// The producer's video encoder: its VOPs decode, under nothing but the priming stream of their size, to the
// pictures that went in; a frame too large for a message is coded again coarser, or dropped, without the
// viewer's decoder losing step.
#include "media/VideoEncoder.h"
#include "media/VideoFrameMessage.h"
#include "media/VideoTestSupport.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <random>

namespace {

using trv::PixelLayout;
using trv::VideoEncoder;
using trv::VideoSize;

constexpr uint8_t kVopStart[] = {0x00, 0x00, 0x01, 0xB6};

// The priming streams are built from their recipes to the lengths the viewers' decoders expect.
TEST(VideoPriming, EachStreamHasItsLengthRateAndDecodesToItsSize)
{
    struct Case {
        int width;
        int height;
        uint16_t vopIncrement;
        size_t length;
    };
    for (const Case c : {Case{128, 96, 3333, 162}, Case{160, 120, 3333, 226}, Case{240, 176, 3333, 487},
                         Case{352, 288, 1200, 1122}}) {
        const trv::VideoPriming* priming = trv::VideoPriming::find(c.width, c.height);
        ASSERT_TRUE(priming) << c.width;
        EXPECT_EQ(priming->stream.size(), c.length) << c.width;
        EXPECT_EQ(priming->vopIncrement, c.vopIncrement) << c.width;
        // The video object's start code, then the layer's.
        EXPECT_TRUE(std::equal(priming->stream.begin(), priming->stream.begin() + 8,
                               std::begin({0x00, 0x00, 0x01, 0x00, 0x00, 0x00, 0x01, 0x20})))
            << c.width;
        trvtest::PrimedDecoder decoder(c.width, c.height);
        EXPECT_TRUE(decoder.primed()) << c.width;
    }
    EXPECT_FALSE(trv::VideoPriming::find(176, 144));
    EXPECT_FALSE(trv::VideoPriming::find(352, 240));
}

TEST(VideoSize, EveryIndexWithAPictureHasAPrimingStream)
{
    struct Case {
        unsigned index;
        uint16_t width;
        uint16_t height;
    };
    for (const Case c : {Case{0, 352, 288}, Case{1, 128, 96}, Case{2, 240, 176}}) {
        const VideoSize* size = VideoSize::find(c.index);
        ASSERT_TRUE(size);
        EXPECT_EQ(size->index, c.index);
        EXPECT_EQ(size->width, c.width);
        EXPECT_EQ(size->height, c.height);
        EXPECT_TRUE(trv::VideoPriming::find(size->width, size->height));
    }
    for (unsigned index = 3; index < 9; ++index)
        EXPECT_FALSE(VideoSize::find(index)) << index;
}

std::vector<uint8_t> inLayout(const std::vector<uint8_t>& bgr, int width, int height, PixelLayout layout)
{
    if (layout == PixelLayout::Bgr24)
        return bgr;
    if (layout == PixelLayout::Rgb24) {
        std::vector<uint8_t> rgb = bgr;
        for (size_t i = 0; i + 2 < rgb.size(); i += 3)
            std::swap(rgb[i], rgb[i + 2]);
        return rgb;
    }
    std::vector<uint8_t> yuv(trv::pictureBytes(layout, width, height));
    SwsContext* converter = sws_getContext(width, height, AV_PIX_FMT_BGR24, width, height, AV_PIX_FMT_YUV420P,
                                           SWS_BILINEAR, nullptr, nullptr, nullptr);
    const uint8_t* in[1] = {bgr.data()};
    const int inStride[1] = {width * 3};
    uint8_t* out[3] = {yuv.data(), yuv.data() + width * height, yuv.data() + width * height * 5 / 4};
    const int outStride[3] = {width, width / 2, width / 2};
    sws_scale(converter, in, inStride, 0, height, out, outStride);
    sws_freeContext(converter);
    return yuv;
}

// Bits 0-1 after the start code: 0 intra, 1 predicted.
bool isIntra(const std::vector<uint8_t>& vop)
{
    return vop.size() > 4 && (vop[4] >> 6) == 0;
}

struct RoundTrip {
    unsigned sizeIndex;
    PixelLayout layout;
};

class VideoEncoderRoundTrip : public ::testing::TestWithParam<RoundTrip> {};

TEST_P(VideoEncoderRoundTrip, VopsDecodeUnderThePrimingStreamAloneToThePicturesThatWentIn)
{
    const VideoSize& size = *VideoSize::find(GetParam().sizeIndex);
    std::string why;
    auto encoder = VideoEncoder::open(size.index, 4, trv::VideoFrameMessage::kMaxVopBytes, &why);
    ASSERT_TRUE(encoder) << why;
    EXPECT_EQ(&encoder->size(), &size);
    trvtest::PrimedDecoder decoder(size);
    ASSERT_TRUE(decoder.primed());
    const int intraEvery = encoder->intraEveryFrames();
    EXPECT_EQ(intraEvery, size.index == 0 ? 25 : 9) << "a second's worth";
    // Past two intra frames, so that the predicted ones after them decode as well.
    for (int n = 0; n < 2 * intraEvery + 3; ++n) {
        const std::vector<uint8_t> picture = trvtest::movingPicture(size.width, size.height, n);
        std::optional<std::vector<uint8_t>> vop =
            encoder->encode(inLayout(picture, size.width, size.height, GetParam().layout), GetParam().layout);
        ASSERT_TRUE(vop) << n;
        ASSERT_TRUE(std::equal(std::begin(kVopStart), std::end(kVopStart), vop->begin())) << n;
        // No layer header or any other start code rides along.
        const auto again = std::search(vop->begin() + 1, vop->end(), kVopStart, kVopStart + 3);
        EXPECT_EQ(again, vop->end()) << "a second start code in frame " << n;
        EXPECT_EQ(isIntra(*vop), n % intraEvery == 0) << n;
        std::optional<std::vector<uint8_t>> shown = decoder.decode(*vop);
        ASSERT_TRUE(shown) << n;
        EXPECT_GT(trvtest::psnr(picture, *shown), 34.0) << n;
    }
    EXPECT_EQ(encoder->counters().frames, 2u * intraEvery + 3);
    EXPECT_EQ(encoder->counters().coarser, 0u);
}

INSTANTIATE_TEST_SUITE_P(SizesAndLayouts, VideoEncoderRoundTrip,
                         ::testing::Values(RoundTrip{0, PixelLayout::Bgr24}, RoundTrip{1, PixelLayout::Bgr24},
                                           RoundTrip{2, PixelLayout::Bgr24}, RoundTrip{1, PixelLayout::Rgb24},
                                           RoundTrip{0, PixelLayout::Yuv420p}, RoundTrip{2, PixelLayout::Yuv420p}));

std::vector<uint8_t> noise(const VideoSize& size, uint32_t seed)
{
    std::vector<uint8_t> bgr(trv::pictureBytes(PixelLayout::Bgr24, size.width, size.height));
    std::mt19937 random(seed);
    for (uint8_t& b : bgr)
        b = static_cast<uint8_t>(random());
    return bgr;
}

// Smooth frames, one of noise that does not fit at the quantiser asked for, smooth frames again: the noise is
// coded again, intra and coarser, and the frames after it still decode to their pictures, so the encoder's
// reference stayed the viewer's.
TEST(VideoEncoder, AFrameTooLargeIsCodedAgainIntraAndCoarserAndTheStreamKeepsStep)
{
    const VideoSize& size = *VideoSize::find(0);
    auto encoder = VideoEncoder::open(0, 1, trv::VideoFrameMessage::kMaxVopBytes);
    ASSERT_TRUE(encoder);
    trvtest::PrimedDecoder decoder(size);
    for (int n = 0; n < 16; ++n) {
        const bool noisy = n == 5;
        const std::vector<uint8_t> picture = noisy ? noise(size, 7) : trvtest::movingPicture(size.width, size.height, n);
        std::optional<std::vector<uint8_t>> vop = encoder->encode(picture, PixelLayout::Bgr24);
        ASSERT_TRUE(vop) << n;
        EXPECT_LE(vop->size(), trv::VideoFrameMessage::kMaxVopBytes) << n;
        std::optional<std::vector<uint8_t>> shown = decoder.decode(*vop);
        ASSERT_TRUE(shown) << n;
        if (noisy) {
            EXPECT_TRUE(isIntra(*vop));
        } else {
            EXPECT_GT(trvtest::psnr(picture, *shown), 34.0) << n;
        }
    }
    EXPECT_GE(encoder->counters().coarser, 1u);
    EXPECT_EQ(encoder->counters().dropped, 0u);
    EXPECT_EQ(encoder->counters().frames, 16u);
}

// Under a limit that noise cannot meet even at quantiser 31 the frame is dropped; the next one is intra, so a
// decoder that never saw the dropped frame shows the pictures that follow.
TEST(VideoEncoder, AFrameThatFitsAtNoQuantiserIsDroppedAndTheNextIsIntra)
{
    const VideoSize& size = *VideoSize::find(1);
    constexpr size_t kLimit = 1200;
    auto encoder = VideoEncoder::open(1, 4, kLimit);
    ASSERT_TRUE(encoder);
    trvtest::PrimedDecoder decoder(size);
    for (int n = 0; n < 10; ++n) {
        const bool noisy = n == 3;
        const std::vector<uint8_t> picture = noisy ? noise(size, 3) : trvtest::movingPicture(size.width, size.height, n);
        std::optional<std::vector<uint8_t>> vop = encoder->encode(picture, PixelLayout::Bgr24);
        if (noisy) {
            EXPECT_FALSE(vop);
            continue;
        }
        ASSERT_TRUE(vop) << n;
        EXPECT_LE(vop->size(), kLimit) << n;
        EXPECT_EQ(isIntra(*vop), n == 0 || n == 4) << n;
        std::optional<std::vector<uint8_t>> shown = decoder.decode(*vop);
        ASSERT_TRUE(shown) << n;
        EXPECT_GT(trvtest::psnr(picture, *shown), 34.0) << n;
    }
    EXPECT_EQ(encoder->counters().dropped, 1u);
    EXPECT_EQ(encoder->counters().frames, 9u);
}

TEST(VideoEncoder, RefusesSizesQuantisersAndPicturesItCannotEncode)
{
    std::string why;
    for (unsigned index : {3u, 7u, 8u}) {
        EXPECT_FALSE(VideoEncoder::open(index, 4, trv::VideoFrameMessage::kMaxVopBytes, &why)) << index;
        EXPECT_NE(why.find("size index"), std::string::npos) << why;
    }
    for (int quantiser : {0, 32, -1}) {
        EXPECT_FALSE(VideoEncoder::open(1, quantiser, trv::VideoFrameMessage::kMaxVopBytes, &why)) << quantiser;
        EXPECT_NE(why.find("quantiser"), std::string::npos) << why;
    }
    auto encoder = VideoEncoder::open(1, 4, trv::VideoFrameMessage::kMaxVopBytes);
    ASSERT_TRUE(encoder);
    const VideoSize& size = encoder->size();
    std::vector<uint8_t> picture = trvtest::movingPicture(size.width, size.height, 0);
    EXPECT_FALSE(encoder->encode(std::span(picture).first(picture.size() - 3), PixelLayout::Bgr24));
    EXPECT_FALSE(encoder->encode(picture, PixelLayout::Yuv420p)) << "BGR bytes are too many for YUV";
    EXPECT_FALSE(encoder->encode({}, PixelLayout::Bgr24));
    // What was refused left no trace: the next picture is the stream's first.
    std::optional<std::vector<uint8_t>> vop = encoder->encode(picture, PixelLayout::Bgr24);
    ASSERT_TRUE(vop);
    EXPECT_TRUE(isIntra(*vop));
    trvtest::PrimedDecoder decoder(size);
    std::optional<std::vector<uint8_t>> shown = decoder.decode(*vop);
    ASSERT_TRUE(shown);
    EXPECT_GT(trvtest::psnr(picture, *shown), 34.0);
    EXPECT_EQ(encoder->counters().frames, 1u);
}

}  // namespace
