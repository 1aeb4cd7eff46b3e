#include "platform/Backend.h"

#include "platform/HeadlessBackend.h"

#include <atomic>

namespace plat {

namespace {

// Never destroyed: windows of threads that end during exit still report to it.
std::atomic<Backend*> s_backend{nullptr};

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
    // A replaced backend stays alive: a thread may still be inside one of its calls.
    s_backend.store(b.release(), std::memory_order_release);
}

}  // namespace plat
