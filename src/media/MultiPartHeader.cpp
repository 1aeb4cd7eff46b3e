/*
 * Reads the seven-byte little-endian head of a part, splitting byte 4 between bits 16-19 of the
 * count and bits 16-19 of the part number, and refuses a part with no data.
 */
#include "media/MultiPartHeader.h"

namespace trv {

std::optional<MultiPartHeader> MultiPartHeader::parse(std::span<const uint8_t> part)
{
    if (part.size() <= kSize)
        return std::nullopt;
    MultiPartHeader h;
    h.objectId = static_cast<uint16_t>(part[0] | part[1] << 8);
    h.count = static_cast<uint32_t>(part[2] | part[3] << 8) | static_cast<uint32_t>(part[4] & 0x0F) << 16;
    h.number = static_cast<uint32_t>(part[5] | part[6] << 8) | static_cast<uint32_t>(part[4] >> 4) << 16;
    if (h.number > h.count)
        return std::nullopt;
    return h;
}

}  // namespace trv
