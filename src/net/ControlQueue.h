#pragma once

#include "net/PacketBuffer.h"
#include "util/CriticalSection.h"
#include "util/LockedQueue.h"

#include <cstddef>

namespace trv {

// A connection's queue of packets that are not DATA (CONNECT, ACCEPT, ACK, CALL, CALL_REPLY), sent one a
// send pass before any DATA. It owns its packets and holds at most `capacity` of them, so a peer that
// provokes answers faster than they go out fills it instead of memory.
class ControlQueue {
public:
    static constexpr size_t kDefaultCapacity = 256;

    explicit ControlQueue(size_t capacity = kDefaultCapacity);
    ~ControlQueue();
    ControlQueue(const ControlQueue&) = delete;
    ControlQueue& operator=(const ControlQueue&) = delete;

    // False when the queue is full or no node could be made; the packet is freed then.
    bool push(PacketPtr packet);
    // The head, still owned by the queue.
    PacketBuffer* front() const;
    // Frees the head when it is `packet` (it may have been cleared meanwhile).
    void dropFront(const PacketBuffer* packet);
    PacketPtr popFront();
    void clear();
    size_t count() const { return m_queue.count(); }
    size_t capacity() const { return m_capacity; }

private:
    CriticalSection m_lock;  // makes the capacity check and the push one step
    LockedQueue<PacketBuffer> m_queue;
    size_t m_capacity;
};

}  // namespace trv
