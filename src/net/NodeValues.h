#pragma once

#include "net/AtomicAddress.h"
#include "net/NetAddress.h"
#include "net/TreeCalls.h"

#include <atomic>
#include <cstdint>

namespace trv {

// The show-wide values of one node of the tree: set from the entry record at start, then kept up to date
// by the network thread from what the server and the parent say. One object per node, owned by whoever
// runs the node (the controller, the server's producer, a test), so many nodes can share a process.
// Other threads read them without a lock; each is a single atomic.
struct NodeValues {
    // The show flag bits the tree reads.
    static constexpr uint32_t kWord0NoParentLimit = 1u << 0;   // word 0: never give up finding a parent
    static constexpr uint32_t kWord0LoginRequired = 1u << 15;  // word 0: the tree waits for a chat user number
    static constexpr uint32_t kWord1FixedBandwidth = 1u << 2;  // word 1: no probe, bandwidth 2 R, limits fixed
    static constexpr uint32_t kWord1SyncHold = 1u << 3;        // word 1: the synchronisation hold applies
    static constexpr uint32_t kWord1Reachable = 1u << 14;      // word 1: set once the viewer is reachable

    AtomicAddress server;         // entry tags 9 and 10
    AtomicAddress local;          // port from entry tag 8 (or the stored local port); IP found at start
    AtomicAddress publicAddress;  // as the server sees this node
    std::atomic<uint32_t> gatewayIp{0};

    std::atomic<uint32_t> showId{0};      // entry tag 11
    std::atomic<uint16_t> depth{0};
    AtomicAddress producerLocal;
    AtomicAddress producerPublic;
    std::atomic<uint16_t> producerFlags{0};
    std::atomic<uint32_t> producerVersion{0};
    std::atomic<uint32_t> receiveId{0};

    std::atomic<uint32_t> bandwidthBitsPerSecond{0};
    std::atomic<uint32_t> showFlags0{0};  // entry tag 5, replaced by FLAGS_UPDATE
    std::atomic<uint32_t> showFlags1{0};
    std::atomic<uint8_t> rateUnit{0};     // entry tag 6; the stream rate R is unit * 8192 bit/s
    std::atomic<uint32_t> windowMs{10000};   // entry tag 12
    std::atomic<uint32_t> floorPercent{70};  // entry tag 19

    std::atomic<uint8_t> maxFullChildren{2};
    std::atomic<uint8_t> maxLanChildren{2};
    std::atomic<bool> limitsFixed{false};
    std::atomic<bool> reachable{false};
    std::atomic<uint16_t> pathSyncLocal{0};
    std::atomic<uint16_t> pathSyncServer{0};

    // Stream control message 2: shown by the diagnostics and the show's texts.
    std::atomic<uint32_t> viewers{0};
    std::atomic<uint32_t> secondCounter{0};
    // Stream control message 6.
    std::atomic<bool> nodeFlag1{false};
    std::atomic<bool> nodeFlag2{false};

    uint32_t streamRateBitsPerSecond() const { return uint32_t{rateUnit.load()} * 8192; }
    TreeIdentity identity() const
    {
        return {showId.load(), depth.load(), producerLocal.load(), producerPublic.load(), producerFlags.load(),
                producerVersion.load()};
    }
};

}  // namespace trv
