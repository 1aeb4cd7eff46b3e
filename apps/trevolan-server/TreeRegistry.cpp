/*
 * Keeps a map from each node's local-address key to what the server last learned of it, and
 * answers parent-candidate and relay-helper queries from that map. noteHello and noteStatus create
 * or merge entries, the other note handlers only touch nodes already known, and expire drops
 * silent non-root nodes. candidatesFor both reads and writes: it first drops elapsed holds, then
 * records a hold for each full place it offers. placeFor subtracts those holds from the node's
 * reported free places until they run out or releaseHeldPlace gives one back. All times are
 * caller-supplied milliseconds compared with wrapping unsigned arithmetic.
 */
#include "TreeRegistry.h"

#include <algorithm>

namespace trvserver {

using trv::NetAddress;

// std::map default-constructs the entry on first use, and local is always rewritten, so a fresh
// node carries its address while every other field keeps its default or previous value.
TreeRegistry::Node& TreeRegistry::nodeAt(const NetAddress& local)
{
    Node& node = m_nodes[local.key()];
    node.local = local;
    return node;
}

// The root's public address is its local one, and freeFull starts at the full maximum because no
// status has counted children yet; noteStatus later overwrites freeFull but never a root's
// publicAddress.
void TreeRegistry::setRoot(const NetAddress& local, uint8_t maxFullChildren)
{
    Node& node = nodeAt(local);
    node.root = true;
    node.publicAddress = local;
    node.maxFullChildren = maxFullChildren;
    node.freeFull = maxFullChildren;
}

// Lookup by local key that never creates an entry; null for an unknown node, which the LINK_LOST,
// SLOW_PARENT and PARENT_REQUEST handlers take as nothing to do.
TreeRegistry::Node* TreeRegistry::known(const NetAddress& local)
{
    auto it = m_nodes.find(local.key());
    return it == m_nodes.end() ? nullptr : &it->second;
}

TreeRegistry::Node& TreeRegistry::noteHello(const NetAddress& local, const NetAddress& source, uint32_t nowMs)
{
    // Behind a NAT the guessed local address is not the real one: the node its statuses made stays the one.
    for (auto& [key, node] : m_nodes) {
        // Only a non-root node with at least one status qualifies, since only then is its key the
        // real local address; a node seen only through HELLO is still under its guessed key and is
        // reached by nodeAt below. The scan is linear in the node count.
        if (!node.root && node.statusReports > 0 && node.publicAddress == source) {
            node.lastHeardMs = nowMs;
            return node;
        }
    }
    // Otherwise the entry under the given key is created or refreshed, and its publicAddress is
    // always the observed source.
    Node& node = nodeAt(local);
    node.publicAddress = source;
    node.lastHeardMs = nowMs;
    return node;
}

void TreeRegistry::holdPlaces(uint32_t holdMs, size_t perAnswer)
{
    m_holdMs = holdMs;
    // perAnswer 0 still answers one candidate, and anything above kMaxCandidates answers
    // kMaxCandidates; holdMs 0 turns holding off in candidatesFor.
    m_perAnswer = std::clamp<size_t>(perAnswer, 1, trv::TreeInfo::kMaxCandidates);
}

void TreeRegistry::releaseHeldPlace(const NetAddress& address)
{
    // The address may be local or public, since byAnyAddress tries both; the node is then looked
    // up again by local key to get a mutable reference.
    const Node* found = byAnyAddress(address);
    if (!found)
        return;
    Node& node = m_nodes[found->local.key()];
    // The oldest hold, at the front, is dropped, so one failure frees exactly one place whichever
    // requester it was held for.
    if (!node.heldUntilMs.empty())
        node.heldUntilMs.erase(node.heldUntilMs.begin());
}

TreeRegistry::Node& TreeRegistry::noteStatus(const trv::TreeStatus& status, const NetAddress& source, uint32_t nowMs)
{
    // The entry its HELLO made under a guessed local address gives way to the real one, so that one viewer is
    // one node (one notice from the operator, one answer to "who is this parent").
    const NetAddress guessed{status.local.port, source.ip};
    if (guessed != status.local) {
        auto it = m_nodes.find(guessed.key());
        // Removed only if it is a different key, not the root, has never sent a status and came
        // from this same source, so a real node that happens to share the guessed key is kept.
        if (it != m_nodes.end() && !it->second.root && it->second.statusReports == 0 &&
            it->second.publicAddress == source)
            m_nodes.erase(it);
    }
    Node& node = nodeAt(status.local);
    // The root keeps the local address setRoot gave it as its public address.
    if (!node.root)
        node.publicAddress = source;
    // Without a parent the stored parent is reset to the empty address, so no stale parent
    // survives for noteLinkLost or descendsFrom to match.
    node.parent = status.hasParent ? status.parent : NetAddress{};
    node.hasParent = status.hasParent;
    node.depth = status.depth;
    node.freeFull = status.freeFullPlaces;
    node.freeLan = status.freeLanPlaces;
    node.fullChildren = status.fullChildren;
    node.lanChildren = status.lanChildren;
    node.maxFullChildren = status.maxFullChildren;
    node.newestHistoryNumber = status.newestHistoryNumber;
    node.audioUnderflows = status.audioUnderflows;
    node.reachable = status.reachable;
    // A node that reports a parent has connected, so its failure count restarts; without a parent
    // the count last set by CONNECT_FAILED stays.
    if (status.hasParent)
        node.failedConnects = 0;
    node.lastHeardMs = nowMs;
    // A non-zero count tells noteHello and noteStatus that this key is a real local address.
    ++node.statusReports;
    return node;
}

bool TreeRegistry::noteConnectFailed(const trv::ConnectFailed& failed, const NetAddress& source, uint32_t nowMs)
{
    Node& node = nodeAt(failed.local);
    // The source becomes the public address only if none is known yet, so one set by HELLO or a
    // status is not replaced.
    if (node.publicAddress.isNone())
        node.publicAddress = source;
    // The node's own count is copied, not incremented. With kFailuresBeforeRelay at 3, counts 1
    // and 2 return false and 3 or more return true.
    node.failedConnects = failed.failedConnects;
    node.lastHeardMs = nowMs;
    // The candidate it could not reach keeps its place for another joiner, who may reach it.
    releaseHeldPlace(failed.failed.local);
    return node.failedConnects >= kFailuresBeforeRelay;
}

void TreeRegistry::noteLinkLost(const trv::LinkLost& lost, uint32_t nowMs)
{
    Node* node = known(lost.local);
    if (!node)
        return;
    ++node->linksLost;
    node->lastHeardMs = nowMs;
    // The lost peer was its parent: the node searches again until its next status says otherwise.
    if (node->hasParent && (node->parent == lost.peerLocal || node->parent == lost.peerConnection)) {
        node->hasParent = false;
        node->parent = {};
    }
}

void TreeRegistry::noteSlowParent(const trv::SlowParent& slow, uint32_t nowMs)
{
    Node* node = known(slow.local);
    if (!node)
        return;
    ++node->slowParentReports;
    node->lastHeardMs = nowMs;
}

void TreeRegistry::noteParentRequest(const trv::ParentRequest& request, uint32_t nowMs)
{
    // A lost LINK_LOST would otherwise leave a node without stream among the candidates until it went silent.
    Node* node = known(request.local);
    // The root never searches for a parent, so a request naming it changes nothing.
    if (!node || node->root)
        return;
    node->hasParent = false;
    node->parent = {};
    node->lastHeardMs = nowMs;
}

TreeRegistry::Place TreeRegistry::placeFor(const Node& node, const NetAddress& requesterPublic) const
{
    if (!node.root && !node.hasParent)
        return Place::None;  // no stream to pass on
    // A viewer asks a node behind its own public IP for a LAN place only.
    if (!node.root && node.publicAddress.sameIp(requesterPublic))
        return node.freeLan > 0 ? Place::Lan : Place::None;
    // For example, freeFull 2 with one hold still gives Full, and with two holds gives None. The
    // root reaches this line even for a requester on its own IP.
    return node.freeFull > node.heldUntilMs.size() ? Place::Full : Place::None;
}

const TreeRegistry::Node* TreeRegistry::byAnyAddress(const NetAddress& address) const
{
    // The local key is tried first, then public addresses in map order; when several nodes share a
    // public address, the first one wins.
    auto it = m_nodes.find(address.key());
    if (it != m_nodes.end())
        return &it->second;
    for (const auto& [key, node] : m_nodes)
        if (node.publicAddress == address)
            return &node;
    return nullptr;
}

bool TreeRegistry::descendsFrom(const Node& node, const NetAddress& ancestorLocal) const
{
    // The chain is bounded: a loop in what nodes report must not hang the server.
    const Node* at = &node;
    // At most size()+1 hops: a reported loop such as A to B to A stops there and counts as not
    // descending.
    for (size_t steps = 0; steps <= m_nodes.size() && at && at->hasParent; ++steps) {
        const Node* parent = byAnyAddress(at->parent);
        // A parent the registry does not know ends the chain, and the node is not taken to descend
        // from the ancestor.
        if (!parent)
            return false;
        if (parent->local == ancestorLocal)
            return true;
        at = parent;
    }
    return false;
}

std::vector<trv::TreeCandidate> TreeRegistry::candidatesFor(const NetAddress& requesterLocal,
                                                            const NetAddress& requesterPublic, uint32_t nowMs)
{
    // Elapsed holds go first. The signed difference keeps the test right across the 32-bit wrap:
    // now 5 and until 0xFFFFFFF0 differ by 21, which counts as elapsed.
    if (m_holdMs != 0)
        for (auto& [key, node] : m_nodes)
            std::erase_if(node.heldUntilMs, [&](uint32_t until) { return static_cast<int32_t>(nowMs - until) >= 0; });
    struct Choice {
        const Node* node;
        bool lan;
    };
    std::vector<Choice> usable;
    // Skips the requester, nodes without a place, and every node below the requester, since making
    // one of those its parent would close a loop.
    for (const auto& [key, node] : m_nodes) {
        if (node.local == requesterLocal)
            continue;
        const Place place = placeFor(node, requesterPublic);
        if (place != Place::None && !descendsFrom(node, requesterLocal))
            usable.push_back({&node, place == Place::Lan});
    }
    // Equal places take turns: the order within a depth rotates from request to request.
    const uint32_t turn = m_rotation++;
    // LAN places come before full ones, then the root before the rest, then shallower depth first.
    // stable_sort keeps map order within a group, so the rotation below always starts from the
    // same base.
    std::stable_sort(usable.begin(), usable.end(), [](const Choice& a, const Choice& b) {
        if (a.lan != b.lan)
            return a.lan;
        if (a.node->root != b.node->root)
            return a.node->root;
        return a.node->depth < b.node->depth;
    });
    // Each run of equal lan, root and depth is rotated left by turn modulo its length: with equal
    // nodes A, B and C, turns 0, 1, 2 and 3 put A, B, C and A first.
    for (size_t begin = 0; begin < usable.size();) {
        size_t end = begin;
        while (end < usable.size() && usable[end].lan == usable[begin].lan &&
               usable[end].node->root == usable[begin].node->root &&
               usable[end].node->depth == usable[begin].node->depth)
            ++end;
        std::rotate(usable.begin() + static_cast<long>(begin),
                    usable.begin() + static_cast<long>(begin + turn % (end - begin)),
                    usable.begin() + static_cast<long>(end));
        begin = end;
    }
    std::vector<trv::TreeCandidate> out;
    for (const Choice& c : usable) {
        // At most m_perAnswer candidates go out; the ones left over are neither returned nor held.
        if (out.size() == m_perAnswer)
            break;
        out.push_back({c.node->local, c.node->publicAddress, {}});
        // Only offered full places are held, one entry per offer, until nowMs plus m_holdMs.
        // c.node is const, so the entry is reached again through the map, whose insertions leave
        // the pointers valid.
        if (m_holdMs != 0 && !c.lan)
            m_nodes[c.node->local.key()].heldUntilMs.push_back(nowMs + m_holdMs);
    }
    return out;
}

std::vector<NetAddress> TreeRegistry::relayHelpersFor(const NetAddress& requesterLocal, size_t most) const
{
    // An unknown requester gets the empty public address. Filtering is the same as in
    // candidatesFor, but without LAN-first order, rotation or holds. The root is addressed locally
    // and every other helper publicly, and most 0 gives an empty list.
    const Node* requester = find(requesterLocal);
    const NetAddress requesterPublic = requester ? requester->publicAddress : NetAddress{};
    std::vector<const Node*> helpers;
    for (const auto& [key, node] : m_nodes)
        if (node.local != requesterLocal && placeFor(node, requesterPublic) != Place::None &&
            !descendsFrom(node, requesterLocal))
            helpers.push_back(&node);
    std::stable_sort(helpers.begin(), helpers.end(),
                     [](const Node* a, const Node* b) { return a->depth < b->depth; });
    std::vector<NetAddress> out;
    for (const Node* n : helpers) {
        if (out.size() == most)
            break;
        out.push_back(n->root ? n->local : n->publicAddress);
    }
    return out;
}

size_t TreeRegistry::expire(uint32_t nowMs)
{
    // Roots are never dropped. The unsigned difference tolerates the clock wrapping, and a node
    // heard exactly kSilentNodeMs ago is kept.
    return std::erase_if(m_nodes, [&](const auto& entry) {
        const Node& n = entry.second;
        return !n.root && nowMs - n.lastHeardMs > kSilentNodeMs;
    });
}

const TreeRegistry::Node* TreeRegistry::find(const NetAddress& local) const
{
    auto it = m_nodes.find(local.key());
    return it == m_nodes.end() ? nullptr : &it->second;
}

std::vector<TreeRegistry::Node> TreeRegistry::nodes() const
{
    // Copies, so the caller can keep reading them after the registry changes.
    std::vector<Node> out;
    out.reserve(m_nodes.size());
    for (const auto& [key, node] : m_nodes)
        out.push_back(node);
    return out;
}

}  // namespace trvserver
