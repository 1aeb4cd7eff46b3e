/*
 * Converts volumes in hundredths of a decibel to linear gain and scales 16-bit PCM by that gain in
 * place.
 */
#include "platform/sound/SoundVolume.h"

#include <algorithm>
#include <cmath>
#include <cstring>

namespace plat {

int32_t clampVolume(int32_t hundredthsDb)
{
    return std::clamp(hundredthsDb, kVolumeSilent, kVolumeFull);
}

double gainForVolume(int32_t hundredthsDb)
{
    int32_t volume = clampVolume(hundredthsDb);
    if (volume == kVolumeSilent)
        return 0.0;
    if (volume == kVolumeFull)
        return 1.0;
    // For example, -600 gives 10^-0.3, about 0.5, and -2000 gives 0.1.
    return std::pow(10.0, volume / 2000.0);
}

void applyGain(std::span<uint8_t> pcm16, double gain)
{
    if (gain == 1.0)
        return;
    if (gain == 0.0) {
        // The count is rounded down to an even number, so an odd trailing byte is kept.
        std::memset(pcm16.data(), 0, pcm16.size() & ~size_t{1});
        return;
    }
    for (size_t i = 0; i + 1 < pcm16.size(); i += 2) {
        // Samples are assembled little-endian, low byte first.
        auto sample = static_cast<int16_t>(pcm16[i] | (pcm16[i + 1] << 8));
        auto scaled = static_cast<int16_t>(std::lround(sample * gain));
        pcm16[i] = static_cast<uint8_t>(scaled & 0xFF);
        pcm16[i + 1] = static_cast<uint8_t>((static_cast<uint16_t>(scaled) >> 8) & 0xFF);
    }
}

}  // namespace plat
