#pragma once

#include "util/CriticalSection.h"

#include <cassert>
#include <cstdint>
#include <deque>
#include <new>

namespace trv {

// A FIFO of (item pointer, 32-bit value) pairs, safe for any number of producer and consumer threads.
// The queue never owns its items: destruction drops the nodes and leaves the items to their owners.
template <typename Item>
class LockedQueue {
public:
    LockedQueue() = default;
    ~LockedQueue()
    {
        assert(guardsIntact());
    }
    LockedQueue(const LockedQueue&) = delete;
    LockedQueue& operator=(const LockedQueue&) = delete;

    // False when no node could be allocated; the queue is unchanged then.
    bool push(Item* item, uint32_t value = 0)
    {
        ScopedLock lock(m_lock);
        try {
            m_nodes.push_back({item, value});
        } catch (const std::bad_alloc&) {
            return false;
        }
        return true;
    }

    Item* popFront(uint32_t* value = nullptr)
    {
        ScopedLock lock(m_lock);
        if (m_nodes.empty())
            return nullptr;
        Node node = m_nodes.front();
        m_nodes.pop_front();
        if (value)
            *value = node.value;
        return node.item;
    }

    Item* popBack(uint32_t* value = nullptr)
    {
        ScopedLock lock(m_lock);
        if (m_nodes.empty())
            return nullptr;
        Node node = m_nodes.back();
        m_nodes.pop_back();
        if (value)
            *value = node.value;
        return node.item;
    }

    Item* peekFront(uint32_t* value = nullptr) const
    {
        ScopedLock lock(m_lock);
        if (m_nodes.empty())
            return nullptr;
        if (value)
            *value = m_nodes.front().value;
        return m_nodes.front().item;
    }

    Item* peekBack(uint32_t* value = nullptr) const
    {
        ScopedLock lock(m_lock);
        if (m_nodes.empty())
            return nullptr;
        if (value)
            *value = m_nodes.back().value;
        return m_nodes.back().item;
    }

    // Unlinks the first node that holds `item`.
    bool remove(const Item* item)
    {
        ScopedLock lock(m_lock);
        for (auto it = m_nodes.begin(); it != m_nodes.end(); ++it) {
            if (it->item == item) {
                m_nodes.erase(it);
                return true;
            }
        }
        return false;
    }

    size_t count() const
    {
        ScopedLock lock(m_lock);
        return m_nodes.size();
    }

    // The guard words around the lock catch a stray write over the queue object in debug builds.
    bool guardsIntact() const { return m_guardBefore == kGuardBefore && m_guardAfter == kGuardAfter; }

private:
    struct Node {
        Item* item;
        uint32_t value;
    };
    static constexpr uint32_t kGuardBefore = 0xDEADAFFE;
    static constexpr uint32_t kGuardAfter = 0xAFFEDEAD;

    std::deque<Node> m_nodes;  // guarded by m_lock
    uint32_t m_guardBefore = kGuardBefore;
    mutable CriticalSection m_lock;
    uint32_t m_guardAfter = kGuardAfter;
};

}  // namespace trv
