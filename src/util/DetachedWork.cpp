/*
 * Keeps one shared count of detached threads under a mutex. runDetached raises it before a thread
 * starts, each thread lowers it and wakes waiters once its work returns, and waitForDetachedWork
 * sleeps until the count is zero or time runs out.
 */
#include "util/DetachedWork.h"

#include <chrono>
#include <condition_variable>
#include <mutex>
#include <thread>

namespace trv {

namespace {

struct Running {
    std::mutex mutex;
    std::condition_variable ended;
    size_t count = 0;
};

Running& running()
{
    // Never destroyed: a thread may still end after the module's statics are gone.
    static Running* s_running = new Running;
    return *s_running;
}

}  // namespace

void runDetached(std::function<void()> work)
{
    Running& r = running();
    {
        std::lock_guard guard(r.mutex);
        // Counted before the thread exists, so a wait that begins right after this call already
        // includes it.
        ++r.count;
    }
    std::thread([&r, work = std::move(work)] {
        work();
        std::lock_guard guard(r.mutex);
        --r.count;
        r.ended.notify_all();
    }).detach();
}

size_t waitForDetachedWork(uint32_t waitMs)
{
    Running& r = running();
    std::unique_lock guard(r.mutex);
    r.ended.wait_for(guard, std::chrono::milliseconds(waitMs), [&] { return r.count == 0; });
    return r.count;
}

}  // namespace trv
