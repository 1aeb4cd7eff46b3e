// bench_av_sync: what the show's video costs a viewer.
//   decode  time per frame to decode a VOP into the picture (libavcodec's mpeg4 decoder, then the colour
//           conversion into the layout's pixels) and to paint it stretched into a 640x480 view, for each
//           picture size; frames of a moving, textured picture encoded with the producer's settings.
//   bench_av_sync [decode] [--frames N]
// Still to come: the offset between the test pattern's flash and beep over 60 s at 0 % and 5 % loss, and the
// CPU a viewer spends on a show with video.

#include "Percentile.h"
#include "ProcessTimes.h"
#include "media/VideoDecoder.h"
#include "media/VideoSize.h"
#include "media/VideoSurface.h"
#include "media/VopTestSupport.h"
#include "platform/Bitmap.h"
#include "platform/Canvas.h"

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

namespace {

using namespace trv;

size_t decodeFrames(VideoDecoder& decoder, const std::vector<std::vector<uint8_t>>& vops,
                                              plat::Bitmap& picture)
{
    size_t decoded = 0;
    for (const auto& vop : vops)
        decoded += decoder.decode(vop, picture) ? 1 : 0;
    return decoded;
}

void decodeSection(int frames)
{
    std::printf("decode: %d frames of a moving, textured picture per size (CPU ms per frame, median of 5 rounds)\n",
                frames);
    std::printf("%-10s %10s %12s %12s %14s\n", "size", "VOP bytes", "decode ms", "paint ms", "frames/s CPU");
    for (unsigned index = 0; index < 3; ++index) {
        const VideoSize& size = *VideoSize::find(index);
        trvtest::TestVopEncoder encoder(size);
        std::vector<std::vector<uint8_t>> vops;
        size_t bytes = 0;
        for (int i = 0; i < frames; ++i) {
            vops.push_back(encoder.texturedVop(i));
            bytes += vops.back().size();
        }
        std::vector<double> decodeMs, paintMs;
        for (int round = 0; round < 5; ++round) {
            VideoDecoder decoder(size.width, size.height);
            plat::Bitmap picture(size.width, size.height, plat::PixelFormat::Rgb24);
            double start = bench::cpuSeconds();
            const size_t decoded = decodeFrames(decoder, vops, picture);
            if (decoded != vops.size()) {
                std::fprintf(stderr, "decoded only %zu of %zu frames\n", decoded, vops.size());
                std::exit(1);
            }
            decodeMs.push_back((bench::cpuSeconds() - start) * 1000 / frames);

            VideoSurface surface;
            surface.create(size.width, size.height);
            surface.decodeFrame(vops.front());
            plat::Bitmap view(640, 480, plat::PixelFormat::Rgb24);
            plat::Canvas canvas(view);
            start = bench::cpuSeconds();
            for (int i = 0; i < frames; ++i)
                surface.paint(canvas, {0, 0, 640, 480});
            paintMs.push_back((bench::cpuSeconds() - start) * 1000 / frames);
        }
        const double decode = bench::percentile(decodeMs, 0.5);
        const double paint = bench::percentile(paintMs, 0.5);
        char name[16];
        std::snprintf(name, sizeof name, "%dx%d", size.width, size.height);
        std::printf("%-10s %10zu %12.3f %12.3f %14.0f\n", name, bytes / vops.size(), decode, paint,
                    1000.0 / (decode + paint));
    }
}

}  // namespace

int main(int argc, char** argv)
{
    int frames = 250;
    bool decode = false;
    for (int i = 1; i < argc; ++i) {
        if (std::strcmp(argv[i], "decode") == 0)
            decode = true;
        else if (std::strcmp(argv[i], "--frames") == 0 && i + 1 < argc)
            frames = std::max(1, std::atoi(argv[++i]));
        else {
            std::fprintf(stderr, "usage: bench_av_sync [decode] [--frames N]\n");
            return 2;
        }
    }
    (void)decode;  // the only section so far
    decodeSection(frames);
    return 0;
}
