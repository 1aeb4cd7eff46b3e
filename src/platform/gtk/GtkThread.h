#pragma once

#include <atomic>
#include <functional>
#include <future>
#include <memory>
#include <string>
#include <thread>

namespace plat {

// GTK's own thread. GTK is not thread-safe and wants one thread for all its calls; the platform's window
// threads run message loops of their own, with nested loops (modal dialogs, sends that pump) that GTK's loop
// cannot see. So GTK runs its main loop here, and the two sides meet only through posts: window threads post
// work to this thread (run), and this thread hands the user's input to the window threads through the
// platform's any-thread input and desktop-event functions. No viewer code ever runs on this thread, and this
// thread never waits for a window thread, so a window thread may wait for it (call).
class GtkThread {
public:
    // Opens the display named by the environment on a new thread; nullptr, with the reason in `error`, when
    // GTK cannot open it.
    static std::unique_ptr<GtkThread> start(std::string& error);
    // The loop runs for the life of the process (GTK cannot be opened twice in one process), and ends at its
    // exit, before the libraries unload.
    ~GtkThread();
    // Ends GTK's loop and waits for the thread; work posted afterwards never runs.
    void stop();
    GtkThread(const GtkThread&) = delete;
    GtkThread& operator=(const GtkThread&) = delete;

    // Any thread: runs `work` on the GTK thread, after the work posted before it.
    void run(std::function<void()> work);
    // Any thread but this one (where it runs at once): runs `work` there and waits for its result; once the
    // loop has ended, gives T's default at once.
    template <typename T>
    T call(std::function<T()> work)
    {
        if (isCurrent())
            return work();
        if (m_stopped.load())
            return T{};
        auto task = std::make_shared<std::packaged_task<T()>>(std::move(work));
        std::future<T> result = task->get_future();
        run([task] { (*task)(); });
        return result.get();
    }
    bool isCurrent() const { return std::this_thread::get_id() == m_id; }

private:
    GtkThread() = default;

    std::thread m_thread;
    std::thread::id m_id;
    std::atomic<bool> m_stopped{false};
};

}  // namespace plat
