#pragma once

#include "net/NetAddress.h"
#include "net/WireFormat.h"

#include <cstdint>

namespace trv {

// The records viewers exchange to find a parent: JOIN_REQUEST and JOIN_OFFER travel as control messages
// between viewers; the JoinRecord is the user data of the CONNECT to the chosen parent.

inline constexpr uint16_t kDefaultLocalPort = 40123;

struct JoinRequest {
    static constexpr ControlCode kCode = ControlCode::JOIN_REQUEST;
    static constexpr size_t kSize = 24;
    static constexpr uint8_t kFlagSameLan = 0x01;
    static constexpr uint8_t kFlagRelayed = 0x02;
    static constexpr uint8_t kFlagContinue = 0x04;  // continue from the requester's own position

    uint32_t showId = 0;
    uint32_t bandwidthBitsPerSecond = 0;
    uint32_t newestHistoryNumber = 0;
    NetAddress target;  // zero, or in a relayed copy the final target's public address
    uint8_t flags = 0;
    uint16_t localPort = 0;  // host order; 0 means 40123

    uint16_t effectiveLocalPort() const { return localPort ? localPort : kDefaultLocalPort; }
    static JoinRequest read(ByteReader& reader);
    void write(ByteWriter& writer) const;
};

struct JoinOffer {
    static constexpr ControlCode kCode = ControlCode::JOIN_OFFER;
    static constexpr size_t kSize = 24;
    static constexpr uint8_t kFlagReachable = 0x01;
    static constexpr uint8_t kFlagPriority = 0x02;  // offer made for a priority request

    uint32_t showId = 0;
    NetAddress offererLocal;
    NetAddress offererPublic;
    uint32_t newestHistoryNumber = 0;
    uint8_t flags = 0;

    static JoinOffer read(ByteReader& reader);
    void write(ByteWriter& writer) const;
};

// 32 bytes, enciphered as a whole with the session cipher before it goes into the CONNECT.
struct JoinRecord {
    static constexpr size_t kSize = 32;
    static constexpr uint8_t kFlagParentOnLan = 0x01;
    static constexpr uint8_t kFlagPriority = 0x02;  // never set by this viewer, honoured when received

    uint32_t showId = 0;
    uint32_t bandwidthBitsPerSecond = 0;
    uint32_t startPosition = 0;  // historyNumber to continue after, 0 = fresh start
    NetAddress local;
    NetAddress publicAddress;
    uint8_t flags = 0;

    static JoinRecord read(ByteReader& reader);
    void write(ByteWriter& writer) const;
};

}  // namespace trv
