/*
 * Holds received DATA packets in a ring of kSlots entries positioned relative to the next expected
 * sequence. It hands each contiguous run to the consumer as soon as the run forms. buildAck
 * reports the highest contiguous number and the gaps above it, and resets the byte count used for
 * the per-ACK rate. feedRate keeps a time-weighted receive-rate estimate; take calls it while
 * already holding the lock, which relies on m_lock being re-entrant.
 */
#include "net/ReceiveWindow.h"

#include "net/ConnectionConsumer.h"

#include <algorithm>

namespace trv {

ReceiveWindow::ReceiveWindow(uint32_t nowMs, const ReceiveRateSettings& rate)
    : m_lastAckMs(nowMs)
    , m_rateSettings(rate)
    , m_rateEstimate(rate.streamRateBitsPerSecond)
    , m_rateTickMs(nowMs)
{
}

ReceiveWindow::~ReceiveWindow() = default;

void ReceiveWindow::setConsumer(ConnectionConsumer* consumer)
{
    ScopedLock lock(m_lock);
    m_consumer = consumer;
}

uint16_t ReceiveWindow::expected() const
{
    ScopedLock lock(m_lock);
    return m_expected;
}

size_t ReceiveWindow::heldBeyondGap() const
{
    ScopedLock lock(m_lock);
    return m_held;
}

uint32_t ReceiveWindow::lastAckMs() const
{
    ScopedLock lock(m_lock);
    return m_lastAckMs;
}

// Ring position of a sequence within the window. Example: m_head 250, m_expected 1000, sequence
// 1010 gives offset 10 and slot (250 + 10) % 256 = 4.
size_t ReceiveWindow::slotOf(uint16_t sequence) const
{
    return (m_head + static_cast<uint16_t>(sequence - m_expected)) % kSlots;
}

ReceiveWindow::TakeResult ReceiveWindow::take(PacketPtr packet, uint32_t nowMs)
{
    ScopedLock lock(m_lock);
    if (!packet)
        return TakeResult::Discarded;
    size_t length = packet->length();
    // A packet must carry at least one payload byte beyond the header.
    if (length < kPacketHeaderSize + 1)
        return TakeResult::Discarded;
    uint16_t sequence = packet->header().sequence;
    // With m_expected 100, sequences 99 down to 100 - 256 are already delivered and count as
    // Duplicate. Sequence 356, offset 256, falls past the window and is Discarded.
    auto behind = static_cast<uint16_t>(m_expected - sequence);
    if (behind >= 1 && behind <= kSlots)
        return TakeResult::Duplicate;
    // Earlier still, or at or beyond the end of the window.
    if (static_cast<uint16_t>(sequence - m_expected) >= kSlots)
        return TakeResult::Discarded;
    size_t slot = slotOf(sequence);
    if (m_slots[slot])
        return TakeResult::Duplicate;
    m_slots[slot] = std::move(packet);
    ++m_held;
    // Both numbers lie within the window, so their offsets from m_expected compare without wrap.
    bool freshGap = false;
    // Example: expected 10, reach 12, sequence 15 arrives. Offset 5 is at least 2, so 13 and 14
    // were skipped for the first time and reach becomes 16. A later 13 has offset 3, below 6, and
    // does not count as fresh.
    if (static_cast<uint16_t>(sequence - m_expected) >= static_cast<uint16_t>(m_reach - m_expected)) {
        freshGap = sequence != m_reach;
        m_reach = static_cast<uint16_t>(sequence + 1);
    }
    m_bytesSinceAck += static_cast<uint32_t>(length);
    m_packets.fetch_add(1, std::memory_order_relaxed);
    m_totalBytes.fetch_add(length, std::memory_order_relaxed);
    feedRate(static_cast<uint32_t>(length), nowMs);

    // Take each packet out and advance before delivering it: the consumer may pump the loop, and a nested
    // take must find the window already past it.
    while (m_slots[m_head]) {
        PacketPtr next = std::move(m_slots[m_head]);
        --m_held;
        m_head = static_cast<uint16_t>((m_head + 1) % kSlots);
        ++m_expected;
        ConnectionConsumer* consumer = m_consumer;
        if (!consumer)
            return TakeResult::NoConsumer;
        // After a refusal, the packets still contiguous at m_head stay in their slots; the next
        // take runs this loop again from there.
        if (!consumer->deliver(next->payload()))
            return TakeResult::Refused;
    }
    return freshGap ? TakeResult::StoredPastGap : TakeResult::Stored;
}

ReceiveWindow::Ack ReceiveWindow::buildAck(uint32_t nowMs)
{
    ScopedLock lock(m_lock);
    Ack ack;
    size_t highest = 0;
    // Looks for the farthest filled offset from 255 down to 1. Offset 0 is checked separately
    // below.
    for (size_t i = kSlots - 1; i >= 1; --i) {
        if (m_slots[(m_head + i) % kSlots]) {
            highest = i;
            break;
        }
    }
    if (highest == 0) {
        // No packet past the head: cumulative is m_expected when the head slot still holds an
        // undelivered packet, and otherwise m_expected - 1.
        ack.cumulative = m_slots[m_head] ? m_expected : static_cast<uint16_t>(m_expected - 1);
    } else {
        bool gapSeen = false;
        ack.cumulative = static_cast<uint16_t>(m_expected + highest);
        // Example: expected 100, with 102 and 103 held. Highest is 3, cumulative drops to 99 at
        // the first gap, and missing becomes 100, 101. Gaps past kMaxAckMissing are left out of
        // the list.
        for (size_t i = 0; i <= highest; ++i) {
            if (m_slots[(m_head + i) % kSlots])
                continue;
            auto sequence = static_cast<uint16_t>(m_expected + i);
            if (!gapSeen) {
                ack.cumulative = static_cast<uint16_t>(sequence - 1);
                gapSeen = true;
            }
            if (ack.missingCount < kMaxAckMissing)
                ack.missing[ack.missingCount++] = sequence;
        }
    }
    uint32_t elapsed = nowMs - m_lastAckMs;
    // Bytes times 8000 over milliseconds gives bits per second. For example, 5000 bytes over 20 ms
    // gives 2,000,000. An ACK in the same millisecond as the previous one reports 0.
    ack.rateBitsPerSecond = elapsed ? static_cast<uint32_t>(uint64_t{m_bytesSinceAck} * 8000 / elapsed) : 0;
    m_bytesSinceAck = 0;
    m_lastAckMs = nowMs;
    m_missingReported.fetch_add(static_cast<uint32_t>(ack.missingCount), std::memory_order_relaxed);
    return ack;
}

uint32_t ReceiveWindow::feedRate(uint32_t bytes, uint32_t nowMs)
{
    ScopedLock lock(m_lock);
    uint64_t window = m_rateSettings.windowMs;
    // Unsigned subtraction keeps the elapsed time right across a wrap of the millisecond clock.
    uint64_t elapsed = static_cast<uint32_t>(nowMs - m_rateTickMs);
    if (bytes == 0) {
        if (window == 0)
            return m_rateEstimate;
        if (elapsed < window)
            return static_cast<uint32_t>((window - elapsed) * m_rateEstimate / window);
        // A whole window without data: the estimate is zero, and stays so for the next feed to start from.
        m_rateTickMs = nowMs;
        m_rateEstimate = 0;
        return 0;
    }
    if (elapsed == 0)
        elapsed = 1;
    uint64_t instantaneous = uint64_t{bytes} * 8000 / elapsed;
    // Weights the old estimate by the part of the window left. Example: window 10000, estimate
    // 1,000,000, 100 bytes after 10 ms gives an instantaneous rate of 80,000. The result is (9990
    // × 1,000,000 + 10 × 80,000) / 10000 = 999,080. With a zero window, every feed takes the
    // instantaneous rate.
    uint64_t estimate = elapsed < window ? ((window - elapsed) * m_rateEstimate + elapsed * instantaneous) / window
                                         : instantaneous;
    m_rateEstimate = static_cast<uint32_t>(std::min<uint64_t>(estimate, UINT32_MAX));
    m_rateTickMs = nowMs;
    return m_rateEstimate;
}

void ReceiveWindow::resetRate(uint32_t nowMs)
{
    ScopedLock lock(m_lock);
    m_rateEstimate = m_rateSettings.streamRateBitsPerSecond;
    m_rateTickMs = nowMs;
}

}  // namespace trv
