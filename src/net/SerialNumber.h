#pragma once

#include <cstdint>

namespace trv {

// Comparison of 16-bit sequence numbers, call numbers and acknowledgements that wrap at 65536: a is
// earlier than b when b lies less than half the range ahead of a. Windows of 256 packets stay far below
// the half range; at exactly 32768 apart each value counts as later than the other.
inline bool serialLess(uint16_t a, uint16_t b)
{
    if (a == b)
        return false;
    uint16_t forward = static_cast<uint16_t>(b - a);
    uint16_t backward = static_cast<uint16_t>(a - b);
    return forward < backward;
}

inline bool serialGreater(uint16_t a, uint16_t b)
{
    return a != b && !serialLess(a, b);
}

inline bool serialLessOrEqual(uint16_t a, uint16_t b)
{
    return a == b || serialLess(a, b);
}

}  // namespace trv
