#pragma once

#include "platform/Clock.h"
#include "platform/Types.h"

#include <condition_variable>
#include <cstdint>
#include <deque>
#include <functional>
#include <memory>
#include <mutex>
#include <optional>
#include <vector>

// Messages: one queue per thread, created when the thread first uses it. What a thread takes from its
// queue comes in this order: sent messages (handled inside the call, never returned), posted messages,
// WM_QUIT, WM_PAINT for a window with an update region, WM_TIMER for a due timer. WM_PAINT and WM_TIMER are
// made when asked for, so any number of invalidations gives one WM_PAINT and an overdue timer fires once.
// Every wait runs on the process clock.
namespace plat {

class TimerList;

struct Message {
    WindowHandle window;  // none for a thread message
    uint32_t message = 0;
    WParam wParam = 0;
    LParam lParam = 0;
    uint32_t timeMs = 0;  // tick count when posted
};

constexpr uint32_t kInfinite = 0xFFFFFFFF;

// Any thread. False for a dead window or one whose thread has ended.
bool postMessage(WindowHandle window, uint32_t message, WParam wParam, LParam lParam);
// Any thread. A message without a window to the thread's queue; false when no such thread has a queue.
bool postThreadMessage(uint32_t threadId, uint32_t message, WParam wParam, LParam lParam);
// WM_QUIT for the calling thread, taken once the posted messages before it are handled.
void postQuit(int exitCode);

// Any thread. On the owner thread the procedure is called directly. From another thread the message is
// queued to the owner and runs there; the sender handles the messages sent to its own thread while it waits.
// Fails (nullopt) without calling the procedure when the window is or becomes dead before its turn (for a
// sender on another thread: once its destruction has begun), when its thread has ended its message loop or
// its queue, or after `timeoutMs` (kInfinite: no limit). A send that times out while its procedure already runs
// returns all the same and the procedure goes on without it: with a time-out, pass only data that outlives
// the call, never a buffer on the sender's stack.
std::optional<LResult> trySendMessage(WindowHandle window, uint32_t message, WParam wParam, LParam lParam,
                                      uint32_t timeoutMs = kInfinite);
// As trySendMessage; 0 on failure.
LResult sendMessage(WindowHandle window, uint32_t message, WParam wParam, LParam lParam);

// Waits for a message. False for WM_QUIT (its exit code in wParam). WM_QUIT taken by a thread that runs no
// window procedure (its outermost loop) ends the loop: sends waiting for it fail, and new ones fail until
// the thread takes messages again or creates a window.
bool getMessage(Message& out);
enum class PeekMode { NoRemove, Remove };
// Without waiting; false when nothing is ready.
bool peekMessage(Message& out, PeekMode mode);
LResult dispatchMessage(const Message& message);
// Posts WM_CHAR for a WM_KEYDOWN of a key that types a character. True when it posted.
bool translateMessage(const Message& message);
// getMessage, translateMessage and dispatchMessage until WM_QUIT; returns its exit code. Nests: a handler
// may run its own loop.
int runMessageLoop();
// Handles everything ready now without waiting, translated as runMessageLoop does (a WM_QUIT is left
// pending); returns how many it handled.
size_t pumpPending();
// Handles messages until `done` returns true or `timeoutMs` passes on the process clock (kInfinite: no
// limit); a pending WM_QUIT also ends the wait. `done` is tested after each message and at each wake-up;
// another thread that makes it true should post to this thread to wake it. Returns `done()`.
bool waitPumping(const std::function<bool()>& done, uint32_t timeoutMs);

// One thread's queue. Reached through the functions above; public for the platform's own parts.
class MessageQueue {
public:
    explicit MessageQueue(uint32_t threadId);
    ~MessageQueue();
    MessageQueue(const MessageQueue&) = delete;
    MessageQueue& operator=(const MessageQueue&) = delete;

    // The calling thread's queue, created on first use.
    static const std::shared_ptr<MessageQueue>& current();
    static std::shared_ptr<MessageQueue> forThread(uint32_t threadId);

    uint32_t threadId() const { return m_threadId; }
    bool isCurrent() const;

    // Any thread. False once the queue ended.
    bool post(const Message& message);
    void postQuit(int exitCode);
    // Wakes a thread that waits on its queue.
    void wake();

    // The paint state of windows: set by the window code under the window table lock.
    void addPaintWindow(WindowHandle window);
    void removePaintWindow(WindowHandle window);
    std::vector<WindowHandle> paintWindows() const;

    // Owner thread: fails the sends queued for these windows, whose destruction began (no new ones come).
    void failSendsTo(const std::vector<WindowHandle>& windows);
    // Owner thread: fails the sends to a window that is being destroyed and drops its posted messages.
    void forgetWindow(WindowHandle window);
    // Owner thread: the thread ends; sends to it fail from now on, its windows are destroyed and everything
    // pending fails.
    void end();

    // Owner thread.
    bool retrieve(Message& out, PeekMode mode);
    // Owner thread: returns when something may be ready or at `deadlineMs`.
    void waitForInput(uint64_t deadlineMs);
    // Owner thread: handles every send addressed to this thread.
    void handleSentMessages();
    // Owner thread: the thread takes messages again after its loop ended.
    void resumeLoop();
    // The thread is ending (end() began).
    bool hasEnded() const;
    // Owner thread: a WM_QUIT was taken by the outermost loop.
    void loopEnded();

    struct Sent;
    // Any thread, with the window table lock held: queues a send; false when the queue does not take sends now.
    bool queueSend(const std::shared_ptr<Sent>& sent);
    // Sender's thread: cancels a queued send that timed out; false when the owner already took it.
    bool cancelSend(const std::shared_ptr<Sent>& sent);
    // Sender's thread: waits for a send to finish while handling sends to this thread. False on time-out.
    bool waitForReply(const std::shared_ptr<Sent>& sent, uint64_t deadlineMs);
    void completeSend(const std::shared_ptr<Sent>& sent, std::optional<LResult> result);
    std::optional<LResult> resultOf(const std::shared_ptr<Sent>& sent) const;

    TimerList& timers() { return *m_timers; }

private:
    bool hasInputLocked() const;
    void failSends(std::vector<std::shared_ptr<Sent>> sends);

    const uint32_t m_threadId;
    mutable std::mutex m_mutex;
    std::condition_variable m_wake;                // guarded by m_mutex
    std::deque<Message> m_posted;                  // guarded by m_mutex
    std::deque<std::shared_ptr<Sent>> m_sent;      // guarded by m_mutex
    std::vector<WindowHandle> m_paintWindows;      // guarded by m_mutex
    bool m_quitPosted = false;                     // guarded by m_mutex
    int m_quitCode = 0;                            // guarded by m_mutex
    bool m_loopEnded = false;                      // guarded by m_mutex: sends fail until the loop resumes
    bool m_ended = false;                          // guarded by m_mutex: the thread is gone
    bool m_woken = false;                          // guarded by m_mutex
    std::unique_ptr<TimerList> m_timers;           // owner thread
};

}  // namespace plat
