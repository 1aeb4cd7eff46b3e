#pragma once

// Codes and sizes of the stream protocol's three layers: datagrams, control messages and stream messages.
// Every multi-byte integer is little-endian except the fields of a NetAddress (network order).

#include "util/ByteReader.h"
#include "util/ByteWriter.h"

#include <array>
#include <cstddef>
#include <cstdint>
#include <optional>
#include <span>

namespace trv {

// ---- Datagram layer -------------------------------------------------------------------------------------

inline constexpr size_t kPacketHeaderSize = 4;
inline constexpr size_t kMaxPayloadSize = 1016;
inline constexpr size_t kMaxDatagramSize = kPacketHeaderSize + kMaxPayloadSize;  // 1020
// Receive and send queues keep a datagram behind the peer's address and its length.
inline constexpr size_t kPacketPrefixSize = 8;
inline constexpr size_t kPacketBufferSize = kPacketPrefixSize + kMaxDatagramSize;  // 1028
// Blowfish block: every enciphered payload is a whole number of these.
inline constexpr size_t kCipherBlockSize = 8;
// Counted padding (chat calls, COMPRESSED_NOTICE): 1 to 8 bytes after `length` bytes that end on a whole
// cipher block; the last of them holds their count.
inline constexpr uint8_t countedPadLength(size_t length)
{
    return static_cast<uint8_t>(kCipherBlockSize - length % kCipherBlockSize);
}

enum class PacketKind : uint8_t {
    DATA = 0,
    ACK = 1,
    CLOSE = 2,
    CONNECT = 3,
    ACCEPT = 4,
    CALL = 5,
    CALL_REPLY = 6,
    CONTROL = 7,
    PROBE = 9,
};

inline constexpr uint8_t kFlagKindMask = 0x0F;
inline constexpr uint8_t kFlagSessionKey = 0x10;  // DATA payload enciphered with the session key

// Reason codes carried in the sequence field of CLOSE.
enum class CloseReason : uint16_t {
    None = 0,
    NoConsumer = 1,
    Refused = 2,
    OutOfMemory = 3,
    CallFailed = 4,
    ConnectRefused = 6,
    BadUserDataLength = 7,
    JoinRecordUnreadable = 8,
    OtherShow = 9,
    ShuttingDown = 10,
    ConnectTimedOut = 11,
    AcceptNotQueued = 12,
    ParentSilent = 13,
    NoHistoryReader = 14,
    ChildTooSlow = 15,
    ChildWriteFailed = 16,
    HistoryReadFailed = 17,
    BetterParent = 19,
    SameIpConnected = 22,
    AcceptOutOfMemory = 23,
    SyncHold = 24,
    PredictPorts25 = 25,
    PredictPorts26 = 26,
    PriorityChild = 27,
};

inline constexpr size_t kAckHeaderSize = 4;      // u32 receive rate
inline constexpr size_t kMaxAckMissing = 506;    // 4 + 2 * 506 = 1016 payload bytes
inline constexpr size_t kConnectPayloadSize = 56;
inline constexpr size_t kConnectUserDataMax = 37;
inline constexpr size_t kAcceptPayloadSize = 1;
inline constexpr size_t kClosePayloadSize = 1016;

// ---- Bandwidth probe (kind PROBE) -----------------------------------------------------------------------

enum class ProbeSubtype : uint8_t { Timing = 1, Bulk = 2, FinalReport = 5 };
inline constexpr size_t kTimingProbeSize = 16;
inline constexpr size_t kBulkProbeSize = 1012;
inline constexpr size_t kFinalReportSize = 26;
inline constexpr size_t kBulkProbeFillerWords = 249;
inline constexpr uint32_t kProbeFillerSeed = 131266;
inline constexpr size_t kProbeAnswerMinDatagram = 16;

// ---- Control messages (kind CONTROL, code in the header's slot field) ----------------------------------

enum class ControlCode : uint8_t {
    PARENT_REQUEST = 160,
    CONNECT_FAILED = 166,
    LINK_LOST = 168,
    TREE_INFO = 170,
    RELAY_OFFER = 177,
    LOGIN_REQUEST = 180,
    LOGIN_REPLY = 181,
    FLAGS_UPDATE = 182,
    SLOW_PARENT = 185,
    ADDRESS_CHECK = 186,
    OPEN_URL = 187,
    SYNC_HOLD = 188,
    PUBLIC_ADDRESS = 189,
    REACHABLE = 192,
    LOGIN_PROMPT = 200,
    USER_ANNOUNCE = 204,
    REACHABLE_PORT = 205,  // the second REACHABLE: carries show id and port
    HELLO = 206,
    COMPRESSED_NOTICE = 212,
    TREE_STATUS = 213,  // viewer to server
    CLOCK_SYNC = 213,   // server to viewer, same code
    LOCAL_FORWARD = 215,
    ECHO_REPLY = 225,
    JOIN_REQUEST = 250,
    JOIN_OFFER = 251,
    STATUS_ACK = 254,
    ERROR_NOTICE = 255,
};

// ---- Stream messages (the byte stream of a connection) -------------------------------------------------

inline constexpr size_t kStreamPrefixSize = 8;
inline constexpr uint32_t kMaxTreeControlLength = 16001;

// First byte of a tree-control message (historyNumber 0).
enum class TreeControlType : uint8_t {
    REPORT_STATUS = 1,
    SHOW_COUNTERS = 2,  // 9 bytes: counters; 10 or 1016 bytes: keep-alive
    FIND_PARENT = 3,
    LAN_LIMITED = 4,    // forwarded except by a node whose parent shares its public IP
    PRESET = 5,
    ADDRESSED_NOTE = 6,
    PING = 7,
    PLAYER_FORWARD = 8,
};

// Tree calls: the payload of CALL packets between a parent and a child, u16 code first.
enum class TreeCallCode : uint16_t { IDENTITY = 1, SHOW_FINISHED = 2, CHAT = 3 };

// ---- Fixed-size records ---------------------------------------------------------------------------------
// A record type R has `static constexpr size_t kSize`, `void write(ByteWriter&) const` and
// `static R read(ByteReader&)`.

template <typename R>
std::array<uint8_t, R::kSize> encodeRecord(const R& record)
{
    std::array<uint8_t, R::kSize> out{};
    ByteWriter writer(out);
    record.write(writer);
    return out;
}

// Refuses input shorter than the record; bytes beyond it are ignored.
template <typename R>
std::optional<R> decodeRecord(std::span<const uint8_t> bytes)
{
    if (bytes.size() < R::kSize)
        return std::nullopt;
    ByteReader reader(bytes.first(R::kSize));
    R record = R::read(reader);
    if (!reader.ok())
        return std::nullopt;
    return record;
}

}  // namespace trv
