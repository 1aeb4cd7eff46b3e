/*
 * Per-thread timers: setTimer and killTimer check that the window belongs to the calling thread,
 * then delegate to the TimerList of the current thread's MessageQueue. The list holds (window, id)
 * entries, each with a period and an absolute due time on the process clock. The queue asks
 * nextDueMs how long it may sleep and takeDue for the next WM_TIMER.
 */
#include "platform/Timer.h"

#include "platform/Messages.h"
#include "platform/Window.h"

#include <algorithm>
#include <cassert>

namespace plat {

bool setTimer(WindowHandle window, uintptr_t id, uint32_t periodMs)
{
    if (!isWindow(window) || !isOwnerThread(window)) {
        // Only a live window of another thread trips the assert; a dead window just returns false.
        assert(!isWindow(window) && "setTimer on a window of another thread");
        return false;
    }
    MessageQueue::current()->timers().set(window, id, periodMs, clock().nowMs());
    return true;
}

bool killTimer(WindowHandle window, uintptr_t id)
{
    if (!isOwnerThread(window))
        return false;
    return MessageQueue::current()->timers().kill(window, id);
}

void TimerList::set(WindowHandle window, uintptr_t id, uint32_t periodMs, uint64_t nowMs)
{
    // A period of 0 would fire on every empty queue; one millisecond is the smallest step of the clock.
    periodMs = std::max<uint32_t>(periodMs, 1);
    for (Timer& t : m_timers) {
        if (t.window == window && t.id == id) {
            t.periodMs = periodMs;
            // Restarting reschedules from now: setting 100 ms at now 5000 makes it due at 5100,
            // whatever its old due time.
            t.dueMs = nowMs + periodMs;
            return;
        }
    }
    m_timers.push_back({window, id, periodMs, nowMs + periodMs});
}

bool TimerList::kill(WindowHandle window, uintptr_t id)
{
    auto it = std::find_if(m_timers.begin(), m_timers.end(),
                           [&](const Timer& t) { return t.window == window && t.id == id; });
    if (it == m_timers.end())
        return false;
    m_timers.erase(it);
    return true;
}

void TimerList::killAll(WindowHandle window)
{
    std::erase_if(m_timers, [&](const Timer& t) { return t.window == window; });
}

uint64_t TimerList::nextDueMs() const
{
    // Stays kNoDeadline when the list is empty.
    uint64_t due = Clock::kNoDeadline;
    for (const Timer& t : m_timers)
        due = std::min(due, t.dueMs);
    return due;
}

bool TimerList::takeDue(uint64_t nowMs, Message& out, PeekMode mode)
{
    Timer* first = nullptr;
    for (Timer& t : m_timers) {
        // Strict less-than keeps the earlier list entry on ties.
        if (t.dueMs <= nowMs && (!first || t.dueMs < first->dueMs))
            first = &t;
    }
    if (!first)
        return false;
    out = Message{first->window, WM_TIMER, first->id, 0, static_cast<uint32_t>(nowMs)};
    // A peek leaves dueMs alone, so the same timer is found again. On removal the next period
    // starts at nowMs, not at dueMs: a 100 ms timer due at 1000 and taken at 1350 next fires at
    // 1450, once.
    if (mode == PeekMode::Remove)
        first->dueMs = nowMs + first->periodMs;
    return true;
}

}  // namespace plat
