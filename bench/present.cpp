// bench_present: what showing the viewer's composition on a desktop costs. An 800x600 window tree like the
// main view's (a background, a 400x300 video area stretched from a 320x240 frame every frame, a picture, a
// caption) is composed frame after frame: once headless (composition only), once through the GTK backend on an
// Xvfb the bench starts, waiting for each frame to reach the X server. Both runs in one process, side by side.
// Then both once more at a video's 25 frames per second, as a show plays: the share of a core it takes.
//   bench_present [--frames N]   (default 300; the paced runs last N / 25 seconds)

#include "ProcessTimes.h"
#include "common/XServer.h"
#include "platform/Backend.h"
#include "platform/Canvas.h"
#include "platform/HeadlessBackend.h"
#include "platform/MessageQueue.h"
#include "platform/Window.h"
#include "platform/WindowPaint.h"
#include "platform/gtk/GtkBackend.h"

#include <chrono>
#include <cstdio>
#include <thread>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <string>

namespace {

using namespace plat;

constexpr int kWidth = 800;
constexpr int kHeight = 600;
constexpr uint32_t kGuardMs = 20000;

// The show's window tree; the video area changes every frame, as a playing video does.
class Composition {
public:
    Composition()
        : m_frame(320, 240, PixelFormat::Rgb24)
        , m_picture(160, 120, PixelFormat::Rgb24)
    {
        for (int y = 0; y < m_picture.height(); ++y)
            for (int x = 0; x < m_picture.width(); ++x)
                m_picture.setPixel(x, y, rgb(static_cast<uint8_t>(x), static_cast<uint8_t>(y * 2), 120));
        m_view = make({}, {60, 60, 60 + kWidth, 60 + kHeight}, [this](WindowHandle w) {
            PaintContext paint = beginPaint(w);
            paint.canvas().fillRect(clientRect(w), rgb(240, 240, 240));
            paint.canvas().drawText("Friday Show: the producer's layout", {20, 10, 780, 40}, Font{"Tahoma", 15},
                                    rgb(0, 0, 0));
            endPaint(paint);
        });
        m_video = make(m_view, {40, 60, 440, 360}, [this](WindowHandle w) {
            PaintContext paint = beginPaint(w);
            paint.canvas().stretchBlt(clientRect(w), m_frame, m_frame.rect(), StretchFilter::Smooth);
            endPaint(paint);
        });
        make(m_view, {480, 60, 640, 180}, [this](WindowHandle w) {
            PaintContext paint = beginPaint(w);
            paint.canvas().bitBlt(clientRect(w), m_picture, {0, 0});
            endPaint(paint);
        });
    }
    ~Composition() { destroyWindow(m_view); }

    WindowHandle top() const { return m_view; }
    // The next video frame: a moving gradient, so every frame differs.
    void nextFrame(int n)
    {
        for (int y = 0; y < m_frame.height(); ++y) {
            auto* row = reinterpret_cast<uint32_t*>(m_frame.data() + static_cast<size_t>(y) * m_frame.stride());
            for (int x = 0; x < m_frame.width(); ++x)
                row[x] = (static_cast<uint32_t>((x + n) & 0xFF) << 16) | (static_cast<uint32_t>((y + n) & 0xFF) << 8) |
                         static_cast<uint32_t>(n & 0xFF);
        }
        m_frame.markDirty();
        invalidateRect(m_video);
    }

private:
    template <typename Paint>
    WindowHandle make(WindowHandle parent, Rect rect, Paint paint)
    {
        CreateParams p;
        p.className = "BENCH";
        p.parent = parent;
        p.rect = rect;
        p.style = WS_VISIBLE | (parent ? WS_CHILD : WS_CLIPCHILDREN);
        p.proc = [paint](WindowHandle w, uint32_t m, WParam wp, LParam lp) -> LResult {
            if (m != WM_PAINT)
                return defWindowProc(w, m, wp, lp);
            paint(w);
            return 0;
        };
        return createWindow(p);
    }

