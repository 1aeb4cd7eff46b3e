#include "TreeRegistry.h"

#include <algorithm>

namespace trvserver {

using trv::NetAddress;

TreeRegistry::Node& TreeRegistry::nodeAt(const NetAddress& local)
{
    Node& node = m_nodes[keyOf(local)];
    node.local = local;
    return node;
}

void TreeRegistry::setRoot(const NetAddress& local, uint8_t maxFullChildren)
{
    Node& node = nodeAt(local);
    node.root = true;
    node.publicAddress = local;
    node.maxFullChildren = maxFullChildren;
    node.freeFull = maxFullChildren;
}

TreeRegistry::Node& TreeRegistry::noteHello(const NetAddress& local, const NetAddress& source, uint32_t nowMs)
{
    Node& node = nodeAt(local);
    node.publicAddress = source;
    node.lastHeardMs = nowMs;
    return node;
}

TreeRegistry::Node& TreeRegistry::noteStatus(const trv::TreeStatus& status, const NetAddress& source, uint32_t nowMs)
{
    Node& node = nodeAt(status.local);
    if (!node.root)
        node.publicAddress = source;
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
    if (status.hasParent)
        node.failedConnects = 0;
    node.lastHeardMs = nowMs;
    ++node.statusReports;
    return node;
}

bool TreeRegistry::noteConnectFailed(const trv::ConnectFailed& failed, const NetAddress& source, uint32_t nowMs)
{
    Node& node = nodeAt(failed.local);
    if (node.publicAddress.isNone())
        node.publicAddress = source;
    node.failedConnects = failed.failedConnects;
    node.lastHeardMs = nowMs;
    // The candidate it could not reach keeps its place: another joiner may reach it.
    return node.failedConnects >= kFailuresBeforeRelay;
}

void TreeRegistry::noteLinkLost(const trv::LinkLost& lost, uint32_t nowMs)
{
    Node& node = nodeAt(lost.local);
    ++node.linksLost;
    node.lastHeardMs = nowMs;
    // The lost peer was its parent: the node searches again until its next status says otherwise.
    if (node.hasParent && (node.parent == lost.peerLocal || node.parent == lost.peerConnection)) {
        node.hasParent = false;
        node.parent = {};
    }
}

void TreeRegistry::noteSlowParent(const trv::SlowParent& slow, uint32_t nowMs)
{
    Node& node = nodeAt(slow.local);
    ++node.slowParentReports;
    node.lastHeardMs = nowMs;
}

const TreeRegistry::Node* TreeRegistry::byAnyAddress(const NetAddress& address) const
{
    auto it = m_nodes.find(keyOf(address));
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
    for (size_t steps = 0; steps <= m_nodes.size() && at && at->hasParent; ++steps) {
        const Node* parent = byAnyAddress(at->parent);
        if (!parent)
            return false;
        if (parent->local == ancestorLocal)
            return true;
        at = parent;
    }
    return false;
}

std::vector<trv::TreeCandidate> TreeRegistry::candidatesFor(const NetAddress& requesterLocal,
                                                            const NetAddress& requesterPublic)
{
    struct Choice {
        const Node* node;
        bool lan;
    };
    std::vector<Choice> usable;
    for (const auto& [key, node] : m_nodes) {
        if (node.local == requesterLocal || !(node.root || node.hasParent) || descendsFrom(node, requesterLocal))
            continue;
        const bool lan = !node.root && node.publicAddress.sameIp(requesterPublic) && node.freeLan > 0;
        if (lan || node.freeFull > 0)
            usable.push_back({&node, lan});
    }
    // Equal places take turns: the order within a depth rotates from request to request.
    const uint32_t turn = m_rotation++;
    std::stable_sort(usable.begin(), usable.end(), [](const Choice& a, const Choice& b) {
        if (a.lan != b.lan)
            return a.lan;
        if (a.node->root != b.node->root)
            return a.node->root;
        return a.node->depth < b.node->depth;
    });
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
        if (out.size() == trv::TreeInfo::kMaxCandidates)
            break;
        out.push_back({c.node->local, c.node->publicAddress, {}});
    }
    return out;
}

std::vector<NetAddress> TreeRegistry::relayHelpersFor(const NetAddress& requesterLocal, size_t most) const
{
    std::vector<const Node*> helpers;
    for (const auto& [key, node] : m_nodes)
        if (node.local != requesterLocal && (node.root || node.hasParent) && node.freeFull > 0)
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
    return std::erase_if(m_nodes, [&](const auto& entry) {
        const Node& n = entry.second;
        return !n.root && nowMs - n.lastHeardMs > kSilentNodeMs;
    });
}

const TreeRegistry::Node* TreeRegistry::find(const NetAddress& local) const
{
    auto it = m_nodes.find(keyOf(local));
    return it == m_nodes.end() ? nullptr : &it->second;
}

std::vector<TreeRegistry::Node> TreeRegistry::nodes() const
{
    std::vector<Node> out;
    out.reserve(m_nodes.size());
    for (const auto& [key, node] : m_nodes)
        out.push_back(node);
    return out;
}

}  // namespace trvserver
