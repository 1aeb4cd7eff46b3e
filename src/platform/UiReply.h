#pragma once

#include "platform/MessageQueue.h"
#include "platform/Messages.h"
#include "platform/ThreadEnding.h"
#include "platform/Window.h"

#include <condition_variable>
#include <functional>
#include <memory>
#include <mutex>
#include <optional>

namespace plat {

// Always made with std::make_shared: the wait hands shared ownership to the thread-ending watch.
// The answer to a request shown by the backend (a popup menu, a message box, a chooser): the backend answers
// once, from any thread, when the user is done; the thread that asked waits for it. A thread that runs a
// message loop keeps handling its messages while it waits (as a modal loop does), so the windows of the
// thread stay alive. A thread that is ending, or whose loop got WM_QUIT, gets the cancel value.
template <typename T>
class UiReply : public std::enable_shared_from_this<UiReply<T>> {
public:
    explicit UiReply(T cancelValue) : m_cancel(std::move(cancelValue)), m_waiter(currentThreadId()) {}

    // Any thread; the first answer counts.
    void answer(T value)
    {
        std::function<void()> answered;
        {
            std::lock_guard guard(m_mutex);
            if (m_value)
                return;
            m_value = std::move(value);
            answered = std::move(m_whenAnswered);
        }
        m_ready.notify_all();
        postThreadMessage(m_waiter, WM_NULL, 0, 0);
        if (answered)
            answered();
    }
    // Any thread. Runs `fn` once, on the answering thread, when the reply is answered (at once when it is
    // already): a backend closes what it shows when the asker gave up waiting (its thread ended).
    void whenAnswered(std::function<void()> fn)
    {
        {
            std::lock_guard guard(m_mutex);
            if (!m_value) {
                m_whenAnswered = std::move(fn);
                return;
            }
        }
        fn();
    }
    void cancel() { answer(m_cancel); }

    bool answered() const
    {
        std::lock_guard guard(m_mutex);
        return m_value.has_value();
    }
    const T& cancelValue() const { return m_cancel; }

    // The thread that created the reply: waits for the answer.
    T await()
    {
        // The watch may fire on another thread just as the answer comes: it keeps the reply alive meanwhile.
        EndingWatch watch([self = this->shared_from_this()] { self->cancel(); });
        if (MessageQueue::forThread(m_waiter)) {
            if (!waitPumping([this] { return answered(); }, kInfinite))
                cancel();
        } else {
            std::unique_lock lock(m_mutex);
            m_ready.wait(lock, [this] { return m_value.has_value(); });
        }
        std::lock_guard guard(m_mutex);
        return *m_value;
    }

private:
    const T m_cancel;
    const uint32_t m_waiter;
    mutable std::mutex m_mutex;
    std::condition_variable m_ready;
    std::optional<T> m_value;  // guarded by m_mutex
    std::function<void()> m_whenAnswered;  // guarded by m_mutex
};

}  // namespace plat
