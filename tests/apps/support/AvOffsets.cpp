/*
 * Turns a recorded sound and a series of timed page snapshots into event times in milliseconds on
 * the process clock, so a test can compare when a flash showed with when a beep played. beepOnsets
 * and flashOnsets each produce onset times, and flashMinusBeep pairs each flash with its nearest
 * beep to give signed offsets, positive when the flash came later.
 */
#include "apps/support/AvOffsets.h"

#include "apps/support/SnapshotPixels.h"

#include <cmath>
#include <cstdlib>

namespace trvtest {

std::vector<double> beepOnsets(const WavContents& wav, uint64_t firstSampleClockMs, int threshold, double quietMs)
{
    std::vector<double> onsets;
    if (wav.channels == 0 || wav.rate == 0)
        return onsets;
    const size_t frames = wav.samples.size() / wav.channels;
    // Example: quietMs 50 at rate 48000 needs 2400 quiet frames before another loud sample counts
    // as a new onset.
    const auto quietFrames = static_cast<size_t>(quietMs * wav.rate / 1000);
    size_t quiet = quietFrames;  // the recording starts as if after silence
    for (size_t f = 0; f < frames; ++f) {
        // Samples are interleaved, so frame f of channel 0 sits at index f * channels; other
        // channels are never looked at.
        if (std::abs(static_cast<int>(wav.samples[f * wav.channels])) >= threshold) {
            if (quiet >= quietFrames)
                onsets.push_back(static_cast<double>(firstSampleClockMs) + 1000.0 * static_cast<double>(f) / wav.rate);
            quiet = 0;
        } else {
            ++quiet;
        }
    }
    return onsets;
}

std::vector<double> flashOnsets(const std::vector<TimedSnapshot>& snapshots, double share)
{
    std::vector<double> onsets;
    bool wasBright = true;  // a show that starts on a flash has no onset to time
    for (size_t i = 0; i < snapshots.size(); ++i) {
        const double bright = brightShare(snapshots[i].file, 230);
        if (bright < 0)
            continue;
        const bool isBright = bright >= share;
        if (isBright && !wasBright && i > 0)
            onsets.push_back((static_cast<double>(snapshots[i - 1].clockMs) + static_cast<double>(snapshots[i].clockMs)) / 2);
        wasBright = isBright;
    }
    return onsets;
}

std::vector<double> flashMinusBeep(const std::vector<double>& flashes, const std::vector<double>& beeps, double pairMs)
{
    std::vector<double> offsets;
    for (double flash : flashes) {
        // Starts just outside the window, so a flash with no beep within pairMs adds no offset.
        double best = pairMs + 1;
        for (double beep : beeps)
            if (std::abs(flash - beep) < std::abs(best))
                best = flash - beep;
        if (std::abs(best) <= pairMs)
            offsets.push_back(best);
    }
    return offsets;
}

}  // namespace trvtest
