#pragma once

#include "net/WireFormat.h"

#include <cstdint>
#include <optional>
#include <span>
#include <vector>

namespace trv {

// The framing inside a connection's byte stream: u32 body length, u32 historyNumber, body. Numbered
// messages are media for the StreamHistory; number 0 marks tree control.
struct StreamMessagePrefix {
    static constexpr size_t kSize = kStreamPrefixSize;

    uint32_t length = 0;
    uint32_t historyNumber = 0;

    static StreamMessagePrefix read(ByteReader& reader);
    void write(ByteWriter& writer) const;
};

struct StreamMessageView {
    uint32_t historyNumber = 0;
    std::span<const uint8_t> body;

    bool isTreeControl() const { return historyNumber == 0; }
};

// Appends one framed message to `out`.
void appendStreamMessage(std::vector<uint8_t>& out, uint32_t historyNumber, std::span<const uint8_t> body);
// Writes one framed message; false (and a failed writer) when it does not fit.
bool writeStreamMessage(ByteWriter& writer, uint32_t historyNumber, std::span<const uint8_t> body);

}  // namespace trv
