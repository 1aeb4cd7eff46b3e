#pragma once

#include <cstddef>
#include <cstdint>
#include <optional>
#include <span>

namespace trv {

// The head of one part of a multi-part object, little-endian:
//   0  u16  object id; bit 0 set: a named object, complete once its descriptor part is in
//   2  u16  part count N, bits 0-15
//   4  u8   bits 0-3: N bits 16-19; bits 4-7: part number P, bits 16-19
//   5  u16  part number P, bits 0-15
//   7  ...  a data part (P < N) of up to 2048 bytes at offset P x 2048, or the descriptor part (P = N):
//           12 bytes of object information, then the object's name, NUL-terminated
struct MultiPartHeader {
    static constexpr size_t kSize = 7;
    static constexpr size_t kPartBytes = 2048;
    static constexpr uint32_t kMaxCount = 0xFFFFF;  // N and P are 20-bit numbers

    uint16_t objectId = 0;
    uint32_t count = 0;   // N
    uint32_t number = 0;  // P

    bool named() const { return (objectId & 1) != 0; }
    bool descriptor() const { return number == count; }
    // Two parts belong to the same object when their ids agree in bits 1-15 and their counts agree.
    bool sameObject(const MultiPartHeader& other) const
    {
        return (objectId >> 1) == (other.objectId >> 1) && count == other.count;
    }

    // The head of `part`; none when the part has no byte after its head or P exceeds N.
    static std::optional<MultiPartHeader> parse(std::span<const uint8_t> part);
};

}  // namespace trv
