#include "platform/MessageQueue.h"
#include "platform/Window.h"

#include <benchmark/benchmark.h>

#include <atomic>
#include <future>
#include <thread>

// Costs of the message paths the viewer leans on: the window thread's own posts (the element ticks and
// the controller's messages), the network thread's blocking send of WM_APP+14, and posts from other threads
// (preset records, chat lines).
namespace {

using namespace plat;

constexpr uint32_t WM_BENCH_STOP = WM_USER + 1;

// A window whose loop runs on its own thread until the object goes.
class LoopThread {
public:
    LoopThread()
    {
        std::promise<WindowHandle> made;
        m_thread = std::thread([this, &made] {
            CreateParams p;
            p.className = "BENCH";
            p.proc = [this](WindowHandle, uint32_t m, WParam wp, LParam) -> LResult {
                if (m == WM_USER) {
                    m_handled.fetch_add(1, std::memory_order_release);
                    return static_cast<LResult>(wp) + 1;
                }
                if (m == WM_BENCH_STOP)
                    postQuit(0);
                return 0;
            };
            WindowHandle w = createWindow(p);
            made.set_value(w);
            runMessageLoop();
            destroyWindow(w);
        });
        m_window = made.get_future().get();
    }
    ~LoopThread()
    {
        postMessage(m_window, WM_BENCH_STOP, 0, 0);
        m_thread.join();
    }
    WindowHandle window() const { return m_window; }
    uint64_t handled() const { return m_handled.load(std::memory_order_acquire); }

private:
    std::thread m_thread;
    WindowHandle m_window;
    std::atomic<uint64_t> m_handled{0};
};

void BM_PostAndHandleSameThread(benchmark::State& state)
{
    uint64_t handled = 0;
    CreateParams p;
    p.className = "BENCH";
    p.proc = [&](WindowHandle, uint32_t m, WParam, LParam) -> LResult {
        handled += m == WM_USER;
        return 0;
    };
    WindowHandle w = createWindow(p);
    for (auto _ : state) {
        postMessage(w, WM_USER, 1, 2);
        Message m;
        peekMessage(m, PeekMode::Remove);
        dispatchMessage(m);
    }
    destroyWindow(w);
    if (handled != static_cast<uint64_t>(state.iterations()))
        state.SkipWithError("messages lost");
    state.SetItemsProcessed(state.iterations());
}
BENCHMARK(BM_PostAndHandleSameThread);

void BM_SendRoundTripCrossThread(benchmark::State& state)
{
    LoopThread loop;
    WParam i = 0;
    for (auto _ : state) {
        std::optional<LResult> r = trySendMessage(loop.window(), WM_USER, i, 0);
        if (!r || *r != static_cast<LResult>(i) + 1) {
            state.SkipWithError("send failed");
            break;
        }
        ++i;
    }
    state.SetItemsProcessed(state.iterations());
}
BENCHMARK(BM_SendRoundTripCrossThread)->UseRealTime();

// Posts from this thread, handled by the loop on the other; the time per item includes handling, since the
// batch waits until the loop has taken every message.
void BM_PostFromOtherThread(benchmark::State& state)
{
    LoopThread loop;
    const int64_t batch = state.range(0);
    for (auto _ : state) {
        uint64_t target = loop.handled() + static_cast<uint64_t>(batch);
        for (int64_t k = 0; k < batch; ++k)
            postMessage(loop.window(), WM_USER, 0, 0);
        while (loop.handled() < target)
            std::this_thread::yield();
    }
    state.SetItemsProcessed(state.iterations() * batch);
}
BENCHMARK(BM_PostFromOtherThread)->Arg(1)->Arg(64)->UseRealTime();

}  // namespace

BENCHMARK_MAIN();
