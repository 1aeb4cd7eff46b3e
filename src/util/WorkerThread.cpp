#include "util/WorkerThread.h"

#include "platform/Clock.h"
#include "platform/ThreadEnding.h"

#include <sys/resource.h>
#include <sys/syscall.h>
#include <unistd.h>

namespace trv {

WorkerThread::~WorkerThread()
{
    stop(0);
}

void WorkerThread::requestStop()
{
    // Sequentially consistent with the body's store of its id and load of the flag: one of the two sides
    // sees the other, so a starting thread is marked either way.
    m_stopFlag.store(true);
    // A message box or chooser the thread waits in gives up now.
    if (int id = m_threadId.load())
        plat::markThreadEnding(static_cast<uint32_t>(id));
}

bool WorkerThread::start()
{
    std::lock_guard lock(m_mutex);
    if (m_thread.joinable()) {
        if (!m_finished)
            return false;
        m_thread.join();
    }
    m_finished = false;
    m_stopFlag.store(false, std::memory_order_release);
    try {
        m_thread = std::thread([this] { body(); });
    } catch (const std::system_error&) {
        m_stopFlag.store(true, std::memory_order_release);
        return false;
    }
    return true;
}

void WorkerThread::body()
{
    const int id = static_cast<int>(syscall(SYS_gettid));
    // Kernel ids are reused: a mark left by an earlier thread of this id must not end this one's waits.
    plat::clearThreadEnding(static_cast<uint32_t>(id));
    m_threadId.store(id);
    if (m_stopFlag.load())
        plat::markThreadEnding(static_cast<uint32_t>(id));
    applyPriority();
    onBegin();
    while (!m_stopFlag.load(std::memory_order_acquire))
        step();
    onEnd();
    m_threadId.store(0, std::memory_order_release);
    plat::clearThreadEnding(static_cast<uint32_t>(id));
    std::lock_guard lock(m_mutex);
    m_finished = true;
    m_ended.notify_all();
}

bool WorkerThread::isStopped()
{
    std::lock_guard lock(m_mutex);
    if (!m_thread.joinable())
        return true;
    if (!m_finished)
        return false;
    m_thread.join();
    return true;
}

bool WorkerThread::stop(uint32_t timeoutMs)
{
    requestStop();
    plat::Clock& clock = plat::clock();
    uint64_t deadline = timeoutMs ? clock.nowMs() + timeoutMs : plat::Clock::kNoDeadline;
    {
        std::unique_lock lock(m_mutex);
        while (m_thread.joinable() && !m_finished) {
            if (m_thread.get_id() == std::this_thread::get_id())
                return false;  // a step that stops its own thread: the body ends after this step
            if (deadline != plat::Clock::kNoDeadline && clock.nowMs() >= deadline)
                break;
            clock.waitUntil(lock, m_ended, deadline);
        }
    }
    if (!isStopped()) {
        // One more request and a moment's grace before reporting failure, as the step may just be returning.
        requestStop();
        plat::sleepMs(1);
    }
    return isStopped();
}

void WorkerThread::setPriority(ThreadPriority priority)
{
    m_priority.store(priority);
    if (m_threadId.load() != 0)
        applyPriority();
}

void WorkerThread::applyPriority()
{
    int tid = m_threadId.load();
    if (tid == 0)
        return;
    static constexpr int kNice[] = {19, 10, 5, 0, -5, -10, -15};
    // Raising above normal needs a capability most users lack; the thread then simply runs at normal.
    setpriority(PRIO_PROCESS, static_cast<id_t>(tid), kNice[static_cast<int>(m_priority.load())]);
}

}  // namespace trv
