#pragma once

#include <cstddef>
#include <cstdint>
#include <list>
#include <memory>
#include <mutex>

namespace trv {

class UrlFetcher;

// Fetchers whose owners went away (UrlFetcher::retire) while their worker may still be in a transfer. Each is
// destroyed once its thread has ended: at a later handover, or by shutdown() when the module leaves the
// process. A thread is never killed (it may hold a lock): one that will not end is reported and left.
class RetiredFetchers {
public:
    // How long the destructor waits for fetchers that shutdown() has not ended.
    static constexpr uint32_t kFinalWaitMs = 200;

    RetiredFetchers() = default;
    // Runs shutdown(kFinalWaitMs); a fetcher that still runs after it is left allocated, never destroyed.
    ~RetiredFetchers();
    RetiredFetchers(const RetiredFetchers&) = delete;
    RetiredFetchers& operator=(const RetiredFetchers&) = delete;

    // The plug-in module's list. Its detach calls shutdown() on it.
    static RetiredFetchers& instance();

    // Asks every listed fetcher to stop, waits up to `waitMs` in all (process clock) for their threads, and
    // destroys those that ended. Each one still running is reported on stderr and stays listed. Returns how
    // many are left.
    size_t shutdown(uint32_t waitMs);

    size_t listedCount() const;
    // How many fetchers this list has destroyed so far.
    uint64_t destroyedCount() const;

private:
    friend class UrlFetcher;
    // Appends `fetcher`, then destroys every listed fetcher whose thread has ended.
    void adopt(std::unique_ptr<UrlFetcher> fetcher);

    mutable std::mutex m_mutex;
    std::list<std::unique_ptr<UrlFetcher>> m_fetchers;  // guarded by m_mutex
    uint64_t m_destroyed = 0;                           // guarded by m_mutex
};

}  // namespace trv
