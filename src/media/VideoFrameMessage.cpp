/*
 * Packs the kind, size index and whole-frame flag into one byte, then the due time, then the VOP
 * bytes.
 */
#include "media/VideoFrameMessage.h"

namespace trv {

std::vector<uint8_t> VideoFrameMessage::whole(uint8_t sizeIndex, uint32_t dueMs, std::span<const uint8_t> vop)
{
    std::vector<uint8_t> out;
    out.reserve(kHeadBytes + vop.size());
    // The mask keeps a size index above 7 off the whole-frame bit: index 8 shifts to 0x80 and
    // masks to 0.
    out.push_back(static_cast<uint8_t>(kKind | ((sizeIndex << kSizeIndexShift) & kSizeIndexMask) | kWholeFrameBit));
    for (int i = 0; i < 4; ++i)
        out.push_back(static_cast<uint8_t>(dueMs >> (8 * i)));
    out.insert(out.end(), vop.begin(), vop.end());
    return out;
}

}  // namespace trv
