#include "net/TreeLink.h"

#include "util/ByteWriter.h"
#include "net/Connection.h"
#include "net/StreamHistory.h"
#include "net/TickCount.h"
#include "net/StreamMessage.h"
#include "net/TreeLinkOwner.h"

#include <algorithm>
#include <array>

namespace trv {

namespace {

// Calls are paced at 10240 bit/s of their length.
uint32_t callSpacingMs(size_t bytes)
{
    return static_cast<uint32_t>(bytes * 8000 / 10240);
}

constexpr uint32_t kIdentityRefreshMs = 32 * 8000 / 1024;  // 250

}  // namespace

TreeLink::TreeLink(Connection& connection, TreeLinkOwner& owner, StreamHistory& history, const Setup& setup)
    : m_owner(owner)
    , m_history(history)
    , m_direction(setup.direction)
    , m_kind(setup.kind)
    , m_priority(setup.priority)
    , m_timeoutMs(setup.timeoutMs)
    , m_peerConnection(connection.remoteAddress())
    , m_connection(&connection)
    , m_ring(setup.direction == LinkDirection::ToChild ? kRingSize : 0)
    , m_startPosition(setup.startPosition)
{
    const uint32_t now = owner.nowMs();
    m_keepAliveDueMs = now;
    m_nextCallMs = now;
    m_peerLocal.store(setup.peerLocal);
    connection.setConsumer(this);
}

TreeLink::~TreeLink()
{
    if (Connection* c = connection())
        c->setConsumer(nullptr);
    if (m_reader >= 0)
        m_history.releaseReader(m_reader);
}

Connection* TreeLink::live() const
{
    Connection* c = connection();
    return c && c->state() != ConnectionState::Closed ? c : nullptr;
}

void TreeLink::close(CloseReason reason)
{
    if (Connection* c = connection())
        c->close(reason);
}

// ---- Parent side: the incoming stream ---------------------------------------------------------------------

bool TreeLink::deliver(std::span<const uint8_t> payload)
{
    if (!toParent())
        return true;
    // The whole payload is cut and stored before anything that can pump the loop runs: a nested delivery
    // then meets a de-framer that is between payloads, never inside one.
    auto result = m_deframer.feed(payload, [this](const StreamMessageView& message) {
        if (message.historyNumber != 0)
            return m_history.store(message.body, message.historyNumber);
        m_pendingControl.emplace_back(message.body.begin(), message.body.end());
        return true;
    });
    if (result != StreamDeframer::Result::Ok) {
        // A message not newer than the newest held, or a body no ring could hold: the stream is broken.
        close(CloseReason::Refused);
        return false;
    }
    dispatchPending();
    service(FillSwitch::Off);
    return true;
}

void TreeLink::dispatchPending()
{
    // A dispatch may pump and so deliver more: the outer loop dispatches those too, in order.
    if (m_dispatching)
        return;
    m_dispatching = true;
    while (!m_pendingControl.empty()) {
        std::vector<uint8_t> body = std::move(m_pendingControl.front());
        m_pendingControl.pop_front();
        m_owner.onTreeMessage(body);
    }
    m_dispatching = false;
}

bool TreeLink::spaceFreed()
{
    service(FillSwitch::Off);
    return true;
}

void TreeLink::nothingToSend()
{
    Connection* c = live();
    if (!c)
        return;
    const uint32_t now = m_owner.nowMs();
    takeSnapshot(*c, now);
    if (toParent())
        fillParent(now);
    else
        fillChild(now);
    service(FillSwitch::On);
}

void TreeLink::takeSnapshot(Connection& c, uint32_t now)
{
    if (toParent())
        m_rateSnapshot.store(c.feedReceiveRate(0, now), std::memory_order_relaxed);
    m_bytesSnapshot.store(c.bytesReceived(), std::memory_order_relaxed);
}

void TreeLink::fillParent(uint32_t now)
{
    Connection* c = live();
    if (c && now - c->lastReceiveTick() > m_timeoutMs && tickReached(now, c->lastReceiveTick())) {
        m_owner.countSilentParent();
        endLost(CloseReason::ParentSilent);
    }
}

void TreeLink::endLost(CloseReason reason)
{
    m_owner.reportLost(peerLocal(), m_peerConnection);
    close(reason);
}

// ---- Child side: the outgoing stream ----------------------------------------------------------------------

void TreeLink::fillChild(uint32_t now)
{
    Connection* c = live();
    if (!c)
        return;
    if (m_reader < 0) {
        auto reader = m_history.allocateReader();
        if (!reader) {
            close(CloseReason::NoHistoryReader);
            return;
        }
        m_reader = *reader;
        m_history.position(m_reader, m_startPosition);
    }
    // A child that answers nothing at all (no ACK, no call reply) for the link time-out is gone, or was
    // never there: a forged CONNECT must not hold a child place, nor aim the stream at someone else.
    if (c->outstandingAckIntervals() > kMaxOutstandingAckIntervals ||
        (now - c->lastReceiveTick() > m_timeoutMs && tickReached(now, c->lastReceiveTick()))) {
        m_owner.countSlowChild();
        endLost(CloseReason::ChildTooSlow);
        return;
    }
    while (c->sendWindowHasRoom()) {
        if (!moveRingOut(*c))
            return;
        if (m_ring.size() >= kMaxPayloadSize)
            break;
        bool took = false;
        if (!takeNextMessage(took))
            return;
        if (!took)
            break;
    }
    if (tickReached(now, m_keepAliveDueMs))
        queueKeepAlive(now);
}

bool TreeLink::moveRingOut(Connection& c)
{
    std::array<uint8_t, kMaxPayloadSize> piece;
    while (m_ring.size() >= kMaxPayloadSize && c.sendWindowHasRoom()) {
        // Until the child has acknowledged something, one payload at a time: its answer proves that the
        // address asked for the stream (the connection resends the payload until it is acknowledged).
        if (c.lastAckTick() == 0 && m_piecesBeforeAck >= kPiecesBeforeAck)
            break;
        if (c.lastAckTick() == 0)
            ++m_piecesBeforeAck;
        m_ring.peek(piece);
        if (!c.sendData(piece)) {
            close(CloseReason::ChildWriteFailed);
            return false;
        }
        m_ring.consume(piece.size());
        m_keepAliveCount = 0;
    }
    return true;
}

bool TreeLink::takeNextMessage(bool& took)
{
    took = false;
    uint32_t number = 0;
    std::vector<uint8_t> control;
    MessageBody media;
    std::span<const uint8_t> body;
    if (auto queued = m_outgoing.pop()) {
        control = std::move(*queued);
        body = control;
    } else {
        StreamHistory::ReadResult read = m_history.read(m_reader);
        if (read.status == StreamHistory::ReadResult::Status::Failed) {
            close(CloseReason::HistoryReadFailed);
            return false;
        }
        if (read.status == StreamHistory::ReadResult::Status::NothingYet)
            return true;
        media = std::move(read.body);
        body = *media;
        number = read.number;
        m_startPosition = number;
    }
    std::array<uint8_t, kStreamPrefixSize> prefix;
    ByteWriter writer(prefix);
    StreamMessagePrefix{static_cast<uint32_t>(body.size()), number}.write(writer);
    if (body.size() > m_ring.freeSpace() || m_ring.freeSpace() - body.size() < prefix.size()) {
        close(CloseReason::Refused);
        return false;
    }
    m_ring.write(prefix);
    m_ring.write(body);
    m_bytesFramed.fetch_add(prefix.size() + body.size(), std::memory_order_relaxed);
    took = true;
    return true;
}

void TreeLink::queueKeepAlive(uint32_t now)
{
    // The first keep-alive after data is short; while the child gets nothing else, full payloads keep its
    // DATA and ACK flow, and with it retransmission, going.
    const size_t size = m_keepAliveCount == 0 ? ShowCounters::kShortKeepAliveSize : ShowCounters::kLongKeepAliveSize;
    std::vector<uint8_t> body(size);
    if (m_owner.showCounters().writeKeepAlive(body, size) == 0)
        return;
    if (!queueMessage(body))
        return;
    ++m_keepAliveCount;
    ++m_keepAlivesSent;
    m_keepAliveDueMs = now + m_owner.keepAliveIntervalMs();
}

bool TreeLink::queueMessage(std::span<const uint8_t> body)
{
    if (toParent() || !live())
        return false;
    if (!m_outgoing.push(std::vector<uint8_t>(body.begin(), body.end()))) {
        close(CloseReason::ChildTooSlow);
        return false;
    }
    return true;
}

bool TreeLink::queueChat(std::span<const uint8_t> payload)
{
    if (!live())
        return false;
    return m_chat.push(std::vector<uint8_t>(payload.begin(), payload.end()));
}

// ---- Calls ------------------------------------------------------------------------------------------------

void TreeLink::service(FillSwitch fill)
{
    Connection* c = live();
    if (!c || m_callInProgress)
        return;
    const uint32_t now = m_owner.nowMs();
    if (!tickReached(now, m_nextCallMs))
        return;
    // A child that has not acknowledged anything yet may still be finishing its handshake, and a call it
    // cannot answer would only hold this node's loop until the call times out.
    if (!toParent() && c->lastAckTick() == 0)
        return;
    if (!toParent() && (!m_identitySent || !(m_owner.ownIdentity() == m_lastIdentitySent))) {
        m_nextCallMs = now + callSpacingMs(kIdentityCallSize);
        callIdentity(*c);
        return;
    }
    if (auto chat = m_chat.pop()) {
        callChat(*c, *chat, now);
        return;
    }
    if (!toParent() && fill == FillSwitch::On) {
        m_nextCallMs = now + kIdentityRefreshMs;
        callIdentity(*c);
    }
}

bool TreeLink::callIdentity(Connection& c)
{
    const TreeIdentity identity = m_owner.ownIdentity();
    std::array<uint8_t, kIdentityCallSize> request;
    if (buildIdentityCall(request, m_owner.ownLocalAddress(), identity) == 0)
        return false;
    m_callInProgress = true;
    CallResult result = c.call(request, kCallTimeoutMs);
    m_callInProgress = false;
    if (result.status == CallResult::Status::Vanished)
        return false;
    if (result.status != CallResult::Status::Reply || !result.reply) {
        if (live())
            endLost(CloseReason::CallFailed);
        return false;
    }
    if (auto reply = TreeCallView::parseReply(result.reply->payload())) {
        m_peerLocal.store(reply->senderLocal);
        m_lastIdentitySent = identity;
        m_identitySent = true;
    }
    return true;
}

bool TreeLink::callChat(Connection& c, std::span<const uint8_t> payload, uint32_t now)
{
    std::array<uint8_t, kMaxPayloadSize> request;
    size_t length = buildChatCall(request, m_owner.ownLocalAddress(), payload);
    if (length == 0)
        return false;  // too long for one call: dropped
    m_nextCallMs = now + callSpacingMs(length);
    m_callInProgress = true;
    CallResult result = c.call(std::span(request).first(length), kCallTimeoutMs);
    m_callInProgress = false;
    if (result.status == CallResult::Status::Vanished)
        return false;
    if (result.status != CallResult::Status::Reply) {
        if (live())
            endLost(CloseReason::CallFailed);
        return false;
    }
    if (auto reply = TreeCallView::parseReply(result.reply->payload()))
        m_peerLocal.store(reply->senderLocal);
    return true;
}

bool TreeLink::handleCall(std::span<uint8_t> payload, size_t& replyLength)
{
    if (payload.size() < 2)
        return false;
    const auto code = static_cast<TreeCallCode>(payload[0] | payload[1] << 8);
    if (code == TreeCallCode::SHOW_FINISHED) {
        m_owner.showFinished();
        close(CloseReason::None);
        return false;
    }
    if (code != TreeCallCode::IDENTITY && code != TreeCallCode::CHAT)
        return false;
    if (payload.size() < kTreeCallHeadSize)
        return false;
    if (auto sender = NetAddress::parse(payload.subspan(2, NetAddress::kSize)))
        m_peerLocal.store(*sender);

    if (code == TreeCallCode::IDENTITY) {
        auto request = TreeCallView::parseRequest(payload);
        if (!request)
            return false;
        if (toParent())
            m_owner.adoptIdentity(request->identity);
        replyLength = rewriteIdentityReply(payload, m_owner.ownLocalAddress(), m_owner.ownIdentity());
        return replyLength != 0;
    }
    // Chat whose pad count is broken is not handed on, but the call is still answered.
    if (auto request = TreeCallView::parseRequest(payload))
        m_owner.chatArrived(request->chat, toParent() ? ChatSource::Parent : ChatSource::Child);
    replyLength = rewriteChatReply(payload, m_owner.ownLocalAddress());
    return replyLength != 0;
}

void TreeLink::connectionClosed(Connection& connection)
{
    (void)connection;
    m_connection.store(nullptr, std::memory_order_release);
    if (m_reader >= 0) {
        m_history.releaseReader(m_reader);
        m_reader = -1;
    }
    m_outgoing.clear();
    m_chat.clear();
    m_pendingControl.clear();
    m_owner.linkClosed(*this);
}

}  // namespace trv
