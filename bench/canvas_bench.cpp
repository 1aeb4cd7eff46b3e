/*
 * Google Benchmark microbenchmarks of plat::Canvas drawing onto plat::Bitmap targets, each sized
 * after a case from the viewer's painting: a background fill, a stretched video frame, a
 * colour-keyed copy, a half-alpha button, and text drawn or measured. The picture() helper
 * supplies a gradient source. Where SetItemsProcessed is called, it counts pixels of the
 * destination area, so the reported rate is pixels per second. The two text benchmarks report only
 * time per call.
 */
#include "platform/Bitmap.h"
#include "platform/Canvas.h"

#include <benchmark/benchmark.h>

namespace {

using plat::Bitmap;
using plat::Canvas;
using plat::Rect;
using plat::rgb;

// Fills every pixel from its coordinates; the casts wrap modulo 256, so at x = 300, y = 10 the
// pixel is rgb(44, 10, 54).
Bitmap picture(int w, int h)
{
    Bitmap b(w, h);
    for (int y = 0; y < h; ++y)
        for (int x = 0; x < w; ++x)
            b.setPixel(x, y, rgb(static_cast<uint8_t>(x), static_cast<uint8_t>(y), static_cast<uint8_t>(x + y)));
    return b;
}

// The main view's background fill of a full client area.
void BM_FillClientArea(benchmark::State& state)
{
    Bitmap target(800, 600);
    Canvas c(target);
    for (auto _ : state)
        c.fillRect(target.rect(), rgb(240, 240, 240));
    state.SetItemsProcessed(state.iterations() * 800 * 600);
}
BENCHMARK(BM_FillClientArea);

// A 320 x 240 video frame stretched onto an 800 x 600 view, as every video paint does.
void BM_StretchVideoFrame(benchmark::State& state)
{
    // The filter comes from the registered argument, so each filter is measured in a separate run.
    const auto filter = static_cast<plat::StretchFilter>(state.range(0));
    Bitmap frame = picture(320, 240);
    Bitmap target(800, 600);
    Canvas c(target);
    for (auto _ : state)
        c.stretchBlt(target.rect(), frame, frame.rect(), filter);
    state.SetItemsProcessed(state.iterations() * 800 * 600);
}
BENCHMARK(BM_StretchVideoFrame)->Arg(static_cast<int>(plat::StretchFilter::Nearest))
                               ->Arg(static_cast<int>(plat::StretchFilter::Smooth));

// Copies from the sprite into a 640 x 480 destination, leaving out the colour-key pixels; the
// gradient rarely produces that key colour.
void BM_TransparentBlt(benchmark::State& state)
{
    Bitmap sprite = picture(320, 240);
    Bitmap target(800, 600);
    Canvas c(target);
    for (auto _ : state)
        c.transparentBlt(Rect{0, 0, 640, 480}, sprite, sprite.rect(), rgb(255, 0, 255));
    // The item count is the destination area, not the sprite's 320 x 240.
    state.SetItemsProcessed(state.iterations() * 640 * 480);
}
BENCHMARK(BM_TransparentBlt);

// A pressed button: its area darkened at half alpha.
void BM_AlphaBlendButton(benchmark::State& state)
{
    Bitmap black(1, 1);
    Bitmap target = picture(800, 600);
    Canvas c(target);
    // Rect holds left, top, right, bottom: {100, 100, 300, 150} spans 200 x 50 pixels, matching
    // the item count below.
    for (auto _ : state)
        c.alphaBlend(Rect{100, 100, 300, 150}, black, black.rect(), 128);
    state.SetItemsProcessed(state.iterations() * 200 * 50);
}
BENCHMARK(BM_AlphaBlendButton);

void BM_DrawTextLine(benchmark::State& state)
{
    Bitmap target(800, 40);
    Canvas c(target);
    const plat::Font font{"Tahoma", 15};
    for (auto _ : state)
        c.drawText("Error: sorry, but you can open only one trevolan stream", target.rect(), font, rgb(255, 151, 0),
                   plat::TextFlags::Centre | plat::TextFlags::VCentre | plat::TextFlags::SingleLine);
}
BENCHMARK(BM_DrawTextLine);

void BM_MeasureText(benchmark::State& state)
{
    // Each argument is negated into the font size, so the two runs draw at -15 and -60.
    const plat::Font font{"Tahoma", -static_cast<int>(state.range(0))};
    for (auto _ : state)
        benchmark::DoNotOptimize(Canvas::measureText("WÄÜTIqjß", font));
}
BENCHMARK(BM_MeasureText)->Arg(15)->Arg(60);

}  // namespace

BENCHMARK_MAIN();
