/*
 * Builds the messages for an unnamed object. Each message is the kind byte, a head in the layout
 * MultiPartHeader::parse reads, then the next slice of at most 2048 bytes. Every part but the last
 * is full, so MultiPartObject accepts them as inner parts.
 */
#include "media/MultiPartWriter.h"

#include "media/MultiPartHeader.h"

#include <algorithm>

namespace trv {

std::vector<std::vector<uint8_t>> splitIntoParts(uint8_t kindByte, uint16_t objectId, std::span<const uint8_t> bytes)
{
    // Rounds up: 5000 bytes give 3 parts of 2048, 2048 and 904 bytes.
    const size_t count = (bytes.size() + MultiPartHeader::kPartBytes - 1) / MultiPartHeader::kPartBytes;
    std::vector<std::vector<uint8_t>> parts;
    if (count == 0 || count > MultiPartHeader::kMaxCount)
        return parts;
    // Bit 0 would make it a named object that waits for a descriptor.
    const uint16_t id = static_cast<uint16_t>(objectId & ~1u);
    const auto n = static_cast<uint32_t>(count);
    parts.reserve(count);
    for (uint32_t p = 0; p < n; ++p) {
        const size_t from = size_t{p} * MultiPartHeader::kPartBytes;
        const size_t length = std::min(MultiPartHeader::kPartBytes, bytes.size() - from);
        std::vector<uint8_t> part{kindByte,
                                  static_cast<uint8_t>(id),
                                  static_cast<uint8_t>(id >> 8),
                                  static_cast<uint8_t>(n),
                                  static_cast<uint8_t>(n >> 8),
                                  static_cast<uint8_t>((n >> 16 & 0x0F) | (p >> 16 & 0x0F) << 4),
                                  static_cast<uint8_t>(p),
                                  static_cast<uint8_t>(p >> 8)};
        part.insert(part.end(), bytes.begin() + static_cast<long>(from),
                    bytes.begin() + static_cast<long>(from + length));
        parts.push_back(std::move(part));
    }
    return parts;
}

}  // namespace trv
