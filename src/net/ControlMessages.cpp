/*
 * Checks and builds the envelope of control datagrams. ruleFor maps each code to a payload size
 * that is either exact or a minimum, and for the shared code the direction picks the size.
 * controlLengthOk applies that rule and then two checks on the content, and writeControlDatagram
 * refuses payloads the cipher cannot take before it writes the header.
 */
#include "net/ControlMessages.h"

namespace trv {

namespace {

// With exact false, a minimum of 0 lets a payload of any length through.
constexpr size_t kAnyLength = 0;

struct LengthRule {
    size_t payloadBytes;
    bool exact;
};

// Payload sizes of the fixed layouts.
std::optional<LengthRule> ruleFor(ControlCode code, ControlDirection direction)
{
    switch (code) {
    case ControlCode::PARENT_REQUEST:
        return LengthRule{216, false};
    case ControlCode::CONNECT_FAILED:
    case ControlCode::LINK_LOST:
        return LengthRule{24, false};
    case ControlCode::TREE_INFO:
        return LengthRule{25, false};
    case ControlCode::RELAY_OFFER:
    case ControlCode::ADDRESS_CHECK:
    case ControlCode::SYNC_HOLD:
    case ControlCode::HELLO:
    case ControlCode::ECHO_REPLY:
        return LengthRule{16, false};
    case ControlCode::LOGIN_REQUEST:
        return LengthRule{120, false};
    case ControlCode::LOGIN_REPLY:
        return LengthRule{144, false};
    case ControlCode::FLAGS_UPDATE:
    case ControlCode::ERROR_NOTICE:
        return LengthRule{8, true};
    case ControlCode::SLOW_PARENT:
        return LengthRule{32, false};
    case ControlCode::OPEN_URL:
        return LengthRule{3, false};  // notice number and at least the terminator
    case ControlCode::PUBLIC_ADDRESS:
    case ControlCode::REACHABLE_PORT:
        return LengthRule{16, true};
    case ControlCode::REACHABLE:
    case ControlCode::JOIN_REQUEST:
    case ControlCode::JOIN_OFFER:
        return LengthRule{24, true};
    case ControlCode::LOGIN_PROMPT:
        return LengthRule{8, false};
    case ControlCode::USER_ANNOUNCE:
        return LengthRule{88, false};
    case ControlCode::TREE_STATUS:  // == CLOCK_SYNC
        // One code serves two messages, so the direction picks the size: 40 bytes on the way to
        // the server, 32 on the way to a viewer.
        return LengthRule{direction == ControlDirection::ToServer ? size_t{40} : size_t{32}, false};
    case ControlCode::COMPRESSED_NOTICE:
    case ControlCode::LOCAL_FORWARD:
    case ControlCode::STATUS_ACK:
        return LengthRule{kAnyLength, false};
    }
    // Codes with no case above end here, which makes controlLengthOk fail.
    return std::nullopt;
}

}  // namespace

std::optional<ControlView> ControlView::parse(std::span<const uint8_t> datagram)
{
    auto view = DatagramView::parse(datagram);
    if (!view || view->header.kind() != PacketKind::CONTROL)
        return std::nullopt;
    return ControlView{view->header.controlCode(), view->payload};
}

bool controlLengthOk(const ControlView& message, ControlDirection direction)
{
    auto rule = ruleFor(message.code, direction);
    if (!rule)
        return false;
    size_t size = message.payload.size();
    // For example, FLAGS_UPDATE is exactly 8, so 9 bytes fail, while PARENT_REQUEST is a minimum
    // of 216, so 300 bytes pass.
    if (rule->exact ? size != rule->payloadBytes : size < rule->payloadBytes)
        return false;
    if (message.code == ControlCode::LOGIN_REPLY) {
        // The u16 at offset 140 announces the key that follows at 142.
        size_t keyLength = message.payload[140] | (message.payload[141] << 8);
        return size >= 142 + keyLength;
    }
    if (message.code == ControlCode::OPEN_URL) {
        // The scan starts past the 2-byte notice number, and the 3-byte minimum leaves at least
        // one byte to look at.
        for (size_t i = 2; i < size; ++i)
            if (message.payload[i] == 0)
                return true;
        return false;
    }
    return true;
}

size_t writeControlDatagram(std::span<uint8_t> out, ControlCode code, std::span<const uint8_t> payload)
{
    // For a length the cipher cannot take, nothing is written and the caller gets 0.
    if (!cipherableLength(payload.size()))
        return 0;
    return writeDatagram(out, PacketHeader::make(PacketKind::CONTROL, 0, static_cast<uint8_t>(code)), payload);
}

}  // namespace trv
