#include "platform/Backend.h"

#include "platform/HeadlessBackend.h"

#include <atomic>
#include <mutex>
#include <vector>

namespace plat {

namespace {

// Never destroyed: windows of threads that end during exit still report to it.
std::atomic<Backend*> s_backend{nullptr};
// Replaced backends stay alive for the life of the process, as the installed one does: a thread may still be
// inside one of their calls. Kept here rather than dropped, so that they are not reported as leaks.
std::mutex s_retiredMutex;
auto* s_retired = new std::vector<std::unique_ptr<Backend>>;  // guarded by s_retiredMutex

Backend* headless()
{
    static HeadlessBackend* s_headless = new HeadlessBackend();
    return s_headless;
}

}  // namespace

Backend& backend()
{
    Backend* b = s_backend.load(std::memory_order_acquire);
    return b ? *b : *headless();
}

void setBackend(std::unique_ptr<Backend> b)
{
    Backend* previous = s_backend.exchange(b.release(), std::memory_order_acq_rel);
    if (previous) {
        std::lock_guard guard(s_retiredMutex);
        s_retired->emplace_back(previous);
    }
}

}  // namespace plat
