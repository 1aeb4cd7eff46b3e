/*
 * Wraps a datagram endpoint and applies a seeded plan of drops, duplicates, reorders, delays and
 * latency to each outgoing datagram. sendTo decides each datagram under the mutex: it forwards it,
 * counts it dropped, or copies it into the held queue. releaseDue sends held datagrams whose send
 * count or tick has come, and it runs on every send, read and wait slice, so held datagrams leave
 * even when the caller only reads. One random generator feeds every decision, so the faults repeat
 * when the seed and the order of datagrams are the same.
 */
#include "net/DatagramFaultShim.h"

#include "net/TickCount.h"
#include "platform/Clock.h"

namespace trv {

DatagramFaultShim::DatagramFaultShim(DatagramSocket& inner, const FaultPlan& plan)
    : m_inner(inner)
{
    setPlan(plan);
}

void DatagramFaultShim::setPlan(const FaultPlan& plan)
{
    std::lock_guard lock(m_mutex);
    m_plan = plan;
    // Reseeding restarts the decision stream, so setting a plan with the same seed again repeats
    // the same faults.
    m_random.seed(plan.seed);
}

// True for a draw whose remainder by a million is below ppm: ppm 10000 is met by 10000 of the
// million remainders, one per cent.
bool DatagramFaultShim::chance(uint32_t ppm)
{
    if (ppm == 0)
        return false;
    // Drawn even for certain outcomes would change the stream of later decisions; ppm 0 draws nothing.
    return m_random() % 1'000'000 < ppm;
}

int DatagramFaultShim::forward(std::span<const uint8_t> datagram, const NetAddress& to)
{
    int n = m_inner.sendTo(datagram, to);
    // Only successful inner sends count as sent; the inner result, -1 included, goes back
    // unchanged.
    if (n >= 0)
        ++m_counters.sent;
    return n;
}

void DatagramFaultShim::setRule(Rule rule)
{
    std::lock_guard lock(m_mutex);
    m_rule = std::move(rule);
}

size_t DatagramFaultShim::heldCount() const
{
    std::lock_guard lock(m_mutex);
    return m_held.size();
}

DatagramFaultShim::Counters DatagramFaultShim::counters() const
{
    std::lock_guard lock(m_mutex);
    return m_counters;
}

int DatagramFaultShim::sendTo(std::span<const uint8_t> datagram, const NetAddress& to)
{
    std::lock_guard lock(m_mutex);
    ++m_counters.offered;
    // Datagrams held for reordering count the sends that pass them.
    for (Held& held : m_held)
        if (!held.byTime && held.afterSends > 0)
            --held.afterSends;

    Verdict verdict = m_rule ? m_rule(datagram, to) : Verdict::Plan;
    // A dropped or held datagram still reports its full size, so the caller sees the send succeed
    // as on a lossy network.
    int result = static_cast<int>(datagram.size());
    if (verdict == Verdict::Drop) {
        ++m_counters.dropped;
    } else if (verdict == Verdict::Pass) {
        result = forward(datagram, to);
    } else if (chance(m_plan.dropPpm)) {
        ++m_counters.dropped;
    } else {
        // Each copy of a duplicate draws its own reorder and delay, so the two copies can leave at
        // different times.
        int copies = chance(m_plan.duplicatePpm) ? 2 : 1;
        if (copies == 2)
            ++m_counters.duplicated;
        for (int i = 0; i < copies; ++i) {
            bool reorder = chance(m_plan.reorderPpm);
            bool delay = !reorder && chance(m_plan.delayPpm);
            // A datagram is held only for a reorder, a delay or a nonzero latency; once kMaxHeld
            // are held, further copies go out at once.
            if ((reorder || delay || m_plan.latencyMs > 0) && m_held.size() < kMaxHeld) {
                Held held;
                held.bytes.assign(datagram.begin(), datagram.end());
                held.to = to;
                if (reorder) {
                    ++m_counters.reordered;
                    // With reorderSpan 3 the remainder is 0..2, so it waits for 1..3 later sends;
                    // a span of 0 is treated as 1.
                    held.afterSends = 1 + static_cast<uint32_t>(m_random() % std::max<uint32_t>(1, m_plan.reorderSpan));
                    // A datagram held for reordering at the end of a burst still goes out.
                    held.dueTick = plat::tickCount() + kReorderHoldLimitMs;
                } else if (delay) {
                    ++m_counters.delayed;
                    held.byTime = true;
                    // With delayMaxMs 20 this gives a due tick 1..20 ms past now.
                    held.dueTick = plat::tickCount() + 1 +
                                   static_cast<uint32_t>(m_random() % std::max<uint32_t>(1, m_plan.delayMaxMs));
                } else {
                    held.byTime = true;
                    // Latency alone: due now, plus the latency added below.
                    held.dueTick = plat::tickCount();
                }
                // Added to every held kind, so a reordered datagram's time limit becomes now + 50
                // + latency.
                held.dueTick += m_plan.latencyMs;
                m_held.push_back(std::move(held));
            } else {
                int n = forward(datagram, to);
                // Only the first copy's result is returned; a failure of the second copy is not
                // reported.
                if (i == 0)
                    result = n;
            }
        }
    }
    // Sends held datagrams whose count-down this call finished or whose tick has passed.
    releaseDue(false);
    return result;
}

int DatagramFaultShim::receiveFrom(std::span<uint8_t> buffer, NetAddress& from)
{
    {
        std::lock_guard lock(m_mutex);
        // The lock ends before the inner read, so senders on other threads are not kept waiting
        // while it runs.
        releaseDue(false);
    }
    return m_inner.receiveFrom(buffer, from);
}

bool DatagramFaultShim::waitForDatagram(uint32_t timeoutMs)
{
    // Counted in the slices asked of the inner endpoint rather than read from the clock, so the wait ends
    // even when the inner endpoint keeps another time than the process clock.
    uint32_t waitedMs = 0;
    for (;;) {
        uint32_t sliceMs = timeoutMs - waitedMs;
        {
            std::lock_guard lock(m_mutex);
            releaseDue(false);
            // The slice ends at the next due time so the loop returns to release it; with nothing
            // held the limit is UINT32_MAX and the remaining time is used whole.
            sliceMs = std::min(sliceMs, msUntilNextDueLocked(plat::tickCount()));
        }
        if (m_inner.waitForDatagram(sliceMs))
            return true;
        // Example: a timeout of 100 with a datagram due in 30 waits 30, releases it, then waits at
        // most the remaining 70.
        waitedMs += sliceMs;
        if (waitedMs >= timeoutMs)
            return false;
    }
}

uint32_t DatagramFaultShim::msUntilNextDueLocked(uint32_t nowTick) const
{
    uint32_t earliest = UINT32_MAX;
    for (const Held& held : m_held) {
        // The signed difference survives tick wraparound; an overdue datagram yields 1 rather than
        // a negative wait.
        int32_t untilDue = static_cast<int32_t>(held.dueTick - nowTick);
        earliest = std::min(earliest, static_cast<uint32_t>(std::max<int32_t>(untilDue, 1)));
    }
    return earliest;
}

void DatagramFaultShim::flush()
{
    std::lock_guard lock(m_mutex);
    releaseDue(true);
}

void DatagramFaultShim::releaseDue(bool all)
{
    if (m_held.empty())
        return;
    uint32_t now = plat::tickCount();
    for (auto it = m_held.begin(); it != m_held.end();) {
        bool late = tickReached(now, it->dueTick);
        // Applies only with a latency: a reordered datagram whose count reached zero starts its
        // latency now; without latency it leaves in the branch below.
        if (!all && !late && !it->byTime && it->afterSends == 0 && m_plan.latencyMs > 0) {
            // Its turn has come: from here it waits out the path's delay like the others.
            it->byTime = true;
            it->dueTick = now + m_plan.latencyMs;
            ++it;
            continue;
        }
        // Due when flushing, when its tick is reached, or when a reorder count-down reached zero
        // with no latency to wait out.
        bool due = all || late || (!it->byTime && it->afterSends == 0);
        if (due) {
            forward(it->bytes, it->to);
            // erase returns the next element, so iteration continues past the one just sent.
            it = m_held.erase(it);
        } else {
            ++it;
        }
    }
}

}  // namespace trv
