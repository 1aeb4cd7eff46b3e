/*
 * Keeps a node's tree links in one vector under a mutex and answers counts, parent lookups and
 * snapshots from it. A link leaves in two steps: retire moves it to a second vector, and sweep
 * later frees everything retired by moving that vector out under the lock, so the links are
 * destroyed after the lock is released. Queueing messages and chat goes through forEach, which
 * calls each link of one direction while holding the lock.
 */
#include "net/LinkList.h"

#include <algorithm>

namespace trv {

LinkList::~LinkList()
{
    // Links still open at the end close without telling their owner (it is going too).
    std::vector<std::unique_ptr<TreeLink>> links;
    {
        std::lock_guard guard(m_mutex);
        // Moving the links into a local lets them be destroyed when it goes out of scope, after
        // the guard is released.
        links = std::move(m_links);
        m_retired.clear();
    }
}

TreeLink& LinkList::add(std::unique_ptr<TreeLink> link)
{
    std::lock_guard guard(m_mutex);
    m_links.push_back(std::move(link));
    // The reference stays valid across later adds, since the vector holds pointers; it lasts until
    // the link is retired and swept.
    return *m_links.back();
}

void LinkList::retire(TreeLink& link)
{
    std::lock_guard guard(m_mutex);
    auto it = std::find_if(m_links.begin(), m_links.end(), [&](const auto& l) { return l.get() == &link; });
    // A link not in the list, or already retired, is ignored, so a second retire does nothing.
    if (it == m_links.end())
        return;
    m_retired.push_back(std::move(*it));
    m_links.erase(it);
}

void LinkList::sweep()
{
    std::vector<std::unique_ptr<TreeLink>> retired;
    {
        std::lock_guard guard(m_mutex);
        retired = std::move(m_retired);
        // Clearing after the move leaves m_retired in a known empty state; the moved links are
        // freed when `retired` goes out of scope, outside the lock.
        m_retired.clear();
    }
}

template <typename Pred>
size_t LinkList::countIf(Pred pred) const
{
    std::lock_guard guard(m_mutex);
    return static_cast<size_t>(std::count_if(m_links.begin(), m_links.end(), [&](const auto& l) { return pred(*l); }));
}

size_t LinkList::fullChildCount() const
{
    // A child is any link not to the parent; the full and LAN counts split the children by kind.
    return countIf([](const TreeLink& l) { return !l.toParent() && l.childKind() == ChildKind::Full; });
}

size_t LinkList::lanChildCount() const
{
    return countIf([](const TreeLink& l) { return !l.toParent() && l.childKind() == ChildKind::Lan; });
}

size_t LinkList::childCount() const
{
    return countIf([](const TreeLink& l) { return !l.toParent(); });
}

bool LinkList::hasParent() const
{
    std::lock_guard guard(m_mutex);
    return parentLocked() != nullptr;
}

// Caller must hold m_mutex. Returns the first link marked as to the parent.
TreeLink* LinkList::parentLocked() const
{
    for (const auto& l : m_links)
        if (l->toParent())
            return l.get();
    return nullptr;
}

TreeLink* LinkList::parent() const
{
    std::lock_guard guard(m_mutex);
    return parentLocked();
}

uint32_t LinkList::parentRate() const
{
    std::lock_guard guard(m_mutex);
    const TreeLink* p = parentLocked();
    return p ? p->receiveRateSnapshot() : 0;
}

uint64_t LinkList::parentBytesReceived() const
{
    std::lock_guard guard(m_mutex);
    const TreeLink* p = parentLocked();
    return p ? p->bytesReceivedSnapshot() : 0;
}

bool LinkList::isLinkedWith(const NetAddress& local, uint32_t publicIp) const
{
    std::lock_guard guard(m_mutex);
    for (const auto& l : m_links) {
        // A public IP of 0 matches nothing, so only the local address is compared then.
        if (l->peerLocal() == local || (publicIp != 0 && l->peerConnection().ip == publicIp))
            return true;
    }
    return false;
}

std::optional<uint16_t> LinkList::portOfPeer(uint32_t ip) const
{
    std::lock_guard guard(m_mutex);
    // The first link with that IP wins when several peers share it.
    for (const auto& l : m_links)
        if (l->peerConnection().ip == ip)
            return l->peerConnection().port;
    return std::nullopt;
}

std::vector<LinkSnapshot> LinkList::snapshot() const
{
    std::lock_guard guard(m_mutex);
    std::vector<LinkSnapshot> out;
    // Every figure is copied under the lock, so callers on other threads read a consistent view
    // without touching the links.
    for (const auto& l : m_links)
        out.push_back({l->direction(), l->childKind(), l->peerLocal(), l->peerConnection(), l->receiveRateSnapshot(),
                       l->bytesReceivedSnapshot(), l->bytesFramedSnapshot(), l->keepAlivesSent()});
    return out;
}

void LinkList::closeAll(CloseReason reason)
{
    std::lock_guard guard(m_mutex);
    // Every link gets close, parent and children alike, but stays in the list; removal is left to
    // retire.
    for (const auto& l : m_links)
        l->close(reason);
}

template <typename Fn>
void LinkList::forEach(LinkDirection direction, Fn fn)
{
    // What runs here may close a link; closing only marks its connection, so the list stays as it is.
    std::lock_guard guard(m_mutex);
    // fn must not call back into this list, since std::mutex is not recursive.
    for (const auto& l : m_links)
        if (l->direction() == direction)
            fn(*l);
}

void LinkList::forwardToChildren(std::span<const uint8_t> body)
{
    // Each child queues its own copy of the same body.
    forEach(LinkDirection::ToChild, [&](TreeLink& l) { l.queueMessage(body); });
}

void LinkList::chatToParent(std::span<const uint8_t> payload)
{
    forEach(LinkDirection::ToParent, [&](TreeLink& l) { l.queueChat(payload); });
}

void LinkList::chatToChildren(std::span<const uint8_t> payload)
{
    forEach(LinkDirection::ToChild, [&](TreeLink& l) { l.queueChat(payload); });
}

}  // namespace trv
