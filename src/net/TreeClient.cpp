/*
 * Handles a viewer node's side of the distribution tree: CONTROL datagrams from the server and
 * from other nodes, and tree-control messages from the parent. Each handler decodes a record,
 * updates the shared NodeValues (addresses, child limits, show counters, producer identity) and
 * answers through the TransportManager's sendControl. Many handlers also pass the message on to
 * the children through m_links. Codes that only the server may send are checked against the server
 * address, and ones from any other address are counted as ignored. The tree links call back into
 * this class as their owner to adopt the parent's identity, deliver chat and report closed or lost
 * links.
 */
#include "net/TreeClient.h"

#include "util/ByteReader.h"
#include "net/ControlMessages.h"
#include "net/PacketBuffer.h"
#include "net/StreamClock.h"
#include "net/StreamHistory.h"
#include "net/TransportManager.h"
#include "net/TreeControl.h"
#include "platform/Clock.h"

#include <algorithm>
#include <cctype>

namespace trv {

namespace {

// FIND_PARENT, ADDRESSED_NOTE and PING bodies are zero-extended to this length before decoding.
constexpr size_t kLongestFixedControl = 16;  // the longest fixed tree-control record

// Tree-control bodies are read as if zero-padded, so a short one reads as zeros instead of failing.
std::vector<uint8_t> padded(std::span<const uint8_t> body, size_t size)
{
    // A body that is already long enough is copied whole and never cut.
    std::vector<uint8_t> out(body.begin(), body.end());
    if (out.size() < size)
        out.resize(size);
    return out;
}

bool isWebAddress(const std::string& url)
{
    std::string lower(url.substr(0, 8));
    std::transform(lower.begin(), lower.end(), lower.begin(), [](unsigned char c) { return std::tolower(c); });
    return lower.starts_with("http://") || lower.starts_with("https://");
}

}  // namespace

TreeClient::TreeClient(TransportManager& transport, NodeValues& values, StreamHistory& history, StreamClock& clock,
                       TreeHost& host, NodeRole role, VersionTag version)
    : m_transport(transport)
    , m_values(values)
    , m_history(history)
    , m_clock(clock)
    , m_host(host)
    , m_role(role)
    , m_version(version)
    , m_createdMs(plat::tickCount())
{
}

TreeClient::~TreeClient()
{
    endPortMapping();
}

uint32_t TreeClient::nowMs() const
{
    return plat::tickCount();
}

void TreeClient::sendPayload(std::span<const uint8_t> payload, ControlCode code, const NetAddress& to)
{
    // A none address, such as a server not yet known, sends nothing.
    if (!to.isNone())
        m_transport.sendControl(payload, to, code);
}

bool TreeClient::fromServer(const PacketBuffer& datagram) const
{
    return datagram.peer() == m_values.server.load();
}

// ---- Control datagrams ------------------------------------------------------------------------------------

void TreeClient::onControl(const PacketBuffer& datagram)
{
    auto view = ControlView::parse(datagram.datagram());
    // Records that do not parse, or whose length does not suit the server-to-viewer direction, are
    // counted and dropped.
    if (!view || !controlLengthOk(*view, ControlDirection::ToViewer)) {
        ++m_counters.ignoredControl;
        return;
    }
    const std::span<const uint8_t> payload = view->payload;
    const NetAddress source = datagram.peer();
    const bool server = fromServer(datagram);
    // Server-only codes go through this check, which counts the datagram as ignored when another
    // address sent it. REACHABLE, REACHABLE_PORT, JOIN_OFFER and JOIN_REQUEST are accepted from
    // any address.
    auto serverOnly = [&] {
        if (!server)
            ++m_counters.ignoredControl;
        return server;
    };
    switch (view->code) {
    case ControlCode::TREE_INFO:
        if (serverOnly())
            onTreeInfo(payload);
        break;
    case ControlCode::LOGIN_REPLY:
        if (serverOnly())
            m_host.loginReplyArrived(payload);
        break;
    case ControlCode::FLAGS_UPDATE:
        if (serverOnly()) {
            if (auto flags = decodeRecord<FlagsUpdate>(payload)) {
                m_values.showFlags0 = flags->word0;
                m_values.showFlags1 = flags->word1;
            }
        }
        break;
    case ControlCode::PUBLIC_ADDRESS:
        if (serverOnly())
            onPublicAddress(payload);
        break;
    case ControlCode::REACHABLE:
        m_values.reachable = true;
        break;
    case ControlCode::REACHABLE_PORT: {
        auto r = decodeRecord<ReachablePort>(payload);
        // Only a confirmation for this show and this node's local port counts. It also resets the
        // hello count.
        if (r && r->showId == m_values.showId && r->localPort == m_values.local.load().port) {
            m_values.reachable = true;
            m_counters.hellos = 0;
        }
        break;
    }
    case ControlCode::JOIN_OFFER:
        onJoinOffer(payload, source);
        break;
    case ControlCode::JOIN_REQUEST:
        onJoinRequest(payload, source);
        break;
    case ControlCode::RELAY_OFFER:
        // The server's offer is recast as a FIND_PARENT body and handled as if the parent had sent
        // it. Because the decode runs before serverOnly, an undecodable offer is dropped without
        // being counted.
        if (auto offer = decodeRecord<RelayOffer>(payload); offer && serverOnly()) {
            std::array<uint8_t, FindParent::kSize> body;
            ByteWriter writer(body);
            FindParent::fromRelayOffer(*offer).write(writer);
            onTreeMessage(body);
        }
        break;
    case ControlCode::ADDRESS_CHECK:
        if (auto check = decodeRecord<AddressCheck>(payload); check && serverOnly()) {
            std::array<uint8_t, AddressedNote::kSize> body;
            ByteWriter writer(body);
            AddressedNote::fromAddressCheck(*check).write(writer);
            onTreeMessage(body);
        }
        break;
    case ControlCode::OPEN_URL:
        if (serverOnly())
            onOpenUrl(payload);
        break;
    case ControlCode::LOGIN_PROMPT:
        if (auto prompt = decodeRecord<LoginPrompt>(payload); prompt && serverOnly() && prompt->asksForAnnounce())
            m_host.loginPrompted();
        break;
    case ControlCode::CLOCK_SYNC:
        if (serverOnly())
            onClockSync(payload);
        break;
    case ControlCode::ERROR_NOTICE:
        if (auto notice = decodeRecord<ErrorNotice>(payload); notice && serverOnly())
            m_host.raiseError(static_cast<int>(notice->errorNumber));
        break;
    case ControlCode::STATUS_ACK:
        // A STATUS_ACK counts only while the farewell runs and only when it comes from the server.
        if (m_inFarewell.load() && server)
            m_statusAcked = true;
        break;
    default:
        break;
    }
}

void TreeClient::onTreeInfo(std::span<const uint8_t> payload)
{
    auto info = TreeInfo::parse(payload);
    if (!info)
        return;
    // The count saturates at 255 rather than wrapping.
    if (m_counters.treeInfos.load() < 255)
        ++m_counters.treeInfos;
    const NetAddress before = m_values.publicAddress.load();
    m_values.publicAddress.store(info->publicAddress);
    // A changed public address is reported to the server at once with a hello.
    if (!(before == info->publicAddress))
        sendHello();
    fixLimits(info->rateUnit);
    m_treeInfo = *info;
    // Candidates accumulate across TREE_INFOs up to kMaxCandidates. Any beyond that are dropped
    // and do not replace older ones.
    for (const TreeCandidate& c : info->candidateList()) {
        if (m_candidates.size() < kMaxCandidates)
            m_candidates.push_back(c);
    }
}

void TreeClient::fixLimits(uint8_t rateUnit)
{
    // Limits are fixed once, from the first TREE_INFO, and later rate units change nothing.
    if (m_values.limitsFixed)
        return;
    m_values.rateUnit = rateUnit;
    const uint64_t rate = uint64_t{rateUnit} * 8192;
    // Full children are the bandwidth divided by rateUnit × 8192, capped at 2. For example, rate
    // unit 4 gives 32768, and 100000 bits/s divided by that gives 3, so 2. A rate unit of 0 gives
    // 2 instead of dividing by zero.
    const uint64_t full = rate == 0 ? 2 : m_values.bandwidthBitsPerSecond.load() / rate;
    m_values.maxFullChildren = static_cast<uint8_t>(std::min<uint64_t>(full, 2));
    m_values.maxLanChildren = 2;
    m_values.limitsFixed = true;
    // Only connections created after this point estimate their receive rate with this window and
    // stream rate.
    m_transport.setReceiveRateSettings({m_values.windowMs.load(), m_values.streamRateBitsPerSecond()});
}

void TreeClient::onPublicAddress(std::span<const uint8_t> payload)
{
    auto p = decodeRecord<PublicAddress>(payload);
    if (!p)
        return;
    const NetAddress before = m_values.publicAddress.load();
    m_values.publicAddress.store(p->publicAddress);
    m_values.pathSyncServer = p->serverTransmission;
    // The hold is a deadline on the 32-bit tick. For example, 30 s puts it 30000 ms ahead.
    m_holdUntilMs = nowMs() + uint32_t{p->holdSeconds} * 1000;
    if (!(before == p->publicAddress))
        sendHello();
}

void TreeClient::onClockSync(std::span<const uint8_t> payload)
{
    auto sync = decodeRecord<ClockSync>(payload);
    if (!sync)
        return;
    m_clock.onClockSync(sync->serverTimeMs, m_values.windowMs.load());
    m_acknowledged = sync->echo;
    m_ackValid = true;
    m_refreshSeconds = sync->refreshSeconds;
}

void TreeClient::onOpenUrl(std::span<const uint8_t> payload)
{
    auto open = OpenUrl::parse(payload);
    // Only web pages: a server must not make the desktop open local files or run other handlers.
    if (open && isWebAddress(open->url))
        m_host.openUrl(open->url);
    else
        ++m_counters.ignoredControl;
}

void TreeClient::onJoinOffer(std::span<const uint8_t> payload, const NetAddress& source)
{
    auto offer = decodeRecord<JoinOffer>(payload);
    if (!offer)
        return;
    // The offer book judges each offer against this node's newest history number, the oldest
    // usable number and window from the last TREE_INFO, and how long ago the last broadcast was.
    OfferBook::Window window{m_history.newest(), m_treeInfo.oldestUsable, m_treeInfo.window()};
    m_offers.record(*offer, source, window, nowMs() - m_lastBroadcastMs);
}

void TreeClient::onJoinRequest(std::span<const uint8_t> payload, const NetAddress& source)
{
    auto request = decodeRecord<JoinRequest>(payload);
    if (!request || request->showId != m_values.showId) {
        ++m_counters.ignoredControl;
        return;
    }
    if (request->flags & JoinRequest::kFlagRelayed) {
        // Passed on only to a node this one is linked with: a relay never sends where a stranger says.
        auto port = m_links.portOfPeer(request->target.ip);
        if (!port)
            return;
        JoinRequest forwarded = *request;
        const NetAddress to{*port, request->target.ip};
        // The forwarded copy names the original sender as its target and clears the relayed flag,
        // so the receiver answers the joiner directly and does not relay it again.
        forwarded.target = source;
        forwarded.flags &= static_cast<uint8_t>(~JoinRequest::kFlagRelayed);
        send(forwarded, to);
        return;
    }
    // A LAN joiner is answered at the datagram's source. Otherwise b is the request's target when
    // it gives an IP, else the source, and a carries only the joiner's effective local port.
    const bool lan = request->flags & JoinRequest::kFlagSameLan;
    NetAddress a, b;
    if (lan) {
        if (m_links.lanChildCount() >= m_values.maxLanChildren)
            return;
        a = source;
    } else {
        if (m_links.fullChildCount() >= m_values.maxFullChildren)
            return;
        b = request->target.ip != 0 ? request->target : source;
        a = {request->effectiveLocalPort(), 0};
    }
    const uint32_t newest = m_history.newest();
    // No offer is made when this node's history is older than the joiner's newest. A continuing
    // joiner also gets none when that number is no longer in the history.
    if (newest < request->newestHistoryNumber)
        return;
    if ((request->flags & JoinRequest::kFlagContinue) && !m_history.contains(request->newestHistoryNumber))
        return;
    JoinOffer offer;
    offer.showId = m_values.showId;
    offer.offererLocal = m_values.local.load();
    offer.offererPublic = m_values.publicAddress.load();
    offer.newestHistoryNumber = newest;
    offer.flags = m_values.reachable ? JoinOffer::kFlagReachable : 0;
    if (lan) {
        send(offer, a);
        return;
    }
    send(offer, b);
    // With a stated target, a second offer goes to the joiner's local port at its public IP when
    // the two ports differ.
    if (request->target.ip != 0 && a.port != b.port)
        send(offer, NetAddress{a.port, b.ip});
}

void TreeClient::sendHello()
{
    const NetAddress pub = m_values.publicAddress.load();
    // Without a known public address there is nothing to report.
    if (pub.isNone())
        return;
    Hello hello;
    hello.showId = m_values.showId;
    hello.localPort = m_values.local.load().port;
    hello.publicIp = pub.ip;
    send(hello, m_values.server.load());
    ++m_counters.hellos;
}

// ---- Tree control from the parent -------------------------------------------------------------------------

void TreeClient::onTreeMessage(std::span<const uint8_t> body)
{
    auto type = treeControlType(body);
    if (!type) {
        return;
    }
    switch (*type) {
    case TreeControlType::REPORT_STATUS: {
        auto request = decodeTreeControl<ReportStatusRequest>(padded(body, ReportStatusRequest::kSize), *type);
        // A request for free places only is acted on while a full-child place is open, which
        // clears the acknowledged state and makes the next status due now. Either way, the request
        // goes on to the children.
        if (!request->freePlaceOnly || m_links.fullChildCount() < m_values.maxFullChildren) {
            m_ackValid = false;
            m_nextStatusMs = nowMs();
        }
        m_links.forwardToChildren(body);
        break;
    }
    case TreeControlType::SHOW_COUNTERS:
        if (auto counters = ShowCounters::parse(body)) {
            m_values.viewers = counters->viewers;
            m_values.secondCounter = counters->secondCounter;
            m_links.forwardToChildren(body);
        } else if (m_parent) {
            // A keep-alive: the parent is there, only the stream is idle.
            if (Connection* c = m_parent->connection())
                c->resetReceiveRate(nowMs());
        }
        break;
    case TreeControlType::FIND_PARENT:
        onFindParent(body);
        break;
    case TreeControlType::LAN_LIMITED:
        // A LAN-limited message goes no further down from a node whose parent is on its LAN.
        if (!m_parentOnLan)
            m_links.forwardToChildren(body);
        break;
    case TreeControlType::PRESET:
        m_host.presetArrived(treeControlContent(body));
        break;
    case TreeControlType::ADDRESSED_NOTE:
        onAddressedNote(body);
        break;
    case TreeControlType::PING:
        onPing(body);
        break;
    case TreeControlType::PLAYER_FORWARD:
        onPlayerForward(body);
        break;
    default:
        m_links.forwardToChildren(body);
        break;
    }
}

void TreeClient::onFindParent(std::span<const uint8_t> body)
{
    // A node whose parent is on its LAN neither offers nor forwards.
    if (m_parentOnLan)
        return;
    auto find = decodeTreeControl<FindParent>(padded(body, kLongestFixedControl), TreeControlType::FIND_PARENT);
    // The joiner counts as being on this node's LAN when its public IP equals this node's.
    const bool lan = find->joiner.publicAddress.ip == m_values.publicAddress.load().ip;
    bool offer;
    if (find->priority()) {
        // A priority joiner always gets an offer. When it is not on the LAN and the full-child
        // places are taken, every link is closed first and the thread sleeps 20 ms.
        if (!lan && m_links.fullChildCount() >= m_values.maxFullChildren) {
            m_links.closeAll(CloseReason::PriorityChild);
            plat::sleepMs(20);
        }
        offer = true;
    } else {
        offer = lan ? m_links.lanChildCount() < m_values.maxLanChildren
                    : m_links.fullChildCount() < m_values.maxFullChildren;
    }
    if (offer)
        sendOffer(find->joiner, lan, JoinOffer::kFlagPriority);
    // Each hop lowers the count, and a message that arrives with 0 is not forwarded. For example,
    // a count of 2 reaches two more levels below this node.
    if (find->hopCount != 0) {
        FindParent next = *find;
        --next.hopCount;
        std::array<uint8_t, FindParent::kSize> out;
        ByteWriter writer(out);
        next.write(writer);
        m_links.forwardToChildren(out);
    }
}

void TreeClient::sendOffer(const AddressPair& joiner, bool lan, uint8_t flags)
{
    JoinOffer offer;
    offer.showId = m_values.showId;
    offer.offererLocal = m_values.local.load();
    offer.offererPublic = m_values.publicAddress.load();
    offer.newestHistoryNumber = m_history.newest();
    offer.flags = static_cast<uint8_t>(flags | (m_values.reachable ? JoinOffer::kFlagReachable : 0));
    if (lan) {
        send(offer, joiner.local);
        return;
    }
    send(offer, joiner.publicAddress);
    // Besides the public address, the offer also goes to the joiner's local port at its public IP
    // when the ports differ.
    if (joiner.local.port != joiner.publicAddress.port)
        send(offer, NetAddress{joiner.local.port, joiner.publicAddress.ip});
}

void TreeClient::onAddressedNote(std::span<const uint8_t> body)
{
    auto note = decodeTreeControl<AddressedNote>(padded(body, kLongestFixedControl), TreeControlType::ADDRESSED_NOTE);
    // A note matches only when both the public IP and the local IP are this node's. A matched note
    // is consumed, and others go to the children. Flag bit 1 holds only while there is a parent.
    if (note->target.publicAddress.ip == m_values.publicAddress.load().ip &&
        note->target.local.ip == m_values.local.load().ip) {
        m_values.nodeFlag1 = m_parent != nullptr && (note->nodeFlags & 1);
        m_values.nodeFlag2 = (note->nodeFlags & 2) != 0;
        return;
    }
    m_links.forwardToChildren(body);
}

void TreeClient::onPing(std::span<const uint8_t> body)
{
    auto ping = decodeTreeControl<PingByReceiveId>(padded(body, kLongestFixedControl), TreeControlType::PING);
    if (ping->receiveId == m_values.receiveId) {
        EchoReply echo;
        echo.receiveId = ping->receiveId;
        echo.subtype = static_cast<uint32_t>(EchoSubtype::PingAnswer);
        // The answer goes to the producer's local address when it shares this node's public IP,
        // else to its public address. The ping is forwarded in either case.
        const bool sameLan = m_values.producerPublic.load().ip == m_values.publicAddress.load().ip;
        send(echo, sameLan ? m_values.producerLocal.load() : m_values.producerPublic.load());
    }
    m_links.forwardToChildren(body);
}

void TreeClient::onPlayerForward(std::span<const uint8_t> body)
{
    m_host.ensureCompanionPlayer();
    std::span<const uint8_t> content = treeControlContent(body);
    if (content.empty())
        return;
    // Control payloads travel enciphered: a whole number of cipher blocks, and at most one payload.
    std::vector<uint8_t> payload(content.begin(), content.begin() + std::min(content.size(), kMaxPayloadSize));
    // The content is truncated to one payload and zero-filled up to whole cipher blocks. With
    // 8-byte blocks, 13 bytes become 16.
    payload.resize((payload.size() + kCipherBlockSize - 1) / kCipherBlockSize * kCipherBlockSize);
    const NetAddress player{static_cast<uint16_t>(m_values.local.load().port + 1), 0x7F000001};
    m_transport.sendControl(payload, player, ControlCode::LOCAL_FORWARD);
}

// ---- The links' owner -------------------------------------------------------------------------------------

void TreeClient::adoptIdentity(const TreeIdentity& fromParent)
{
    // The comparison runs before the store, so producerChanged fires only when either producer
    // address differs from the current one.
    if (!(fromParent.producerLocal == m_values.producerLocal.load()) ||
        !(fromParent.producerPublic == m_values.producerPublic.load()))
        m_host.producerChanged();
    m_values.producerLocal.store(fromParent.producerLocal);
    m_values.producerPublic.store(fromParent.producerPublic);
    // This node sits one level below its parent: a parent depth of 3 gives 4.
    m_values.depth = static_cast<uint16_t>(fromParent.depth + 1);
    m_values.producerFlags = fromParent.producerFlags;
    m_values.producerVersion = fromParent.producerVersion;
}

void TreeClient::chatArrived(std::span<const uint8_t> payload, ChatSource from)
{
    m_host.chatArrived(payload, from);
}

void TreeClient::showFinished()
{
    m_host.raiseError(ErrorCode::ShowJustFinished);
}

void TreeClient::reportLost(const NetAddress& peerLocal, const NetAddress& peerConnection)
{
    LinkLost lost;
    lost.local = m_values.local.load();
    lost.showId = m_values.showId;
    lost.peerLocal = peerLocal;
    lost.peerConnection = peerConnection;
    send(lost, m_values.server.load());
}

uint32_t TreeClient::keepAliveIntervalMs() const
{
    const uint64_t w = m_values.windowMs.load();
    const uint64_t p = m_values.floorPercent.load();
    const uint64_t r = m_values.streamRateBitsPerSecond();
    // (W - (P R / 100) W / R) / 2; without a rate the same fraction of W, instead of a division by zero.
    const uint64_t floorPart = r == 0 ? p * w / 100 : (p * r / 100) * w / r;
    return static_cast<uint32_t>((w - std::min(w, floorPart)) / 2);
}

ShowCounters TreeClient::showCounters() const
{
    return {m_values.viewers.load(), m_values.secondCounter.load()};
}

void TreeClient::linkClosed(TreeLink& link)
{
    // Losing the parent clears every parent field, while losing any other link clears the
    // acknowledged state. The link is retired last, after its address is no longer needed.
    if (&link == m_parent) {
        m_parent = nullptr;
        m_hasParent = false;
        m_parentOnLan = false;
        m_parentAddress.store({});
    } else {
        m_ackValid = false;
    }
    m_links.retire(link);
}

}  // namespace trv
