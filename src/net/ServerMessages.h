#pragma once

#include "net/NetAddress.h"
#include "net/ViewerMessages.h"
#include "net/WireFormat.h"

#include <array>
#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <vector>

namespace trv {

// Control messages from the stream server to a viewer. Fixed records work with decodeRecord and
// writeControl; the variable ones (TREE_INFO, OPEN_URL, LOGIN_REPLY, COMPRESSED_NOTICE) parse and build
// themselves. Every build writes the whole datagram and answers its length, 0 when it does not fit in
// `out` or in one datagram.

struct TreeCandidate {
    static constexpr size_t kSize = 18;

    NetAddress local;
    NetAddress publicAddress;
    NetAddress relay;

    static TreeCandidate read(ByteReader& reader);
    void write(ByteWriter& writer) const;
};

// TREE_INFO: a 25-byte head and up to 16 candidates. The receiver takes (datagram length - 29) / 18 entries,
// at most 16, and ignores anything beyond.
struct TreeInfo {
    static constexpr ControlCode kCode = ControlCode::TREE_INFO;
    static constexpr size_t kHeadSize = 25;
    static constexpr size_t kMaxCandidates = 16;
    static constexpr uint16_t kDefaultWindow = 3000;

    NetAddress publicAddress;  // the receiver as the server sees it
    uint8_t rateUnit = 0;      // stream rate = unit * 8192 bit/s
    uint32_t oldestUsable = 0;  // oldest usable historyNumber
    uint16_t historyWindow = 0;  // 0 means 3000
    std::array<uint8_t, 12> reserved{};  // carried, not interpreted
    std::array<TreeCandidate, kMaxCandidates> candidates{};
    uint8_t candidateCount = 0;

    uint16_t window() const { return historyWindow ? historyWindow : kDefaultWindow; }
    std::span<const TreeCandidate> candidateList() const { return std::span(candidates).first(candidateCount); }

    // Refuses payloads shorter than the head.
    static std::optional<TreeInfo> parse(std::span<const uint8_t> payload);
    // The whole datagram. The payload is padded with zeros to a whole cipher block: the message is
    // enciphered, and the receiver's entry count is unchanged by fewer than 18 extra bytes.
    size_t build(std::span<uint8_t> out) const;
};

// RELAY_OFFER: turned by the viewer into stream control message 3.
struct RelayOffer {
    static constexpr ControlCode kCode = ControlCode::RELAY_OFFER;
    static constexpr size_t kSize = 16;

    AddressPair joiner;
    uint16_t hopCount = 0;
    uint8_t flags = 0;  // bit 1 priority

    static RelayOffer read(ByteReader& reader);
    void write(ByteWriter& writer) const;
};

struct FlagsUpdate {
    static constexpr ControlCode kCode = ControlCode::FLAGS_UPDATE;
    static constexpr size_t kSize = 8;

    uint32_t word0 = 0;
    uint32_t word1 = 0;

    static FlagsUpdate read(ByteReader& reader);
    void write(ByteWriter& writer) const;
};

// ADDRESS_CHECK: turned by the viewer into stream control message 6.
struct AddressCheck {
    static constexpr ControlCode kCode = ControlCode::ADDRESS_CHECK;
    static constexpr size_t kSize = 16;

    AddressPair target;
    uint8_t flags = 0;  // bits 0 and 1

    static AddressCheck read(ByteReader& reader);
    void write(ByteWriter& writer) const;
};

struct PublicAddress {
    static constexpr ControlCode kCode = ControlCode::PUBLIC_ADDRESS;
    static constexpr size_t kSize = 16;

    NetAddress publicAddress;
    uint16_t serverTransmission = 0;
    uint16_t holdSeconds = 0;
    std::array<uint8_t, 6> trailing{};  // carried, not interpreted

    static PublicAddress read(ByteReader& reader);
    void write(ByteWriter& writer) const;
};

struct LoginPrompt {
    static constexpr ControlCode kCode = ControlCode::LOGIN_PROMPT;
    static constexpr size_t kSize = 8;

    uint8_t request = 0;  // 1 asks for USER_ANNOUNCE

