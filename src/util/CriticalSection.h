#pragma once

#include <mutex>

namespace trv {

// A re-entrant lock: the thread that holds it may take it again, as the viewer's locks allow.
class CriticalSection {
public:
    void enter() { m_mutex.lock(); }
    bool tryEnter() { return m_mutex.try_lock(); }
    void leave() { m_mutex.unlock(); }

    // For std::lock_guard and friends.
    void lock() { enter(); }
    void unlock() { leave(); }

private:
    std::recursive_mutex m_mutex;
};

// Takes a critical section when created and leaves it when destroyed.
class ScopedLock {
public:
    explicit ScopedLock(CriticalSection& section)
        : m_section(section)
    {
        m_section.enter();
    }
    ~ScopedLock() { m_section.leave(); }
    ScopedLock(const ScopedLock&) = delete;
    ScopedLock& operator=(const ScopedLock&) = delete;

private:
    CriticalSection& m_section;
};

}  // namespace trv
