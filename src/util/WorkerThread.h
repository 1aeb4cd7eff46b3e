#pragma once

#include <atomic>
#include <condition_variable>
#include <cstdint>
#include <mutex>
#include <thread>

namespace trv {

enum class ThreadPriority { Idle, Lowest, BelowNormal, Normal, AboveNormal, Highest, TimeCritical };

// A thread whose body is a repeated step. A thread cannot be killed safely (it may hold a lock), so every
// step must return regularly and every blocking call inside it must be interruptible by the stop flag:
// `stop(T)` reports failure after T ms instead of killing the thread.
//
// A derived class must call stop() in its own destructor: once it is destroyed, its step() is gone.
class WorkerThread {
public:
    WorkerThread() = default;
    virtual ~WorkerThread();
    WorkerThread(const WorkerThread&) = delete;
    WorkerThread& operator=(const WorkerThread&) = delete;

    // Sets the stop flag; the thread sees it between steps.
    virtual void requestStop();
    // Only when not running: clears the stop flag and starts the thread. False when it already runs or no
    // thread could be created.
    virtual bool start();

    // True when no thread runs (any thread that ended is joined and forgotten).
    bool isStopped();
    // Asks the thread to stop and waits for it on the process clock; 0 waits without limit. False when the
    // thread still runs after `timeoutMs` (it is left running: it will end at its next step boundary).
    bool stop(uint32_t timeoutMs);

    void setPriority(ThreadPriority priority);
    ThreadPriority priority() const { return m_priority.load(); }
    bool stopRequested() const { return m_stopFlag.load(std::memory_order_acquire); }
    // The kernel thread id of the running thread, 0 when none runs.
    int threadId() const { return m_threadId.load(std::memory_order_acquire); }

protected:
    virtual void onBegin() {}
    virtual void onEnd() {}
    virtual void step() = 0;

private:
    void body();
    void applyPriority();

    std::mutex m_mutex;              // guards m_thread and m_finished
    std::condition_variable m_ended;
    std::thread m_thread;            // guarded by m_mutex
    bool m_finished = false;         // guarded by m_mutex: the body returned
    std::atomic<bool> m_stopFlag{true};
    // setPriority stores the priority and then reads the id; the thread stores the id and then reads the
    // priority. Both sequentially consistent, so at least one of them applies the newest priority.
    std::atomic<int> m_threadId{0};
    std::atomic<ThreadPriority> m_priority{ThreadPriority::Normal};
};

}  // namespace trv
