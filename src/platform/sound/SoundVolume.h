#pragma once

#include <cstdint>
#include <span>

namespace plat {

// Volumes are attenuations in hundredths of a decibel.
constexpr int32_t kVolumeSilent = -10000;
constexpr int32_t kVolumeFull = 0;

// The volume limited to kVolumeSilent..kVolumeFull.
int32_t clampVolume(int32_t hundredthsDb);
// The linear factor of a (clamped) volume: 10^(hundredths / 2000), and exactly 0 for kVolumeSilent, which
// means silence rather than -100 dB.
double gainForVolume(int32_t hundredthsDb);
// Multiplies 16-bit little-endian samples by `gain` (0 to 1), rounding to the nearest value. An odd trailing
// byte is left as it is.
void applyGain(std::span<uint8_t> pcm16, double gain);

}  // namespace plat
