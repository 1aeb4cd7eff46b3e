#pragma once

#include <mutex>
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

    // Any thread, this one included: runs `work` later on the GTK thread, after the work posted before it;
    // never at once, never on the calling thread. Dropped once the loop has ended.
    void run(std::function<void()> work);
    // Any thread but this one (where it runs at once): runs `work` there and waits for its result; once the
    // loop has ended, gives T's default. Work taken before the end still runs: the thread finishes what it
    // was given before it ends.
    template <typename T>
    T call(std::function<T()> work)
    {
        if (isCurrent())
            return work();
        auto task = std::make_shared<std::packaged_task<T()>>(std::move(work));
        std::future<T> result = task->get_future();
        if (!post([task] { (*task)(); }))
            return T{};
        return result.get();
    }
    bool isCurrent() const { return std::this_thread::get_id() == m_id; }

private:
    GtkThread() = default;
    // False when the loop has ended and the work was dropped.
    bool post(std::function<void()> work);
    void finish();

    std::thread m_thread;
    std::thread::id m_id;
    std::mutex m_mutex;
    bool m_stopped = false;  // guarded by m_mutex: no work is taken any more
};

}  // namespace plat
