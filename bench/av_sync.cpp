// bench_av_sync: what the show's video costs a viewer.
//   decode  time per frame to decode a VOP into the picture (libavcodec's mpeg4 decoder, then the colour
//           conversion into the layout's pixels) and to paint it stretched into a 640x480 view, for each
//           picture size; frames of a moving, textured picture encoded with the producer's settings.
//   sync    the offset between the test pattern's flash and its beep as a headless viewer presents them
//           (trevolan-server on 127.0.17.1/2, the viewer on 127.0.17.10), over --seconds of sound at 0 % and
//           5 % loss on the producer's socket: pictures of the page every 10 ms time the flashes, the viewer's
//           WAV times the beeps, both on its process clock.
//   cpu     the CPU a viewer process spends per second of a show: sound only, and sound with video at each
//           picture size.
//   bench_av_sync [decode] [sync] [cpu] [--frames N] [--seconds S]   (no section: all three)

#include "Percentile.h"
#include "ProcessTimes.h"
#include "ServerRun.h"
#include "ViewerRun.h"
#include "apps/support/AvOffsets.h"
#include "media/VideoDecoder.h"
#include "media/VideoSize.h"
#include "media/VideoSurface.h"
#include "media/VopTestSupport.h"
#include "platform/Bitmap.h"
#include "platform/Canvas.h"

#include <nlohmann/json.hpp>

#include <algorithm>
#include <chrono>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <thread>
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


constexpr uint32_t kWindowMs = 4000;  // D
constexpr const char* kViewerIp = "127.0.17.10";

void sleepSeconds(double seconds)
{
    std::this_thread::sleep_for(std::chrono::duration<double>(seconds));
}

// The show of the demo: the test pattern at `videoSize` (none: sound only) with its beeping tone, about 34
// messages a second, a new viewer's stream starting D back so that it plays as soon as it joins.
bool startShow(bench::ServerRun& server, int lossPercent, int videoSize, std::string& why)
{
    std::vector<std::string> args{"--server-address", "127.0.17.1:40200", "--producer-address", "127.0.17.2:40300",
                                  "--audio", "tone:880", "--rate-unit", "64", "--bitrate", "32", "--history-ms",
                                  std::to_string(kWindowMs), "--reader-factor", std::to_string(34 * kWindowMs / 1000),
                                  "--reader-scale", "255", "--loss", std::to_string(lossPercent), "--run-seconds",
                                  "3600"};
    if (videoSize >= 0)
        args.insert(args.end(), {"--video", "test", "--video-size", std::to_string(videoSize)});
    if (!server.start(TREVOLAN_SERVER_PROGRAM, args, why))
        return false;
    sleepSeconds(kWindowMs / 1000.0 + 1);  // the producer's history holds D
    return true;
}

struct SyncFigures {
    size_t pictures = 0, beeps = 0, flashes = 0;
    std::vector<double> offsets;  // flash minus beep, ms
    uint32_t underflows = 0;
};

bool measureSync(int lossPercent, int seconds, SyncFigures& f, std::string& why)
{
    bench::ServerRun server;
    if (!startShow(server, lossPercent, 0, why))
        return false;
    bench::ViewerRun viewer;
    const int runSeconds = seconds + static_cast<int>(kWindowMs / 1000) + 2;
    if (!viewer.start(TREVOLAN_VIEWER_PROGRAM, TREVOLAN_PLUGIN_MODULE,
                      {"--key", server.keyText(), "--sid", "4711", "--bind", kViewerIp, "--run-seconds",
                       std::to_string(runSeconds), "--report", viewer.path("report.json"), "--audio",
                       "wav:" + viewer.path("out.wav"), "--snapshot", viewer.path("view-#.png"), "--snapshot-every",
                       "10"},
                      why))
        return false;
    if (viewer.wait((runSeconds + 60) * 1000) != 0) {
        why = "the viewer failed: " + viewer.err();
        return false;
    }
    server.stop();
    nlohmann::json report = nlohmann::json::parse(trvtest::readFile(viewer.path("report.json")), nullptr, false);
    if (!report.is_object() || !report["audio"]["first_play_clock_ms"].is_number()) {
        why = "the viewer played no sound: " + viewer.err();
        return false;
    }
    std::vector<trvtest::TimedSnapshot> snapshots;
    for (const auto& s : report["snapshots"])
        snapshots.push_back({s["file"].get<std::string>(), s["clock_ms"].get<uint64_t>()});
    const std::vector<double> beeps = trvtest::beepOnsets(trvtest::readWav(viewer.path("out.wav")),
                                                          report["audio"]["first_play_clock_ms"].get<uint64_t>(), 4000,
                                                          300);
    // The page around the video is a quarter white; a flash whitens the video as well.
    const std::vector<double> flashes = trvtest::flashOnsets(snapshots, 0.6);
    f.pictures = snapshots.size();
    f.beeps = beeps.size();
    f.flashes = flashes.size();
    f.offsets = trvtest::flashMinusBeep(flashes, beeps, 500);
    f.underflows = report["audio"].value("underflows", 0u);
    return true;
}

