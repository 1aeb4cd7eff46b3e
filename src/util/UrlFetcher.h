#pragma once

#include "platform/HttpGet.h"
#include "util/WorkerThread.h"

#include <atomic>
#include <condition_variable>
#include <cstdint>
#include <functional>
#include <memory>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

namespace trv {

class RetiredFetchers;

// Where a fetch stands; the numbers are the ones the state has always carried.
enum class FetchState : int {
    Done = 0,       // the body was delivered
    Idle = 1,       // nothing requested yet
    Cancelled = 2,  // cancelled, retired, or the request could not start
    Requested = 3,  // attempts run until one succeeds
};

// Loads one web address on a worker thread of its own and hands the whole body to its owner in one piece.
// Failed attempts (no answer, status >= 400, an empty body) are retried without limit: 20 s after each of the
// first attempts, then every 5 minutes, timed on the process clock. Only http and https are fetched.
//
// An owner that goes away hands its fetcher to retire() instead of destroying it: the worker may still be in a
// transfer, and the fetcher is destroyed once its thread has ended.
class UrlFetcher : public WorkerThread {
public:
    // Runs on the worker thread with the complete body. It must not wait for the thread that calls request(),
    // cancel() or retire() (post the body to a window; never send), and must not call request() itself.
    using BodyHandler = std::function<void(std::vector<uint8_t> body)>;

    static constexpr uint32_t kShortRetryGapMs = 20'000;
    static constexpr uint32_t kLongRetryGapMs = 300'000;
    // Attempts after which the long gap applies.
    static constexpr uint32_t kShortGapAttempts = 3;
    static constexpr uint32_t kCheckIntervalMs = 103;
    static constexpr uint32_t kCancelWaitMs = 155;

    explicit UrlFetcher(BodyHandler onBody, plat::HttpGetLimits limits = {});
    // Withdraws the owner (waiting for a delivery in progress) and waits for the worker.
    ~UrlFetcher() override;

    // Ends a running fetch (waiting for its thread), then fetches `url` from the first attempt on. False, with
    // the state Cancelled, for an empty url or when no thread could be started.
    bool request(const std::string& url);
    // Stops the fetch: no delivery begins once this returns (a running one is waited for). True when the
    // worker ended within kCancelWaitMs on the process clock; a transfer is interrupted at once.
    bool cancel();
    std::string url() const;
    bool isDone() const { return m_state.load() == FetchState::Done; }
    FetchState state() const { return m_state.load(); }

    // The owner's last call on its fetcher: no delivery begins once it returns, the fetch is asked to end, and
    // `list` takes the fetcher over without waiting for its thread. The owner keeps no pointer to it.
    static void retire(std::unique_ptr<UrlFetcher> fetcher, RetiredFetchers& list);
    // Hands the fetcher to the plug-in module's list.
    static void retire(std::unique_ptr<UrlFetcher> fetcher);

    // Also ends a pause between attempts at once.
    void requestStop() override;

protected:
    void step() override;

private:
    enum class Owner { Keep, Clear };

    // Leaves Requested (or Idle) for Cancelled and, with Owner::Clear, forgets the owner. Waits for a delivery
    // running on another thread.
    void withdraw(Owner owner);
    void pauseUntil(uint64_t deadlineMs);
    void attempt(uint64_t nowMs);
    void deliver(std::vector<uint8_t> body);

    const plat::HttpGetLimits m_limits;

    mutable std::mutex m_urlMutex;
    std::string m_url;  // guarded by m_urlMutex

    // Read anywhere; leaves Requested only under m_deliveryMutex, so a delivery and a withdrawal never cross.
    std::atomic<FetchState> m_state{FetchState::Idle};
    std::mutex m_deliveryMutex;                         // held while the owner's handler runs
    BodyHandler m_onBody;                               // guarded by m_deliveryMutex
    std::atomic<std::thread::id> m_deliveringThread{};  // the worker while it runs the handler

    // The worker's own (request() sets them while no worker runs).
    uint32_t m_attempts = 0;
    uint64_t m_lastAttemptMs = 0;

    std::mutex m_pauseMutex;
    std::condition_variable m_pauseEnd;  // notified by requestStop under m_pauseMutex
};

}  // namespace trv
