#pragma once

#include "net/StreamDeframer.h"

#include <cstddef>
#include <cstdint>
#include <span>
#include <vector>

namespace trv {

// A stream media message of kind 1 that carries one whole video frame. Little-endian:
//   0  u8   bits 0-3: element kind, 1; bits 4-6: size index (VideoSize); bit 7: whole frame
//   1  u32  time stamp: stream time in ms at which the frame is due, on the clock of the audio messages' stamps
//   5  ...  the MPEG-4 Part 2 bitstream of one VOP, from its start code, without a layer header
struct VideoFrameMessage {
    static constexpr uint8_t kKind = 1;
    static constexpr unsigned kSizeIndexShift = 4;
    static constexpr uint8_t kSizeIndexMask = 0x70;
    static constexpr uint8_t kWholeFrameBit = 0x80;
    static constexpr size_t kHeadBytes = 5;
    // A numbered message cannot be longer than a link's ring holds.
    static constexpr size_t kMaxVopBytes = StreamDeframer::kMaxBodyLength - kHeadBytes;

    // The message of one whole frame; `vop` must not pass kMaxVopBytes.
    static std::vector<uint8_t> whole(uint8_t sizeIndex, uint32_t dueMs, std::span<const uint8_t> vop);
};

}  // namespace trv
