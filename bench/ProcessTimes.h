#pragma once

#include "platform/Clock.h"

#include <sys/resource.h>

namespace trv::bench {

// CPU time of the whole process so far (user and system), in seconds.
inline double cpuSeconds()
{
    rusage usage{};
    getrusage(RUSAGE_SELF, &usage);
    auto seconds = [](const timeval& tv) { return static_cast<double>(tv.tv_sec) + tv.tv_usec / 1e6; };
    return seconds(usage.ru_utime) + seconds(usage.ru_stime);
}

// Real time in seconds, also while a test clock drives the process clock.
inline double wallSeconds()
{
    return static_cast<double>(plat::RealClock().nowNs()) / 1e9;
}

}  // namespace trv::bench
