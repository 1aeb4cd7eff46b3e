#pragma once

#include "net/NetAddress.h"
#include "session/VersionTag.h"
#include "net/WireFormat.h"

#include <array>
#include <cstdint>
#include <optional>
#include <span>
#include <string>

namespace trv {

// Control messages a viewer sends to the stream server (and ECHO_REPLY to the producer). Each record has
// kCode, kSize, read and write; decodeRecord and writeControl turn them into and out of bytes. IPv4
// addresses outside a NetAddress travel in network order too.

struct AddressPair {
    static constexpr size_t kSize = 12;

    NetAddress local;
    NetAddress publicAddress;

    static AddressPair read(ByteReader& reader);
    void write(ByteWriter& writer) const;
    bool operator==(const AddressPair&) const = default;
};

struct ParentRequest {
    static constexpr ControlCode kCode = ControlCode::PARENT_REQUEST;
    static constexpr size_t kSize = 216;
    static constexpr size_t kCandidates = 16;

    NetAddress local;
    uint16_t depth = 0;
    uint32_t showId = 0;
    uint8_t treeInfoCount = 0;  // counted in one byte, sent as u32
    VersionTag version;
    // Local and public address of each candidate of the last TREE_INFO; zero where none.
    std::array<AddressPair, kCandidates> candidates{};

    static ParentRequest read(ByteReader& reader);
    void write(ByteWriter& writer) const;
    bool operator==(const ParentRequest&) const = default;
};

struct ConnectFailed {
    static constexpr ControlCode kCode = ControlCode::CONNECT_FAILED;
    static constexpr size_t kSize = 24;

    NetAddress local;
    uint32_t showId = 0;
    AddressPair failed;
    uint8_t failedConnects = 0;

    static ConnectFailed read(ByteReader& reader);
    void write(ByteWriter& writer) const;
    bool operator==(const ConnectFailed&) const = default;
};

struct LinkLost {
    static constexpr ControlCode kCode = ControlCode::LINK_LOST;
    static constexpr size_t kSize = 24;

    NetAddress local;
    uint32_t showId = 0;
    NetAddress peerLocal;       // as the peer reported it
    NetAddress peerConnection;  // as the connection sees it

    static LinkLost read(ByteReader& reader);
    void write(ByteWriter& writer) const;
    bool operator==(const LinkLost&) const = default;
};

struct SlowParent {
    static constexpr ControlCode kCode = ControlCode::SLOW_PARENT;
    static constexpr size_t kSize = 32;
    static constexpr uint16_t kProgramVersion = 0x0503;

    NetAddress local;
    uint16_t depth = 0;
    uint32_t showId = 0;
    uint16_t programVersion = kProgramVersion;
    uint32_t sentBefore = 0;  // SLOW_PARENTs sent before this one
    NetAddress parentLocal;
    NetAddress parentConnection;

    static SlowParent read(ByteReader& reader);
    void write(ByteWriter& writer) const;
    bool operator==(const SlowParent&) const = default;
};

struct SyncHold {
    static constexpr ControlCode kCode = ControlCode::SYNC_HOLD;
    static constexpr size_t kSize = 16;

    NetAddress local;
    uint32_t showId = 0;
    uint32_t receiveId = 0;
    uint16_t pathSyncTrn = 0;

    static SyncHold read(ByteReader& reader);
    void write(ByteWriter& writer) const;
    bool operator==(const SyncHold&) const = default;
};

struct Hello {
    static constexpr ControlCode kCode = ControlCode::HELLO;
    static constexpr size_t kSize = 16;

    uint32_t showId = 0;
    uint16_t localPort = 0;  // network order on the wire
    uint32_t publicIp = 0;   // network order on the wire

    static Hello read(ByteReader& reader);
    void write(ByteWriter& writer) const;
    bool operator==(const Hello&) const = default;
};

// REACHABLE (192): its contents are not read; it only marks the receiver reachable from outside.
struct ReachableNotice {
    static constexpr ControlCode kCode = ControlCode::REACHABLE;
    static constexpr size_t kSize = 24;

