/*
 * Checks the exact byte layouts of tree calls and tree control records, and that parsing accepts
 * what building produced while refusing short, oversized or malformed input. Calls are built into
 * caller-owned buffers, parsed through `TreeCallView`, and turned into replies in place by the
 * rewrite functions. Control records are encoded whole with `encodeRecord` and read back with
 * `decodeTreeControl`, which checks the type byte and the length. Chat bodies are padded to a
 * multiple of eight with a count byte before they go into a CHAT call.
 */
#include "net/TreeCalls.h"
#include "net/TreeControl.h"

#include <gtest/gtest.h>

#include <vector>

namespace {

using trv::TreeCallCode;
using trv::TreeControlType;

// Shared identity whose fields land at fixed offsets in the expected IDENTITY bytes: the show id,
// the depth, the producer's two addresses, the flags and the version.
trv::TreeIdentity sampleIdentity()
{
    return {0x01020304, 3, {40123, 0x0A000001}, {40123, 0x5DB8D822}, 0x0102, 0x05030310};
}

TEST(TreeCalls, IdentityCallIs32Bytes)
{
    // The buffer is larger than the call and filled with 0xEE, so the returned length, not the
    // buffer size, proves that exactly 32 bytes are written.
    std::vector<uint8_t> out(40, 0xEE);
    ASSERT_EQ(trv::buildIdentityCall(out, {40123, 0xC0A80005}, sampleIdentity()), 32u);
    const std::vector<uint8_t> expected = {
        1, 0,                                // call code
        0x9C, 0xBB, 192, 168, 0, 5,          // sender's local address
        4, 3, 2, 1,                          // show id
        3, 0,                                // depth
        0x9C, 0xBB, 10, 0, 0, 1,             // producer local
        0x9C, 0xBB, 0x5D, 0xB8, 0xD8, 0x22,  // producer public
        0x02, 0x01,                          // producer flags
        0x10, 0x03, 0x03, 0x05,              // producer version
    };
    EXPECT_EQ(std::vector<uint8_t>(out.begin(), out.begin() + 32), expected);

    auto view = trv::TreeCallView::parseRequest(std::span(out).first(32));
    ASSERT_TRUE(view);
    EXPECT_EQ(view->code, TreeCallCode::IDENTITY);
    EXPECT_EQ(view->identity, sampleIdentity());
    // One byte short of the fixed 32 and the request is refused.
    EXPECT_FALSE(trv::TreeCallView::parseRequest(std::span(out).first(31)));

    // The answerer turns the request into its reply in place.
    auto own = sampleIdentity();
    own.depth = 4;
    // Only the sender's address and the identity are replaced; the length stays 32, and a 31-byte
    // span yields 0, meaning nothing was rewritten.
    ASSERT_EQ(trv::rewriteIdentityReply(std::span(out).first(32), {40124, 0x0A000009}, own), 32u);
    auto reply = trv::TreeCallView::parseReply(std::span(out).first(32));
    ASSERT_TRUE(reply);
    EXPECT_EQ(reply->senderLocal, (trv::NetAddress{40124, 0x0A000009}));
    EXPECT_EQ(reply->identity.depth, 4);
    EXPECT_EQ(trv::rewriteIdentityReply(std::span(out).first(31), {}, own), 0u);
}

TEST(TreeCalls, ChatPaddingRule)
{
    struct Case {
        size_t length;
        uint8_t pad;
    };
    // The pad is 8 minus length mod 8, so a length already aligned gets a whole block of eight: 16
    // pads 8, 15 pads 1, 0 pads 8, and 238 (29*8+6) pads 2.
    const Case cases[] = {{16, 8}, {15, 1}, {1, 7}, {0, 8}, {238, 2}};
    for (const auto& c : cases) {
        std::vector<uint8_t> chat(c.length, 'c');
        auto padded = trv::padChat(chat);
        ASSERT_EQ(padded.size(), c.length + c.pad) << c.length;
        EXPECT_EQ(padded.size() % 8, 0u);
        // Every pad byte holds the pad count itself, so the last byte alone tells unpadChat how
        // much to strip.
        EXPECT_TRUE(std::all_of(padded.begin() + c.length, padded.end(), [&](uint8_t b) { return b == c.pad; }));
        auto back = trv::unpadChat(padded);
        ASSERT_TRUE(back);
        EXPECT_EQ(back->size(), c.length);
    }
    EXPECT_FALSE(trv::unpadChat(std::vector<uint8_t>{1, 2, 9}));  // pad above 8 drops the call
    EXPECT_FALSE(trv::unpadChat(std::vector<uint8_t>{8, 8}));     // pad longer than the data
    EXPECT_FALSE(trv::unpadChat({}));
    // A trailing zero is a legal count that removes nothing, so both bytes come back.
    EXPECT_EQ(trv::unpadChat(std::vector<uint8_t>{'a', 0})->size(), 2u);  // a zero count strips nothing
}

TEST(TreeCalls, ChatCallCarries16BytesAs24)
{
    std::vector<uint8_t> chat(16, 'x');
    std::vector<uint8_t> out(64);
    size_t length = trv::buildChatCall(out, {40123, 0x0A000001}, chat);
    // Eight bytes of head, the 16 chat bytes, then 8 pad bytes because 16 is already a multiple of
    // eight.
    ASSERT_EQ(length, 8u + 16u + 8u);
    EXPECT_EQ(out[0], 3);
    // The final byte of the 32 is the pad count 8; `out[0]` is CHAT's code 3.
    EXPECT_EQ(out[31], 8);
    auto view = trv::TreeCallView::parseRequest(std::span(out).first(length));
    ASSERT_TRUE(view);
    EXPECT_EQ(view->code, TreeCallCode::CHAT);
    EXPECT_EQ(std::vector<uint8_t>(view->chat.begin(), view->chat.end()), chat);

    // The reply keeps only the 8-byte head with the new sender address and drops the chat.
    ASSERT_EQ(trv::rewriteChatReply(std::span(out).first(length), {1, 2}), 8u);
    auto reply = trv::TreeCallView::parseReply(std::span(out).first(8));
    ASSERT_TRUE(reply);
    EXPECT_EQ(reply->code, TreeCallCode::CHAT);
    EXPECT_EQ(reply->senderLocal, (trv::NetAddress{1, 2}));

    // A pad count reaching back into the head would hand out bytes before the chat.
    std::vector<uint8_t> bad(out.begin(), out.begin() + 16);
    // Within a 16-byte call, a count of 9 would strip into the 8-byte head, so parsing fails
    // rather than yield a chat that starts early.
    bad[15] = 9;
    EXPECT_FALSE(trv::TreeCallView::parseRequest(bad));
    EXPECT_FALSE(trv::TreeCallView::parseRequest(std::span(out).first(8)));  // no pad byte at all
    EXPECT_EQ(trv::buildChatCall(out, {}, std::vector<uint8_t>(1001)), 0u);  // beyond one CALL
}

TEST(TreeCalls, ShowFinishedAndUnknownCodes)
{
    std::vector<uint8_t> out(8);
    ASSERT_EQ(trv::buildShowFinishedCall(out), 8u);
    auto view = trv::TreeCallView::parseRequest(out);
    ASSERT_TRUE(view);
    EXPECT_EQ(view->code, TreeCallCode::SHOW_FINISHED);
    // Two bytes are enough for a SHOW_FINISHED request, although the builder writes 8.
    EXPECT_TRUE(trv::TreeCallView::parseRequest(std::vector<uint8_t>{2, 0}));
    EXPECT_FALSE(trv::TreeCallView::parseRequest(std::vector<uint8_t>{4, 0, 0, 0, 0, 0, 0, 0}));
    EXPECT_FALSE(trv::TreeCallView::parseRequest(std::vector<uint8_t>{1}));
    // SHOW_FINISHED is parsed only as a request, never as a reply.
    EXPECT_FALSE(trv::TreeCallView::parseReply(std::vector<uint8_t>{2, 0, 0, 0, 0, 0, 0, 0}));
}

TEST(TreeControl, RelayOfferBecomesFindParent)
{
    trv::RelayOffer offer{{{40123, 0x0A000001}, {40200, 0x5DB8D822}}, 4, 0xFE};
    // The relay offer's two addresses become the joiner's, its 4 becomes the hop count, and 0xFE
    // is cut down to its low two bits, 0x02.
    auto message = trv::encodeRecord(trv::FindParent::fromRelayOffer(offer));
    const std::array<uint8_t, 16> expected = {
        3,                                   // type
        0x9C, 0xBB, 10, 0, 0, 1,             // joiner local
        0x9D, 0x08, 0x5D, 0xB8, 0xD8, 0x22,  // joiner public
        4, 0,                                // hop count
        0x02,                                // bits 0-1 of the offer's flags
    };
    EXPECT_EQ(message, expected);
    auto back = trv::decodeTreeControl<trv::FindParent>(message, TreeControlType::FIND_PARENT);
    ASSERT_TRUE(back);
    // Bit 1 of the flags byte is what `priority()` reports.
    EXPECT_TRUE(back->priority());
    EXPECT_FALSE(trv::decodeTreeControl<trv::FindParent>(message, TreeControlType::ADDRESSED_NOTE));
    EXPECT_FALSE(trv::decodeTreeControl<trv::FindParent>(std::span(message).first(15),
                                                         TreeControlType::FIND_PARENT));
}

TEST(TreeControl, AddressCheckSwapsTheTwoFlags)
{
    const struct {
        uint8_t check, note;
    } cases[] = {{0, 0}, {1, 2}, {2, 1}, {3, 3}, {0xFC, 0}};
    for (auto c : cases) {
        trv::AddressCheck check{{{1, 2}, {3, 4}}, c.check};
        auto note = trv::encodeRecord(trv::AddressedNote::fromAddressCheck(check));
        EXPECT_EQ(note[0], 6);
        // Byte 13 is the flags byte after type 6 and the two 6-byte addresses; the two bytes after
        // it stay zero.
        EXPECT_EQ(note[13], c.note) << int(c.check);
        EXPECT_EQ(note[14], 0);
        EXPECT_EQ(note[15], 0);
    }
}

TEST(TreeControl, CountersAndKeepAlives)
{
    trv::ShowCounters counters{1234, 56};
    auto body = trv::encodeRecord(counters);
    // Type 2, then 1234 (0x04D2) and 56, each as four bytes low first.
    EXPECT_EQ(body, (std::array<uint8_t, 9>{2, 0xD2, 0x04, 0, 0, 56, 0, 0, 0}));
    auto parsed = trv::ShowCounters::parse(body);
    ASSERT_TRUE(parsed);
    EXPECT_EQ(parsed->viewers, 1234u);
    // A 9-byte counters record is not taken for a keep-alive.
    EXPECT_FALSE(trv::isKeepAlive(body));

    for (size_t size : {size_t{10}, size_t{1016}}) {
        std::vector<uint8_t> keepAlive(size + 5, 0xEE);
        // The spare 5 bytes past `size` show that exactly `size` bytes are written, both for a
        // small and for a large keep-alive.
        ASSERT_EQ(counters.writeKeepAlive(keepAlive, size), size);
        keepAlive.resize(size);
        EXPECT_TRUE(trv::isKeepAlive(keepAlive));
        // A keep-alive carries the counters' leading bytes but is not parsed as counters, since
        // its length is not 9.
        EXPECT_FALSE(trv::ShowCounters::parse(keepAlive));
        EXPECT_EQ(keepAlive[1], 0xD2);
        EXPECT_EQ(keepAlive.back(), 0);
    }
}

TEST(TreeControl, SmallMessages)
{
    auto status = trv::encodeRecord(trv::ReportStatusRequest{true});
    EXPECT_EQ(status, (std::array<uint8_t, 2>{1, 1}));
    auto ping = trv::encodeRecord(trv::PingByReceiveId{0x01020304});
    EXPECT_EQ(ping, (std::array<uint8_t, 5>{7, 4, 3, 2, 1}));
    // A ping needs the full four id bytes after its type.
    EXPECT_FALSE(trv::decodeTreeControl<trv::PingByReceiveId>(std::span(ping).first(4), TreeControlType::PING));

    const std::vector<uint8_t> preset = {5, 0xAA, 0xBB};
    EXPECT_EQ(trv::treeControlType(preset), TreeControlType::PRESET);
    EXPECT_EQ(trv::treeControlContent(preset).size(), 2u);
    // The type comes from the first byte and the content is everything after it; empty input has
    // no type and no content.
    EXPECT_EQ(trv::treeControlType({}), std::nullopt);
    EXPECT_TRUE(trv::treeControlContent({}).empty());
}

}  // namespace
