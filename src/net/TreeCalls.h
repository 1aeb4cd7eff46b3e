#pragma once

#include "net/NetAddress.h"
#include "net/WireFormat.h"

#include <cstdint>
#include <optional>
#include <span>
#include <vector>

namespace trv {

// The requests a parent and a child exchange as CALLs, u16 call code first, then the sender's local
// address. The answerer rewrites the request in place into its reply.

// Who feeds the tree, as passed down from parent to child.
struct TreeIdentity {
    static constexpr size_t kSize = 24;

    uint32_t showId = 0;
    uint16_t depth = 0;
    NetAddress producerLocal;
    NetAddress producerPublic;
    uint16_t producerFlags = 0;
    uint32_t producerVersion = 0;

    static TreeIdentity read(ByteReader& reader);
    void write(ByteWriter& writer) const;
    bool operator==(const TreeIdentity&) const = default;
};

inline constexpr size_t kTreeCallHeadSize = 8;  // u16 code + local NetAddress
inline constexpr size_t kIdentityCallSize = kTreeCallHeadSize + TreeIdentity::kSize;  // 32
inline constexpr size_t kChatReplySize = kTreeCallHeadSize;

// A request or reply as received.
struct TreeCallView {
    TreeCallCode code = TreeCallCode::IDENTITY;
    NetAddress senderLocal;  // not present in SHOW_FINISHED
    TreeIdentity identity;   // IDENTITY only
    std::span<const uint8_t> chat;  // CHAT request: the payload without its padding

    // Refuses unknown codes and requests too short for their code; a CHAT request whose pad count is
    // above 8 or runs into the head is refused.
    static std::optional<TreeCallView> parseRequest(std::span<const uint8_t> request);
    // An IDENTITY reply (32 bytes) or a CHAT reply (8 bytes).
    static std::optional<TreeCallView> parseReply(std::span<const uint8_t> reply);
};

// Chat payloads are padded to a whole cipher block with n bytes of value n, n = 1..8.
std::vector<uint8_t> padChat(std::span<const uint8_t> payload);
// The payload without its pad: nothing when the pad count is above 8 or longer than the input. A count of
// 0 strips nothing.
std::optional<std::span<const uint8_t>> unpadChat(std::span<const uint8_t> padded);

// Request builders; each returns the length written into `out`, 0 when it does not fit.
size_t buildIdentityCall(std::span<uint8_t> out, const NetAddress& senderLocal, const TreeIdentity& identity);
size_t buildChatCall(std::span<uint8_t> out, const NetAddress& senderLocal, std::span<const uint8_t> chatPayload);
size_t buildShowFinishedCall(std::span<uint8_t> out);

// In-place replies: the answerer's local address over bytes 2-7, and for IDENTITY its identity over bytes
// 8-31. Return the reply length (32 or 8), 0 when the request is too short.
size_t rewriteIdentityReply(std::span<uint8_t> request, const NetAddress& ownLocal, const TreeIdentity& identity);
size_t rewriteChatReply(std::span<uint8_t> request, const NetAddress& ownLocal);

}  // namespace trv
