#pragma once

#include <cstdint>

namespace trv {

// The filler generator of the bulk probe: the classic C runtime linear congruential generator
// (state * 214013 + 2531011, output bits 16-30). Written out because the C library's rand() here follows
// another sequence, and the server may check the filler.
class ProbeFiller {
public:
    explicit ProbeFiller(uint32_t seed) : m_state(seed) {}

    // The next value, 0..32767.
    uint16_t next()
    {
        m_state = m_state * 214013u + 2531011u;
        return static_cast<uint16_t>((m_state >> 16) & 0x7FFF);
    }

private:
    uint32_t m_state;
};

}  // namespace trv
