/*
 * Collects offers to become this viewer's parent and later hands out the best one. record filters
 * each offer by its newest history number against the caller's window before it takes the lock. It
 * then fills in the offerer's public address from the datagram's source, and replaces or appends
 * the offer by public IP. takeBest sorts under the same lock and pops from the best end, dropping
 * what it passes over.
 */
#include "net/OfferBook.h"

#include <algorithm>
#include <tuple>

namespace trv {

bool OfferBook::record(const JoinOffer& offer, const NetAddress& source, const Window& window,
                       uint32_t sinceBroadcastMs)
{
    const uint32_t p = offer.newestHistoryNumber;
    if (p < window.ownNewest)
        return false;
    // With oldestUsable 1000 and width 3000, numbers 1000 to 4000 pass. 999 is dropped because it
    // is below the oldest usable number, and 4001 because 4001 - 1000 = 3001 exceeds the width.
    if (window.oldestUsable != 0 && (p < window.oldestUsable || p - window.oldestUsable > window.width))
        return false;
    Offer o;
    o.offererLocal = offer.offererLocal;
    o.offererPublic = offer.offererPublic;
    // An offer that names no public address takes the sender's. One whose public IP matches the
    // sender keeps that IP but takes the port seen on the wire.
    if (o.offererPublic.ip == 0)
        o.offererPublic = source;
    else if (o.offererPublic.ip == source.ip)
        o.offererPublic.port = source.port;
    o.source = source;
    o.newestHistoryNumber = p;
    o.reachable = offer.flags & JoinOffer::kFlagReachable;
    o.responseTimeMs = (offer.flags & JoinOffer::kFlagPriority) ? kPriorityResponseMs : sinceBroadcastMs;

    std::lock_guard guard(m_mutex);
    auto same = std::find_if(m_offers.begin(), m_offers.end(),
                             [&](const Offer& e) { return e.offererPublic.ip == o.offererPublic.ip; });
    if (same != m_offers.end()) {
        *same = o;
        return true;
    }
    // Only a new public IP counts against the cap, so replacing an existing offer always succeeds.
    if (m_offers.size() >= kMaxOffers)
        return false;
    m_offers.push_back(o);
    return true;
}

std::optional<Offer> OfferBook::takeBest(uint32_t ownNewest, uint32_t ownPublicIp)
{
    std::lock_guard guard(m_mutex);
    auto rank = [&](const Offer& o) {
        // Sorted ascending, the best ends up last. An offer from this viewer's own public IP
        // (true) outranks the rest, then unreachable (true) outranks reachable, then higher
        // history numbers win.
        return std::make_tuple(o.offererPublic.ip == ownPublicIp, !o.reachable, o.newestHistoryNumber);
    };
    std::stable_sort(m_offers.begin(), m_offers.end(),
                     [&](const Offer& a, const Offer& b) { return rank(a) < rank(b); });
    while (!m_offers.empty()) {
        Offer best = m_offers.back();
        m_offers.pop_back();
        // Offers popped without being newer than ownNewest are discarded, not put back.
        if (best.newestHistoryNumber > ownNewest)
            return best;
    }
    return std::nullopt;
}

void OfferBook::clear()
{
    std::lock_guard guard(m_mutex);
    m_offers.clear();
}

size_t OfferBook::size() const
{
    std::lock_guard guard(m_mutex);
    return m_offers.size();
}

}  // namespace trv
