/*
 * Encodes and parses the CALL payloads a parent and a child exchange: a u16 call code, the
 * sender's local address (6 bytes, so the head is 8), then a body chosen by the code. Builders
 * write a request into the caller's buffer and return 0 when it does not fit. The answerer turns
 * the received request into its reply in place, keeping the code in bytes 0-1. The parsers read
 * either side back into a TreeCallView.
 */
#include "net/TreeCalls.h"

namespace trv {

// Same order as write: 4 + 2 + 6 + 6 + 2 + 4 = 24 bytes, which is TreeIdentity::kSize.
TreeIdentity TreeIdentity::read(ByteReader& reader)
{
    TreeIdentity id;
    id.showId = reader.le32();
    id.depth = reader.le16();
    id.producerLocal = NetAddress::read(reader);
    id.producerPublic = NetAddress::read(reader);
    id.producerFlags = reader.le16();
    id.producerVersion = reader.le32();
    return id;
}

void TreeIdentity::write(ByteWriter& writer) const
{
    writer.le32(showId);
    writer.le16(depth);
    producerLocal.write(writer);
    producerPublic.write(writer);
    writer.le16(producerFlags);
    writer.le32(producerVersion);
}

std::optional<TreeCallView> TreeCallView::parseRequest(std::span<const uint8_t> request)
{
    ByteReader reader(request);
    TreeCallView view;
    view.code = static_cast<TreeCallCode>(reader.le16());
    if (!reader.ok())
        return std::nullopt;
    switch (view.code) {
    case TreeCallCode::SHOW_FINISHED:
        return view;
    case TreeCallCode::IDENTITY:
        view.senderLocal = NetAddress::read(reader);
        view.identity = TreeIdentity::read(reader);
        break;
    case TreeCallCode::CHAT: {
        view.senderLocal = NetAddress::read(reader);
        // The chat span points into `request`, so it is valid only as long as that buffer is.
        auto chat = unpadChat(reader.rest());
        if (!chat)
            return std::nullopt;
        view.chat = *chat;
        break;
    }
    default:
        return std::nullopt;
    }
    if (!reader.ok())
        return std::nullopt;
    return view;
}

std::optional<TreeCallView> TreeCallView::parseReply(std::span<const uint8_t> reply)
{
    ByteReader reader(reply);
    TreeCallView view;
    view.code = static_cast<TreeCallCode>(reader.le16());
    // The address is read before the code is judged. An IDENTITY reply then needs 24 more bytes, a
    // CHAT reply needs none, and any other code is refused.
    view.senderLocal = NetAddress::read(reader);
    if (view.code == TreeCallCode::IDENTITY)
        view.identity = TreeIdentity::read(reader);
    else if (view.code != TreeCallCode::CHAT)
        return std::nullopt;
    if (!reader.ok())
        return std::nullopt;
    return view;
}

std::vector<uint8_t> padChat(std::span<const uint8_t> payload)
{
    uint8_t pad = countedPadLength(payload.size());
    std::vector<uint8_t> padded(payload.begin(), payload.end());
    padded.insert(padded.end(), pad, pad);
    return padded;
}

std::optional<std::span<const uint8_t>> unpadChat(std::span<const uint8_t> padded)
{
    if (padded.empty())
        return std::nullopt;
    uint8_t pad = padded.back();
    // The last byte is the count: 16 bytes ending in 3 give the first 13.
    if (pad > kCipherBlockSize || pad > padded.size())
        return std::nullopt;
    return padded.first(padded.size() - pad);
}

size_t buildIdentityCall(std::span<uint8_t> out, const NetAddress& senderLocal, const TreeIdentity& identity)
{
    ByteWriter writer(out);
    writer.le16(static_cast<uint16_t>(TreeCallCode::IDENTITY));
    senderLocal.write(writer);
    identity.write(writer);
    // A writer that ran out of room reports it through ok(), so a short buffer gives 0 and never a
    // partial length.
    return writer.ok() ? writer.position() : 0;
}

size_t buildChatCall(std::span<uint8_t> out, const NetAddress& senderLocal, std::span<const uint8_t> chatPayload)
{
    // The pad is always 1 to 8 bytes. A 13-byte payload gets 3 bytes of value 3, and a 16-byte one
    // gets a whole block of 8s, so the receiver never reads a count of 0.
    size_t pad = kCipherBlockSize - chatPayload.size() % kCipherBlockSize;
    if (kTreeCallHeadSize + chatPayload.size() + pad > kMaxPayloadSize)
        return 0;
    ByteWriter writer(out);
    writer.le16(static_cast<uint16_t>(TreeCallCode::CHAT));
    senderLocal.write(writer);
    writer.bytes(chatPayload);
    for (size_t i = 0; i < pad; ++i)
        writer.u8(static_cast<uint8_t>(pad));
    return writer.ok() ? writer.position() : 0;
}

size_t buildShowFinishedCall(std::span<uint8_t> out)
{
    // Padded to one cipher block: calls are enciphered.
    ByteWriter writer(out);
    writer.le16(static_cast<uint16_t>(TreeCallCode::SHOW_FINISHED));
    writer.zeros(kCipherBlockSize - 2);
    return writer.ok() ? writer.position() : 0;
}

size_t rewriteIdentityReply(std::span<uint8_t> request, const NetAddress& ownLocal, const TreeIdentity& identity)
{
    if (request.size() < kIdentityCallSize)
        return 0;
    // The writer covers bytes 2-31 only, so the call code stays and the reply keeps the request's
    // kind.
    ByteWriter writer(request.subspan(2, kIdentityCallSize - 2));
    ownLocal.write(writer);
    identity.write(writer);
    return writer.ok() ? kIdentityCallSize : 0;
}

size_t rewriteChatReply(std::span<uint8_t> request, const NetAddress& ownLocal)
{
    if (request.size() < kChatReplySize)
        return 0;
    ByteWriter writer(request.subspan(2, kChatReplySize - 2));
    ownLocal.write(writer);
    return writer.ok() ? kChatReplySize : 0;
}

}  // namespace trv