void syncSection(int seconds)
{
    std::printf("\nsync: flash minus beep over %d s of a show at 352x288, 25 frames/s (ms; + is the picture late)\n",
                seconds);
    std::printf("%-6s %9s %7s %8s %6s %8s %8s %8s %8s %8s %10s\n", "loss", "pictures", "beeps", "flashes", "pairs",
                "median", "p5", "p95", "early", "late", "underflows");
    for (int loss : {0, 5}) {
        SyncFigures f;
        std::string why;
        if (!measureSync(loss, seconds, f, why)) {
            std::printf("%3d %%  not measured: %s\n", loss, why.c_str());
            continue;
        }
        if (f.offsets.empty()) {
            std::printf("%3d %%  no flash paired with a beep (%zu beeps, %zu flashes)\n", loss, f.beeps, f.flashes);
            continue;
        }
        std::printf("%3d %%  %9zu %7zu %8zu %6zu %8.1f %8.1f %8.1f %8.1f %8.1f %10u\n", loss, f.pictures, f.beeps,
                    f.flashes, f.offsets.size(), bench::percentile(f.offsets, 0.5), bench::percentile(f.offsets, 0.05),
                    bench::percentile(f.offsets, 0.95), *std::min_element(f.offsets.begin(), f.offsets.end()),
                    *std::max_element(f.offsets.begin(), f.offsets.end()), f.underflows);
    }
}

// The viewer's CPU per second of the show, once it plays: sound only (videoSize -1) or with the video.
double viewerCpuShare(int videoSize, int seconds, std::string& why)
{
    bench::ServerRun server;
    if (!startShow(server, 0, videoSize, why))
        return -1;
    bench::ViewerRun viewer;
    if (!viewer.start(TREVOLAN_VIEWER_PROGRAM, TREVOLAN_PLUGIN_MODULE,
                      {"--key", server.keyText(), "--sid", "4711", "--bind", kViewerIp, "--audio", "null"}, why))
        return -1;
    sleepSeconds(kWindowMs / 1000.0 + 3);  // joined and playing
    const double before = viewer.cpuSeconds();
    const double start = bench::wallSeconds();
    sleepSeconds(seconds);
    const double after = viewer.cpuSeconds();
    const double elapsed = bench::wallSeconds() - start;
    if (before < 0 || after < 0) {
        why = "the viewer ended: " + viewer.err();
        return -1;
    }
    return (after - before) / elapsed;
}

void cpuSection(int seconds)
{
    std::printf("\ncpu: one headless viewer process over %d s of a show, once it plays (%% of one core)\n", seconds);
    struct Row {
        const char* name;
        int videoSize;
    };
    for (Row row : {Row{"sound only", -1}, Row{"352x288 25/s", 0}, Row{"128x96 9/s", 1}, Row{"240x176 9/s", 2}}) {
        std::string why;
        const double share = viewerCpuShare(row.videoSize, seconds, why);
        if (share < 0)
            std::printf("%-14s not measured: %s\n", row.name, why.c_str());
        else
            std::printf("%-14s %6.1f %%\n", row.name, share * 100);
    }
}

}  // namespace

int main(int argc, char** argv)
{
    int frames = 250;
    int seconds = 60;
    bool decode = false, sync = false, cpu = false;
    for (int i = 1; i < argc; ++i) {
        if (std::strcmp(argv[i], "decode") == 0)
            decode = true;
        else if (std::strcmp(argv[i], "sync") == 0)
            sync = true;
        else if (std::strcmp(argv[i], "cpu") == 0)
            cpu = true;
        else if (std::strcmp(argv[i], "--frames") == 0 && i + 1 < argc)
            frames = std::max(1, std::atoi(argv[++i]));
        else if (std::strcmp(argv[i], "--seconds") == 0 && i + 1 < argc)
            seconds = std::max(5, std::atoi(argv[++i]));
        else {
            std::fprintf(stderr, "usage: bench_av_sync [decode] [sync] [cpu] [--frames N] [--seconds S]\n");
            return 2;
        }
    }
    if (!decode && !sync && !cpu)
        decode = sync = cpu = true;
    std::setvbuf(stdout, nullptr, _IOLBF, 0);  // each row as it is measured, also into a file
    if (decode)
        decodeSection(frames);
    if (sync)
        syncSection(seconds);
    if (cpu)
        cpuSection(std::min(seconds, 20));
    return 0;
}
