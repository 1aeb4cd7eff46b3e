#pragma once

#include <condition_variable>
#include <cstdint>
#include <mutex>
#include <vector>

namespace plat {

// The process-wide time source. Everything that waits or reads time goes through the installed clock, so
// tests can replace it with a ManualClock and drive timers, sleepers and time-outs deterministically.
class Clock {
public:
    virtual ~Clock() = default;

    // Monotonic milliseconds since an arbitrary origin; never wraps in practice.
    virtual uint64_t nowMs() const = 0;
    // Monotonic nanoseconds, the high-resolution counter.
    virtual uint64_t nowNs() const = 0;

    // Blocks on `cv` (whose mutex `lock` holds) until notified or until the clock reaches `deadlineMs`.
    // Spurious returns are allowed: callers re-check their condition. `deadlineMs` = kNoDeadline waits
    // for a notification only.
    virtual void waitUntil(std::unique_lock<std::mutex>& lock, std::condition_variable& cv,
                           uint64_t deadlineMs) = 0;

    static constexpr uint64_t kNoDeadline = UINT64_MAX;
};

// Real time: CLOCK_MONOTONIC.
class RealClock final : public Clock {
public:
    uint64_t nowMs() const override;
    uint64_t nowNs() const override;
    void waitUntil(std::unique_lock<std::mutex>& lock, std::condition_variable& cv, uint64_t deadlineMs) override;
};

// Virtual time for tests. Time stands still until `advance`; every waiter whose deadline is reached is woken.
class ManualClock final : public Clock {
public:
    explicit ManualClock(uint64_t startMs = 1'000'000);
    ~ManualClock() override;

    uint64_t nowMs() const override;
    uint64_t nowNs() const override;
    void waitUntil(std::unique_lock<std::mutex>& lock, std::condition_variable& cv, uint64_t deadlineMs) override;

    // Moves time on and wakes the waiters whose deadline it reached.
    void advance(uint64_t ms);
    // Number of threads blocked in waitUntil for a time not yet reached (or for a notification only).
    size_t waiterCount() const;
    // Waits in real time (up to `realTimeoutMs`) until at least `count` threads block on this clock for a time
    // not yet reached; lets a test know that the thread it drives has reached its wait before it advances time.
    // A waiter whose deadline has passed but that has not woken yet does not count.
    bool awaitWaiters(size_t count, uint32_t realTimeoutMs = 60000) const;
    // Waits in real time (up to `realTimeoutMs`) until at least `count` waiters, woken by something else while
    // an advance() was about to notify them, are held in waitUntil until it has.
    bool awaitHeldWaiters(size_t count, uint32_t realTimeoutMs = 60000) const;

private:
    struct Waiter {
        uint64_t id;
        std::mutex* mutex;
        std::condition_variable* cv;
        uint64_t deadlineMs;
        // advance() is about to lock `mutex` and notify `cv`: the waiter may not return, and so let its caller
        // free them, until this is cleared.
        bool notifying = false;
        // Woke while `notifying` was set and waits for it to clear.
        bool held = false;
    };
    size_t pendingWaitersLocked() const;
    Waiter* findLocked(uint64_t id);
    mutable std::mutex m_mutex;
    mutable std::condition_variable m_waitersChanged;
    uint64_t m_nowNs;               // guarded by m_mutex
    uint64_t m_nextWaiterId = 0;    // guarded by m_mutex
    std::vector<Waiter> m_waiters;  // guarded by m_mutex
};

// The installed clock (a RealClock unless a test installed another).
Clock& clock();
// Installs `c` as the process clock; nullptr restores the real clock. Not to be called while other threads
// are waiting on the clock being replaced.
void setClock(Clock* c);

// Installs a ManualClock for the lifetime of the object.
class ScopedManualClock {
public:
    explicit ScopedManualClock(uint64_t startMs = 1'000'000);
    ~ScopedManualClock();
    ManualClock& operator*() { return m_clock; }
    ManualClock* operator->() { return &m_clock; }

private:
    ManualClock m_clock;
};

// The tick count of the system: milliseconds, wrapping at 2^32.
uint32_t tickCount();
// The multimedia timer: milliseconds, wrapping at 2^32.
uint32_t timeGetTime();
// The high-resolution counter and its frequency in counts per second.
uint64_t highResCounter();
uint64_t highResFrequency();
// Sleeps on the process clock.
void sleepMs(uint32_t ms);

}  // namespace plat
