/*
 * Keeps a bounded queue that owns its control packets: push links a packet in before giving up
 * ownership, dropFront frees the head only while it is still the packet the caller saw, and clear
 * frees the rest.
 */
#include "net/ControlQueue.h"

namespace trv {

ControlQueue::ControlQueue(size_t capacity)
    : m_capacity(capacity)
{
}

ControlQueue::~ControlQueue()
{
    clear();
}

bool ControlQueue::push(PacketPtr packet)
{
    if (!packet)
        return false;
    ScopedLock lock(m_lock);
    if (m_queue.count() >= m_capacity)
        return false;
    if (!m_queue.push(packet.get()))
        return false;
    // Ownership passes only after the node holds the pointer, so every earlier return lets the
    // PacketPtr free the packet.
    packet.release();
    return true;
}

PacketBuffer* ControlQueue::front() const
{
    return m_queue.peekFront();
}

void ControlQueue::dropFront(const PacketBuffer* packet)
{
    ScopedLock lock(m_lock);
    if (packet && m_queue.peekFront() == packet)
        delete m_queue.popFront();
}

PacketPtr ControlQueue::popFront()
{
    return PacketPtr(m_queue.popFront());
}

void ControlQueue::clear()
{
    ScopedLock lock(m_lock);
    while (PacketBuffer* packet = m_queue.popFront())
        delete packet;
}

}  // namespace trv
