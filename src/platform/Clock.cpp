#include "platform/Clock.h"

#include <algorithm>
#include <atomic>
#include <chrono>
#include <thread>

namespace plat {

namespace {

RealClock s_realClock;
std::atomic<Clock*> s_clock{&s_realClock};

}  // namespace

uint64_t RealClock::nowMs() const
{
    return nowNs() / 1'000'000;
}

uint64_t RealClock::nowNs() const
{
    timespec ts{};
    clock_gettime(CLOCK_MONOTONIC, &ts);
    return static_cast<uint64_t>(ts.tv_sec) * 1'000'000'000ull + static_cast<uint64_t>(ts.tv_nsec);
}

void RealClock::waitUntil(std::unique_lock<std::mutex>& lock, std::condition_variable& cv, uint64_t deadlineMs)
{
    if (deadlineMs == kNoDeadline) {
        cv.wait(lock);
        return;
    }
    uint64_t nowNanos = nowNs();
    uint64_t deadlineNanos = deadlineMs * 1'000'000;
    if (nowNanos >= deadlineNanos)
        return;
    // steady_clock is CLOCK_MONOTONIC on Linux, so a relative wait keeps the same origin.
    cv.wait_for(lock, std::chrono::nanoseconds(deadlineNanos - nowNanos));
}

ManualClock::ManualClock(uint64_t startMs)
    : m_nowNs(startMs * 1'000'000)
{
}

ManualClock::~ManualClock() = default;

uint64_t ManualClock::nowMs() const
{
    return nowNs() / 1'000'000;
}

uint64_t ManualClock::nowNs() const
{
    std::lock_guard guard(m_mutex);
    return m_nowNs;
}

void ManualClock::waitUntil(std::unique_lock<std::mutex>& lock, std::condition_variable& cv, uint64_t deadlineMs)
{
    uint64_t id;
    {
        std::lock_guard guard(m_mutex);
        // Reading the time and registering under one lock closes the gap with advance(): either we see the new
        // time or advance() sees us and, needing `lock`, notifies only once we released it inside wait().
        if (deadlineMs != kNoDeadline && m_nowNs / 1'000'000 >= deadlineMs)
            return;
        id = ++m_nextWaiterId;
        m_waiters.push_back({id, lock.mutex(), &cv, deadlineMs});
    }
    m_waitersChanged.notify_all();
    cv.wait(lock);
    std::unique_lock guard(m_mutex);
    if (findLocked(id)->notifying) {
        // Woken by something else while advance() holds our mutex and condition variable for a notify: it
        // needs `lock` to finish, and the caller may free both as soon as we return.
        lock.unlock();
        findLocked(id)->held = true;
        m_waitersChanged.notify_all();
        m_waitersChanged.wait(guard, [&] { return !findLocked(id)->notifying; });
    }
    std::erase_if(m_waiters, [id](const Waiter& w) { return w.id == id; });
    guard.unlock();
    m_waitersChanged.notify_all();
    if (!lock.owns_lock())
        lock.lock();
}

ManualClock::Waiter* ManualClock::findLocked(uint64_t id)
{
    for (Waiter& w : m_waiters)
        if (w.id == id)
            return &w;
    return nullptr;
}

void ManualClock::advance(uint64_t ms)
{
    std::vector<Waiter> toWake;
    {
        std::lock_guard guard(m_mutex);
        m_nowNs += ms * 1'000'000;
        uint64_t nowMs = m_nowNs / 1'000'000;
        for (Waiter& w : m_waiters) {
            if (w.deadlineMs <= nowMs && !w.notifying) {
                w.notifying = true;
                toWake.push_back(w);
            }
        }
    }
    m_waitersChanged.notify_all();
    // The waiter's mutex is taken without ours (waiters take theirs first); it stays valid because the
    // waiter cannot leave waitUntil while it is marked.
    for (const Waiter& w : toWake) {
        {
            std::lock_guard guard(*w.mutex);
            w.cv->notify_all();
        }
        {
            std::lock_guard guard(m_mutex);
            findLocked(w.id)->notifying = false;
        }
        m_waitersChanged.notify_all();
    }
}

size_t ManualClock::pendingWaitersLocked() const
{
    uint64_t nowMs = m_nowNs / 1'000'000;
    size_t n = 0;
    for (const Waiter& w : m_waiters)
        if (w.deadlineMs > nowMs)
            ++n;
    return n;
}

size_t ManualClock::waiterCount() const
{
    std::lock_guard guard(m_mutex);
    return pendingWaitersLocked();
}

bool ManualClock::awaitWaiters(size_t count, uint32_t realTimeoutMs) const
{
    std::unique_lock lock(m_mutex);
    return m_waitersChanged.wait_for(lock, std::chrono::milliseconds(realTimeoutMs),
                                     [&] { return pendingWaitersLocked() >= count; });
}

bool ManualClock::awaitHeldWaiters(size_t count, uint32_t realTimeoutMs) const
{
    std::unique_lock lock(m_mutex);
    return m_waitersChanged.wait_for(lock, std::chrono::milliseconds(realTimeoutMs), [&] {
        return static_cast<size_t>(std::count_if(m_waiters.begin(), m_waiters.end(),
                                                 [](const Waiter& w) { return w.held; })) >= count;
    });
}

Clock& clock()
{
    return *s_clock.load(std::memory_order_acquire);
}

void setClock(Clock* c)
{
    s_clock.store(c ? c : &s_realClock, std::memory_order_release);
}

ScopedManualClock::ScopedManualClock(uint64_t startMs)
    : m_clock(startMs)
{
    setClock(&m_clock);
}

ScopedManualClock::~ScopedManualClock()
{
    setClock(nullptr);
}

uint32_t tickCount()
{
    return static_cast<uint32_t>(clock().nowMs());
}

uint32_t timeGetTime()
{
    return static_cast<uint32_t>(clock().nowMs());
}

uint64_t highResCounter()
{
    return clock().nowNs();
}

uint64_t highResFrequency()
{
    return 1'000'000'000ull;
}

void sleepMs(uint32_t ms)
{
    Clock& c = clock();
    if (ms == 0) {
        std::this_thread::yield();
        return;
    }
    std::mutex m;
    std::condition_variable cv;
    std::unique_lock lock(m);
    // The deadline is kept in nanoseconds so that a sleep never ends early by the rounding of the start.
    uint64_t deadlineNs = c.nowNs() + uint64_t{ms} * 1'000'000;
    for (uint64_t now = c.nowNs(); now < deadlineNs; now = c.nowNs())
        c.waitUntil(lock, cv, (deadlineNs + 999'999) / 1'000'000);
}

}  // namespace plat
