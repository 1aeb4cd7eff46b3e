/*
 * Wraps the named lock with a held flag, so a second acquire does not wait again and a release
 * without a hold does nothing.
 */
#include "host/InstanceLock.h"

namespace trv {

InstanceLock::InstanceLock()
    : m_lock(kName)
{
}

InstanceLock::~InstanceLock() { release(); }

bool InstanceLock::acquire()
{
    if (!m_held)
        m_held = m_lock.acquire(kWaitMs);
    return m_held;
}

void InstanceLock::release()
{
    if (m_held)
        m_lock.release();
    m_held = false;
}

}  // namespace trv
