/*
 * Checks MultiPartHeader parsing and how MultiPartObject gathers parts. The parts are built by the
 * helpers multiPart, partData and descriptorData, and may arrive in any order or more than once.
 * The tests also cover completion of named objects by their descriptor, bad parts refused with the
 * object kept, a new object replacing the old one, size bounds from the show's flags, and objects
 * above 10 MB kept in a temporary file. Each test starts from a fresh MultiPartObject, so no state
 * passes between them.
 */
#include "media/MultiPartObject.h"

#include "media/MultiPartTestSupport.h"

#include <gtest/gtest.h>

#include <sys/stat.h>

#include <filesystem>

namespace {

using trv::MultiPartHeader;
using trv::MultiPartObject;
using trvtest::descriptorData;
using trvtest::multiPart;
using trvtest::partData;
using Refusal = MultiPartObject::Refusal;

// The flags passed to addPart: with none, at most 51 parts are taken; kLarge allows up to 126;
// both flags together allow more.
constexpr uint64_t kNoFlags = 0;
constexpr uint64_t kLarge = MultiPartObject::kShowFlagLargeObjects;
constexpr uint64_t kLargeAndHuge = MultiPartObject::kShowFlagLargeObjects | MultiPartObject::kShowFlagHugeObjects;

std::vector<uint8_t> bytesOf(MultiPartObject& object)
{
    return object.copyBytes();
}

// The head is little endian: bytes 0–1 hold the id, bytes 2–3 the low 16 bits of N, and bytes 5–6
// the low 16 bits of P. A part needs at least one data byte after its 7-byte head.
TEST(MultiPartHeaderTest, TwentyBitCountAndNumber)
{
    // id 0x1234, N = 0xABCDE, P = 0x5A5A5: byte 4 holds N's high nibble low and P's high nibble high.
    const std::vector<uint8_t> part = {0x34, 0x12, 0xDE, 0xBC, 0x5A, 0xA5, 0xA5, 0xFF};
    auto h = MultiPartHeader::parse(part);
    ASSERT_TRUE(h);
    EXPECT_EQ(h->objectId, 0x1234);
    EXPECT_EQ(h->count, 0xABCDEu);
    EXPECT_EQ(h->number, 0x5A5A5u);
    EXPECT_FALSE(h->named());
    EXPECT_EQ(multiPart(0x1234, 0xABCDE, 0x5A5A5, {0xFF}), part);

    EXPECT_FALSE(MultiPartHeader::parse(std::vector<uint8_t>(7, 0))) << "a head without data";
    EXPECT_FALSE(MultiPartHeader::parse(multiPart(2, 3, 4, {1}))) << "P above N";
    // P equal to N is accepted; it is the slot a named object's descriptor uses.
    EXPECT_TRUE(MultiPartHeader::parse(multiPart(2, 3, 3, {1})));
}

TEST(MultiPartObjectTest, PartsInAnyOrderCompleteOnTheLastArrival)
{
    MultiPartObject object;
    EXPECT_FALSE(object.addPart(multiPart(8, 3, 2, partData(2, 100)), kNoFlags));
    // Progress is a whole percentage of data parts received: 1 of 3 gives 33 and 2 of 3 gives 66.
    EXPECT_EQ(object.progress(), 33);
    EXPECT_FALSE(object.addPart(multiPart(8, 3, 0, partData(0)), kNoFlags));
    EXPECT_EQ(object.progress(), 66);
    EXPECT_TRUE(object.addPart(multiPart(8, 3, 1, partData(1)), kNoFlags));
    EXPECT_TRUE(object.isComplete());
    EXPECT_EQ(object.progress(), 100);
    // size() adds up the bytes received, so the 100-byte last part counts as 100.
    EXPECT_EQ(object.size(), 2048u + 2048u + 100u);
    // objectId() is the id without its low bit: 8 gives 4.
    EXPECT_EQ(object.objectId(), 4);

    std::vector<uint8_t> expected = partData(0);
    for (const auto& more : {partData(1), partData(2, 100)})
        expected.insert(expected.end(), more.begin(), more.end());
    EXPECT_EQ(bytesOf(object), expected);
    const uint8_t* middle = object.view(2048 + 5, 3);
    ASSERT_NE(middle, nullptr);
    EXPECT_EQ(middle[0], partData(1)[5]);
    // view() is bounded by capacity (3 × 2048 = 6144), not by size: 6143 + 2 runs past it, so the
    // result is null.
    EXPECT_EQ(object.view(3 * 2048 - 1, 2), nullptr) << "beyond the capacity";
    // A zero-length view exactly at capacity is still valid.
    EXPECT_NE(object.view(3 * 2048, 0), nullptr) << "an empty view at the end";
}

TEST(MultiPartObjectTest, RepeatsNeitherGrowNorCount)
{
    MultiPartObject object;
    object.addPart(multiPart(2, 2, 0, partData(0)), kNoFlags);
    object.addPart(multiPart(2, 2, 0, partData(9)), kNoFlags);
    // A repeated part number adds neither bytes nor progress: still 2048 bytes, 1 of 2 parts.
    EXPECT_EQ(object.size(), 2048u);
    EXPECT_EQ(object.progress(), 50);
    EXPECT_TRUE(object.addPart(multiPart(2, 2, 1, partData(1, 10)), kNoFlags));
    std::vector<uint8_t> bytes = bytesOf(object);
    EXPECT_EQ(std::vector<uint8_t>(bytes.begin(), bytes.begin() + 2048), partData(0)) << "the first copy stays";
}

TEST(MultiPartObjectTest, ANamedObjectNeedsItsDescriptor)
{
    MultiPartObject object;
    // The odd id 0x11 marks a named object: its two data parts are numbers 0 and 1, and the
    // descriptor comes as part 2.
    EXPECT_FALSE(object.addPart(multiPart(0x0011, 2, 1, partData(1, 5)), kNoFlags));
    EXPECT_FALSE(object.addPart(multiPart(0x0010, 2, 0, partData(0)), kNoFlags)) << "ids 0x10 and 0x11 agree";
    EXPECT_FALSE(object.isComplete());
    EXPECT_EQ(object.progress(), 100) << "all data parts are in";
    EXPECT_TRUE(object.addPart(multiPart(0x0011, 2, 2, descriptorData("clip.avi", 0x42)), kNoFlags));
    EXPECT_EQ(object.name(), "clip.avi");
    EXPECT_EQ(object.information()[0], 0x42);
    // The descriptor's bytes do not count toward size: 2048 + 5.
    EXPECT_EQ(object.size(), 2053u);

    // An object of its descriptor alone.
    MultiPartObject empty;
    EXPECT_EQ(empty.progress(), MultiPartObject::kProgressUnknown);
    // Count 0 with its descriptor at number 0 makes an object with no data at all.
    EXPECT_TRUE(empty.addPart(multiPart(0x0021, 0, 0, descriptorData("empty.txt")), kNoFlags));
    EXPECT_EQ(empty.size(), 0u);
    EXPECT_EQ(empty.name(), "empty.txt");
    EXPECT_TRUE(empty.copyBytes().empty());
}

TEST(MultiPartObjectTest, APartOfAnotherObjectStartsOver)
{
    MultiPartObject object;
    object.addPart(multiPart(4, 2, 0, partData(0)), kNoFlags);
    // The same id with another count starts a new object: its part 0 of 3 gives 2048 bytes and
    // 33%.
    EXPECT_FALSE(object.addPart(multiPart(4, 3, 0, partData(5)), kNoFlags)) << "same id, other count";
    EXPECT_EQ(object.size(), 2048u);
    EXPECT_EQ(object.progress(), 33);
    EXPECT_FALSE(object.addPart(multiPart(6, 3, 1, partData(6)), kNoFlags)) << "other id";
    // Id 6 starts over as object 3; part 1 of 3 is again 33%.
    EXPECT_EQ(object.objectId(), 3);
    EXPECT_EQ(object.progress(), 33);
}

// Bad parts are refused before they touch what was gathered (of a named object, id 3); no part can write
// into another's slot.
TEST(MultiPartObjectTest, BadPartsAreRefusedAndTheObjectKept)
{
    struct Case {
        const char* what;
        std::vector<uint8_t> part;
        Refusal why;
    };
    // Twelve information bytes followed by a name byte with no NUL after it.
    std::vector<uint8_t> noTerminator(12, 1);
    noTerminator.push_back('x');
    const Case cases[] = {
        {"only a head", std::vector<uint8_t>(7, 0), Refusal::Malformed},
        {"nothing", {}, Refusal::Malformed},
        {"P above N", multiPart(2, 3, 4, partData(4, 10)), Refusal::Malformed},
        {"a descriptor of 11 bytes", multiPart(3, 3, 3, std::vector<uint8_t>(11, 1)), Refusal::Malformed},
        {"a descriptor of 12 bytes without a name", multiPart(3, 3, 3, std::vector<uint8_t>(12, 1)),
         Refusal::Malformed},
        {"a descriptor without its NUL", multiPart(3, 3, 3, noTerminator), Refusal::Malformed},
        {"a data part of 2049 bytes", multiPart(2, 3, 1, partData(1, 2049)), Refusal::DataTooLong},
        {"a last part of 2049 bytes", multiPart(2, 3, 2, partData(2, 2049)), Refusal::DataTooLong},
        {"an inner part of 2047 bytes", multiPart(2, 3, 1, partData(1, 2047)), Refusal::ShortInnerPart},
    };
    for (const Case& c : cases) {
        MultiPartObject object;
        // Every case starts the same named object, id 3 with three data parts. After the refusal
        // it must still accept part 1, a 1-byte last part and its descriptor.
        object.addPart(multiPart(3, 3, 0, partData(0)), kNoFlags);
        EXPECT_FALSE(object.addPart(c.part, kNoFlags)) << c.what;
        EXPECT_EQ(object.lastRefusal(), c.why) << c.what;
        EXPECT_EQ(object.size(), 2048u) << c.what;
        EXPECT_EQ(object.objectId(), 1) << c.what;
        EXPECT_FALSE(object.addPart(multiPart(3, 3, 1, partData(1)), kNoFlags)) << c.what << ": still gathering";
        EXPECT_FALSE(object.addPart(multiPart(3, 3, 2, partData(2, 1)), kNoFlags)) << c.what;
        EXPECT_TRUE(object.addPart(multiPart(3, 3, 3, descriptorData("named")), kNoFlags)) << c.what;
    }
}

// The show's flags bound the size: above 51 parts bit 12, above 126 parts bit 13 as well. Refusing loses the
// object being gathered.
TEST(MultiPartObjectTest, TheShowFlagsBoundTheSize)
{
    struct Case {
        uint32_t parts;
        uint64_t flags;
        bool accepted;
    };
    const Case cases[] = {
        {51, kNoFlags, true},  {52, kNoFlags, false}, {52, kLarge, true},
        {126, kLarge, true},   {127, kLarge, false},  {127, MultiPartObject::kShowFlagHugeObjects, false},
        {127, kLargeAndHuge, true},
    };
    // Each case first gathers object 2, then offers part 0 of object 8; a refusal there throws
    // away object 2 as well.
    for (const Case& c : cases) {
        MultiPartObject object;
        object.addPart(multiPart(2, 2, 0, partData(0)), kNoFlags);
        bool complete = object.addPart(multiPart(8, c.parts, 0, partData(0)), c.flags);
        EXPECT_FALSE(complete);
        if (c.accepted) {
            EXPECT_EQ(object.lastRefusal(), Refusal::None) << c.parts;
            // Capacity is the part count times 2048, for example 126 × 2048 = 258048.
            EXPECT_EQ(object.capacity(), uint64_t{c.parts} * 2048);
            EXPECT_EQ(object.size(), 2048u);
        } else {
            EXPECT_EQ(object.lastRefusal(), Refusal::TooLarge) << c.parts << " parts, flags " << c.flags;
            EXPECT_EQ(object.size(), 0u) << "the earlier object is lost";
            EXPECT_EQ(object.capacity(), 0u);
        }
    }
}

// Above 10 MB the bytes live in a temporary file named "TR...", which goes with the object.
TEST(MultiPartObjectTest, LargeObjectsLiveInATemporaryFile)
{
    MultiPartObject exactly10Mb;
    // 5120 × 2048 is exactly 10485760 bytes; an object of that capacity stays in memory.
    exactly10Mb.addPart(multiPart(2, 5120, 5119, partData(5119)), kLargeAndHuge);
    EXPECT_EQ(exactly10Mb.lastRefusal(), Refusal::None);
    EXPECT_TRUE(exactly10Mb.temporaryPath().empty());

    MultiPartObject large;
    // 5121 parts goes over that bound; only the last part, of 7 bytes, is added, so it lands at
    // offset 5120 × 2048 in the file.
    large.addPart(multiPart(2, 5121, 5120, partData(5120, 7)), kLargeAndHuge);
    ASSERT_EQ(large.lastRefusal(), Refusal::None);
    std::string path = large.temporaryPath();
    ASSERT_FALSE(path.empty());
    EXPECT_EQ(std::filesystem::path(path).filename().string().rfind("TR", 0), 0u) << path;
    EXPECT_TRUE(std::filesystem::exists(path));
    const uint8_t* tail = large.view(uint64_t{5120} * 2048, 7);
    ASSERT_NE(tail, nullptr);
    EXPECT_EQ(std::vector<uint8_t>(tail, tail + 7), partData(5120, 7));
    // reset() removes the temporary file along with the object.
    large.reset();
    EXPECT_FALSE(std::filesystem::exists(path));
}

// Progress of a large object: parts stored x 204800 no longer fits in 32 bits past 20971 parts.
TEST(MultiPartObjectTest, ProgressOfALargeObjectHasNoOverflow)
{
    MultiPartObject object;
    const uint32_t n = 30000;
    object.addPart(multiPart(2, n, 0, partData(0)), kLargeAndHuge);
    // NoSpace is the refusal when the temporary file for 30000 × 2048 = 61440000 bytes cannot be
    // made.
    if (object.lastRefusal() == Refusal::NoSpace)
        GTEST_SKIP() << "no room for a 61 MB temporary file on this machine";
    ASSERT_EQ(object.lastRefusal(), Refusal::None);
    // Part 0 is already in, so this brings the count of stored parts to 25000. Then 25000 × 204800
    // = 5120000000, more than 32 bits hold, and 25000 of 30000 is 83%.
    for (uint32_t p = 1; p < 25000; ++p)
        object.addPart(multiPart(2, n, p, partData(p)), kLargeAndHuge);
    EXPECT_EQ(object.progress(), 83);
}

}  // namespace
