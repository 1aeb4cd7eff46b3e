#pragma once

#include <cstdint>
#include <span>
#include <vector>

namespace trv {

// The producer's side of a multi-part object: the stream media messages that carry `bytes` as an unnamed
// object, each message the element's first byte `kindByte`, a part head and up to 2048 bytes of data. An empty
// object or one of more than MultiPartHeader::kMaxCount parts gives no message.
std::vector<std::vector<uint8_t>> splitIntoParts(uint8_t kindByte, uint16_t objectId, std::span<const uint8_t> bytes);

}  // namespace trv
