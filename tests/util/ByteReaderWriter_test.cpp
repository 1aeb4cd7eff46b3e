/*
 * Checks that ByteWriter lays fixed-width integers into a caller's byte array in little- or
 * big-endian order and that ByteReader reads them back in the same order. Both fail for good on
 * the first operation that does not fit, after which reads yield zeros and writes store nothing.
 * Text fields have a fixed size: writing always ends them with a terminator, and reading never
 * goes beyond the field.
 */
#include "util/ByteReader.h"
#include "util/ByteWriter.h"

#include <gtest/gtest.h>

#include <array>
#include <vector>

namespace {

TEST(ByteReaderWriter, LittleAndNetworkOrder)
{
    // The five writes take 2 + 4 + 2 + 4 + 8 = 20 bytes, which fills the array exactly.
    std::array<uint8_t, 20> out{};
    trv::ByteWriter writer(out);
    writer.le16(0x1234);
    writer.le32(0xA1B2C3D4);
    writer.be16(0x1234);
    writer.be32(0xA1B2C3D4);
    writer.le64(0x0102030405060708ull);
    ASSERT_TRUE(writer.ok());
    // Little-endian values start with their lowest byte, so 0x1234 becomes 34 12; big-endian
    // values start with their highest, so it becomes 12 34.
    EXPECT_EQ(out, (std::array<uint8_t, 20>{0x34, 0x12, 0xD4, 0xC3, 0xB2, 0xA1, 0x12, 0x34, 0xA1, 0xB2,
                                           0xC3, 0xD4, 8, 7, 6, 5, 4, 3, 2, 1}));
    trv::ByteReader reader(out);
    EXPECT_EQ(reader.le16(), 0x1234);
    EXPECT_EQ(reader.le32(), 0xA1B2C3D4u);
    EXPECT_EQ(reader.be16(), 0x1234);
    EXPECT_EQ(reader.be32(), 0xA1B2C3D4u);
    EXPECT_EQ(reader.le64(), 0x0102030405060708ull);
    EXPECT_TRUE(reader.ok());
    EXPECT_EQ(reader.remaining(), 0u);
}

TEST(ByteReaderWriter, ReadPastEndFailsForGoodAndYieldsZero)
{
    const std::array<uint8_t, 3> in{1, 2, 3};
    trv::ByteReader reader(in);
    EXPECT_EQ(reader.le32(), 0u);  // would need 4
    EXPECT_FALSE(reader.ok());
    EXPECT_EQ(reader.u8(), 0);  // stays failed even though bytes remain
    EXPECT_TRUE(reader.bytes(1).empty());
    EXPECT_TRUE(reader.rest().empty());
    EXPECT_EQ(reader.remaining(), 0u);
}

TEST(ByteReaderWriter, WritePastEndWritesNothing)
{
    std::array<uint8_t, 5> out{9, 9, 9, 9, 9};
    trv::ByteWriter writer(out);
    writer.le32(0x01020304);
    writer.le16(0xFFFF);  // does not fit
    writer.u8(7);         // writer already failed
    EXPECT_FALSE(writer.ok());
    // The 32-bit write filled four bytes. The 16-bit write then needed 2 with only 1 left, so it
    // wrote nothing at all and the fifth byte keeps its 9.
    EXPECT_EQ(out, (std::array<uint8_t, 5>{4, 3, 2, 1, 9}));
}

TEST(ByteReaderWriter, TextFieldsAlwaysTerminate)
{
    std::array<uint8_t, 6> out{};
    trv::ByteWriter writer(out);
    writer.text("abcdefgh", 4);  // 3 characters and a terminator
    writer.text("", 2);
    ASSERT_TRUE(writer.ok());
    // The first field takes four bytes and the empty one two zero bytes, for six in all.
    EXPECT_EQ(out, (std::array<uint8_t, 6>{'a', 'b', 'c', 0, 0, 0}));

    const std::array<uint8_t, 4> unterminated{'x', 'y', 'z', 'w'};
    trv::ByteReader reader(unterminated);
    EXPECT_EQ(reader.text(4), "xyzw");  // never reads beyond the field
    EXPECT_TRUE(reader.ok());
}

}  // namespace
