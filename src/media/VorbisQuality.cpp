#include "media/VorbisQuality.h"

#include <array>

namespace trv {

namespace {

// Ids follow no order of their own (there is no 211): they are the ones producers and viewers already agree on.
constexpr std::array<VorbisQuality, VorbisQuality::kCount> kQualities = {{
    {0, 206, 1, 8000, 8600, 512, 512},
    {1, 207, 1, 11025, 12800, 512, 512},
    {2, 208, 1, 32000, 24001, 512, 4096},
    {3, 213, 2, 22050, 33667, 1024, 1024},
    {4, 209, 1, 44100, 49201, 256, 2048},
    {5, 214, 2, 44100, 45001, 512, 4096},
    {6, 210, 1, 44100, 91000, 256, 2048},
    {7, 215, 2, 44100, 62101, 512, 4096},
    {8, 212, 1, 44100, 146001, 256, 2048},
    {9, 205, 2, 44100, 128003, 256, 2048},
}};

}  // namespace

const VorbisQuality* VorbisQuality::find(unsigned index)
{
    return index < kQualities.size() ? &kQualities[index] : nullptr;
}

}  // namespace trv
