#pragma once

#include <cstdlib>

namespace fuzzcheck {

// A broken invariant ends the run as a crash, so that libFuzzer keeps the input.
inline void check(bool condition)
{
    if (!condition)
        std::abort();
}

}  // namespace fuzzcheck