    bool asksForAnnounce() const { return request == 1; }
    static LoginPrompt read(ByteReader& reader);
    void write(ByteWriter& writer) const;
};

// CLOCK_SYNC (213 to a viewer).
struct ClockSync {
    static constexpr ControlCode kCode = ControlCode::CLOCK_SYNC;
    static constexpr size_t kSize = 32;

    std::array<uint8_t, TreeStatus::kEchoSize> echo{};  // the status bytes the server accepted
    uint8_t refreshSeconds = 0;  // 0 = no refresh
    uint32_t serverTimeMs = 0;

    static ClockSync read(ByteReader& reader);
    void write(ByteWriter& writer) const;
};

struct ErrorNotice {
    static constexpr ControlCode kCode = ControlCode::ERROR_NOTICE;
    static constexpr size_t kSize = 8;

    uint32_t errorNumber = 0;  // at payload offset 1

    static ErrorNotice read(ByteReader& reader);
    void write(ByteWriter& writer) const;
};

// OPEN_URL: u16 notice number, then a zero-terminated URL.
struct OpenUrl {
    static constexpr ControlCode kCode = ControlCode::OPEN_URL;

    uint16_t noticeNumber = 0;
    std::string url;

    // Refuses a payload without a terminator after the notice number.
    static std::optional<OpenUrl> parse(std::span<const uint8_t> payload);
    // The whole datagram, padded with zeros to a whole cipher block; 0 when it does not fit.
    size_t build(std::span<uint8_t> out) const;
};

// LOGIN_REPLY: the envelope the network layer can check; the meaning of the fields belongs to the login.
struct LoginReplyView {
    static constexpr ControlCode kCode = ControlCode::LOGIN_REPLY;
    static constexpr size_t kTicketSize = 128;

    uint32_t showFlagsLow = 0;
    uint32_t showFlagsHigh = 0;
    std::array<uint8_t, 3> colour{};
    uint8_t resultFlags = 0;
    std::span<const uint8_t> ticket;
    std::span<const uint8_t> publicKey;

    // Refuses payloads below 144 bytes or shorter than 142 + the key length they announce.
    static std::optional<LoginReplyView> parse(std::span<const uint8_t> payload);
};

// LOGIN_REPLY as the server writes it.
struct LoginReply {
    static constexpr ControlCode kCode = ControlCode::LOGIN_REPLY;
    // The key's length field at 140, the key at 142; a short key still fills 144 bytes.
    static constexpr size_t kKeyOffset = 142;
    static constexpr size_t kMinPayloadSize = 144;

    uint32_t showFlagsLow = 0;
    uint32_t showFlagsHigh = 0;
    std::array<uint8_t, 3> colour{};
    uint8_t resultFlags = 0;
    std::array<uint8_t, LoginReplyView::kTicketSize> ticket{};
    std::vector<uint8_t> publicKey;  // at most 874 bytes fit in one datagram

    // Padded with zeros to a whole cipher block.
    size_t build(std::span<uint8_t> out) const;
};

// COMPRESSED_NOTICE: gzip data followed by padding whose last byte is the pad count. The data, or nothing
// when the count exceeds the payload.
std::optional<std::span<const uint8_t>> compressedNoticeData(std::span<const uint8_t> payload);

struct CompressedNotice {
    static constexpr ControlCode kCode = ControlCode::COMPRESSED_NOTICE;

    std::vector<uint8_t> gzipData;  // at most 1015 bytes fit

    // Counted padding of 1 to 8 bytes ends the payload on a whole cipher block.
    size_t build(std::span<uint8_t> out) const;
};

// `data` as a gzip stream, for COMPRESSED_NOTICE; empty when the compressor fails (a gzip stream never is).
std::vector<uint8_t> gzipCompress(std::span<const uint8_t> data);

// STATUS_ACK: acknowledges a viewer's farewell TREE_STATUS. The viewer reads none of the payload; the
// server sends one cipher block of zeros.
struct StatusAck {
    static constexpr ControlCode kCode = ControlCode::STATUS_ACK;
    static constexpr size_t kSize = 8;

    static StatusAck read(ByteReader& reader);
    void write(ByteWriter& writer) const;
};

}  // namespace trv
