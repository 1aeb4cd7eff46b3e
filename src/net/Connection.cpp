/*
 * A Connection is one peer link driven by a host. connect and call block, pumping the host until
 * an ACCEPT or a matching CALL_REPLY arrives. receive sorts incoming packets into handshake, ACK,
 * CALL and DATA handling. nextPacket hands the host either a control packet, left queued until
 * packetSent confirms it, or a paced data packet from the send window. Closing detaches from the
 * host once, may send a CLOSE burst, and then tells the consumer.
 */
#include "net/Connection.h"

#include "net/TickCount.h"

#include "net/ConnectionPayloads.h"
#include "net/SerialNumber.h"

#include <algorithm>

namespace trv {

namespace {


}  // namespace

// The interval is kept at least 1 because outstandingAckIntervals divides by it and onData takes a
// modulo by it.
Connection::Connection(ConnectionHost& host, const ConnectionSetup& setup)
    : m_host(&host)
    , m_localSlot(setup.localSlot)
    , m_remoteSlot(setup.remoteSlot)
    , m_remote(setup.remote)
    , m_ackInterval(std::max<uint16_t>(setup.ackInterval, 1))
    , m_nonce(setup.nonce)
    , m_state(setup.state)
    , m_createdMs(setup.nowMs)
    , m_receive(setup.nowMs, setup.rate)
    , m_lastReceiveTick(setup.nowMs)
    , m_nextSendMs(setup.nowMs)
    , m_progressMs(setup.nowMs)
{
}

Connection::~Connection() = default;

uint16_t Connection::ackInterval() const
{
    return m_ackInterval;
}

uint32_t Connection::feedReceiveRate(uint32_t bytes, uint32_t nowMs)
{
    return m_receive.feedRate(bytes, nowMs);
}

uint32_t Connection::lastAckTick() const
{
    return m_lastAckTick.load(std::memory_order_relaxed);
}

uint32_t Connection::ageMs(uint32_t nowMs) const
{
    return nowMs - m_createdMs;
}

uint32_t Connection::lastReceiveTick() const
{
    return m_lastReceiveTick.load(std::memory_order_relaxed);
}

uint64_t Connection::bytesReceived() const
{
    return m_receive.totalBytes();
}

uint32_t Connection::packetsReceived() const
{
    return m_receive.packetsReceived();
}

uint32_t Connection::missingReported() const
{
    return m_receive.missingReported();
}

uint32_t Connection::nextSendTime() const
{
    return m_nextSendMs.load(std::memory_order_relaxed);
}

bool Connection::sendWindowHasRoom() const
{
    return m_send.hasRoom();
}

uint32_t Connection::lastPeerRate() const
{
    return m_lastPeerRate.load(std::memory_order_relaxed);
}

uint32_t Connection::highestPeerRate() const
{
    return m_highestPeerRate.load(std::memory_order_relaxed);
}

int Connection::outstandingAckIntervals() const
{
    if (state() == ConnectionState::Closed)
        return -1;
    // The 16-bit cast keeps the difference right across sequence wrap. A highest sent of 3 after
    // 65534 at the last ACK gives 5, which is 2 outstanding intervals at an ACK interval of 2.
    auto sent = static_cast<uint16_t>(m_highestSent.load(std::memory_order_relaxed) -
                                      m_highestSentAtAck.load(std::memory_order_relaxed));
    return sent / m_ackInterval;
}

NetAddress Connection::remoteAddress() const
{
    return m_remote.load();
}

void Connection::setRemote(const NetAddress& address)
{
    m_remote.store(address);
}

uint32_t Connection::userValue() const
{
    return m_userValue.load(std::memory_order_relaxed);
}

ConnectionConsumer* Connection::consumer() const
{
    return m_consumer;
}

void Connection::setUserValue(uint32_t value)
{
    m_userValue.store(value, std::memory_order_relaxed);
}

void Connection::setRateCap(uint32_t bitsPerSecond)
{
    m_rateCap.store(bitsPerSecond, std::memory_order_relaxed);
}

void Connection::setRateFloor(uint32_t bitsPerSecond)
{
    m_rateFloor.store(bitsPerSecond, std::memory_order_relaxed);
}

void Connection::setConsumer(ConnectionConsumer* consumer)
{
    m_consumer = consumer;
    // Both windows hold their own copy of the consumer, so a change has to go through here to
    // reach them.
    m_receive.setConsumer(consumer);
    m_send.setConsumer(consumer);
}

bool Connection::sendData(std::span<const uint8_t> bytes)
{
    if (state() != ConnectionState::Connected)
        return false;
    return m_send.append(bytes);
}

void Connection::resetReceiveRate(uint32_t nowMs)
{
    m_receive.resetRate(nowMs);
}

// ---- Handshake and calls ------------------------------------------------------------------------------

bool Connection::connect(const NetAddress& relay, uint32_t timeoutMs, std::span<const uint8_t> userData)
{
    if (state() == ConnectionState::Closed || userData.size() > kConnectUserDataMax || !m_host)
        return false;
    // Cleared before the first CONNECT, so only an ACCEPT received from now on can end this
    // handshake.
    m_accepted.store(false, std::memory_order_release);
    NetAddress target = remoteAddress();
    // A relay is used only when one is given and it is not the target itself. The CONNECT then
    // goes to the relay and carries the target's address; otherwise it goes straight to the target
    // with an empty address.
    bool viaRelay = !relay.isNone() && !relay.sameIp(target);
    auto payload = ConnectPayload::make(m_ackInterval, viaRelay ? target : NetAddress{}, m_nonce, userData, viaRelay);
    if (!payload)
        return false;
    auto bytes = encodeRecord(*payload);
    // The timeout is shared evenly among the attempts, rounding down. Each CONNECT is resent once
    // its share passes without an ACCEPT.
    uint32_t waitMs = timeoutMs / kConnectAttempts;

    for (int attempt = 0; attempt < kConnectAttempts; ++attempt) {
        PacketPtr packet = PacketBuffer::make(
            viaRelay ? relay : target, PacketHeader::make(PacketKind::CONNECT, 0, m_localSlot), bytes);
        if (!m_control.push(std::move(packet)))
            return false;
        uint32_t start = m_host->nowMs();
        // m_host is checked on each turn because finish clears it when the connection closes.
        while (m_host && m_host->nowMs() - start < waitMs) {
            if (!m_host->pump(*this))
                return false;
            if (accepted())
                return true;
            // A refusal (CLOSE) ends the handshake at once instead of after the remaining attempts.
            if (state() == ConnectionState::Closed)
                return false;
            // A stopping host ends only this attempt's wait; the next attempt is still sent while
            // the host remains.
            if (m_host->stopping())
                break;
        }
        if (!m_host)
            return false;
    }
    return accepted();
}

bool Connection::queueCall(uint16_t number, std::span<const uint8_t> request)
{
    PacketPtr packet =
        PacketBuffer::make(remoteAddress(), PacketHeader::make(PacketKind::CALL, number, remoteSlot()), request);
    return m_control.push(std::move(packet));
}

CallResult Connection::call(std::span<const uint8_t> request, uint32_t timeoutMs)
{
    CallResult result;
    if (state() != ConnectionState::Connected || !streamPayloadLengthOk(request.size()) || !m_host)
        return result;
    // Calls run in a fixed set of slots; when all are busy the call fails at once with the default
    // result.
    auto free = std::find_if(m_calls.begin(), m_calls.end(), [](const CallSlot& s) { return !s.active; });
    if (free == m_calls.end())
        return result;
    CallSlot& slot = *free;
    // Numbers come from a 16-bit counter and so wrap; receive matches the reply to the slot by
    // this number.
    uint16_t number = ++m_callCounter;
    slot.active = true;
    slot.number = number;
    slot.reply.reset();
    // Every exit path runs release, which frees the slot and drops any reply so the slot can be
    // reused.
    auto release = [&slot] {
        slot.active = false;
        slot.reply.reset();
    };
    uint32_t deadline = m_host->nowMs() + timeoutMs;

    // The same request is resent every kCallResendMs until a reply arrives or the call gives up.
    for (;;) {
        if (!queueCall(number, request)) {
            release();
            return result;
        }
        uint32_t start = m_host->nowMs();
        while (m_host && m_host->nowMs() - start < kCallResendMs) {
            if (!m_host->pump(*this)) {
                release();
                result.status = CallResult::Status::Vanished;
                return result;
            }
            if (slot.reply) {
                result.status = CallResult::Status::Reply;
                result.reply = std::move(slot.reply);
                release();
                return result;
            }
            // Nothing can answer any more; waiting on would only spin until the deadline.
            if (m_host->stopping() || state() == ConnectionState::Closed) {
                release();
                return result;
            }
        }
        if (!m_host) {
            release();
            return result;
        }
        uint32_t now = m_host->nowMs();
        if (tickBefore(now, deadline))
            continue;
        // Past the deadline the call still goes on while the peer was heard within the last
        // timeoutMs, so only silence for a whole timeout ends a late call.
        if (now - lastReceiveTick() < timeoutMs)
            continue;
        release();
        return result;
    }
}

// ---- Receiving ------------------------------------------------------------------------------------------

bool Connection::receive(PacketPtr packet, uint32_t nowMs)
{
    if (!packet || state() == ConnectionState::Closed)
        return false;
    NetAddress source = packet->peer();
    // Only the IP is compared, so a peer whose port changed still gets through; onData then
    // records the new port.
    if (!source.sameIp(remoteAddress()))
        return false;
    // Any packet from the peer counts as life, even one ignored below, and call's silence test
    // reads this value.
    m_lastReceiveTick.store(nowMs, std::memory_order_relaxed);
    PacketHeader header = packet->header();

    switch (header.kind()) {
    case PacketKind::ACCEPT:
        // The peer's slot comes in the first payload byte; an empty ACCEPT is not taken as
        // acceptance. The release store on the flag follows the slot store.
        if (!packet->payload().empty()) {
            m_remoteSlot.store(packet->payload()[0], std::memory_order_relaxed);
            m_accepted.store(true, std::memory_order_release);
        }
        return false;
    case PacketKind::CLOSE:
        // The CLOSE's sequence field carries the peer's reason. It becomes this side's close
        // reason unless one was already kept.
        if (m_host)
            m_host->noteCloseReceived(header.sequence);
        close(static_cast<CloseReason>(header.sequence));
        return false;
    default:
        break;
    }
    // Every other kind needs a completed handshake.
    if (state() != ConnectionState::Connected)
        return false;

    switch (header.kind()) {
    case PacketKind::ACK:
        onAck(*packet, nowMs);
        return false;
    case PacketKind::CALL_REPLY:
        // A reply whose number matches no active slot is dropped, such as one arriving after its
        // call gave up.
        for (CallSlot& slot : m_calls) {
            if (slot.active && slot.number == header.sequence) {
                slot.reply = std::move(packet);
                return true;
            }
        }
        return false;
    case PacketKind::CALL:
        return onCall(std::move(packet));
    case PacketKind::DATA:
        return onData(std::move(packet), nowMs);
    default:
        return false;
    }
}

void Connection::onAck(PacketBuffer& packet, uint32_t nowMs)
{
    auto ack = AckView::parse(packet.payload());
    if (!ack)
        return;
    // Pacing follows the highest rate the peer ever reported; the latest rate is kept for readers.
    uint32_t highest = std::max(m_highestPeerRate.load(std::memory_order_relaxed), ack->rateBitsPerSecond);
    m_highestPeerRate.store(highest, std::memory_order_relaxed);
    m_lastPeerRate.store(ack->rateBitsPerSecond, std::memory_order_relaxed);
    m_lastAckTick.store(nowMs, std::memory_order_relaxed);
    // An ACK counts as progress and restarts the probe timer in nextPacket.
    m_progressMs = nowMs;
    // Recording the highest sequence sent at this ACK resets outstandingAckIntervals to zero.
    m_highestSentAtAck.store(m_highestSent.load(std::memory_order_relaxed), std::memory_order_relaxed);
    if (m_send.takeAck(packet.header().sequence, *ack, nowMs) == SendWindow::AckResult::Inconsistent)
        close(CloseReason::NoConsumer);
}

bool Connection::onCall(PacketPtr packet)
{
    uint16_t number = packet->header().sequence;
    // A number beyond the expected one is dropped unanswered; the serial comparison stays right
    // across 16-bit wrap.
    if (serialGreater(number, m_expectedCall))
        return false;
    bool fresh = number == m_expectedCall;
    if (fresh) {
        ++m_expectedCall;
        ConnectionConsumer* consumer = m_consumer;
        if (!consumer) {
            close(CloseReason::NoConsumer);
            return false;
        }
        size_t requestLength = packet->payload().size();
        size_t replyLength = requestLength;
        // m_expectedCall was already advanced, so after a refused call, repeats of it are echoed
        // with their own request.
        if (!consumer->handleCall(packet->payload(), replyLength))
            return false;
        // The handler writes its reply over the request in the same packet. The reply is never
        // made longer than the request, whatever length the handler reports.
        packet->setLength(kPacketHeaderSize + std::min(replyLength, requestLength));
    } else if (m_lastReply && number == m_lastReplyNumber) {
        // A repeat of the last call, whose first reply was lost: the handler is not called again, and the
        // caller gets the answer it would have had.
        if (PacketPtr copy = m_lastReply->clone())
            packet = std::move(copy);
    }
    // Any older repeat is answered with its own request, unchanged.
    packet->setHeader(PacketHeader::make(PacketKind::CALL_REPLY, number, remoteSlot()));
    packet->setPeer(remoteAddress());
    if (fresh) {
        // The copy is taken after the header and peer are set, so a repeat needs only a clone of
        // it.
        m_lastReply = packet->clone();
        m_lastReplyNumber = number;
    }
    if (!m_control.push(std::move(packet)))
        close(CloseReason::Refused);
    return true;
}

bool Connection::onData(PacketPtr packet, uint32_t nowMs)
{
    // The peer may move (a NAT rebinding its port): DATA says where it is now.
    setRemote(packet->peer());
    if (!m_consumer) {
        close(CloseReason::NoConsumer);
        return false;
    }
    // ACKs come every N new packets. Once the sender's window is full and the packets listed missing are
    // lost again, N new packets never come and both sides would wait for ever: so while a gap is held, and
    // for a packet this side already has (the sender's probe), an ACK also goes out when none went for a
    // while. A fresh loss is reported at once: the stream behind it waits until the resend arrives.
    bool ackDue = nowMs - m_receive.lastAckMs() >= kRecoveryAckSpacingMs;
    switch (m_receive.take(std::move(packet), nowMs)) {
    case ReceiveWindow::TakeResult::StoredPastGap:
        // A packet past a gap also counts toward the ACK interval.
        ++m_dataCounted;
        queueAck(nowMs);
        break;
    case ReceiveWindow::TakeResult::Stored:
        // With an interval of 4, every fourth stored packet brings an ACK. In between, one also
        // goes when a gap is held and kRecoveryAckSpacingMs has passed since the last ACK.
        if (++m_dataCounted % m_ackInterval == 0 || (ackDue && m_receive.heldBeyondGap() > 0))
            queueAck(nowMs);
        break;
    case ReceiveWindow::TakeResult::Duplicate:
        if (ackDue)
            queueAck(nowMs);
        break;
    case ReceiveWindow::TakeResult::NoConsumer:
        // A window with no consumer to deliver to ends the link as refused.
        close(CloseReason::Refused);
        break;
    case ReceiveWindow::TakeResult::Refused:
    case ReceiveWindow::TakeResult::Discarded:
        break;
    }
    return true;
}

void Connection::queueAck(uint32_t nowMs)
{
    ReceiveWindow::Ack ack = m_receive.buildAck(nowMs);
    PacketPtr packet = PacketBuffer::allocate();
    if (!packet) {
        close(CloseReason::OutOfMemory);
        return;
    }
    size_t length =
        buildAck(packet->datagramSpace(), remoteSlot(), ack.cumulative, ack.rateBitsPerSecond, ack.missingList());
    packet->setLength(length);
    packet->setPeer(remoteAddress());
    // A zero length means the ACK could not be built; that and a refused push both close the link.
    if (length == 0 || !m_control.push(std::move(packet)))
        close(CloseReason::Refused);
}

bool Connection::queueAccept()
{
    AcceptPayload accept{m_localSlot};
    auto bytes = encodeRecord(accept);
    return m_control.push(
        PacketBuffer::make(remoteAddress(), PacketHeader::make(PacketKind::ACCEPT, 0, remoteSlot()), bytes));
}

// ---- Sending --------------------------------------------------------------------------------------------

OutgoingPacket Connection::nextPacket(uint32_t nowMs)
{
    OutgoingPacket out;
    ConnectionState current = state();
    if (current == ConnectionState::Closed)
        return out;
    if (current == ConnectionState::Connected && !m_control.front() && m_receive.heldBeyondGap() > 0 &&
        nowMs - m_receive.lastAckMs() >= kRecoveryAckSpacingMs)
        // A gap is held and nothing arrives to report it with (the parent itself waits for a resend, or the
        // ACK that listed it was lost): the time alone brings the next ACK, unless one still waits to go.
        queueAck(nowMs);
    // Control packets go before data. The host gets a borrowed pointer, and the packet stays
    // queued until packetSent reports it went out, so a failed send offers it again.
    if (PacketBuffer* head = m_control.front()) {
        out.queued = head;
        return out;
    }
    // While connecting only control packets go; data waits for acceptance.
    if (current == ConnectionState::Connecting)
        return out;
    // Data waits until the time that pace set after the previous packet.
    if (tickBefore(nowMs, m_nextSendMs.load(std::memory_order_relaxed)))
        return out;
    PacketPtr packet = m_send.next(nowMs);
    if (!packet) {
        if (ConnectionConsumer* consumer = m_consumer)
            consumer->nothingToSend();
        // Everything held went out and no ACK came for a while: the ACK or the packets it asked for were
        // lost. Resending the oldest unacknowledged packet makes the peer acknowledge again.
        if (m_send.held() > 0 && nowMs - m_progressMs >= kProbeAfterMs) {
            packet = m_send.probeOldest(nowMs);
            if (packet) {
                m_progressMs = nowMs;
                ++m_probes;
            }
        }
        if (!packet)
            return out;
    }
    PacketHeader header = packet->header();
    // Slot and peer are stamped at send time, so a resent packet follows a port change that onData
    // recorded.
    header.slot = remoteSlot();
    packet->setHeader(header);
    packet->setPeer(remoteAddress());
    // The serial comparison keeps the highest sequence right across wrap, and resends never lower
    // it.
    if (serialGreater(header.sequence, m_highestSent.load(std::memory_order_relaxed)))
        m_highestSent.store(header.sequence, std::memory_order_relaxed);
    pace(packet->length(), nowMs);
    out.owned = std::move(packet);
    return out;
}

void Connection::pace(size_t length, uint32_t nowMs)
{
    uint32_t next = m_nextSendMs.load(std::memory_order_relaxed);
    // Never more than half a second of credit: an idle connection does not burst when data comes.
    if (static_cast<int32_t>(nowMs - next) > static_cast<int32_t>(kMaxSendCreditMs)) {
        next = nowMs;
        m_nextSendFractionUs = 0;
    }
    uint64_t highest = m_highestPeerRate.load(std::memory_order_relaxed);
    // A peer reporting 1,000,000 bit/s is sent to at 1,200,000; below kMinimumRateBitsPerSecond
    // the minimum is used. A nonzero floor and cap then bound the rate.
    uint64_t rate = highest < kMinimumRateBitsPerSecond ? kMinimumRateBitsPerSecond : highest + highest / 5;
    if (uint32_t floor = m_rateFloor.load(std::memory_order_relaxed))
        rate = std::max<uint64_t>(rate, floor);
    if (uint32_t cap = m_rateCap.load(std::memory_order_relaxed))
        rate = std::min<uint64_t>(rate, cap);
    if (rate > 0) {
        // Kept to the microsecond: at stream rates a packet takes less than a millisecond.
        uint64_t owedUs = m_nextSendFractionUs + uint64_t{length} * 8'000'000 / rate;
        // A 1400-byte packet at 1,200,000 bit/s owes 9333 µs: next moves 9 ms, and 333 µs carry to
        // the next packet.
        next += static_cast<uint32_t>(owedUs / 1000);
        m_nextSendFractionUs = static_cast<uint32_t>(owedUs % 1000);
    }
    m_nextSendMs.store(next, std::memory_order_relaxed);
}

void Connection::packetSent(const OutgoingPacket& packet, bool sent)
{
    // Owned packets need nothing here. A queued packet leaves the control queue only once it was
    // sent.
    if (packet.queued && sent)
        m_control.dropFront(packet.queued);
}

// ---- Closing --------------------------------------------------------------------------------------------

void Connection::close(CloseReason reason, Notify notify)
{
    // Closed is stored first, so every check of state() refuses new work even while finish is
    // still running.
    m_state.store(ConnectionState::Closed, std::memory_order_release);
    // Only the first reason is kept, so a later failure does not overwrite the cause that came
    // first.
    if (!m_closeReasonKept) {
        m_closeReason = reason;
        m_closeReasonKept = true;
    }
    if (notify == Notify::Yes)
        finish(true);
}

void Connection::discard()
{
    m_state.store(ConnectionState::Closed, std::memory_order_release);
    // Unlike close, this never sends a CLOSE burst.
    finish(false);
}

void Connection::finish(bool sendClose)
{
    // close and discard can both reach here; the teardown runs only once.
    if (m_finished)
        return;
    m_finished = true;
    ConnectionHost* host = m_host;
    // Clearing m_host makes the loops in connect and call stop, and it stops any later finish from
    // reaching the host.
    m_host = nullptr;
    if (host) {
        host->detach(*this);
        if (sendClose)
            host->sendCloseBurst(remoteAddress(), remoteSlot(), static_cast<uint16_t>(m_closeReason));
    }
    m_control.clear();
    for (CallSlot& slot : m_calls)
        slot.reply.reset();
    m_lastReply.reset();
    // The consumer is cleared from this object and both windows before connectionClosed runs, so
    // nothing here calls it afterwards.
    ConnectionConsumer* consumer = m_consumer;
    setConsumer(nullptr);
    if (consumer)
        consumer->connectionClosed(*this);
}

}  // namespace trv
