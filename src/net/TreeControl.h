#pragma once

#include "net/NetAddress.h"
#include "net/ServerMessages.h"
#include "net/ViewerMessages.h"
#include "net/WireFormat.h"

#include <cstdint>
#include <optional>
#include <span>

namespace trv {

// Bodies of tree-control stream messages (historyNumber 0), told apart by their first byte. The records
// below include that type byte.

std::optional<TreeControlType> treeControlType(std::span<const uint8_t> body);
// Bytes 1.. of a body (the preset of type 5, what type 8 hands to the companion player).
std::span<const uint8_t> treeControlContent(std::span<const uint8_t> body);

// Type 1: report status again.
struct ReportStatusRequest {
    static constexpr size_t kSize = 2;

    bool freePlaceOnly = false;  // only nodes with a free full-child place clear their acknowledged status

    static ReportStatusRequest read(ByteReader& reader);
    void write(ByteWriter& writer) const;
};

// Type 2: 9 bytes carry the show counters; 10 or 1016 bytes (counters, then zeros) are a keep-alive.
struct ShowCounters {
    static constexpr size_t kSize = 9;
    static constexpr size_t kShortKeepAliveSize = 10;
    static constexpr size_t kLongKeepAliveSize = 1016;

    uint32_t viewers = 0;
    uint32_t secondCounter = 0;

    // Nothing unless the body is a type-2 body of exactly 9 bytes.
    static std::optional<ShowCounters> parse(std::span<const uint8_t> body);
    static ShowCounters read(ByteReader& reader);
    void write(ByteWriter& writer) const;
    // A keep-alive of `size` bytes (10 or 1016) into `out`; 0 when `out` is too small or size < 9.
    size_t writeKeepAlive(std::span<uint8_t> out, size_t size) const;
};
// A type-2 body of any length other than 9.
bool isKeepAlive(std::span<const uint8_t> body);

// Type 3: find-a-parent broadcast.
struct FindParent {
    static constexpr size_t kSize = 16;
    static constexpr uint8_t kFlagPriority = 0x02;

    AddressPair joiner;
    uint16_t hopCount = 0;
    uint8_t flags = 0;

    bool priority() const { return flags & kFlagPriority; }
    // As the viewer builds it from the server's RELAY_OFFER: byte 15 takes bits 0-1 of the offer's flags.
    static FindParent fromRelayOffer(const RelayOffer& offer);
    static FindParent read(ByteReader& reader);
    void write(ByteWriter& writer) const;
};

// Type 6: a note for one node, kept by it and forwarded by every other.
struct AddressedNote {
    static constexpr size_t kSize = 16;

    AddressPair target;
    uint8_t nodeFlags = 0;  // bits 0-1

    // From the server's ADDRESS_CHECK: the two flag bits change places.
    static AddressedNote fromAddressCheck(const AddressCheck& check);
    static AddressedNote read(ByteReader& reader);
    void write(ByteWriter& writer) const;
};

// Type 7: ping by Receive ID.
struct PingByReceiveId {
    static constexpr size_t kSize = 5;

    uint32_t receiveId = 0;

    static PingByReceiveId read(ByteReader& reader);
    void write(ByteWriter& writer) const;
};

// Decodes a type-specific record from a body, checking the type byte too.
template <typename R>
std::optional<R> decodeTreeControl(std::span<const uint8_t> body, TreeControlType type)
{
    if (treeControlType(body) != type)
        return std::nullopt;
    return decodeRecord<R>(body);
}

}  // namespace trv
