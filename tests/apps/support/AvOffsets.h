#pragma once

#include "common/WavContents.h"

#include <cstdint>
#include <string>
#include <vector>

namespace trvtest {

// A picture of the page as the host wrote it, and when.
struct TimedSnapshot {
    std::string file;
    uint64_t clockMs = 0;
};

// When each beep of a recording began, on the process clock: the first sample of channel 0 reaching
// `threshold` after at least `quietMs` below it. The recording's first sample played at `firstSampleClockMs`.
std::vector<double> beepOnsets(const WavContents& wav, uint64_t firstSampleClockMs, int threshold, double quietMs);

// When each flash began: a snapshot at least `share` bright after one that is not, timed halfway between the
// two (the picture changed somewhere in between).
std::vector<double> flashOnsets(const std::vector<TimedSnapshot>& snapshots, double share);

// For each flash, its time less that of the nearest beep, when one lies within `pairMs`.
std::vector<double> flashMinusBeep(const std::vector<double>& flashes, const std::vector<double>& beeps, double pairMs);

}  // namespace trvtest
