#pragma once

#include "net/JoinMessages.h"
#include "net/NetAddress.h"

#include <cstdint>
#include <mutex>
#include <optional>
#include <vector>

namespace trv {

// One node's offer to be this viewer's parent, keyed by the offerer's public IP.
struct Offer {
    NetAddress offererLocal;
    NetAddress offererPublic;
    NetAddress source;  // where the offer came from
    uint32_t newestHistoryNumber = 0;
    bool reachable = false;
    uint32_t responseTimeMs = 0;  // since this viewer's last broadcast; 400 for a priority offer
};

// The offers gathered since the last search, under their own lock: recording and choosing may meet inside a
// nested pump of the network loop.
class OfferBook {
public:
    static constexpr uint32_t kPriorityResponseMs = 400;
    // More than any candidate list can bring; a flood of forged offers cannot grow the book past it.
    static constexpr size_t kMaxOffers = 256;

    struct Window {
        uint32_t ownNewest = 0;     // this viewer's newest historyNumber
        uint32_t oldestUsable = 0;  // from the tree info; 0 = no bound
        uint16_t width = 3000;      // numbers past the oldest usable one that an offer may be ahead
    };

    // Records `offer` from `source` unless it is behind this viewer or outside the usable window. A second
    // offer from the same public IP replaces the first. Whether it was kept.
    bool record(const JoinOffer& offer, const NetAddress& source, const Window& window, uint32_t sinceBroadcastMs);
    // The best offer newer than `ownNewest`, taken out with every better one that was not; nothing when none
    // is newer. Best: from this viewer's LAN first, then not reachable before reachable, then the newest.
    std::optional<Offer> takeBest(uint32_t ownNewest, uint32_t ownPublicIp);
    void clear();
    size_t size() const;

private:
    mutable std::mutex m_mutex;
    std::vector<Offer> m_offers;  // guarded by m_mutex
};

}  // namespace trv
