/*
 * Implements one message queue per thread: current() creates it on first use and registers it by
 * thread id for postThreadMessage, and a thread-local holder ends it when the thread exits. Posted
 * messages, a quit flag and a list of windows to paint sit under one mutex, and one condition
 * variable wakes the owner when any of them changes. retrieve hands them out in a fixed priority,
 * after first running any queued sends. A send from another thread is a shared Sent record pushed
 * onto the owner's queue; the owner runs the procedure and reports through completeSend on the
 * sender's queue, which waitForReply watches while it runs sends to its own thread. Ending the
 * queue, or its outermost loop, fails every queued send with no result.
 */
#include "platform/MessageQueue.h"

#include "platform/Backend.h"
#include "platform/DesktopEvents.h"

#include "platform/Input.h"
#include "platform/Messages.h"
#include "platform/Timer.h"
#include "platform/WindowTable.h"

#include <unistd.h>

#include <algorithm>
#include <cassert>
#include <unordered_map>

namespace plat {

// A send waiting for, or being handled by, the owner of its window. The result fields are guarded by the
// sender's queue mutex.
struct MessageQueue::Sent {
    Message message;
    // The queue that completeSend reports to; holding it here keeps that queue alive while the
    // send is pending.
    std::shared_ptr<MessageQueue> sender;
    // Set by completeSend; waitForReply returns once it is true, and result stays nullopt when the
    // send failed.
    bool finished = false;
    std::optional<LResult> result;
};

namespace {

// Threads with a queue, for postThreadMessage.
struct QueueRegistry {
    std::mutex mutex;
    // Weak, so the registry does not keep a queue alive; forThread gets null once the queue is
    // gone.
    std::unordered_map<uint32_t, std::weak_ptr<MessageQueue>> queues;  // guarded by mutex
};

QueueRegistry& registry()
{
    static QueueRegistry* s_registry = new QueueRegistry();  // outlives threads that end during exit
    return *s_registry;
}

// Ends the thread's queue when the thread ends.
struct QueueHolder {
    std::shared_ptr<MessageQueue> queue;
    ~QueueHolder()
    {
        if (queue)
            queue->end();
    }
};
// Destroyed when the thread exits, which runs end() on its queue; senders holding the shared
// pointer keep the object itself alive.
thread_local QueueHolder t_holder;

// Example: timeoutMs 500 at nowMs 1000 gives 1500; kInfinite maps to kNoDeadline, which the waits
// treat as no limit.
uint64_t deadlineAfter(uint32_t timeoutMs)
{
    return timeoutMs == kInfinite ? Clock::kNoDeadline : clock().nowMs() + timeoutMs;
}

// The character a key types without modifiers, 0 when it types none.
}  // namespace

uint32_t currentThreadId()
{
    // gettid is read once per thread and cached; the id keys the registry.
    static thread_local uint32_t t_id = static_cast<uint32_t>(::gettid());
    return t_id;
}

MessageQueue::MessageQueue(uint32_t threadId)
    : m_threadId(threadId)
    , m_timers(std::make_unique<TimerList>())
{
}

MessageQueue::~MessageQueue() = default;

// The returned reference stays valid for the thread's life because t_holder owns the queue.
const std::shared_ptr<MessageQueue>& MessageQueue::current()
{
    if (!t_holder.queue) {
        t_holder.queue = std::make_shared<MessageQueue>(currentThreadId());
        QueueRegistry& r = registry();
        std::lock_guard guard(r.mutex);
        // A later queue with the same thread id replaces an earlier entry; end() removes the entry
        // only while it still points to that queue.
        r.queues[t_holder.queue->threadId()] = t_holder.queue;
    }
    return t_holder.queue;
}

std::shared_ptr<MessageQueue> MessageQueue::forThread(uint32_t threadId)
{
    QueueRegistry& r = registry();
    std::lock_guard guard(r.mutex);
    auto it = r.queues.find(threadId);
    return it == r.queues.end() ? nullptr : it->second.lock();
}

bool MessageQueue::isCurrent() const
{
    return t_holder.queue.get() == this;
}

bool MessageQueue::post(const Message& message)
{
    {
        std::lock_guard guard(m_mutex);
        // After end() nothing is queued, so postMessage to a window of an ended thread returns
        // false.
        if (m_ended)
            return false;
        m_posted.push_back(message);
    }
    m_wake.notify_all();
    return true;
}

void MessageQueue::postQuit(int exitCode)
{
    {
        std::lock_guard guard(m_mutex);
        // Quit is a flag, not a queued message: retrieve gives it only after every posted message,
        // and a second postQuit overwrites the code.
        m_quitPosted = true;
        m_quitCode = exitCode;
    }
    m_wake.notify_all();
}

void MessageQueue::wake()
{
    {
        std::lock_guard guard(m_mutex);
        // m_woken counts as input in hasInputLocked, so a waiter returns with nothing queued;
        // waitForInput clears it.
        m_woken = true;
    }
    m_wake.notify_all();
}

void MessageQueue::addPaintWindow(WindowHandle window)
{
    {
        std::lock_guard guard(m_mutex);
        // Duplicates are skipped, so each window is listed once however often it is added, and no
        // wake-up is sent for it.
        if (std::find(m_paintWindows.begin(), m_paintWindows.end(), window) != m_paintWindows.end())
            return;
        m_paintWindows.push_back(window);
    }
    m_wake.notify_all();
}

void MessageQueue::removePaintWindow(WindowHandle window)
{
    std::lock_guard guard(m_mutex);
    std::erase(m_paintWindows, window);
}

std::vector<WindowHandle> MessageQueue::paintWindows() const
{
    std::lock_guard guard(m_mutex);
    return m_paintWindows;
}

void MessageQueue::failSendsTo(const std::vector<WindowHandle>& windows)
{
    std::vector<std::shared_ptr<Sent>> failed;
    {
        std::lock_guard guard(m_mutex);
        // Collected under the lock and failed after it, so completeSend never takes a sender's
        // mutex while this one is held.
        for (auto it = m_sent.begin(); it != m_sent.end();) {
            if (std::find(windows.begin(), windows.end(), (*it)->message.window) != windows.end()) {
                failed.push_back(*it);
                it = m_sent.erase(it);
            } else {
                ++it;
            }
        }
    }
    failSends(std::move(failed));
}

void MessageQueue::forgetWindow(WindowHandle window)
{
    {
        std::lock_guard guard(m_mutex);
        std::erase_if(m_posted, [&](const Message& m) { return m.window == window; });
        std::erase(m_paintWindows, window);
    }
    // Timers and sends are handled after m_mutex is released.
    m_timers->killAll(window);
    failSendsTo({window});
}

void MessageQueue::end()
{
    // First refuse sends: a WM_DESTROY handler below may wait for a thread that is sending to another of
    // this thread's windows, which nothing would handle any more.
    std::vector<std::shared_ptr<Sent>> failed;
    {
        std::lock_guard guard(m_mutex);
        // m_ended also stops post and queueSend, so nothing new arrives while the windows are
        // destroyed.
        m_ended = true;
        failed.assign(m_sent.begin(), m_sent.end());
        m_sent.clear();
    }
    failSends(std::move(failed));
    destroyThreadWindows(*this);
    {
        std::lock_guard guard(m_mutex);
        // Whatever the window destruction left behind is dropped here.
        m_posted.clear();
        m_paintWindows.clear();
    }
    QueueRegistry& r = registry();
    std::lock_guard guard(r.mutex);
    auto it = r.queues.find(m_threadId);
    if (it != r.queues.end() && it->second.lock().get() == this)
        r.queues.erase(it);
}

void MessageQueue::resumeLoop()
{
    std::lock_guard guard(m_mutex);
    // Lets queueSend accept sends again after loopEnded.
    m_loopEnded = false;
}

bool MessageQueue::hasEnded() const
{
    std::lock_guard guard(m_mutex);
    return m_ended;
}

void MessageQueue::loopEnded()
{
    std::vector<std::shared_ptr<Sent>> failed;
    {
        std::lock_guard guard(m_mutex);
        // Unlike end(), posts still arrive; only sends fail until resumeLoop.
        m_loopEnded = true;
        failed.assign(m_sent.begin(), m_sent.end());
        m_sent.clear();
    }
    failSends(std::move(failed));
}

void MessageQueue::failSends(std::vector<std::shared_ptr<Sent>> sends)
{
    // Each sender gets nullopt, so its trySendMessage fails without the procedure having run.
    for (const auto& sent : sends)
        sent->sender->completeSend(sent, std::nullopt);
}

bool MessageQueue::hasInputLocked() const
{
    // Due timers are not part of this test; waitForInput bounds its wait by the next timer
    // instead.
    return !m_posted.empty() || !m_sent.empty() || m_quitPosted || !m_paintWindows.empty() || m_woken;
}

bool MessageQueue::retrieve(Message& out, PeekMode mode)
{
    assert(isCurrent());
    // Sends run first and are never returned to the caller.
    handleSentMessages();
    {
        std::lock_guard guard(m_mutex);
        if (!m_posted.empty()) {
            out = m_posted.front();
            // NoRemove leaves the message at the front, so the next retrieve returns it again.
            if (mode == PeekMode::Remove)
                m_posted.pop_front();
            return true;
        }
        if (m_quitPosted) {
            // WM_QUIT has no window and carries the exit code in wParam; it is built afresh on
            // each call.
            out = Message{{}, WM_QUIT, static_cast<WParam>(m_quitCode), 0, tickCount()};
            if (mode == PeekMode::Remove)
                m_quitPosted = false;
            return true;
        }
    }
    // WM_PAINT is made on demand and returned in either mode; nothing in retrieve takes the window
    // off the paint list.
    if (WindowHandle w = nextWindowToPaint(*this)) {
        out = Message{w, WM_PAINT, 0, 0, tickCount()};
        return true;
    }
    return m_timers->takeDue(clock().nowMs(), out, mode);
}

void MessageQueue::waitForInput(uint64_t deadlineMs)
{
    backend().threadIdle();
    Clock& c = clock();
    // Example: with no deadline and a timer due at 2000, the wait ends at 2000, so the timer fires
    // without other input.
    uint64_t until = std::min(deadlineMs, m_timers->nextDueMs());
    std::unique_lock lock(m_mutex);
    // Tested under the lock that post and wake set their state under before notifying, so input
    // arriving after retrieve is not missed.
    if (!hasInputLocked() && (until == Clock::kNoDeadline || c.nowMs() < until))
        c.waitUntil(lock, m_wake, until);
    // One wake() is used up by one wait.
    m_woken = false;
}

void MessageQueue::handleSentMessages()
{
    for (;;) {
        std::shared_ptr<Sent> sent;
        {
            std::lock_guard guard(m_mutex);
            if (m_sent.empty())
                return;
            // Taken one at a time, so sends queued while a procedure runs are handled in the same
            // call.
            sent = m_sent.front();
            m_sent.pop_front();
        }
        const Message& m = sent->message;
        std::optional<LResult> result;
        // Only this thread destroys its windows, so a window alive now stays alive until its procedure runs.
        if (isWindow(m.window))
            result = callProc(m.window, m.message, m.wParam, m.lParam);
        // A send to a dead window is still completed, with nullopt, so its sender stops waiting.
        sent->sender->completeSend(sent, result);
    }
}

bool MessageQueue::queueSend(const std::shared_ptr<Sent>& sent)
{
    {
        std::lock_guard guard(m_mutex);
        // A thread between loops refuses sends, so no sender blocks on a thread that is not taking
        // messages.
        if (m_ended || m_loopEnded)
            return false;
        m_sent.push_back(sent);
    }
    m_wake.notify_all();
    return true;
}

bool MessageQueue::cancelSend(const std::shared_ptr<Sent>& sent)
{
    std::lock_guard guard(m_mutex);
    auto it = std::find(m_sent.begin(), m_sent.end(), sent);
    // Missing means the owner already took it; the caller fails the send either way.
    if (it == m_sent.end())
        return false;
    m_sent.erase(it);
    return true;
}

bool MessageQueue::waitForReply(const std::shared_ptr<Sent>& sent, uint64_t deadlineMs)
{
    assert(isCurrent());
    Clock& c = clock();
    for (;;) {
        {
            std::unique_lock lock(m_mutex);
            // finished is read under the same mutex completeSend sets it under, so its
            // notification cannot be lost.
            if (sent->finished)
                return true;
            // The thread sleeps only while no send to it is queued; otherwise it handles them and
            // checks again.
            if (m_sent.empty()) {
                if (deadlineMs != Clock::kNoDeadline && c.nowMs() >= deadlineMs)
                    return false;
                c.waitUntil(lock, m_wake, deadlineMs);
                continue;
            }
        }
        // Sends to this thread run while it waits: two threads sending to each other do not deadlock.
        handleSentMessages();
    }
}

std::optional<LResult> MessageQueue::resultOf(const std::shared_ptr<Sent>& sent) const
{
    std::lock_guard guard(m_mutex);
    return sent->result;
}

void MessageQueue::completeSend(const std::shared_ptr<Sent>& sent, std::optional<LResult> result)
{
    {
        std::lock_guard guard(m_mutex);
        // Runs on the sender's queue from the owner thread, or from the owner's failure paths.
        sent->finished = true;
        sent->result = result;
    }
    m_wake.notify_all();
}

// --- the public functions ---

bool postMessage(WindowHandle window, uint32_t message, WParam wParam, LParam lParam)
{
    WindowTable& table = WindowTable::instance();
    // The window is looked up and posted to under the table lock, as trySendMessage does.
    std::lock_guard guard(table.mutex());
    WindowRecord* record = table.find(window);
    if (!record)
        return false;
    return record->owner->post(Message{window, message, wParam, lParam, tickCount()});
}

bool postThreadMessage(uint32_t threadId, uint32_t message, WParam wParam, LParam lParam)
{
    std::shared_ptr<MessageQueue> queue = MessageQueue::forThread(threadId);
    // Thread messages carry no window; dispatchMessage returns 0 for them.
    return queue && queue->post(Message{{}, message, wParam, lParam, tickCount()});
}

void postQuit(int exitCode)
{
    MessageQueue::current()->postQuit(exitCode);
}

std::optional<LResult> trySendMessage(WindowHandle window, uint32_t message, WParam wParam, LParam lParam,
                                      uint32_t timeoutMs)
{
    const std::shared_ptr<MessageQueue>& self = MessageQueue::current();
    auto sent = std::make_shared<MessageQueue::Sent>();
    sent->message = Message{window, message, wParam, lParam, tickCount()};
    sent->sender = self;
    std::shared_ptr<MessageQueue> owner;
    {
        WindowTable& table = WindowTable::instance();
        std::lock_guard guard(table.mutex());
        WindowRecord* record = table.find(window);
        if (!record)
            return std::nullopt;
        owner = record->owner;
        // A window whose destruction began takes no sends from other threads: its owner may be waiting for
        // the sender (a thread it stops in WM_DESTROY). Queued under the table lock, so that destroyWindow,
        // which marks the window under it and then fails what is queued, leaves no send behind.
        if (owner != self && (record->destroying || !owner->queueSend(sent)))
            return std::nullopt;
    }
    // Same thread: the procedure runs directly and the Sent record is never queued.
    if (owner == self)
        return callProc(window, message, wParam, lParam);

    if (!self->waitForReply(sent, deadlineAfter(timeoutMs))) {
        // Timed out: withdrawn if still queued; if the owner is handling it, its result goes nowhere.
        owner->cancelSend(sent);
        return std::nullopt;
    }
    // nullopt here when the owner failed the send.
    return self->resultOf(sent);
}

LResult sendMessage(WindowHandle window, uint32_t message, WParam wParam, LParam lParam)
{
    // A failed send and a result of 0 look alike to the caller.
    return trySendMessage(window, message, wParam, lParam).value_or(0);
}

bool getMessage(Message& out)
{
    MessageQueue& self = *MessageQueue::current();
    // Each call clears a loop-ended state, so sends are accepted again.
    self.resumeLoop();
    while (!self.retrieve(out, PeekMode::Remove))
        self.waitForInput(Clock::kNoDeadline);
    if (out.message != WM_QUIT)
        return true;
    // A loop nested in a window procedure leaves sends working; only the outermost loop fails
    // them.
    if (!insideWindowProc())
        self.loopEnded();
    return false;
}

bool peekMessage(Message& out, PeekMode mode)
{
    MessageQueue& self = *MessageQueue::current();
    self.resumeLoop();
    return self.retrieve(out, mode);
}

LResult dispatchMessage(const Message& message)
{
    if (!message.window)
        return 0;
    if (message.message == WM_PAINT)
        return dispatchPaint(message.window);
    if (handleDesktopMessage(message.window, message.message, message.wParam, message.lParam))
        return 0;
    return callProc(message.window, message.message, message.wParam, message.lParam);
}

bool translateMessage(const Message& message)
{
    if (message.message != WM_KEYDOWN || !message.window || (message.lParam & kKeyTypedByInputMethod))
        return false;
    uint32_t ch = translatedCharacter(static_cast<uint32_t>(message.wParam));
    if (!ch)
        return false;
    // Posted rather than sent, so WM_CHAR comes after the messages already queued.
    return postMessage(message.window, WM_CHAR, ch, message.lParam);
}

int runMessageLoop()
{
    Message m;
    while (getMessage(m)) {
        translateMessage(m);
        dispatchMessage(m);
    }
    // m holds the WM_QUIT here, so wParam is the code given to postQuit.
    return static_cast<int>(m.wParam);
}

namespace {

// Handles one ready message; false when none is ready or WM_QUIT is next (left pending).
bool pumpOne(MessageQueue& self)
{
    Message m;
    if (!self.retrieve(m, PeekMode::Remove))
        return false;
    if (m.message == WM_QUIT) {
        // Re-posting restores the quit flag, so an outer getMessage still sees WM_QUIT.
        self.postQuit(static_cast<int>(m.wParam));
        return false;
    }
    translateMessage(m);
    dispatchMessage(m);
    return true;
}

bool quitPending(MessageQueue& self)
{
    Message m;
    // True only once nothing else is ready, because posted messages come before WM_QUIT.
    return self.retrieve(m, PeekMode::NoRemove) && m.message == WM_QUIT;
}

}  // namespace

size_t pumpPending()
{
    MessageQueue& self = *MessageQueue::current();
    self.resumeLoop();
    size_t handled = 0;
    while (pumpOne(self))
        ++handled;
    // Everything ready has been handled: what this thread painted is a whole frame.
    backend().threadIdle();
    return handled;
}

bool waitPumping(const std::function<bool()>& done, uint32_t timeoutMs)
{
    MessageQueue& self = *MessageQueue::current();
    self.resumeLoop();
    uint64_t deadline = deadlineAfter(timeoutMs);
    for (;;) {
        while (pumpOne(self)) {
            // Checked after every message, so the message that makes done true ends the wait.
            if (done())
                return true;
        }
        if (done())
            return true;
        if (quitPending(self))
            return false;
        if (deadline != Clock::kNoDeadline && clock().nowMs() >= deadline)
            return false;
        // Returns at the deadline, at the next due timer, or on new input.
        self.waitForInput(deadline);
    }
}

}  // namespace plat
