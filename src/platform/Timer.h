#pragma once

#include "platform/MessageQueue.h"
#include "platform/Types.h"

#include <cstdint>
#include <vector>

namespace plat {

// Owner thread. Starts timer `id` of the window, or restarts it with the new period when it exists. WM_TIMER
// (wParam = id) comes when the queue has nothing else and the period has passed on the process clock; a
// timer overdue by several periods fires once, and its next period starts then. False for a dead window
// or one of another thread.
bool setTimer(WindowHandle window, uintptr_t id, uint32_t periodMs);
// Owner thread. False when no such timer runs.
bool killTimer(WindowHandle window, uintptr_t id);

// The timers of one thread's windows. Owner thread only.
class TimerList {
public:
    void set(WindowHandle window, uintptr_t id, uint32_t periodMs, uint64_t nowMs);
    bool kill(WindowHandle window, uintptr_t id);
    void killAll(WindowHandle window);
    // The earliest due time, Clock::kNoDeadline without timers.
    uint64_t nextDueMs() const;
    // A WM_TIMER for the first due timer (the one due longest); with Remove its next period starts at `nowMs`.
    bool takeDue(uint64_t nowMs, Message& out, PeekMode mode);
    size_t size() const { return m_timers.size(); }

private:
    struct Timer {
        WindowHandle window;
        uintptr_t id;
        uint32_t periodMs;
        uint64_t dueMs;
    };
    std::vector<Timer> m_timers;
};

}  // namespace plat