    static ReachableNotice read(ByteReader& reader);
    void write(ByteWriter& writer) const;
    bool operator==(const ReachableNotice&) const = default;
};

// REACHABLE (205): marks the viewer reachable when show id and port are its own.
struct ReachablePort {
    static constexpr ControlCode kCode = ControlCode::REACHABLE_PORT;
    static constexpr size_t kSize = 16;

    uint32_t showId = 0;
    uint16_t localPort = 0;  // network order on the wire

    static ReachablePort read(ByteReader& reader);
    void write(ByteWriter& writer) const;
    bool operator==(const ReachablePort&) const = default;
};

struct UserAnnounce {
    static constexpr ControlCode kCode = ControlCode::USER_ANNOUNCE;
    static constexpr size_t kSize = 88;
    static constexpr size_t kUserNameField = 64;

    uint32_t showId = 0;
    uint32_t localIp = 0;
    int32_t userId = 0;
    uint32_t loginNumber = 0;
    std::string userName;  // at most 63 characters go out
    VersionTag version;

    static UserAnnounce read(ByteReader& reader);
    void write(ByteWriter& writer) const;
    bool operator==(const UserAnnounce&) const = default;
};

struct LoginRequest {
    static constexpr ControlCode kCode = ControlCode::LOGIN_REQUEST;
    static constexpr size_t kSize = 120;
    static constexpr size_t kUserNameField = 64;
    static constexpr size_t kPasswordField = 25;

    uint32_t showId = 0;
    std::string userName;
    std::string password;
    uint32_t showFlagsLow = 0;
    uint32_t showFlagsHigh = 0;
    VersionTag version;
    uint32_t localIp = 0;
    int32_t userId = -1;  // -1 before the first login
    uint32_t loginNumber = 0;

    static LoginRequest read(ByteReader& reader);
    void write(ByteWriter& writer) const;
    bool operator==(const LoginRequest&) const = default;
};

// TREE_STATUS (213 to the server). Bytes 6-19 are the status the server echoes in CLOCK_SYNC.
struct TreeStatus {
    static constexpr ControlCode kCode = ControlCode::TREE_STATUS;
    static constexpr size_t kSize = 40;
    static constexpr size_t kEchoOffset = 6;
    static constexpr size_t kEchoSize = 14;

    NetAddress local;
    NetAddress parent;  // zero without parent; an IPv4 part of 0 goes out as 1
    uint32_t showId = 0;
    uint16_t depth = 0;
    uint8_t freeFullPlaces = 0;  // each capped at 15 on the wire
    uint8_t freeLanPlaces = 0;
    bool hasParent = false;
    bool parentSharesPublicIp = false;
    bool refresh = false;  // repeats an unchanged status
    bool reachable = false;
    uint8_t fullChildren = 0;
    uint8_t lanChildren = 0;
    uint32_t streamClockMs = 0;
    uint16_t audioLatencyHundredMs = 0;
    uint32_t newestHistoryNumber = 0;
    uint16_t drift100 = 0;  // 100 ms units since the last CLOCK_SYNC, two's complement
    uint8_t maxFullChildren = 0;
    uint32_t audioUnderflows = 0;  // capped at 255 on the wire

    static TreeStatus read(ByteReader& reader);
    void write(ByteWriter& writer) const;
    bool operator==(const TreeStatus&) const = default;
    // The bytes the server echoes, as this record encodes them.
    std::array<uint8_t, kEchoSize> echoBytes() const;
};

enum class EchoSubtype : uint32_t { FileReceipt = 0, VoteReceipt = 1, PingAnswer = 2 };

struct EchoReply {
    static constexpr ControlCode kCode = ControlCode::ECHO_REPLY;
    static constexpr size_t kSize = 16;

    uint32_t receiveId = 0;
    uint32_t subtype = 0;
    uint32_t value0 = 0;  // defined by the subtype
    uint32_t value1 = 0;

    static EchoReply read(ByteReader& reader);
    void write(ByteWriter& writer) const;
    bool operator==(const EchoReply&) const = default;
};

}  // namespace trv
