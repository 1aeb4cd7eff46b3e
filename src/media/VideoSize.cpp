/*
 * Maps a size index to its picture size through a fixed three-entry table; other indexes give
 * nullptr.
 */
#include "media/VideoSize.h"

#include <array>

namespace trv {

namespace {

constexpr std::array<VideoSize, 3> kSizes = {{
    {0, 352, 288},
    {1, 128, 96},
    {2, 240, 176},
}};

}  // namespace

const VideoSize* VideoSize::find(unsigned index)
{
    return index < kSizes.size() ? &kSizes[index] : nullptr;
}

}  // namespace trv
