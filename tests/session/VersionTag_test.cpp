/*
 * Tests the six-byte version tag in its written, text and parsed forms. In the bytes here, the
 * first byte's high nibble picks the program letter, and its low nibble the build letter and a
 * final X or L. The second byte packs major in the low nibble and minor in the high one, and two
 * little-endian u16 values follow.
 */
#include "session/VersionTag.h"

#include <gtest/gtest.h>

#include <array>
#include <vector>

namespace {

using trv::VersionTag;

TEST(VersionTag, ViewerTagBytesAndText)
{
    std::array<uint8_t, VersionTag::kSize> out{};
    trv::ByteWriter writer(out);
    VersionTag::viewer().write(writer);
    ASSERT_TRUE(writer.ok());
    // kind/build/extra, major|minor<<4, 784 LE, 4250 LE
    EXPECT_EQ(out, (std::array<uint8_t, 6>{0x20, 0x35, 0x10, 0x03, 0x9A, 0x10}));
    EXPECT_EQ(VersionTag::viewer().text(), "VRL5.3.784[4250]");
}

TEST(VersionTag, TextLettersForEveryKind)
{
    struct Case {
        std::array<uint8_t, 6> bytes;
        const char* text;
    };
    const Case cases[] = {
        {{0x10, 0x21, 1, 0, 2, 0}, "PRL1.2.1[2]"},
        {{0x33, 0x00, 0, 0, 0, 0}, "STX0.0.0[0]"},
        {{0x25, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF}, "VDX15.15.65535[65535]"},
        {{0x07, 0x35, 0, 0, 0, 0}, "??X5.3.0[0]"},
        {{0xF6, 0x35, 0, 0, 0, 0}, "??L5.3.0[0]"},
    };
    // Program nibbles 0 and F, and low nibbles 6 and 7, have no letter and print '?' in its place.
    for (const auto& c : cases) {
        auto tag = VersionTag::parse(c.bytes);
        ASSERT_TRUE(tag);
        EXPECT_EQ(tag->text(), c.text);
    }
}

TEST(VersionTag, ParseRoundTripAndShortInput)
{
    auto tag = VersionTag::make(VersionTag::ProgramKind::Server, VersionTag::BuildKind::Test, true, 7, 9, 1, 2);
    std::array<uint8_t, 6> out{};
    trv::ByteWriter writer(out);
    tag.write(writer);
    EXPECT_EQ(VersionTag::parse(out), tag);
    EXPECT_EQ(tag.text(), "STX7.9.1[2]");
    // Fewer than six bytes give no tag.
    EXPECT_FALSE(VersionTag::parse(std::span<const uint8_t>(out).first(5)));
    EXPECT_FALSE(VersionTag::parse({}));
}

}  // namespace