    Bitmap m_frame;
    Bitmap m_picture;
    WindowHandle m_view;
    WindowHandle m_video;
};

struct Figures {
    double framesPerSecond = 0;
    double cpuMsPerFrame = 0;        // this process, all threads
    double serverCpuMsPerFrame = -1;  // the X server
};

constexpr int kVideoFramesPerSecond = 25;

// `paced`: a frame every 40 ms of real time, nobody waiting for the screen; else as fast as the screen takes them.
Figures run(int frames, GtkBackend* gtk, int serverPid, bool paced = false)
{
    Composition show;
    pumpPending();
    if (gtk && !paced)
        gtk->waitForShown(show.top(), gtk->frameSerial(show.top()), kGuardMs);
    double wall0 = trv::bench::wallSeconds();
    double cpu0 = trv::bench::cpuSeconds();
    double server0 = serverPid ? trv::bench::cpuSecondsOf(serverPid) : -1;
    auto start = std::chrono::steady_clock::now();
    for (int n = 0; n < frames; ++n) {
        show.nextFrame(n);
        // Paints, and (the thread being done) hands the frame to the backend.
        pumpPending();
        if (paced) {
            auto due = std::chrono::duration<double>((n + 1.0) / kVideoFramesPerSecond);
            std::this_thread::sleep_until(start + std::chrono::duration_cast<std::chrono::steady_clock::duration>(due));
            continue;
        }
        if (gtk && !gtk->waitForShown(show.top(), gtk->frameSerial(show.top()), kGuardMs)) {
            std::fprintf(stderr, "bench_present: frame %d never reached the screen\n", n);
            std::exit(1);
        }
    }
    double wall = trv::bench::wallSeconds() - wall0;
    Figures f;
    f.framesPerSecond = frames / wall;
    f.cpuMsPerFrame = (trv::bench::cpuSeconds() - cpu0) * 1000.0 / frames;
    if (serverPid)
        f.serverCpuMsPerFrame = (trv::bench::cpuSecondsOf(serverPid) - server0) * 1000.0 / frames;
    return f;
}

}  // namespace

int main(int argc, char** argv)
{
    int frames = 300;
    for (int i = 1; i < argc; ++i) {
        if (std::strcmp(argv[i], "--frames") == 0 && i + 1 < argc)
            frames = std::max(1, std::atoi(argv[++i]));
        else {
            std::fprintf(stderr, "usage: bench_present [--frames N]\n");
            return 2;
        }
    }
    std::printf("bench_present: an %dx%d composition, %d frames, a 400x300 video area changing every frame\n",
                kWidth, kHeight, frames);
    Figures headless = run(frames, nullptr, 0);
    std::printf("  headless (composition only): %7.1f frames/s, %6.3f ms CPU per frame\n", headless.framesPerSecond,
                headless.cpuMsPerFrame);

    trvtest::XServer* x = trvtest::XServer::get();
    if (!x) {
        std::printf("  GTK on Xvfb: not measured (%s)\n", trvtest::XServer::failure().c_str());
        return 0;
    }
    ::setenv("NO_AT_BRIDGE", "1", 1);
    ::setenv("GSETTINGS_BACKEND", "memory", 1);
    std::string error;
    std::unique_ptr<GtkBackend> backend = GtkBackend::open(error);
    if (!backend) {
        std::printf("  GTK on Xvfb: not measured (%s)\n", error.c_str());
        return 0;
    }
    GtkBackend* gtk = backend.get();
    Figures headlessPaced = run(frames, nullptr, 0, true);
    setBackend(std::move(backend));
    // Paced first: waiting for the screen turns on the tracking of shown frames, which costs round trips.
    Figures desktopPaced = run(frames, gtk, x->pid(), true);
    Figures desktop = run(frames, gtk, x->pid());
    std::printf("  GTK on Xvfb, each frame waited for on screen: %7.1f frames/s, %6.3f ms CPU per frame "
                "(+ %.3f ms in the X server)\n",
                desktop.framesPerSecond, desktop.cpuMsPerFrame, desktop.serverCpuMsPerFrame);
    std::printf("  presenting costs %.2fx the composition's CPU per frame in this process\n",
                desktop.cpuMsPerFrame / headless.cpuMsPerFrame);
    auto share = [](const Figures& f) { return f.cpuMsPerFrame * kVideoFramesPerSecond / 10.0; };
    std::printf("  at %d frames/s: headless %.1f %% of a core; GTK on Xvfb %.1f %% (+ %.1f %% in the X server)\n",
                kVideoFramesPerSecond, share(headlessPaced), share(desktopPaced),
                desktopPaced.serverCpuMsPerFrame * kVideoFramesPerSecond / 10.0);
    return 0;
}
