#pragma once

#include <cstdint>
#include <functional>

// Whether a thread is ending, for waits that must give up then instead of holding the thread: a message box
// asked for by a thread that is being stopped returns its cancel answer. A thread counts as ending once it was
// marked (the worker-thread code marks a thread when asked to stop) or once its message queue ended.
namespace plat {

// Any thread. Marks the thread and wakes its waits that watch for it.
void markThreadEnding(uint32_t threadId);
// Any thread. The thread runs on (a worker started again reuses nothing of the mark).
void clearThreadEnding(uint32_t threadId);
// The calling thread, or `threadId`.
bool isThreadEnding();
bool isThreadEnding(uint32_t threadId);

// While it lives, `onEnding` runs (on the marking thread, or at once on this one when already marked) when the
// calling thread is marked as ending. `onEnding` must be quick and must not block.
class EndingWatch {
public:
    explicit EndingWatch(std::function<void()> onEnding);
    ~EndingWatch();
    EndingWatch(const EndingWatch&) = delete;
    EndingWatch& operator=(const EndingWatch&) = delete;

private:
    uint32_t m_threadId;
    uint64_t m_serial;
};

}  // namespace plat
