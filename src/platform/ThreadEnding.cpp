/*
 * Keeps one process-wide registry of the thread ids marked as ending and of the watches that
 * threads register. Marking a thread collects the callbacks of that thread's watches under the
 * mutex, then runs them after releasing it. A watch registered on a thread that is already marked
 * runs its callback at once, on its own thread. isThreadEnding also counts a thread whose message
 * queue has ended. Each watch carries a serial number, so its destructor erases only that one
 * entry.
 */
#include "platform/ThreadEnding.h"

#include "platform/MessageQueue.h"
#include "platform/Window.h"

#include <algorithm>
#include <map>
#include <mutex>
#include <set>
#include <vector>

namespace plat {

namespace {

struct Watch {
    uint32_t threadId;
    uint64_t serial;
    std::shared_ptr<std::function<void()>> onEnding;
};

struct Registry {
    std::mutex mutex;
    std::set<uint32_t> ending;   // guarded by mutex
    std::vector<Watch> watches;  // guarded by mutex
    uint64_t nextSerial = 1;     // guarded by mutex
};

Registry& registry()
{
    // Allocated once and never deleted, so the registry outlives static destruction.
    static auto* r = new Registry;
    return *r;
}

}  // namespace

void markThreadEnding(uint32_t threadId)
{
    // Copies of the shared callbacks keep each one alive even if its watch is destroyed before it
    // runs here.
    std::vector<std::shared_ptr<std::function<void()>>> toRun;
    {
        Registry& r = registry();
        std::lock_guard guard(r.mutex);
        r.ending.insert(threadId);
        for (const Watch& w : r.watches)
            if (w.threadId == threadId)
                toRun.push_back(w.onEnding);
    }
    // Run outside the lock, so a callback may use this registry, for example by destroying its own
    // watch, without deadlocking.
    for (auto& f : toRun)
        (*f)();
}

void clearThreadEnding(uint32_t threadId)
{
    Registry& r = registry();
    std::lock_guard guard(r.mutex);
    r.ending.erase(threadId);
}

bool isThreadEnding(uint32_t threadId)
{
    {
        Registry& r = registry();
        std::lock_guard guard(r.mutex);
        if (r.ending.count(threadId))
            return true;
    }
    std::shared_ptr<MessageQueue> queue = MessageQueue::forThread(threadId);
    return queue && queue->hasEnded();
}

bool isThreadEnding()
{
    return isThreadEnding(currentThreadId());
}

EndingWatch::EndingWatch(std::function<void()> onEnding) : m_threadId(currentThreadId())
{
    auto f = std::make_shared<std::function<void()>>(std::move(onEnding));
    bool already;
    {
        Registry& r = registry();
        std::lock_guard guard(r.mutex);
        // The serial identifies the watch, not the thread id, because one thread may hold several
        // watches at once.
        m_serial = r.nextSerial++;
        r.watches.push_back({m_threadId, m_serial, f});
        already = r.ending.count(m_threadId) != 0;
    }
    // Runs after the lock is released, on the constructing thread.
    if (already)
        (*f)();
}

EndingWatch::~EndingWatch()
{
    Registry& r = registry();
    std::lock_guard guard(r.mutex);
    std::erase_if(r.watches, [this](const Watch& w) { return w.serial == m_serial; });
}

}  // namespace plat
