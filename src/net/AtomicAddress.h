#pragma once

#include "net/NetAddress.h"

#include <atomic>
#include <cstdint>

namespace trv {

// A NetAddress that other threads may read while the network thread writes it.
class AtomicAddress {
public:
    AtomicAddress() = default;
    explicit AtomicAddress(const NetAddress& a) { store(a); }
    NetAddress load() const
    {
        uint64_t v = m_packed.load(std::memory_order_relaxed);
        return {static_cast<uint16_t>(v >> 32), static_cast<uint32_t>(v)};
    }
    void store(const NetAddress& a) { m_packed.store(uint64_t{a.port} << 32 | a.ip, std::memory_order_relaxed); }

private:
    std::atomic<uint64_t> m_packed{0};
};

}  // namespace trv
