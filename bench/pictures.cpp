// bench_pictures: what pictures cost a viewer.
//   decode  CPU time to decode a 640x480 JPEG (a textured colour picture made with libjpeg, quality 85), a
//           36-frame 400x300 GIF (a loading animation: spokes turning over a flat background, 16 colours,
//           100 ms a frame, with a transparent colour) and a 640x480 24-bit BMP.
//   paint   the animated GIF drawn at a fixed 640x480 target: the first paint of each frame (which makes the
//           scaled copy) against the repaints of the same frame (which only copy it), and the scaled copies
//           made per frame.
//   bench_pictures [--rounds N]   (median of N rounds, default 7)

#include "Percentile.h"
#include "ProcessTimes.h"
#include "media/BmpDecoder.h"
#include "media/BmpTestSupport.h"
#include "media/GifDecoder.h"
#include "media/GifTestSupport.h"
#include "media/JpegDecoder.h"
#include "media/JpegTestSupport.h"
#include "media/Picture.h"
#include "platform/Bitmap.h"
#include "platform/Canvas.h"
#include "platform/Clock.h"

#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <functional>
#include <numbers>
#include <optional>
#include <string>
#include <vector>

namespace {

using namespace trv;

constexpr int kGifFrames = 36;
constexpr int kGifWidth = 400, kGifHeight = 300;
constexpr int kRepaintsPerFrame = 10;

// Diagonal bars, a soft gradient and fine texture: much detail for the entropy coder, as photographs have.
uint32_t texture(int x, int y)
{
    const auto r = static_cast<uint8_t>((x + y) % 64 < 32 ? 220 - y / 4 : 40 + x / 5);
    const auto g = static_cast<uint8_t>(128 + 100 * std::sin(x * 0.05) * std::cos(y * 0.07));
    const auto b = static_cast<uint8_t>((x * 7 + y * 13) % 256 ^ (x * y) % 31);
    return DecodedImage::rgbWord(r, g, b);
}

// Frame `i` of the loading animation: twelve spokes, the lit one turning a step a frame.
trvtest::GifFrame loadingFrame(int i)
{
    trvtest::GifFrame f = trvtest::solidFrame(0, 0, kGifWidth, kGifHeight, 0);
    f.delayCs = 10;
    f.transparentIndex = 0;
    const double cx = kGifWidth / 2.0, cy = kGifHeight / 2.0;
    for (int y = 0; y < kGifHeight; ++y)
        for (int x = 0; x < kGifWidth; ++x) {
            const double dx = x - cx, dy = y - cy;
            const double radius = std::hypot(dx, dy);
            if (radius < 40 || radius > 120)
                continue;
            const double turn = std::atan2(dy, dx) / (2 * std::numbers::pi) + 0.5;  // 0..1
            const int spoke = static_cast<int>(turn * 12 + 0.5) % 12;
            const double off = std::abs(turn * 12 - std::round(turn * 12));
            if (off > 0.2)
                continue;
            const int age = (spoke - i % 12 + 12) % 12;
            f.indexes[static_cast<size_t>(y * kGifWidth + x)] = static_cast<uint8_t>(1 + (age + (x / 3 + y / 3) % 3) % 15);
        }
    return f;
}

std::vector<uint8_t> loadingGif()
{
    trvtest::GifPicture p{kGifWidth, kGifHeight, {}, {}};
    for (int i = 0; i < 16; ++i)
        p.globalTable.push_back(i == 0 ? 0xFFFFFF : DecodedImage::rgbWord(static_cast<uint8_t>(16 * i), 64, 255 - 16 * i));
    for (int i = 0; i < kGifFrames; ++i)
        p.frames.push_back(loadingFrame(i));
    return trvtest::makeGif(p);
}

// Median CPU milliseconds of one decode, over `rounds` rounds of `repeats` decodes each.
double decodeMs(const std::function<std::optional<DecodedImage>()>& decode, int rounds, int repeats)
{
    std::vector<double> ms;
    for (int round = 0; round < rounds; ++round) {
        const double start = bench::cpuSeconds();
        for (int i = 0; i < repeats; ++i)
            if (!decode()) {
                std::fprintf(stderr, "a decode failed\n");
                std::exit(1);
            }
        ms.push_back((bench::cpuSeconds() - start) * 1000 / repeats);
    }
    return bench::percentile(ms, 0.5);
}

void decodeSection(int rounds)
{
    const std::vector<uint8_t> jpeg = trvtest::makeJpeg(640, 480, trvtest::JpegKind::Colour, 85, texture);
    const std::vector<uint8_t> gif = loadingGif();
    const std::vector<uint8_t> bmp = trvtest::makeBmp(640, 480, 24, {}, texture);
    std::printf("decode: CPU ms per picture, median of %d rounds\n", rounds);
    std::printf("%-32s %10s %10s %12s\n", "picture", "bytes", "ms", "ms/frame");
    const double jpegMs = decodeMs([&] { return JpegDecoder::decode(jpeg); }, rounds, 20);
    std::printf("%-32s %10zu %10.2f %12.2f\n", "JPEG 640x480 colour, q85", jpeg.size(), jpegMs, jpegMs);
    const double gifMs = decodeMs([&] { return GifDecoder::decode(gif); }, rounds, 3);
    std::printf("%-32s %10zu %10.2f %12.2f\n", "GIF 400x300, 36 frames", gif.size(), gifMs, gifMs / kGifFrames);
    const double bmpMs = decodeMs([&] { return BmpDecoder::decode(bmp); }, rounds, 20);
    std::printf("%-32s %10zu %10.2f %12.2f\n", "BMP 640x480, 24 bits", bmp.size(), bmpMs, bmpMs);
}

void paintSection(int rounds)
{
    const std::vector<uint8_t> gif = loadingGif();
    std::vector<double> firstMs, repaintMs, scalesPerFrame;
    for (int round = 0; round < rounds; ++round) {
        plat::ScopedManualClock clock;
        Picture picture;
        if (!picture.loadBytes(gif)) {
            std::fprintf(stderr, "the animation does not decode\n");
            std::exit(1);
        }
        picture.setTarget(640, 480);
        plat::Bitmap view(640, 480, plat::PixelFormat::Rgb24);
        plat::Canvas canvas(view);
        std::vector<double> first, again;
        const uint64_t scalesBefore = picture.scaleCount();
        for (int frame = 0; frame < kGifFrames; ++frame) {
            double start = bench::cpuSeconds();
            picture.draw(canvas, 0, 0);
            first.push_back((bench::cpuSeconds() - start) * 1000);
            start = bench::cpuSeconds();
            for (int i = 0; i < kRepaintsPerFrame; ++i)
                picture.draw(canvas, 0, 0);
            again.push_back((bench::cpuSeconds() - start) * 1000 / kRepaintsPerFrame);
            clock->advance(100);
        }
        firstMs.push_back(bench::percentile(first, 0.5));
        repaintMs.push_back(bench::percentile(again, 0.5));
        scalesPerFrame.push_back(static_cast<double>(picture.scaleCount() - scalesBefore) / kGifFrames);
    }
    std::printf("\npaint: the 36-frame GIF (400x300, transparent colour) at a fixed 640x480 target, CPU ms per paint,\n"
                "median of %d rounds; %d repaints of each frame\n",
                rounds, kRepaintsPerFrame);
    std::printf("%-28s %10s\n", "first paint of a frame", "repaint");
    std::printf("%-28.3f %10.3f\n", bench::percentile(firstMs, 0.5), bench::percentile(repaintMs, 0.5));
    std::printf("scaled copies per frame: %.2f (over %d paints of each)\n", bench::percentile(scalesPerFrame, 0.5),
                kRepaintsPerFrame + 1);
}

}  // namespace

int main(int argc, char** argv)
{
    int rounds = 7;
    for (int i = 1; i < argc; ++i) {
        if (std::strcmp(argv[i], "--rounds") == 0 && i + 1 < argc) {
            rounds = std::max(1, std::atoi(argv[++i]));
        } else {
            std::fprintf(stderr, "usage: bench_pictures [--rounds N]\n");
            return 2;
        }
    }
    decodeSection(rounds);
    paintSection(rounds);
    return 0;
}
