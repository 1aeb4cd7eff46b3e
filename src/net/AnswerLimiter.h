#pragma once

#include <array>
#include <cstddef>
#include <cstdint>

namespace trv {

// The budget for answering addresses that never completed a handshake with this node. A CONNECT can name
// anyone as the one to answer (a forged source, or the forward field a relay fills in), and the answers are
// far bigger than the request: a CLOSE is 1020 bytes. Without a budget any viewer would flood a stranger on
// request. So every ACCEPT and CLOSE to such an address costs one answer from a token bucket of its IP and
// one from a bucket shared by all of them; a repeated CONNECT (its ACCEPT lost) still gets its answers, a
// flood gets a few a second. Addresses heard from on a slot (the peer spoke after the handshake) are
// answered without limit while that slot is not reused.
//
// No clock and no lock: the caller passes the time and guards the object.
class AnswerLimiter {
public:
    // Per IP: four answers at once, then one every 500 ms.
    static constexpr uint32_t kPerAddressBurst = 4;
    static constexpr uint32_t kPerAddressIntervalMs = 500;
    // All unproven addresses together: 64 at once, then one every 20 ms (50 a second).
    static constexpr uint32_t kTotalBurst = 64;
    static constexpr uint32_t kTotalIntervalMs = 20;
    // Buckets kept: 64 sets of 4, the least recently used of a set giving way. A bucket unused for
    // two seconds is full again, so forgetting it loses nothing.
    static constexpr size_t kSets = 64;
    static constexpr size_t kWays = 4;
    static constexpr size_t kPeerSlots = 256;

    // `salt` varies the bucket a given IP lands in from one process to the next, so that a forger cannot
    // pick addresses that push a victim's drained bucket out.
    explicit AnswerLimiter(uint32_t salt = 0);

    // Whether one answer to `ip` may go out at `nowMs`; when it may and `ip` is not a proven peer, the
    // answer is taken from both buckets. Refused answers cost nothing.
    bool admit(uint32_t ip, uint32_t nowMs);
    // The peer at `ip` spoke on `slot`: its handshake completed.
    void notePeer(uint8_t slot, uint32_t ip);
    // `slot` is being filled again: whoever held it before is no longer vouched for by it.
    void forgetSlot(uint8_t slot);
    bool provenPeer(uint32_t ip) const;

private:
    // Credit in milliseconds of refill, capped at burst × interval; an answer costs one interval.
    struct Bucket {
        uint32_t creditMs = 0;
        uint32_t updatedMs = 0;
    };
    struct Entry {
        uint32_t ip = 0;
        bool used = false;
        Bucket bucket;
    };

    static void refill(Bucket& bucket, uint32_t nowMs, uint32_t capMs);
    Bucket& bucketOf(uint32_t ip, uint32_t nowMs);

    uint32_t m_salt;
    Bucket m_total;
    std::array<Entry, kSets * kWays> m_entries;
    std::array<uint32_t, kPeerSlots> m_peers{};  // IP heard on each slot, 0 for none
};

}  // namespace trv
