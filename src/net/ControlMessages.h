#pragma once

#include "net/PacketHeader.h"
#include "net/WireFormat.h"

#include <cstdint>
#include <optional>
#include <span>

namespace trv {

// The envelope of control messages: kind CONTROL, code in the slot field, sequence 0, a payload enciphered
// with the control key (so always a whole number of cipher blocks). The records themselves live in
// ViewerMessages, ServerMessages and JoinMessages.

// Code 213 means TREE_STATUS on its way to the server and CLOCK_SYNC on its way to a viewer.
enum class ControlDirection : uint8_t { ToServer, ToViewer };

struct ControlView {
    ControlCode code = ControlCode::PARENT_REQUEST;
    std::span<const uint8_t> payload;

    size_t datagramLength() const { return kPacketHeaderSize + payload.size(); }

    // Nothing unless the datagram is a CONTROL datagram (length checks come with controlLengthOk).
    static std::optional<ControlView> parse(std::span<const uint8_t> datagram);
};

// The length rule of each code, checked on the deciphered datagram. Codes with a stated exact length
// (FLAGS_UPDATE, ERROR_NOTICE, PUBLIC_ADDRESS, both REACHABLEs, JOIN_REQUEST, JOIN_OFFER) need exactly it;
// TREE_INFO needs its 25-byte head; LOGIN_REPLY needs 144 bytes and the whole key its u16 announces;
// OPEN_URL a zero-terminated URL; every other fixed layout at least its full size. Unknown codes fail.
bool controlLengthOk(const ControlView& message, ControlDirection direction);

// Writes a CONTROL datagram into `out`; 0 when the payload is empty, not a whole number of cipher blocks,
// longer than 1016 bytes, or `out` is too small. Such a message is never sent.
size_t writeControlDatagram(std::span<uint8_t> out, ControlCode code, std::span<const uint8_t> payload);

// A fixed-size control record R (with kCode and kSize) as a whole datagram.
template <typename R>
size_t writeControl(std::span<uint8_t> out, const R& record)
{
    auto payload = encodeRecord(record);
    return writeControlDatagram(out, R::kCode, payload);
}

}  // namespace trv
