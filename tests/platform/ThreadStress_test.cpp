#include "platform/MessageQueue.h"
#include "platform/Timer.h"
#include "platform/Window.h"
#include "platform/WindowPaint.h"
#include "platform/WindowTestSupport.h"

#include <gtest/gtest.h>

#include <atomic>
#include <memory>
#include <optional>
#include <mutex>
#include <thread>
#include <vector>

// Windows made and destroyed on their thread while other threads post, send, invalidate and read them. Meant
// for the sanitizer builds: a race, a use after free or a send that hangs shows there; the counts below keep
// it to a few seconds. The owner keeps each round's windows alive, pumping, until the other threads have done
// a set number of operations on them, so every round is reached however the threads are scheduled.
namespace {

using namespace plat;
using namespace plat::test;

constexpr int kRounds = 300;
constexpr int kOtherThreads = 3;
// Operations the other threads finish on a round's live windows before the owner may destroy them: every
// thread cycles through six kinds, so at least one thread covers all of them.
constexpr uint64_t kOpsPerRound = 6 * kOtherThreads;
constexpr uint32_t WM_TEST_DESTROY_SELF = WM_USER + 1;
constexpr uint32_t WM_TEST_SEND_BACK = WM_USER + 2;

// The handles of the current round, for the other threads to aim at (they may be dead by the time they do).
class Targets {
public:
    struct Pick {
        WindowHandle handle;
        int round;  // -1 between rounds
    };
    void set(std::vector<WindowHandle> handles, int round)
    {
        std::lock_guard guard(m_mutex);
        m_handles = std::move(handles);
        m_round = round;
    }
    Pick pick(size_t n) const
    {
        std::lock_guard guard(m_mutex);
        return {m_handles.empty() ? WindowHandle{} : m_handles[n % m_handles.size()], m_round};
    }

private:
    mutable std::mutex m_mutex;
    std::vector<WindowHandle> m_handles;
    int m_round = -1;
};

TEST(ThreadStress, OtherThreadsReachWindowsThatComeAndGo)
{
    Targets targets;
    std::atomic<bool> stop{false};
    std::atomic<uint64_t> handled{0};
    // A window of another thread that the owner's procedures send to, so that sends cross both ways.
    std::atomic<uint32_t> echoWindow{0};

    std::thread echo([&] {
        WindowHandle w = makeWindow({}, {0, 0, 5, 5}, 0, [&](WindowHandle h, uint32_t m, WParam wp, LParam lp) {
            if (m == WM_USER)
                return static_cast<LResult>(wp + 1);
            if (m == WM_CLOSE)
                postQuit(0);
            return defWindowProc(h, m, wp, lp);
        });
        echoWindow = w.value;
        runMessageLoop();
        destroyWindow(w);
    });
    while (echoWindow == 0)
        std::this_thread::yield();
    const WindowHandle echoHandle{echoWindow.load()};

    WindowProc proc = [&](WindowHandle h, uint32_t m, WParam wp, LParam lp) -> LResult {
        switch (m) {
        case WM_USER:
            ++handled;
            return static_cast<LResult>(wp);
        case WM_TEST_DESTROY_SELF:
            destroyWindow(h);
            return 0;
        case WM_TEST_SEND_BACK:
            return sendMessage(echoHandle, WM_USER, wp, 0);
        case WM_TIMER:
            killTimer(h, wp);
            return 0;
        case WM_PAINT: {
            PaintContext pc = beginPaint(h);
            pc.canvas().fillRect(pc.paintRect(), rgb(10, 20, 30));
            endPaint(pc);
            return 0;
        }
        default:
            return defWindowProc(h, m, wp, lp);
        }
    };

    // Operations finished on each round's windows, and what the gated ones (the first kOpsPerRound of a round,
    // all done while its windows were alive and their thread pumping) achieved.
    auto roundOps = std::make_unique<std::atomic<uint64_t>[]>(kRounds);
    std::atomic<uint64_t> gatedPosts{0}, gatedPostsRefused{0}, gatedSends{0}, gatedSendsUnanswered{0};
    std::atomic<uint64_t> sends{0}, sendsAnswered{0}, sendsFailed{0}, wrongAnswers{0};

    std::thread owner([&] {
        for (int round = 0; round < kRounds; ++round) {
            WindowHandle top = makeWindow({}, {0, 0, 40, 40}, WS_VISIBLE, proc);
            WindowHandle child = makeWindow(top, {5, 5, 25, 25}, WS_CHILD | WS_VISIBLE, proc);
            WindowHandle grandchild = makeWindow(child, {1, 1, 10, 10}, WS_CHILD | WS_VISIBLE, proc);
            setTimer(child, 1, 1);
            targets.set({top, child, grandchild}, round);
            while (roundOps[round] < kOpsPerRound) {
                pumpPending();
                std::this_thread::yield();
            }
            for (int i = 0; i < 5; ++i)
                pumpPending();
            if (round % 3 == 0)
                destroyWindow(grandchild);
            if (round % 3 == 1)
                postMessage(child, WM_TEST_DESTROY_SELF, 0, 0);
            pumpPending();
            destroyWindow(top);
        }
        targets.set({}, -1);
        stop = true;
        // Ends with sends possibly queued: the thread's end fails them.
    });

    std::vector<std::thread> others;
    for (int t = 0; t < kOtherThreads; ++t) {
        others.emplace_back([&, t] {
            for (size_t n = static_cast<size_t>(t); !stop; ++n) {
                const auto [h, round] = targets.pick(n);
                bool posted = false;
                bool isSend = false;
                std::optional<LResult> answer;
                switch (n % 6) {
                case 0:
                    posted = postMessage(h, WM_USER, n, 0);
                    break;
                case 1:
                case 3: {
                    isSend = true;
                    ++sends;
                    // The window answers n itself; the send back is answered n + 1 by the echo window.
                    const bool direct = n % 6 == 1;
                    answer = trySendMessage(h, direct ? WM_USER : WM_TEST_SEND_BACK, n, 0);
                    if (!answer)
                        ++sendsFailed;
                    else if (*answer == static_cast<LResult>(direct ? n : n + 1))
                        ++sendsAnswered;
                    else
                        ++wrongAnswers;
                    break;
                }
                case 2:
                    invalidateRect(h, {0, 0, 8, 8});
                    break;
                case 4:
                    getUpdateRect(h);
                    windowRect(h);
                    childrenOf(h);
                    break;
                default:
                    isVisible(h);
                    topLevelOf(h);
                    break;
                }
                if (round < 0 || roundOps[round].fetch_add(1) >= kOpsPerRound)
                    continue;
                if (n % 6 == 0) {
                    ++gatedPosts;
                    if (!posted)
                        ++gatedPostsRefused;
                }
                if (isSend) {
                    ++gatedSends;
                    if (!answer)
                        ++gatedSendsUnanswered;
                }
            }
        });
    }
    owner.join();
    for (std::thread& t : others)
        t.join();
    postMessage(echoHandle, WM_CLOSE, 0, 0);
    echo.join();

    // Every send was answered correctly or failed cleanly; those made while the windows stood were answered.
    EXPECT_EQ(sends.load(), sendsAnswered.load() + sendsFailed.load());
    EXPECT_EQ(wrongAnswers.load(), 0u);
    EXPECT_GE(gatedSends.load(), 2u * kRounds);
    EXPECT_EQ(gatedSendsUnanswered.load(), 0u);
    // Posts to live windows were taken and, pumped before the windows went, handled.
    EXPECT_GE(gatedPosts.load(), static_cast<uint64_t>(kRounds));
    EXPECT_EQ(gatedPostsRefused.load(), 0u);
    EXPECT_GE(handled.load(), gatedPosts.load());
    EXPECT_FALSE(isWindow(echoHandle));
}

}  // namespace
