#pragma once

#include "net/DatagramSocket.h"

#include <algorithm>
#include <cstdint>
#include <deque>
#include <functional>
#include <mutex>
#include <random>
#include <vector>

namespace trv {

// What the shim does to outgoing datagrams. Probabilities are in parts per million so that a plan is exact:
// the same seed and the same sequence of datagrams give the same faults on any machine.
struct FaultPlan {
    uint64_t seed = 1;
    uint32_t dropPpm = 0;
    uint32_t duplicatePpm = 0;
    // A reordered datagram is held back until 1..reorderSpan later datagrams have gone out.
    uint32_t reorderPpm = 0;
    uint32_t reorderSpan = 3;
    // A delayed datagram goes out 1..delayMaxMs ms late (on the process clock).
    uint32_t delayPpm = 0;
    uint32_t delayMaxMs = 20;
    // Every datagram that goes out is held this long first, after the faults above: the path's one-way delay.
    uint32_t latencyMs = 0;

    static FaultPlan lossy(uint64_t seed, uint32_t percent)
    {
        FaultPlan plan;
        plan.seed = seed;
        plan.dropPpm = percent * 10'000;
        return plan;
    }
};

// A datagram layer for tests and benchmarks: it sits in front of a real or fake endpoint and drops,
// duplicates, delays and reorders what is sent through it by a seeded random plan, so that loss tests are
// exact and repeatable. Reading passes straight through (and releases held datagrams that are due).
// Safe to send through from several threads and read from another.
class DatagramFaultShim final : public DatagramSocket {
public:
    enum class Verdict { Plan, Pass, Drop };
    // Decides a datagram before the random plan: Pass and Drop bypass the plan. For targeted faults
    // ("lose the first ACCEPT", "block the direct path").
    using Rule = std::function<Verdict(std::span<const uint8_t> datagram, const NetAddress& to)>;

    struct Counters {
        uint64_t offered = 0;
        uint64_t sent = 0;
        uint64_t dropped = 0;
        uint64_t duplicated = 0;
        uint64_t reordered = 0;
        uint64_t delayed = 0;
    };

    DatagramFaultShim(DatagramSocket& inner, const FaultPlan& plan);

    void setPlan(const FaultPlan& plan);
    void setRule(Rule rule);

    int sendTo(std::span<const uint8_t> datagram, const NetAddress& to) override;
    int receiveFrom(std::span<uint8_t> buffer, NetAddress& from) override;
    // Waits on the inner endpoint, in slices that end when a held datagram falls due, so that what this side
    // holds back still goes out while it waits (an answer may depend on it). Time as the inner endpoint keeps it.
    bool waitForDatagram(uint32_t timeoutMs) override;

    // Sends every held datagram now, due or not.
    void flush();
    size_t heldCount() const;
    Counters counters() const;

private:
    struct Held {
        std::vector<uint8_t> bytes;
        NetAddress to;
        uint32_t dueTick = 0;     // goes out at this tick at the latest
        uint32_t afterSends = 0;  // reordered: goes out once this many later datagrams went
        bool byTime = false;      // delayed: only the tick counts
    };
    // Held datagrams beyond this go out at once, so a stalled clock cannot grow memory.
    static constexpr size_t kMaxHeld = 4096;
    static constexpr uint32_t kReorderHoldLimitMs = 50;

    bool chance(uint32_t ppm);
    int forward(std::span<const uint8_t> datagram, const NetAddress& to);
    void releaseDue(bool all);
    // Milliseconds until the earliest held datagram falls due (at least 1); UINT32_MAX when none is held.
    uint32_t msUntilNextDueLocked(uint32_t nowTick) const;

    mutable std::mutex m_mutex;  // guards everything below
    DatagramSocket& m_inner;
    FaultPlan m_plan;
    std::mt19937_64 m_random;
    Rule m_rule;
    std::deque<Held> m_held;
    Counters m_counters;
};

}  // namespace trv
