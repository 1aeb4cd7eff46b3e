// The tree client's search for a parent, its children, its tick and its reports.

#include "net/Connection.h"
#include "net/StreamClock.h"
#include "net/StreamHistory.h"
#include "net/TickCount.h"
#include "net/TransportManager.h"
#include "net/TreeClient.h"
#include "platform/Clock.h"

#include <algorithm>

namespace trv {

namespace {

// Passed to the transport as the ack-interval argument of every connection this node opens towards
// a parent.
constexpr uint16_t kAckInterval = 16;
// In attachParent an offer whose response time exceeds this gets the slow-parent timeout: an offer
// answering in 600 ms gets TreeLink::kSlowParentTimeoutMs, one answering in 400 ms gets
// kParentTimeoutMs.
constexpr uint32_t kSlowParentResponseMs = 500;
// farewell sends at most this many status reports. Each waits up to kFarewellWaitMs for its
// acknowledgment, so the wait for acknowledgments totals about one second at most.
constexpr int kFarewellAttempts = 10;
constexpr uint32_t kFarewellWaitMs = 100;

}  // namespace

// ---- Children ---------------------------------------------------------------------------------------------

bool TreeClient::accept(Connection& connection, std::span<const uint8_t> userData)
{
    // A node that has raised an error takes no children. It refuses without closing the
    // connection, unlike the malformed cases below.
    if (m_host.errorCode() != 0)
        return false;
    // The user data must be exactly one encoded JoinRecord. It is deciphered with the session
    // cipher, and a failed decipher and a failed decode both close with JoinRecordUnreadable.
    if (userData.size() != JoinRecord::kSize) {
        connection.close(CloseReason::BadUserDataLength);
        return false;
    }
    auto plain = m_transport.decipher(userData, CipherChoice::Session);
    auto record = plain ? decodeRecord<JoinRecord>(*plain) : std::nullopt;
    if (!record) {
        connection.close(CloseReason::JoinRecordUnreadable);
        return false;
    }
    // A child of another show is refused with its own close reason.
    if (record->showId != m_values.showId) {
        connection.close(CloseReason::OtherShow);
        return false;
    }
    // These refusals leave the connection open. One is a peer already linked by its local address.
    // The other is a child whose start position is not older than this node's newest history
    // number: with newest 500, a start of 500 has nothing to receive here.
    if (m_links.isLinkedWith(record->local, 0) || record->startPosition >= m_history.newest())
        return false;
    // LAN and full children count against separate limits. The LAN flag is tested first, so a
    // child flagged both LAN and priority is held to the LAN limit.
    const bool lan = record->flags & JoinRecord::kFlagParentOnLan;
    const bool priority = record->flags & JoinRecord::kFlagPriority;
    if (lan) {
        if (m_links.lanChildCount() >= m_values.maxLanChildren)
            return false;
    } else if (priority) {
        if (m_links.fullChildCount() >= m_values.maxFullChildren)
            m_links.closeAll(CloseReason::PriorityChild);
    } else if (m_links.fullChildCount() >= m_values.maxFullChildren) {
        return false;
    }
    // The floor is floorPercent of the stream rate, computed in 64 bits so the product cannot
    // overflow. A rate of 1,000,000 bit/s at 40 % gives a floor of 400,000 and a cap of 1,000,000.
    const uint32_t r = m_values.streamRateBitsPerSecond();
    connection.setRateFloor(static_cast<uint32_t>(uint64_t{r} * m_values.floorPercent.load() / 100));
    connection.setRateCap(r);
    TreeLink::Setup setup;
    setup.direction = LinkDirection::ToChild;
    setup.kind = lan ? ChildKind::Lan : ChildKind::Full;
    setup.priority = priority;
    setup.startPosition = record->startPosition;
    setup.timeoutMs = TreeLink::kChildTimeoutMs;
    setup.peerLocal = record->local;
    // The link list takes ownership of the new link; the returned reference stays in use only for
    // queueing the preset.
    TreeLink& link = m_links.add(std::make_unique<TreeLink>(connection, *this, m_history, setup));
    // The child starts with the layout in force.
    if (auto preset = m_host.currentPreset()) {
        // The body is the PRESET type byte followed by the preset bytes. A body longer than
        // kMaxTreeControlLength is dropped whole, not cut.
        std::vector<uint8_t> body;
        body.reserve(preset->size() + 1);
        body.push_back(static_cast<uint8_t>(TreeControlType::PRESET));
        body.insert(body.end(), preset->begin(), preset->end());
        if (body.size() <= kMaxTreeControlLength)
            link.queueMessage(body);
    }
    // Invalidating the acknowledged echo makes the next status report go out even if it matches
    // what the server last acknowledged.
    m_ackValid = false;
    return true;
}

// ---- The search -------------------------------------------------------------------------------------------

bool TreeClient::linkedWith(const NetAddress& local, const NetAddress& publicAddress) const
{
    // Only the public IP is compared, not its port.
    return m_links.isLinkedWith(local, publicAddress.ip);
}

bool TreeClient::audioHealthy() const
{
    const AudioReport audio = m_host.audio();
    // A node without audio counts as healthy. Otherwise audio must be playing with latency under
    // twice the window: with windowMs 3000, latency must stay below 6000 ms.
    return !audio.exists || (audio.playing && audio.latencyMs < 2 * m_values.windowMs.load());
}

JoinRecord TreeClient::buildJoinRecord(bool parentOnLan) const
{
    JoinRecord record;
    record.showId = m_values.showId;
    record.bandwidthBitsPerSecond = m_values.bandwidthBitsPerSecond;
    // Unhealthy audio asks the parent for position 0 instead of the newest held number. Only the
    // LAN flag is ever set here, never the priority flag.
    record.startPosition = audioHealthy() ? m_history.newest() : 0;
    record.local = m_values.local.load();
    record.publicAddress = m_values.publicAddress.load();
    record.flags = parentOnLan ? JoinRecord::kFlagParentOnLan : 0;
    return record;
}

void TreeClient::broadcastJoin(bool position, bool predictPorts)
{
    const NetAddress server = m_values.server.load();
    const NetAddress ownLocal = m_values.local.load();
    const NetAddress ownPublic = m_values.publicAddress.load();
    for (const TreeCandidate& c : m_candidates) {
        // Skipped are candidates on the server's public IP, this node itself (same local and
        // public IP), and peers already linked.
        if (c.publicAddress.ip == server.ip || (c.local.ip == ownLocal.ip && c.publicAddress.ip == ownPublic.ip) ||
            linkedWith(c.local, c.publicAddress))
            continue;
        // A candidate sharing this node's public IP is on the same LAN and is only asked at its
        // local address.
        const bool sameLan = c.publicAddress.ip == ownPublic.ip;
        JoinRequest request;
        request.showId = m_values.showId;
        request.bandwidthBitsPerSecond = m_values.bandwidthBitsPerSecond;
        request.newestHistoryNumber = m_history.newest();
        request.localPort = ownLocal.port;
        request.flags = static_cast<uint8_t>((sameLan ? JoinRequest::kFlagSameLan : 0) |
                                             (position ? JoinRequest::kFlagContinue : 0));
        if (sameLan) {
            send(request, c.local);
            continue;
        }
        // A distinct relay gets a copy flagged as relayed, naming the candidate's public address
        // as target. The candidate itself is then also asked at its public address and, if
        // different, at its local port on the public IP.
        if (c.relay.ip != 0 && c.relay.ip != c.publicAddress.ip) {
            JoinRequest relayed = request;
            relayed.flags |= JoinRequest::kFlagRelayed;
            relayed.target = c.publicAddress;
            send(relayed, c.relay);
        }
        send(request, c.publicAddress);
        if (c.publicAddress.port != c.local.port)
            send(request, NetAddress{c.local.port, c.publicAddress.ip});
        // Port prediction adds the nine ports after the public one, wrapping at 65535. For port
        // 40000 it sends 40001 to 40009, so one candidate can receive up to twelve requests.
        if (predictPorts) {
            for (uint16_t step = 1; step <= 9; ++step)
                send(request, NetAddress{static_cast<uint16_t>(c.publicAddress.port + step), c.publicAddress.ip});
        }
    }
    // The candidates are used up. Offers are judged 1250 ms after the broadcast, so a broadcast at
    // 10,000 is evaluated at 11,250.
    m_candidates.clear();
    m_lastBroadcastMs = nowMs();
    m_evaluationMs = m_lastBroadcastMs + kOfferEvaluationDelayMs;
    m_evaluationDue = true;
}

bool TreeClient::chooseParent()
{
    const uint32_t ownNewest = m_history.newest();
    // The current parent is dropped only once a better offer exists. The answer is true even when
    // connectTo then fails, so callers check m_parent afterwards.
    auto best = m_offers.takeBest(ownNewest, m_values.publicAddress.load().ip);
    if (!best)
        return false;
    if (m_parent) {
        m_parent->close(CloseReason::BetterParent);
        m_parent = nullptr;
        m_hasParent = false;
        m_parentOnLan = false;
        m_parentAddress.store({});
    }
    connectTo(*best);
    return true;
}

bool TreeClient::connectTo(const Offer& offer)
{
    const NetAddress ownLocal = m_values.local.load();
    const NetAddress ownPublic = m_values.publicAddress.load();
    // These are the same exclusions as the broadcast, plus the offerer must hold a newer history
    // number than this node.
    if (offer.offererPublic.ip == m_values.server.load().ip ||
        (offer.offererPublic.ip == ownPublic.ip && offer.offererLocal.ip == ownLocal.ip) ||
        linkedWith(offer.offererLocal, offer.offererPublic) || offer.newestHistoryNumber <= m_history.newest())
        return false;
    const bool sameLan = offer.offererPublic.ip == ownPublic.ip;
    auto record = encodeRecord(buildJoinRecord(sameLan));
    auto sealed = m_transport.encipher(record, CipherChoice::Session);
    if (!sealed)
        return false;
    // A LAN parent is reached at its local address without a relay. Otherwise the public address
    // is used, relayed through the offer's sender.
    const NetAddress parent = sameLan ? offer.offererLocal : offer.offererPublic;
    const NetAddress relay = sameLan ? NetAddress{} : offer.source;
    // The connect timeout is twice the response time, clamped to 100–4000 ms: 30 gives 100, 700
    // gives 1400, 3000 gives 4000.
    const uint32_t timeoutMs = std::clamp<uint32_t>(2 * offer.responseTimeMs, 100, 4000);
    Connection* connection = m_transport.connectTo(parent, relay, kAckInterval, timeoutMs, *sealed);
    if (!connection) {
        m_parentAddress.store({});
        // The uint8 counter saturates at 255, and each failure is reported to the server with the
        // running count.
        if (m_counters.failedConnects.load() < 255)
            ++m_counters.failedConnects;
        ConnectFailed failed;
        failed.local = ownLocal;
        failed.showId = m_values.showId;
        failed.failed = {offer.offererLocal, offer.offererPublic};
        failed.failedConnects = m_counters.failedConnects;
        send(failed, m_values.server.load());
        return false;
    }
    attachParent(*connection, parent, sameLan, offer.responseTimeMs);
    return true;
}

void TreeClient::attachParent(Connection& connection, const NetAddress& parent, bool sameLan, uint32_t responseTimeMs)
{
    TreeLink::Setup setup;
    setup.direction = LinkDirection::ToParent;
    // The parent link's timeout depends on how fast its offer answered.
    setup.timeoutMs = responseTimeMs > kSlowParentResponseMs ? TreeLink::kSlowParentTimeoutMs
                                                              : TreeLink::kParentTimeoutMs;
    m_parent = &m_links.add(std::make_unique<TreeLink>(connection, *this, m_history, setup));
    m_parentOnLan = sameLan;
    m_parentAddress.store(parent);
    m_hasParent = true;
    m_ackValid = false;
    // A new parent resets every search counter and forgets the last TREE_INFO candidates, so a
    // later PARENT_REQUEST does not repeat them. Its status goes out at once.
    m_treeInfo.candidates = {};
    m_treeInfo.candidateCount = 0;
    m_counters.failedConnects = 0;
    m_counters.treeInfos = 0;
    m_counters.slowParents = 0;
    m_counters.parentRequests = 0;
    m_requestPending = false;
    reportStatus(true);
}

void TreeClient::sendParentRequest()
{
    ParentRequest request;
    request.local = m_values.local.load();
    request.depth = m_values.depth;
    request.showId = m_values.showId;
    request.treeInfoCount = m_counters.treeInfos;
    request.version = m_version;
    // Exactly kCandidates entries are copied from the last TREE_INFO, empty after attachParent.
    for (size_t i = 0; i < ParentRequest::kCandidates; ++i)
        request.candidates[i] = {m_treeInfo.candidates[i].local, m_treeInfo.candidates[i].publicAddress};
    send(request, m_values.server.load());
    // The request stays pending for 3000 ms. Until then tickWithoutParent sends no other request.
    m_requestPending = true;
    m_requestDueMs = nowMs() + kParentRequestIntervalMs;
    ++m_counters.parentRequests;
}

// ---- The tick ---------------------------------------------------------------------------------------------

bool TreeClient::holdApplies() const
{
    const uint16_t local = m_values.pathSyncLocal;
    // A hold needs the flag, a nonzero local path-sync value and the server's value equal to it.
    return (m_values.showFlags1 & NodeValues::kWord1SyncHold) && local != 0 && local == m_values.pathSyncServer;
}

void TreeClient::tick()
{
    // A nested call returns at once, so the sweep and the search never run twice at the same time.
    if (m_inTick)
        return;
    m_inTick = true;
    // Links retired since the last tick are freed here, where none of their methods is running.
    m_links.sweep();
    const uint32_t now = nowMs();
    // On a hold every link is closed and the history is cleared. The first SYNC_HOLD is sent only
    // after the 20 s hold has passed.
    if (holdApplies() && m_parent) {
        m_holdUntilMs = now + kHoldMs;
        m_links.closeAll(CloseReason::SyncHold);
        m_parent = nullptr;
        m_hasParent = false;
        m_history.clear();
    }
    // The root never searches; it only reports.
    if (m_role == NodeRole::Root)
        reportStatus(false);
    else if (m_parent)
        tickWithParent(now);
    else
        tickWithoutParent(now);
    m_inTick = false;
}

void TreeClient::tickWithParent(uint32_t now)
{
    Connection* connection = m_parent->connection();
    // Only a parent outside the LAN is rate-checked. The least rate is rateUnit × 4915.2: rateUnit
    // 10 gives 49,152.
    if (!m_parentOnLan && connection) {
        const uint32_t rate = connection->feedReceiveRate(0, now);
        const uint64_t least = uint64_t{m_values.rateUnit.load()} * 491520 / 100;
        if (rate < least) {
            // A slow parent is replaced by the best offer if one exists. Otherwise the node
            // rebroadcasts at most every 1500 ms, predicting ports after more than three
            // slow-parent reports. It tells the server every 20 s, and sends no status while the
            // parent stays slow.
            if (chooseParent())
                return;
            if (now - m_lastBroadcastMs >= kBroadcastSpacingMs)
                broadcastJoin(false, m_counters.slowParents > 3);
            if (tickReached(now, m_nextSlowParentMs)) {
                SlowParent slow;
                slow.local = m_values.local.load();
                slow.depth = m_values.depth;
                slow.showId = m_values.showId;
                slow.sentBefore = m_counters.slowParents;
                if (m_parent) {
                    slow.parentLocal = m_parent->peerLocal();
                    slow.parentConnection = m_parent->peerConnection();
                }
                send(slow, m_values.server.load());
                ++m_counters.slowParents;
                m_nextSlowParentMs = now + kSlowParentIntervalMs;
            }
            return;
        }
    }
    reportStatus(false);
}

void TreeClient::tickWithoutParent(uint32_t now)
{
    // The gates run in order: error, missing login, dead transport, hold, pending offers, parent
    // request, broadcast.
    if (m_host.errorCode() != 0)
        return;
    if ((m_values.showFlags0 & NodeValues::kWord0LoginRequired) && !m_host.chatUserNumberHeld())
        return;
    // Nothing received for over 60 s while something was sent within 30 s restarts the transport.
    if (now - m_transport.lastReceiveTick() > kSilenceMs && now - m_transport.lastSendTick() < kRecentSendMs) {
        m_transport.restart(std::nullopt);
        return;
    }
    if (holdApplies()) {
        // During a hold SYNC_HOLD is repeated every 10 s after the first.
        if (tickReached(now, m_holdUntilMs)) {
            SyncHold hold;
            hold.local = m_values.local.load();
            hold.showId = m_values.showId;
            hold.receiveId = m_values.receiveId;
            hold.pathSyncTrn = m_values.pathSyncLocal;
            send(hold, m_values.server.load());
            m_holdUntilMs = now + kSyncHoldRepeatMs;
        }
        return;
    }
    // Offers are judged once per broadcast. If chooseParent found an offer but the connection
    // failed, the search goes on.
    if (m_evaluationDue && tickReached(now, m_evaluationMs)) {
        m_evaluationDue = false;
        if (chooseParent() && m_parent)
            return;
    }
    if (m_candidates.empty()) {
        // While a request is pending and under 3 s old, the node waits. Once 23 requests have gone
        // unanswered, the next one due raises NoFreeEntryPoint instead, unless the show lifts the
        // limit.
        if (m_requestPending && !tickReached(now, m_requestDueMs))
            return;
        m_requestPending = false;
        if (m_counters.parentRequests > kMaxParentRequests && !(m_values.showFlags0 & NodeValues::kWord0NoParentLimit)) {
            m_host.raiseError(ErrorCode::NoFreeEntryPoint);
            return;
        }
        sendParentRequest();
        return;
    }
    if (now - m_lastBroadcastMs >= kBroadcastSpacingMs) {
        // A last close for either port-prediction reason forces port prediction on the next
        // broadcast.
        const uint16_t lastClose = m_transport.lastCloseReason();
        if (lastClose == static_cast<uint16_t>(CloseReason::PredictPorts25) ||
            lastClose == static_cast<uint16_t>(CloseReason::PredictPorts26))
            broadcastJoin(false, true);
        else
            // A node that holds nothing has no position to continue from: asking for one would make every
            // node refuse it (none holds number 0) until three TREE_INFOs have passed.
            broadcastJoin(m_counters.treeInfos < 3 && audioHealthy() && m_history.newest() != 0,
                          m_counters.parentRequests > 3);
    }
}

// ---- Reports ----------------------------------------------------------------------------------------------

TreeStatus TreeClient::buildStatus() const
{
    TreeStatus s;
    const AudioReport audio = m_host.audio();
    const size_t full = m_links.fullChildCount();
    const size_t lan = m_links.lanChildCount();
    s.local = m_values.local.load();
    s.parent = m_parentAddress.load();
    s.showId = m_values.showId;
    s.depth = m_values.depth;
    // Free places never go below zero when more children are linked than the limit, and the child
    // counts saturate at 255.
    s.freeFullPlaces = static_cast<uint8_t>(m_values.maxFullChildren - std::min<size_t>(full, m_values.maxFullChildren));
    s.freeLanPlaces = static_cast<uint8_t>(m_values.maxLanChildren - std::min<size_t>(lan, m_values.maxLanChildren));
    s.hasParent = m_hasParent;
    s.parentSharesPublicIp = m_parentOnLan;
    s.reachable = m_values.reachable;
    s.fullChildren = static_cast<uint8_t>(std::min<size_t>(full, 255));
    s.lanChildren = static_cast<uint8_t>(std::min<size_t>(lan, 255));
    s.streamClockMs = m_clock.now(ClockMode::Auto);
    // Latency is sent in tenths of a second, truncated and capped at 0xFFFF: 2350 ms becomes 23.
    s.audioLatencyHundredMs = static_cast<uint16_t>(std::min<uint32_t>(audio.latencyMs / 100, 0xFFFF));
    s.newestHistoryNumber = m_history.newest();
    s.drift100 = static_cast<uint16_t>(m_clock.drift100());
    s.maxFullChildren = m_values.maxFullChildren;
    s.audioUnderflows = audio.underflows;
    return s;
}

void TreeClient::reportStatus(bool urgent)
{
    const uint32_t now = nowMs();
    TreeStatus status = buildStatus();
    // A status equal to the last acknowledged one is sent only as a refresh, once refreshSeconds
    // have passed beyond the next due time. Sent at 10,000 with refresh 5, the next due time is
    // 12,000 and the refresh goes at 17,000.
    if (m_ackValid && status.echoBytes() == m_acknowledged) {
        if (m_refreshSeconds == 0)
            return;
        // The signed difference keeps this comparison right across the wrap of the millisecond
        // tick.
        if (static_cast<int32_t>(now - m_nextStatusMs) < static_cast<int32_t>(m_refreshSeconds * 1000u))
            return;
        status.refresh = true;
    }
    // Urgent reports skip the 2 s spacing, but not the acknowledged-echo check above.
    if (!urgent && !tickReached(now, m_nextStatusMs))
        return;
    send(status, m_values.server.load());
    m_nextStatusMs = now + kStatusSpacingMs;
}

void TreeClient::farewell()
{
    // The gateway search's callback sends HELLO from its own thread: it ends here, while the endpoint is still
    // open and keyed, not while the transport closes and rekeys it after this.
    endPortMapping();
    const int error = m_host.errorCode();
    // A finished show sends no farewell status.
    if (error == static_cast<int>(ErrorCode::ShowFinished) || error == static_cast<int>(ErrorCode::ShowJustFinished))
        return;
    m_inFarewell = true;
    m_statusAcked = false;
    DatagramSocket& layer = m_transport.datagramLayer();
    // Each attempt forces a fresh report, then reads datagrams for up to 100 ms until
    // m_statusAcked turns true. A wait with nothing arriving ends that attempt early.
    for (int attempt = 0; attempt < kFarewellAttempts && !m_statusAcked; ++attempt) {
        m_ackValid = false;
        reportStatus(true);
        const uint32_t until = nowMs() + kFarewellWaitMs;
        while (!m_statusAcked && !tickReached(nowMs(), until)) {
            if (!layer.waitForDatagram(until - nowMs()))
                break;
            m_transport.receiveOne();
        }
    }
    m_inFarewell = false;
}

}  // namespace trv
