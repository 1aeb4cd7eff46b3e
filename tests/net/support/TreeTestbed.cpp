/*
 * Scripted server and node helpers for the tree tests. ScriptedStreamServer::step drains its
 * socket and routes each datagram: bulk probes are answered, and CONTROL datagrams are deciphered
 * and counted. Of those, PARENT_REQUEST gets a TREE_INFO of candidates and TREE_STATUS gets a
 * CLOCK_SYNC. A node becomes a candidate only once markRoot or a status report has put it into
 * m_known, which is keyed by local address. TreeNode builds one node's transport, values, history,
 * clock and host and hands them to a TreeClient. Server, nodes and drainControl all encipher past
 * the packet header with the key from treeControlKey, so they can read each other.
 */
#include "net/support/TreeTestbed.h"

#include "util/ByteWriter.h"
#include "net/ControlMessages.h"
#include "net/PacketHeader.h"
#include "net/ProbePackets.h"
#include "net/ServerMessages.h"
#include "net/ViewerMessages.h"
#include "platform/Clock.h"
#include "util/Deployment.h"

#include <algorithm>
#include <array>

namespace trv::test {

std::string treeControlKey()
{
    // The deployment's control key is used when it has one; otherwise every side falls back to the
    // same fixed test key, so the ciphers still agree.
    auto key = Deployment::load().controlKey();
    return key ? *key : std::string("test-key");
}

ScriptedStreamServer::ScriptedStreamServer(DatagramSocket& socket, NetAddress address, uint8_t rateUnit)
    : m_socket(socket)
    , m_address(address)
    , m_rateUnit(rateUnit)
{
    m_cipher.setKey(treeControlKey());
}

void ScriptedStreamServer::markRoot(const NetAddress& local)
{
    // operator[] creates the entry when the address is new. Two free full places match a
    // TreeNode's bandwidth, which has room for two full children.
    Known& k = m_known[local.key()];
    k.local = local;
    k.root = true;
    k.freeFull = 2;
}

void ScriptedStreamServer::forget(const NetAddress& local)
{
    // A later TREE_STATUS from the same address puts the node back, since noteStatus also creates
    // entries.
    m_known.erase(local.key());
}

bool ScriptedStreamServer::step()
{
    bool any = false;
    std::array<uint8_t, kMaxDatagramSize> buffer;
    NetAddress from;
    int n;
    // Loops until receiveFrom reports nothing more (a count of zero or less), so one step answers
    // everything already queued.
    while ((n = m_socket.receiveFrom(buffer, from)) > 0) {
        any = true;
        auto bytes = std::span(buffer).first(static_cast<size_t>(n));
        auto view = DatagramView::parse(bytes);
        // Probes are answered from their plain payload, before any deciphering; any other kind
        // that is not CONTROL is dropped.
        if (view && view->header.kind() == PacketKind::PROBE) {
            answerProbe(view->payload, from);
            continue;
        }
        if (!view || view->header.kind() != PacketKind::CONTROL)
            continue;
        // Only the bytes after the header are deciphered, in place; a datagram that fails to
        // decipher is dropped without being counted.
        if (!m_cipher.decipherInPlace(bytes.subspan(kPacketHeaderSize)))
            continue;
        auto control = ControlView::parse(bytes);
        // Messages whose length does not fit their code for the to-server direction are dropped
        // before counting.
        if (!control || !controlLengthOk(*control, ControlDirection::ToServer))
            continue;
        // Every accepted code is counted, including those the server does not answer.
        ++received[control->code];
        if (control->code == ControlCode::PARENT_REQUEST)
            answerParentRequest(from);
        else if (control->code == ControlCode::TREE_STATUS)
            noteStatus(control->payload, from);
    }
    return any;
}

void ScriptedStreamServer::answerProbe(std::span<const uint8_t> payload, const NetAddress& from)
{
    // One exchange is enough here: the answer to the bulk probe says none are left.
    auto probe = ProbeView::parse(payload);
    if (!probe || probe->subtype != ProbeSubtype::Bulk)
        return;
    ProbeAnswer answer{0, from, kProbeBandwidthBitsPerSecond};
    std::array<uint8_t, kProbeAnswerMinDatagram> datagram;
    // Sent only when the answer fills exactly the fixed datagram size; a shorter build sends
    // nothing.
    if (answer.build(datagram) == datagram.size())
        m_socket.sendTo(datagram, from);
}

void ScriptedStreamServer::answerParentRequest(const NetAddress& from)
{
    TreeInfo info;
    // The requester's public address is simply where its request came from.
    info.publicAddress = from;
    info.rateUnit = m_rateUnit;
    // Nodes in the tree with room, taken in turns so that requests spread over them.
    std::vector<const Known*> usable;
    for (const auto& [key, k] : m_known) {
        // A candidate must be in the tree (root or with a parent), have a free full place, and not
        // be the requester itself.
        if ((k.root || k.hasParent) && k.freeFull > 0 && !(k.local == from))
            usable.push_back(&k);
    }
    if (!usable.empty()) {
        for (size_t i = 0; i < usable.size() && info.candidateCount < TreeInfo::kMaxCandidates; ++i) {
            // Rotation example: with usable nodes A, B, C and m_rotation 1, the order is B, C, A,
            // cut off at kMaxCandidates. The next request starts at C.
            const Known* k = usable[(m_rotation + i) % usable.size()];
            info.candidates[info.candidateCount++] = {k->local, k->local, {}};
        }
        // The rotation only advances when there was someone to offer; a TREE_INFO with no
        // candidates is still sent.
        ++m_rotation;
    }
    std::vector<uint8_t> datagram(kMaxDatagramSize);
    // The buffer is cut to the length build reports; sendEnciphered drops the datagram if nothing
    // past the header was written.
    datagram.resize(info.build(datagram));
    sendEnciphered(std::move(datagram), from);
}

void ScriptedStreamServer::noteStatus(std::span<const uint8_t> payload, const NetAddress& from)
{
    auto status = decodeRecord<TreeStatus>(payload);
    if (!status)
        return;
    // The entry is keyed by the local address the status carries, not by the sender's address.
    Known& k = m_known[status->local.key()];
    k.local = status->local;
    k.hasParent = status->hasParent;
    k.freeFull = status->freeFullPlaces;
    k.depth = status->depth;
    k.newestHistoryNumber = status->newestHistoryNumber;
    k.lastHeardMs = plat::tickCount();
    ClockSync sync;
    // The status's echo bytes go back unchanged together with the server's tick time.
    sync.echo = status->echoBytes();
    sync.refreshSeconds = 5;
    sync.serverTimeMs = plat::tickCount();
    std::vector<uint8_t> datagram(kMaxDatagramSize);
    datagram.resize(writeControl(datagram, sync));
    sendEnciphered(std::move(datagram), from);
}

void ScriptedStreamServer::sendErrorNotice(const NetAddress& to, uint32_t errorNumber)
{
    ErrorNotice notice;
    notice.errorNumber = errorNumber;
    std::vector<uint8_t> datagram(kMaxDatagramSize);
    datagram.resize(writeControl(datagram, notice));
    sendEnciphered(std::move(datagram), to);
}

void ScriptedStreamServer::sendEnciphered(std::vector<uint8_t> datagram, const NetAddress& to)
{
    // A datagram no longer than the header has nothing to encipher and is not sent.
    if (datagram.size() <= kPacketHeaderSize)
        return;
    if (!m_cipher.encipherInPlace(std::span(datagram).subspan(kPacketHeaderSize)))
        return;
    m_socket.sendTo(datagram, to);
}

TreeNode::TreeNode(NetAddress where, NetAddress server, NodeRole role, uint8_t rateUnit)
    : address(where)
{
    values.server.store(server);
    values.local.store(where);
    values.publicAddress.store(where);
    values.showId = kTestShowId;
    values.receiveId = where.ip;
    // Twice the stream rate: with kTestRateUnit 32, 2 * 32 * 8192 = 524288 bit/s, double the
    // 262144 bit/s of one stream.
    values.bandwidthBitsPerSecond = 2 * uint32_t{rateUnit} * 8192;
    // A root is its own producer, both locally and publicly.
    if (role == NodeRole::Root) {
        values.producerLocal.store(where);
        values.producerPublic.store(where);
    }
    // Created only after values holds the addresses and ids set above.
    client = std::make_unique<TreeClient>(manager, values, history, clock, host, role);
    if (role == NodeRole::Root)
        client->fixLimits(rateUnit);
}

TreeNode::~TreeNode()
{
    // shutDown sets down first, so an explicit call before destruction makes this one do nothing.
    shutDown();
}

void TreeNode::shutDown()
{
    if (down)
        return;
    down = true;
    manager.stop(Quiet::Yes);
}

bool holdsEveryMessage(StreamHistory& history, uint32_t newest)
{
    // Checking newest and count first rejects extra or missing entries cheaply. An empty history
    // passes only when newest is 0.
    if (history.newest() != newest || history.count() != newest)
        return false;
    for (uint32_t n = 1; n <= newest; ++n)
        if (!history.contains(n))
            return false;
    return true;
}

std::vector<std::vector<uint8_t>> drainControl(FakeDatagramNetwork::Endpoint& endpoint, ControlCode code)
{
    PacketCipher cipher;
    cipher.setKey(treeControlKey());
    std::vector<std::vector<uint8_t>> out;
    std::array<uint8_t, kMaxDatagramSize> buffer;
    NetAddress from;
    int n;
    while ((n = endpoint.receiveFrom(buffer, from)) > 0) {
        auto bytes = std::span(buffer).first(static_cast<size_t>(n));
        // Each waiting datagram is deciphered past its header; failures and other codes are read
        // and dropped, so the endpoint is left empty.
        if (!cipher.decipherInPlace(bytes.subspan(kPacketHeaderSize)))
            continue;
        auto view = ControlView::parse(bytes);
        if (view && view->code == code)
            out.emplace_back(view->payload.begin(), view->payload.end());
    }
    return out;
}

}  // namespace trv::test
