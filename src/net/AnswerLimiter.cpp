#include "net/AnswerLimiter.h"

#include <algorithm>

namespace trv {

namespace {

constexpr uint32_t kPerAddressCapMs = AnswerLimiter::kPerAddressBurst * AnswerLimiter::kPerAddressIntervalMs;
constexpr uint32_t kTotalCapMs = AnswerLimiter::kTotalBurst * AnswerLimiter::kTotalIntervalMs;
static_assert((AnswerLimiter::kSets & (AnswerLimiter::kSets - 1)) == 0, "the set index is a mask");

}  // namespace

AnswerLimiter::AnswerLimiter(uint32_t salt) : m_salt(salt)
{
    // Full from the start: the first answers of a fresh node are not held back. updatedMs 0 is harmless:
    // whatever time passed since is capped.
    m_total.creditMs = kTotalCapMs;
}

void AnswerLimiter::refill(Bucket& bucket, uint32_t nowMs, uint32_t capMs)
{
    uint64_t credit = uint64_t{bucket.creditMs} + (nowMs - bucket.updatedMs);
    bucket.creditMs = static_cast<uint32_t>(std::min<uint64_t>(credit, capMs));
    bucket.updatedMs = nowMs;
}

AnswerLimiter::Bucket& AnswerLimiter::bucketOf(uint32_t ip, uint32_t nowMs)
{
    // Multiplicative hashing: the top bits of the product mix every bit of the salted address.
    uint32_t mixed = (ip ^ m_salt) * 0x9E3779B1u;
    size_t set = (mixed >> 16) & (kSets - 1);
    Entry* ways = &m_entries[set * kWays];
    Entry* victim = &ways[0];
    for (size_t i = 0; i < kWays; ++i) {
        Entry& e = ways[i];
        if (e.used && e.ip == ip)
            return e.bucket;
        if (!e.used) {
            victim = &e;
            break;
        }
        if (nowMs - e.bucket.updatedMs > nowMs - victim->bucket.updatedMs)
            victim = &e;
    }
    victim->used = true;
    victim->ip = ip;
    victim->bucket = {kPerAddressCapMs, nowMs};
    return victim->bucket;
}

bool AnswerLimiter::admit(uint32_t ip, uint32_t nowMs)
{
    if (provenPeer(ip))
        return true;
    Bucket& own = bucketOf(ip, nowMs);
    refill(own, nowMs, kPerAddressCapMs);
    refill(m_total, nowMs, kTotalCapMs);
    // Both or neither: a flood against one address must not drain what the others share.
    if (own.creditMs < kPerAddressIntervalMs || m_total.creditMs < kTotalIntervalMs)
        return false;
    own.creditMs -= kPerAddressIntervalMs;
    m_total.creditMs -= kTotalIntervalMs;
    return true;
}

void AnswerLimiter::notePeer(uint8_t slot, uint32_t ip)
{
    m_peers[slot] = ip;
}

void AnswerLimiter::forgetSlot(uint8_t slot)
{
    m_peers[slot] = 0;
}

bool AnswerLimiter::provenPeer(uint32_t ip) const
{
    return ip != 0 && std::find(m_peers.begin(), m_peers.end(), ip) != m_peers.end();
}

}  // namespace trv
