#include "util/RetiredFetchers.h"

#include "platform/Clock.h"
#include "util/UrlFetcher.h"

#include <cstdio>
#include <vector>

namespace trv {

RetiredFetchers::~RetiredFetchers()
{
    if (shutdown(kFinalWaitMs) == 0)
        return;
    // Destroying a fetcher waits for its thread, which would hang the process's end: leave them allocated.
    std::lock_guard lock(m_mutex);
    for (std::unique_ptr<UrlFetcher>& fetcher : m_fetchers)
        (void)fetcher.release();
}

RetiredFetchers& RetiredFetchers::instance()
{
    static RetiredFetchers s_list;
    return s_list;
}

void RetiredFetchers::adopt(std::unique_ptr<UrlFetcher> fetcher)
{
    std::vector<std::unique_ptr<UrlFetcher>> ended;
    {
        std::lock_guard lock(m_mutex);
        m_fetchers.push_back(std::move(fetcher));
        for (auto it = m_fetchers.begin(); it != m_fetchers.end();) {
            if ((*it)->isStopped()) {
                ended.push_back(std::move(*it));
                it = m_fetchers.erase(it);
            } else {
                ++it;
            }
        }
    }
    // Destroyed outside the lock; their threads have ended, so nothing here waits.
    const size_t count = ended.size();
    ended.clear();
    std::lock_guard lock(m_mutex);
    m_destroyed += count;
}

size_t RetiredFetchers::shutdown(uint32_t waitMs)
{
    // Taken out of the list, so that a handover meanwhile cannot destroy one we wait for.
    std::list<std::unique_ptr<UrlFetcher>> waiting;
    {
        std::lock_guard lock(m_mutex);
        waiting.swap(m_fetchers);
    }
    for (std::unique_ptr<UrlFetcher>& fetcher : waiting)
        fetcher->requestStop();

    plat::Clock& clock = plat::clock();
    const uint64_t deadline = clock.nowMs() + waitMs;
    uint64_t destroyed = 0;
    for (auto it = waiting.begin(); it != waiting.end();) {
        const uint64_t now = clock.nowMs();
        // stop(0) would wait without limit: past the deadline only look.
        const bool ended = now < deadline ? (*it)->stop(static_cast<uint32_t>(deadline - now)) : (*it)->isStopped();
        if (ended) {
            it = waiting.erase(it);
            ++destroyed;
        } else {
            ++it;
        }
    }
    const size_t left = waiting.size();
    if (left > 0)
        std::fprintf(stderr, "trevolan: %zu retired URL fetcher(s) did not end within %u ms; left running\n", left,
                     waitMs);
    std::lock_guard lock(m_mutex);
    m_destroyed += destroyed;
    m_fetchers.splice(m_fetchers.end(), waiting);
    return left;
}

size_t RetiredFetchers::listedCount() const
{
    std::lock_guard lock(m_mutex);
    return m_fetchers.size();
}

uint64_t RetiredFetchers::destroyedCount() const
{
    std::lock_guard lock(m_mutex);
    return m_destroyed;
}

}  // namespace trv
