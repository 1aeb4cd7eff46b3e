#include "util/UrlFetcher.h"

#include "platform/Clock.h"
#include "util/RetiredFetchers.h"

#include <algorithm>

namespace trv {

UrlFetcher::UrlFetcher(BodyHandler onBody, plat::HttpGetLimits limits)
    : m_limits(limits)
    , m_onBody(std::move(onBody))
{
}

UrlFetcher::~UrlFetcher()
{
    withdraw(Owner::Clear);
    stop(0);
}

bool UrlFetcher::request(const std::string& url)
{
    stop(0);
    {
        std::lock_guard lock(m_urlMutex);
        m_url = url;
    }
    m_attempts = 0;
    m_lastAttemptMs = 0;
    if (url.empty()) {
        m_state = FetchState::Cancelled;
        return false;
    }
    m_state = FetchState::Requested;
    if (!start()) {
        m_state = FetchState::Cancelled;
        return false;
    }
    return true;
}

bool UrlFetcher::cancel()
{
    if (isStopped() && m_state.load() != FetchState::Requested)
        return true;
    withdraw(Owner::Keep);
    return stop(kCancelWaitMs);
}

std::string UrlFetcher::url() const
{
    std::lock_guard lock(m_urlMutex);
    return m_url;
}

void UrlFetcher::retire(std::unique_ptr<UrlFetcher> fetcher, RetiredFetchers& list)
{
    if (!fetcher)
        return;
    fetcher->withdraw(Owner::Clear);
    // Nobody wants the body any more: a transfer ends at once, a pause between attempts too.
    fetcher->requestStop();
    list.adopt(std::move(fetcher));
}

void UrlFetcher::retire(std::unique_ptr<UrlFetcher> fetcher)
{
    retire(std::move(fetcher), RetiredFetchers::instance());
}

void UrlFetcher::requestStop()
{
    WorkerThread::requestStop();
    // Under the pause's lock: a worker between its check of the flag and its wait cannot miss this.
    std::lock_guard lock(m_pauseMutex);
    m_pauseEnd.notify_all();
}

void UrlFetcher::withdraw(Owner owner)
{
    std::unique_lock lock(m_deliveryMutex, std::defer_lock);
    // The handler itself may cancel or retire: it already holds the lock.
    if (m_deliveringThread.load() != std::this_thread::get_id())
        lock.lock();
    if (m_state.load() != FetchState::Done)
        m_state = FetchState::Cancelled;
    if (owner == Owner::Clear)
        m_onBody = nullptr;
}

void UrlFetcher::step()
{
    const uint64_t now = plat::clock().nowMs();
    if (m_attempts > 0) {
        const uint64_t gap = m_attempts < kShortGapAttempts ? kShortRetryGapMs : kLongRetryGapMs;
        const uint64_t due = m_lastAttemptMs + gap;
        if (now < due) {
            pauseUntil(std::min(now + kCheckIntervalMs, due));
            return;
        }
    }
    attempt(now);
}

void UrlFetcher::pauseUntil(uint64_t deadlineMs)
{
    plat::Clock& clock = plat::clock();
    std::unique_lock lock(m_pauseMutex);
    while (!stopRequested() && clock.nowMs() < deadlineMs)
        clock.waitUntil(lock, m_pauseEnd, deadlineMs);
}

void UrlFetcher::attempt(uint64_t nowMs)
{
    m_lastAttemptMs = nowMs;
    ++m_attempts;
    plat::HttpGetResult result = plat::httpGet(url(), m_limits, [this] { return stopRequested(); });
    // An error status is already a failure; an empty body counts as one too. The pacing times the next try.
    if (!result.ok() || result.body.empty())
        return;
    deliver(std::move(result.body));
    // Delivered, or withdrawn meanwhile: either way this fetch is over.
    requestStop();
}

void UrlFetcher::deliver(std::vector<uint8_t> body)
{
    std::lock_guard lock(m_deliveryMutex);
    if (m_state.load() != FetchState::Requested)
        return;
    m_state = FetchState::Done;
    // A copy: the handler may retire its fetcher, which clears m_onBody while it runs.
    BodyHandler handler = m_onBody;
    if (!handler)
        return;
    m_deliveringThread = std::this_thread::get_id();
    handler(std::move(body));
    m_deliveringThread = std::thread::id();
}

}  // namespace trv
