#include "net/SendWindow.h"

#include "net/ConnectionConsumer.h"
#include "net/SerialNumber.h"

#include <algorithm>

namespace trv {

SendWindow::SendWindow()
{
    m_missing.reserve(kMaxAckMissing);
}

SendWindow::~SendWindow() = default;

void SendWindow::setConsumer(ConnectionConsumer* consumer)
{
    ScopedLock lock(m_lock);
    m_consumer = consumer;
}

bool SendWindow::append(std::span<const uint8_t> payload)
{
    ScopedLock lock(m_lock);
    if (!streamPayloadLengthOk(payload.size()))
        return false;
    if (static_cast<uint16_t>(m_next - m_base) >= kSlots || m_slots[slotOf(m_next)])
        return false;
    PacketPtr packet = PacketBuffer::make({}, PacketHeader::make(PacketKind::DATA, m_next, 0), payload);
    if (!packet)
        return false;
    m_slots[slotOf(m_next)] = std::move(packet);
    ++m_next;
    return true;
}

bool SendWindow::hasRoom() const
{
    ScopedLock lock(m_lock);
    return static_cast<uint16_t>(m_next - m_base) < kSlots && !m_slots[slotOf(m_next)];
}

SendWindow::AckResult SendWindow::takeAck(uint16_t cumulative, const AckView& ack, uint32_t nowMs)
{
    ScopedLock lock(m_lock);
    // A peer can only acknowledge or miss what was sent. Anything else is a forged or corrupt ACK; taking
    // it would free packets never sent (lost data) or send stale slots as the wrong numbers.
    if (serialLessOrEqual(m_base, cumulative) && !serialLess(cumulative, m_nextToSend))
        return AckResult::Inconsistent;
    for (size_t i = 0; i < ack.missingCount(); ++i)
        if (!serialLess(ack.missing(i), m_nextToSend))
            return AckResult::Inconsistent;

    // Only a packet sent once says when its ACK's packet left; after a resend the ACK may answer either copy.
    if (serialLessOrEqual(m_base, cumulative) && m_slots[slotOf(cumulative)] && m_sendCount[slotOf(cumulative)] == 1)
        m_roundTrip.add(nowMs - m_sentMs[slotOf(cumulative)], nowMs);

    for (size_t n = 0; n < kSlots && serialLessOrEqual(m_base, cumulative); ++n) {
        PacketPtr& slot = m_slots[slotOf(m_base)];
        if (!slot)
            return AckResult::Inconsistent;
        slot.reset();
        m_sendCount[slotOf(m_base)] = 0;
        ++m_base;
        ConnectionConsumer* consumer = m_consumer;
        if (consumer && !consumer->spaceFreed())
            return AckResult::Stopped;
    }
    m_missing.clear();
    for (size_t i = 0; i < ack.missingCount(); ++i)
        m_missing.push_back(ack.missing(i));
    m_cursor = 0;
    m_ackStored = true;
    return AckResult::Accepted;
}

PacketPtr SendWindow::copyIfHeld(uint16_t sequence) const
{
    const PacketPtr& slot = m_slots[slotOf(sequence)];
    if (!slot || slot->header().sequence != sequence)
        return nullptr;
    return slot->clone();
}

void SendWindow::noteSent(uint16_t sequence, uint32_t nowMs)
{
    size_t slot = slotOf(sequence);
    m_sentMs[slot] = nowMs;
    if (m_sendCount[slot] <= kFreeResends)
        ++m_sendCount[slot];
}

uint32_t SendWindow::resendGuardLockedMs() const
{
    std::optional<uint32_t> floor = m_roundTrip.floorMs();
    if (!floor)
        return 0;
    return std::min(*floor + *floor / 4 + 2, kMaxResendGuardMs);
}

uint32_t SendWindow::resendGuardMs() const
{
    ScopedLock lock(m_lock);
    return resendGuardLockedMs();
}

bool SendWindow::copyInFlightLocked(uint16_t sequence, uint32_t nowMs, uint32_t guardMs) const
{
    // A copy went out just now, or the free resends are spent and the last copy is within a round trip:
    // the ACK that listed it could not have seen that copy yet.
    const uint8_t sends = m_sendCount[slotOf(sequence)];
    const uint32_t sinceMs = nowMs - m_sentMs[slotOf(sequence)];
    return sends > 1 && sinceMs < (sends > kFreeResends ? guardMs : std::min(guardMs, kFreeResendSpacingMs));
}

PacketPtr SendWindow::next(uint32_t nowMs)
{
    ScopedLock lock(m_lock);
    const uint32_t guardMs = resendGuardLockedMs();
    PacketPtr copy;
    while (!copy && m_ackStored && m_cursor < m_missing.size()) {
        uint16_t sequence = m_missing[m_cursor++];
        // Already acknowledged (the list is older than the base): this pass goes to first sends.
        if (serialLess(sequence, m_base))
            break;
        if (copyInFlightLocked(sequence, nowMs, guardMs))
            continue;
        // The ACK was checked against what was sent, so the slot holds this number.
        copy = copyIfHeld(sequence);
        if (!copy)
            break;
        noteSent(sequence, nowMs);
    }
    if (m_cursor >= m_missing.size())
        m_ackStored = false;
    if (copy)
        return copy;
    if ((copy = copyIfHeld(m_nextToSend))) {
        noteSent(m_nextToSend, nowMs);
        ++m_nextToSend;
    }
    return copy;
}

PacketPtr SendWindow::probeOldest(uint32_t nowMs)
{
    ScopedLock lock(m_lock);
    if (m_base == m_nextToSend)
        return nullptr;
    PacketPtr copy = copyIfHeld(m_base);
    if (copy)
        noteSent(m_base, nowMs);
    return copy;
}

uint16_t SendWindow::baseSequence() const
{
    ScopedLock lock(m_lock);
    return m_base;
}

uint16_t SendWindow::nextSequence() const
{
    ScopedLock lock(m_lock);
    return m_next;
}

uint16_t SendWindow::nextToSend() const
{
    ScopedLock lock(m_lock);
    return m_nextToSend;
}

size_t SendWindow::held() const
{
    ScopedLock lock(m_lock);
    return static_cast<uint16_t>(m_next - m_base);
}

}  // namespace trv
