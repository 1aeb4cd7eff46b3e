#pragma once

#include <cstdint>

namespace trv {

// Tick counts are milliseconds that wrap at 2^32 (49.7 days): two of them compare by their signed
// difference, which stays right across the wrap for times less than 24.8 days apart.

// `nowMs` has reached `atMs`.
inline bool tickReached(uint32_t nowMs, uint32_t atMs)
{
    return static_cast<int32_t>(nowMs - atMs) >= 0;
}

// `a` comes before `b`.
inline bool tickBefore(uint32_t a, uint32_t b)
{
    return static_cast<int32_t>(a - b) < 0;
}

}  // namespace trv
