/*
 * Tests GifDecoder::decode and the GifLzw code decoder on GIFs that makeGif builds from GifFrame
 * descriptions, most of them made by solidFrame and then altered. The checks cover colour lookup
 * through global, local and missing tables, durations and transparency from graphic control
 * extensions, and how each frame is drawn over a copy of the previous one and clipped to the
 * screen. They also cover interlaced row order, LZW round trips and out-of-range codes, and
 * skipped extensions. A table of malformed inputs must be refused, and every prefix of a two-frame
 * animation must be either refused or give frames of the full screen size.
 */
#include "media/GifDecoder.h"

#include "media/GifLzw.h"
#include "media/GifTestSupport.h"

#include <gtest/gtest.h>

#include <random>

namespace {

using trv::DecodedImage;
using trv::GifDecoder;
using trvtest::GifFrame;
using trvtest::GifPicture;
using trvtest::makeGif;
using trvtest::solidFrame;

constexpr uint32_t kRed = trvtest::kGifRed, kGreen = trvtest::kGifGreen, kBlue = trvtest::kGifBlue,
                   kWhite = trvtest::kGifWhite;
const std::vector<uint32_t>& kFourColours = trvtest::kGifFourColours;

// Turns a 0x00RRGGBB word into the colour that pixel() returns, so expectations can be written as
// words.
plat::ColorRef ref(uint32_t rgbWord)
{
    return DecodedImage::fromRgbWord(rgbWord);
}

// A fixed seed gives the same indexes on every run, each below modulo.
std::vector<uint8_t> randomIndexes(size_t count, unsigned modulo, unsigned seed)
{
    std::mt19937 random(seed);
    std::vector<uint8_t> out(count);
    for (auto& v : out)
        v = static_cast<uint8_t>(random() % modulo);
    return out;
}

TEST(GifDecoderTest, GlobalTableGivesTheColoursOfAWholeScreenFrame)
{
    // kFourColours is red, green, blue and white at indexes 0 to 3, as the expected pixels below
    // show.
    GifFrame f = solidFrame(0, 0, 4, 2, 0);
    f.indexes = {0, 1, 2, 3, 3, 2, 1, 0};
    auto image = GifDecoder::decode(makeGif({4, 2, kFourColours, {f}}));
    ASSERT_TRUE(image);
    EXPECT_EQ(image->width, 4);
    EXPECT_EQ(image->height, 2);
    ASSERT_EQ(image->frames.size(), 1u);
    const std::vector<uint32_t> expected = {kRed, kGreen, kBlue, kWhite, kWhite, kBlue, kGreen, kRed};
    EXPECT_EQ(image->frames[0].pixels, expected);
    EXPECT_EQ(image->frames[0].durationMs, 0u);
    EXPECT_FALSE(image->frames[0].transparent);
}

TEST(GifDecoderTest, WithoutGlobalTableIndexesAreGreyLevels)
{
    // With neither a global nor a local table, index i becomes the grey (i, i, i).
    GifFrame f = solidFrame(0, 0, 3, 1, 0);
    f.indexes = {0, 17, 255};
    auto image = GifDecoder::decode(makeGif({3, 1, {}, {f}}));
    ASSERT_TRUE(image);
    EXPECT_EQ(image->pixel(0, 0, 0), plat::rgb(0, 0, 0));
    EXPECT_EQ(image->pixel(0, 1, 0), plat::rgb(17, 17, 17));
    EXPECT_EQ(image->pixel(0, 2, 0), plat::rgb(255, 255, 255));
}

TEST(GifDecoderTest, LocalTableServesOnlyItsOwnFrame)
{
    // Index 1 is white in the frame's own two-entry table but green in the global table the second
    // frame falls back on.
    GifFrame local = solidFrame(0, 0, 2, 2, 1);
    local.localTable = {kBlue, kWhite};
    auto image = GifDecoder::decode(makeGif({2, 2, kFourColours, {local, solidFrame(0, 0, 2, 2, 1)}}));
    ASSERT_TRUE(image);
    ASSERT_EQ(image->frames.size(), 2u);
    EXPECT_EQ(image->pixel(0, 1, 1), ref(kWhite));
    EXPECT_EQ(image->pixel(1, 1, 1), ref(kGreen));
}

TEST(GifDecoderTest, IndexesPastAShortTableAreBlack)
{
    GifFrame f = solidFrame(0, 0, 2, 1, 0);
    f.indexes = {1, 3};
    // Code size 2 lets index 3 be coded though the table holds only two entries; index 3 has no
    // colour and comes out black.
    f.minCodeBits = 2;
    auto image = GifDecoder::decode(makeGif({2, 1, {kRed, kGreen}, {f}}));  // two entries, index 3 used
    ASSERT_TRUE(image);
    EXPECT_EQ(image->pixel(0, 0, 0), ref(kGreen));
    EXPECT_EQ(image->pixel(0, 1, 0), ref(0));
}

// An unset field means the frame gets no value for it; expectedMs is the frame's duration in
// milliseconds.
struct DurationCase {
    const char* name;
    std::optional<uint16_t> delayCs;
    std::optional<uint8_t> transparentIndex;
    uint32_t expectedMs;
};

class GifDurationTest : public testing::TestWithParam<DurationCase> {};

TEST_P(GifDurationTest, GraphicControlGivesTheDuration)
{
    GifFrame f = solidFrame(0, 0, 2, 2, 0);
    f.delayCs = GetParam().delayCs;
    f.transparentIndex = GetParam().transparentIndex;
    auto image = GifDecoder::decode(makeGif({2, 2, kFourColours, {f}}));
    ASSERT_TRUE(image);
    EXPECT_EQ(image->frames[0].durationMs, GetParam().expectedMs);
}

// Delays are in hundredths of a second, so 7 gives 70 ms and 65535 gives 655350 ms. A zero delay
// gives 100 ms, and so does the case with only a transparent index, while a frame with neither
// field lasts 0 ms.
INSTANTIATE_TEST_SUITE_P(Cases, GifDurationTest,
                         testing::Values(DurationCase{"NoExtension", std::nullopt, std::nullopt, 0},
                                         DurationCase{"Delay7", 7, std::nullopt, 70},
                                         DurationCase{"DelayZeroMeans100", 0, std::nullopt, 100},
                                         DurationCase{"ExtensionForTransparencyOnly", std::nullopt, 2, 100},
                                         DurationCase{"LongestDelay", 65535, std::nullopt, 655350}),
                         [](const auto& info) { return info.param.name; });

// The first frame's extension also governs the second frame, which has none of its own, until the
// third frame brings a new one; transparent holds the colour of the transparent index, here index
// 2, blue.
TEST(GifDecoderTest, GraphicControlHoldsForTheFramesAfterItUntilTheNext)
{
    GifFrame first = solidFrame(0, 0, 2, 2, 0);
    first.delayCs = 25;
    first.transparentIndex = 2;
    GifFrame third = solidFrame(0, 0, 2, 2, 0);
    third.delayCs = 5;
    auto image = GifDecoder::decode(makeGif({2, 2, kFourColours, {first, solidFrame(0, 0, 2, 2, 1), third}}));
    ASSERT_TRUE(image);
    ASSERT_EQ(image->frames.size(), 3u);
    EXPECT_EQ(image->frames[0].durationMs, 250u);
    EXPECT_EQ(image->frames[1].durationMs, 250u);
    EXPECT_EQ(image->frames[0].transparent, ref(kBlue));
    EXPECT_EQ(image->frames[1].transparent, ref(kBlue));
    EXPECT_EQ(image->frames[2].durationMs, 50u);
    EXPECT_FALSE(image->frames[2].transparent);  // the new extension has no transparency flag
}

TEST(GifDecoderTest, TransparentIndexOutsideTheTableGivesNoTransparentColour)
{
    GifFrame f = solidFrame(0, 0, 2, 2, 0);
    // Index 9 lies beyond the four-entry table.
    f.transparentIndex = 9;
    auto image = GifDecoder::decode(makeGif({2, 2, kFourColours, {f}}));
    ASSERT_TRUE(image);
    EXPECT_FALSE(image->frames[0].transparent);
}

TEST(GifDecoderTest, SmallFrameIsDrawnOverACopyOfThePreviousOne)
{
    // 20x20 red, then 10x10 blue at (5, 5): the red around it stays.
    auto image = GifDecoder::decode(makeGif({20, 20, kFourColours, {solidFrame(0, 0, 20, 20, 0),
                                                                     solidFrame(5, 5, 10, 10, 2)}}));
    ASSERT_TRUE(image);
    ASSERT_EQ(image->frames.size(), 2u);
    for (int y = 0; y < 20; ++y)
        for (int x = 0; x < 20; ++x) {
            const bool inside = x >= 5 && x < 15 && y >= 5 && y < 15;
            ASSERT_EQ(image->pixel(1, x, y), ref(inside ? kBlue : kRed)) << x << "," << y;
            // The second frame starts as a copy of the first, and the first frame keeps its own
            // pixels.
            ASSERT_EQ(image->pixel(0, x, y), ref(kRed)) << "the first frame is its own copy";
        }
}

// Pixels the first frame does not cover start black, and the part of the frame past x or y = 19 is
// dropped.
TEST(GifDecoderTest, SmallFirstFrameLiesOnBlackAndFramesAreClippedToTheScreen)
{
    // 10x10 green at (15, 15) of a 20x20 screen: only its top-left 5x5 shows.
    auto image = GifDecoder::decode(makeGif({20, 20, kFourColours, {solidFrame(15, 15, 10, 10, 1)}}));
    ASSERT_TRUE(image);
    EXPECT_EQ(image->pixel(0, 0, 0), ref(0));
    EXPECT_EQ(image->pixel(0, 14, 14), ref(0));
    EXPECT_EQ(image->pixel(0, 15, 15), ref(kGreen));
    EXPECT_EQ(image->pixel(0, 19, 19), ref(kGreen));
}

TEST(GifDecoderTest, WholeScreenFrameIgnoresItsOffset)
{
    // A frame as big as the screen is drawn from (0, 0) whatever offset it gives.
    auto image = GifDecoder::decode(makeGif({4, 4, kFourColours, {solidFrame(3, 3, 4, 4, 1)}}));
    ASSERT_TRUE(image);
    EXPECT_EQ(image->pixel(0, 0, 0), ref(kGreen));
}

TEST(GifDecoderTest, FrameLargerThanTheScreenIsDroppedAndDecodingGoesOn)
{
    // Frames one pixel too wide or too tall are left out, and the frames after them still decode.
    GifFrame wide = solidFrame(0, 0, 21, 20, 0);
    GifFrame tall = solidFrame(0, 0, 20, 21, 0);
    auto image = GifDecoder::decode(makeGif({20, 20, kFourColours, {wide, solidFrame(0, 0, 20, 20, 3), tall}}));
    ASSERT_TRUE(image);
    ASSERT_EQ(image->frames.size(), 1u);
    // The only frame kept is the 20x20 one of index 3, white.
    EXPECT_EQ(image->pixel(0, 7, 7), ref(kWhite));
}

TEST(GifDecoderTest, InterlacedRowsComeInTheFourPassesOrder)
{
    // Ten rows, one pixel wide; the stored rows hold their own display row as the index (grey level).
    GifFrame f = solidFrame(0, 0, 1, 10, 0);
    // For ten rows the passes give rows 0 and 8, then 4, then 2 and 6, then the odd rows 1 to 9;
    // each stored index is its display row.
    f.indexes = {0, 8, 4, 2, 6, 1, 3, 5, 7, 9};
    f.interlaced = true;
    auto image = GifDecoder::decode(makeGif({1, 10, {}, {f}}));
    ASSERT_TRUE(image);
    for (int y = 0; y < 10; ++y)
        EXPECT_EQ(image->pixel(0, 0, y), plat::rgb(y, y, y)) << y;
}

TEST(GifDecoderTest, InterlacedSmallFrameLandsAtItsOffset)
{
    // Three rows store in the order 0, 2, 1 (pass 1 row 0, pass 3 row 2, pass 4 row 1), so rows 0,
    // 1 and 2 of the frame get grey 10, 20 and 30 at screen rows 2, 3 and 4.
    GifFrame f = solidFrame(1, 2, 2, 3, 0);
    f.indexes = {10, 10, 30, 30, 20, 20};  // stored rows 0, 2, 1
    f.interlaced = true;
    auto image = GifDecoder::decode(makeGif({4, 6, {}, {solidFrame(0, 0, 4, 6, 99), f}}));
    ASSERT_TRUE(image);
    EXPECT_EQ(image->pixel(1, 1, 2), plat::rgb(10, 10, 10));
    EXPECT_EQ(image->pixel(1, 2, 3), plat::rgb(20, 20, 20));
    EXPECT_EQ(image->pixel(1, 1, 4), plat::rgb(30, 30, 30));
    // Columns 0 and 3 lie outside the frame's columns 1 and 2, so they keep the background grey
    // 99.
    EXPECT_EQ(image->pixel(1, 0, 3), plat::rgb(99, 99, 99));
    EXPECT_EQ(image->pixel(1, 3, 3), plat::rgb(99, 99, 99));
}

struct LzwCase {
    const char* name;
    unsigned minCodeBits;
    unsigned modulo;  // indexes in 0..modulo-1
    int width, height;
    // full selects whether the encoder clears the table when it is full or keeps using it
    // unchanged.
    trvtest::LzwFullTable full;
};

class GifLzwRoundTripTest : public testing::TestWithParam<LzwCase> {};

// Noise fills the table many times over: widths grow to 12 bits, and the table is either cleared when full
// or kept full until the end.
TEST_P(GifLzwRoundTripTest, DecodesWhatTheEncoderGave)
{
    const LzwCase& c = GetParam();
    const size_t count = static_cast<size_t>(c.width) * static_cast<size_t>(c.height);
    std::vector<uint8_t> indexes = randomIndexes(count, c.modulo, 7);
    // A long run too: strings that name the entry being made (the K-w-K-w-K case).
    std::fill(indexes.begin(), indexes.begin() + static_cast<std::ptrdiff_t>(count / 4), uint8_t{1});
    // Unwritten pixels stay 0xEE, a value the cases limited to 3 or 4 indexes can never produce.
    std::vector<uint8_t> out(count, 0xEE);
    ASSERT_TRUE(trv::GifLzw::decode(trvtest::lzwEncode(indexes, c.minCodeBits, c.full), c.minCodeBits, out));
    EXPECT_EQ(out, indexes);
}

// Bits4FewColours uses only three of its sixteen possible indexes.
INSTANTIATE_TEST_SUITE_P(
    Cases, GifLzwRoundTripTest,
    testing::Values(LzwCase{"Bits8Clear", 8, 256, 300, 200, trvtest::LzwFullTable::Clear},
                    LzwCase{"Bits8KeepFull", 8, 256, 300, 200, trvtest::LzwFullTable::Keep},
                    LzwCase{"Bits2Clear", 2, 4, 400, 300, trvtest::LzwFullTable::Clear},
                    LzwCase{"Bits2KeepFull", 2, 4, 400, 300, trvtest::LzwFullTable::Keep},
                    LzwCase{"Bits4FewColours", 4, 3, 64, 64, trvtest::LzwFullTable::Clear}),
    [](const auto& info) { return info.param.name; });

// Decoding stops once the ten pixels are filled and still succeeds.
TEST(GifLzwTest, MoreDataThanPixelsFillsOnlyThePixels)
{
    const std::vector<uint8_t> indexes = randomIndexes(1000, 256, 3);
    std::vector<uint8_t> out(10);
    ASSERT_TRUE(trv::GifLzw::decode(trvtest::lzwEncode(indexes, 8), 8, out));
    EXPECT_EQ(out, std::vector<uint8_t>(indexes.begin(), indexes.begin() + 10));
}

TEST(GifLzwTest, DataThatEndsEarlyKeepsWhatItGave)
{
    // Fifty pixels of data for a hundred-pixel buffer: decoding succeeds, fills the first 50 and
    // leaves the rest as 9.
    std::vector<uint8_t> data = trvtest::lzwEncode(std::vector<uint8_t>(50, 3), 2);
    std::vector<uint8_t> out(100, 9);
    ASSERT_TRUE(trv::GifLzw::decode(data, 2, out));
    EXPECT_EQ(out[0], 3);
    EXPECT_EQ(out[49], 3);
    EXPECT_EQ(out[50], 9);
}

TEST(GifLzwTest, CodesOutsideTheTableAreErrors)
{
    auto codes = [](std::initializer_list<unsigned> list) {
        // Packs the listed code values with the writer set to minimum code size 2.
        trvtest::LzwCodeWriter w(2);
        for (unsigned c : list)
            w.put(c);
        return w.finish();
    };
    std::vector<uint8_t> out(16);
    // Minimum code size 2: clear 4, end 5, the first entry made is 6.
    EXPECT_TRUE(trv::GifLzw::decode(codes({4, 0, 6, 5}), 2, out));
    EXPECT_FALSE(trv::GifLzw::decode(codes({4, 0, 7}), 2, out));  // two past the next entry
    EXPECT_FALSE(trv::GifLzw::decode(codes({4, 6}), 2, out));     // no string yet to extend
    EXPECT_FALSE(trv::GifLzw::decode(codes({0, 1, 4, 7}), 2, out));  // the clear emptied the table
    // The same codes are refused under minimum code sizes 0, 1, 9 and 12, while sizes 2, 4 and 8
    // decode in other tests here.
    EXPECT_FALSE(trv::GifLzw::decode(codes({4, 0}), 0, out));
    EXPECT_FALSE(trv::GifLzw::decode(codes({4, 0}), 1, out));
    EXPECT_FALSE(trv::GifLzw::decode(codes({4, 0}), 9, out));
    EXPECT_FALSE(trv::GifLzw::decode(codes({4, 0}), 12, out));
}

TEST(GifDecoderTest, ExtensionsAndStrayBytesAreSkipped)
{
    std::vector<uint8_t> gif = makeGif({2, 2, kFourColours, {solidFrame(0, 0, 2, 2, 2)}});
    // 13 header bytes and a four-entry table of 3 bytes each: the frame's first block starts at
    // byte 25.
    const size_t afterTable = 13 + 3 * 4;
    // An application extension of two sub-blocks, a comment, and a stray byte before the image.
    const std::vector<uint8_t> extra = {0x21, 0xFF, 11, 'N', 'E', 'T', 'S', 'C', 'A', 'P', 'E', '2', '.', '0',
                                        3,    1,    0,  0,   0,   0x21, 0xFE, 2, 'h', 'i', 0,   0x77};
    // The inserted bytes are an application extension of two sub-blocks, a two-byte comment, and
    // the stray byte 0x77, all ahead of the image.
    gif.insert(gif.begin() + afterTable, extra.begin(), extra.end());
    auto image = GifDecoder::decode(gif);
    ASSERT_TRUE(image);
    EXPECT_EQ(image->pixel(0, 1, 1), ref(kBlue));
}

TEST(GifDecoderTest, MissingTrailerEndsWellAndBytesAfterItAreIgnored)
{
    std::vector<uint8_t> gif = makeGif({2, 2, kFourColours, {solidFrame(0, 0, 2, 2, 1)}});
    // Dropping the last byte, the trailer, still decodes.
    std::vector<uint8_t> noTrailer(gif.begin(), gif.end() - 1);
    ASSERT_TRUE(GifDecoder::decode(noTrailer));
    // 0x2C begins an image descriptor, but nothing after the trailer is read.
    gif.insert(gif.end(), {0x2C, 1, 2, 3});  // a truncated descriptor after the trailer
    auto image = GifDecoder::decode(gif);
    ASSERT_TRUE(image);
    EXPECT_EQ(image->frames.size(), 1u);
}

struct RefusedCase {
    const char* name;
    std::function<std::vector<uint8_t>()> bytes;
};

class GifRefusedTest : public testing::TestWithParam<RefusedCase> {};

TEST_P(GifRefusedTest, Refused)
{
    EXPECT_FALSE(GifDecoder::decode(GetParam().bytes()));
}

// 13 header bytes plus a 12-byte global table, so its descriptor starts at 25; the cut cases below
// count from that offset.
std::vector<uint8_t> twoByTwo()
{
    return makeGif({2, 2, kFourColours, {solidFrame(0, 0, 2, 2, 1)}});
}

std::vector<uint8_t> withScreen(unsigned width, unsigned height)
{
    // The logical screen width sits at bytes 6 and 7 and the height at 8 and 9, low byte first.
    std::vector<uint8_t> gif = twoByTwo();
    gif[6] = static_cast<uint8_t>(width);
    gif[7] = static_cast<uint8_t>(width >> 8);
    gif[8] = static_cast<uint8_t>(height);
    gif[9] = static_cast<uint8_t>(height >> 8);
    return gif;
}

INSTANTIATE_TEST_SUITE_P(
    Cases, GifRefusedTest,
    testing::Values(
        RefusedCase{"Empty", [] { return std::vector<uint8_t>{}; }},
        RefusedCase{"TwelveBytes", [] { return std::vector<uint8_t>{'G', 'I', 'F', '8', '9', 'a', 2, 0, 2, 0, 0, 0}; }},
        RefusedCase{"NotGI", [] { auto g = twoByTwo(); g[1] = 'X'; return g; }},
        RefusedCase{"ZeroWidthScreen", [] { return withScreen(0, 2); }},
        RefusedCase{"ZeroHeightScreen", [] { return withScreen(2, 0); }},
        RefusedCase{"ScreenWiderThanTheLimit", [] { return withScreen(16385, 1); }},
        RefusedCase{"ScreenOverThePixelLimit", [] { return withScreen(16384, 16384); }},
        RefusedCase{"GlobalTableCutShort", [] { auto g = twoByTwo(); g.resize(13 + 5); return g; }},
        RefusedCase{"LocalTableCutShort",
                    [] {
                        GifFrame f = solidFrame(0, 0, 2, 2, 0);
                        f.localTable = kFourColours;
                        auto g = makeGif({2, 2, {}, {f}});
                        // With no global table the 10-byte descriptor ends at 23, and cutting at
                        // 30 leaves 7 of the local table's 12 bytes.
                        g.resize(13 + 10 + 7);
                        return g;
                    }},
        RefusedCase{"DescriptorCutShort", [] { auto g = twoByTwo(); g.resize(25 + 6); return g; }},
        RefusedCase{"ExtensionCutShort", [] { auto g = twoByTwo(); g.resize(25); g.insert(g.end(), {0x21, 0xFE, 5, 'a'}); return g; }},
        RefusedCase{"ExtensionWithoutLabel", [] { auto g = twoByTwo(); g.resize(25); g.push_back(0x21); return g; }},
        RefusedCase{"DataSubBlockCutShort", [] { auto g = twoByTwo(); g.resize(g.size() - 4); return g; }},
        RefusedCase{"NoTerminatorAfterTheData", [] { auto g = twoByTwo(); g.resize(g.size() - 2); return g; }},
        RefusedCase{"LzwCodeOutOfRange",
                    [] {
                        GifFrame f = solidFrame(0, 0, 2, 2, 0);
                        trvtest::LzwCodeWriter w(2);
                        for (unsigned c : {4u, 0u, 7u})
                            w.put(c);
                        f.lzwData = w.finish();
                        return makeGif({2, 2, kFourColours, {f}});
                    }},
        RefusedCase{"MinimumCodeSizeTwelve",
                    [] {
                        GifFrame f = solidFrame(0, 0, 2, 2, 0);
                        f.minCodeBits = 12;
                        // The data bytes hardly matter: minimum code size 12 is refused by
                        // GifLzw::decode.
                        f.lzwData = std::vector<uint8_t>{0, 0, 0, 0};
                        return makeGif({2, 2, kFourColours, {f}});
                    }},
        RefusedCase{"NoFrame", [] { return makeGif({2, 2, kFourColours, {}}); }},
        RefusedCase{"OnlyFramesLargerThanTheScreen", [] { return makeGif({2, 2, kFourColours, {solidFrame(0, 0, 3, 3, 0)}}); }},
        RefusedCase{"MoreFramesThanTheLimit",
                    [] {
                        GifPicture p{1, 1, kFourColours, {}};
                        // One frame more than DecodedImage::kMaxFrames is refused outright, not
                        // trimmed.
                        p.frames.assign(DecodedImage::kMaxFrames + 1, solidFrame(0, 0, 1, 1, 0));
                        return makeGif(p);
                    }}),
    [](const auto& info) { return info.param.name; });

TEST(GifDecoderTest, FramesAreLimitedByTheirPixelsOverAll)
{
    DecodedImage image;
    image.width = 4096;
    // 4096 * 4096 = 16,777,216 pixels a frame.
    image.height = 4096;  // 16 M pixels a frame: two fit, a third does not
    image.frames.resize(1);
    EXPECT_TRUE(image.roomForFrame());
    image.frames.resize(2);
    EXPECT_FALSE(image.roomForFrame());
}

// Every prefix of a small animated GIF: refused, or a picture whose frames all hold the logical size.
TEST(GifDecoderTest, EveryTruncationIsRefusedOrSane)
{
    // The first frame has random indexes, a 30 ms delay and transparent index 0; the second is a
    // 3x3 interlaced frame at (2, 1) with its own two-entry table.
    GifFrame first = solidFrame(0, 0, 6, 5, 1);
    first.indexes = randomIndexes(30, 4, 11);
    first.delayCs = 3;
    first.transparentIndex = 0;
    GifFrame second = solidFrame(2, 1, 3, 3, 2);
    second.interlaced = true;
    second.localTable = {kWhite, kBlue};
    const std::vector<uint8_t> gif = makeGif({6, 5, kFourColours, {first, second}});
    // n runs up to gif.size(), so the whole file is included; each accepted prefix keeps the 6x5
    // screen, one or two frames, and 30 pixels in each frame.
    for (size_t n = 0; n <= gif.size(); ++n) {
        auto image = GifDecoder::decode(std::span(gif).first(n));
        if (!image)
            continue;
        ASSERT_EQ(image->width, 6) << n;
        ASSERT_EQ(image->height, 5) << n;
        ASSERT_GE(image->frames.size(), 1u) << n;
        ASSERT_LE(image->frames.size(), 2u) << n;
        for (const auto& frame : image->frames)
            ASSERT_EQ(frame.pixels.size(), 30u) << n;
    }
    auto whole = GifDecoder::decode(gif);
    ASSERT_TRUE(whole);
    EXPECT_EQ(whole->frames.size(), 2u);
}

}  // namespace
