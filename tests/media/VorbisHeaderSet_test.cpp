/*
 * Checks that VorbisHeaderSet::parse splits a stored header set into its identification, comment
 * and setup records as views into the caller's bytes, and that it refuses malformed sets with a
 * specific Refusal. It also checks that build and storedComment produce the same record layout
 * that parse reads. The record and join helpers assemble sets by hand, so each byte offset in the
 * expectations can be traced back to them.
 */
#include "media/VorbisHeaderSet.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace {

using trv::VorbisHeaderSet;
using Refusal = VorbisHeaderSet::Refusal;
using Bytes = std::vector<uint8_t>;

// Hand-built records carry this non-zero address, while build writes 0 in the same slot, as the
// layout test expects.
constexpr uint32_t kSomeAddress = 0xDEADBEEF;  // of the writer's process, never read
constexpr uint8_t kSomeGranule = 7;

// One record: address, length, beginning flag, end flag 0, granule position, the fill pattern, then `packet`.
Bytes record(int32_t length, const Bytes& packet, uint32_t beginsStream = 0, uint32_t address = kSomeAddress,
             uint8_t granule = kSomeGranule)
{
    // Each head is 32 bytes: four little-endian u32 fields (16 bytes), an 8-byte granule position
    // with only its low byte set (24), and 8 fill bytes (32). A negative length is written as its
    // two's-complement bits, so -1 becomes ff ff ff ff.
    Bytes out;
    for (uint32_t v : {address, static_cast<uint32_t>(length), beginsStream, 0u})
        for (int i = 0; i < 4; ++i)
            out.push_back(static_cast<uint8_t>(v >> (8 * i)));
    out.insert(out.end(), {granule, 0, 0, 0, 0, 0, 0, 0});
    out.insert(out.end(), 8, 0xCC);
    out.insert(out.end(), packet.begin(), packet.end());
    return out;
}

Bytes join(std::initializer_list<Bytes> parts)
{
    Bytes out;
    for (const Bytes& p : parts)
        out.insert(out.end(), p.begin(), p.end());
    return out;
}

TEST(VorbisHeaderSetTest, ThreeRecordsFieldByField)
{
    // The three packets start at offsets 32, 32+2+32 = 66 and 66+0+32 = 98. The empty comment
    // packet checks that a zero length is accepted.
    const Bytes set = join({record(2, {1, 2}, 1), record(0, {}), record(3, {7, 8, 9})});
    auto parsed = VorbisHeaderSet::parse(set);
    ASSERT_TRUE(parsed);
    // Comparing data pointers shows that parse returns views into set rather than copies, so set
    // must outlive parsed.
    EXPECT_EQ(parsed->identification().packet.data(), set.data() + 32);
    EXPECT_EQ(parsed->identification().packet.size(), 2u);
    EXPECT_TRUE(parsed->identification().beginsStream);
    EXPECT_FALSE(parsed->identification().endsStream);
    EXPECT_EQ(parsed->identification().granulePosition, kSomeGranule);
    EXPECT_EQ(parsed->identification().packetNumber, VorbisHeaderSet::kPacketNumberFill);
    EXPECT_TRUE(parsed->comment().packet.empty());
    EXPECT_FALSE(parsed->comment().beginsStream);
    EXPECT_EQ(parsed->setup().packet.data(), set.data() + 32 + 2 + 32 + 32);
    EXPECT_EQ(Bytes(parsed->setup().packet.begin(), parsed->setup().packet.end()), (Bytes{7, 8, 9}));
}

TEST(VorbisHeaderSetTest, Refusals)
{
    const Bytes one = record(2, {1, 2}, 1);
    const Bytes two = record(1, {5});
    struct Case {
        const char* what;
        Bytes set;
        Refusal refusal;
    };
    // Each set fails at a different stage. Empty, 31 bytes and a set missing its third record all
    // fail while reading a 32-byte head. A negative length is caught in the middle record and at
    // INT32_MIN. A length reaching past the bytes is PastEnd, while one spare byte or a whole
    // fourth record is TrailingBytes, so parse expects exactly three records.
    const std::vector<Case> cases = {
        {"empty", {}, Refusal::TruncatedHead},
        {"a head cut short", Bytes(one.begin(), one.begin() + 31), Refusal::TruncatedHead},
        {"two records", join({one, two}), Refusal::TruncatedHead},
        {"a negative length", join({one, record(-1, {}), two}), Refusal::NegativeLength},
        {"the most negative length", join({one, two, record(INT32_MIN, {})}), Refusal::NegativeLength},
        {"the first packet past the end", record(100, {1, 2}), Refusal::PastEnd},
        {"the last packet one byte short", join({one, two, record(3, {1, 2})}), Refusal::PastEnd},
        {"a byte after the third record", join({one, two, record(1, {1, 2})}), Refusal::TrailingBytes},
        {"a fourth record", join({one, two, two, two}), Refusal::TrailingBytes},
    };
    for (const Case& c : cases) {
        Refusal why = Refusal::None;
        EXPECT_FALSE(VorbisHeaderSet::parse(c.set, &why)) << c.what;
        EXPECT_EQ(why, c.refusal) << c.what;
    }
}

TEST(VorbisHeaderSetTest, BuiltSetsHaveTheStoredLayout)
{
    const Bytes identification = {1, 'i', 'd'};
    const Bytes comment = VorbisHeaderSet::storedComment();
    const Bytes setup(300, 5);
    const Bytes set = VorbisHeaderSet::build(identification, comment, setup);
    // build sets address and granule to 0 and begins-stream only on the first record. The comment
    // length 45 is 1+6+4+29+4+1, the stored comment's size.
    EXPECT_EQ(set, join({record(3, identification, 1, 0, 0), record(45, comment, 0, 0, 0),
                         record(300, setup, 0, 0, 0)}));
    auto parsed = VorbisHeaderSet::parse(set);
    ASSERT_TRUE(parsed);
    EXPECT_EQ(Bytes(parsed->comment().packet.begin(), parsed->comment().packet.end()), comment);
}

TEST(VorbisHeaderSetTest, StoredCommentNamesTheVendorOnly)
{
    const Bytes comment = VorbisHeaderSet::storedComment();
    ASSERT_EQ(comment.size(), VorbisHeaderSet::kCommentBytes);
    const std::string vendor = VorbisHeaderSet::kVendor;
    ASSERT_EQ(vendor.size(), 29u);
    // Packet type 3, the six-letter signature, then the vendor length 29 as a little-endian u32.
    Bytes expected = {3, 'v', 'o', 'r', 'b', 'i', 's', 29, 0, 0, 0};
    expected.insert(expected.end(), vendor.begin(), vendor.end());
    expected.insert(expected.end(), {0, 0, 0, 0, 1});  // no user comments, framing bit
    EXPECT_EQ(comment, expected);
}

}  // namespace
