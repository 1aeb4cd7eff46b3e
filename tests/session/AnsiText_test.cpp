/*
 * Checks the conversions between UTF-16LE byte buffers and UTF-8 text in both directions, and the
 * check for whether a UTF-16LE buffer converts without loss. A lone surrogate gives '?', an odd
 * trailing byte is dropped, and U+0000 ends the text.
 */
#include "session/AnsiText.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace {

using Bytes = std::vector<uint8_t>;

TEST(AnsiText, ConvertsUtf16leToUtf8)
{
    struct Case {
        Bytes utf16le;
        std::string text;
        // clean is false whenever the conversion had to replace or drop something, even where the
        // resulting text looks complete.
        bool clean;
    };
    const Case cases[] = {
        {{'G', 0, 'u', 0, 'e', 0, 's', 0, 't', 0}, "Guest", true},
        {{0xE9, 0x00}, "\xC3\xA9", true},                          // é
        {{0xAC, 0x20}, "\xE2\x82\xAC", true},                      // €
        {{0x3C, 0xD8, 0xA5, 0xDF}, "\xF0\x9F\x8E\xA5", true},      // U+1F3A5, a surrogate pair
        {{0x3C, 0xD8, 'a', 0}, "?a", false},                       // high surrogate alone
        {{0xA5, 0xDF}, "?", false},                                // low surrogate alone
        {{'a', 0, 'b'}, "a", false},                               // odd last byte ignored
        {{'a', 0, 0, 0, 'b', 0}, "a", false},                      // ends at U+0000
        {{}, "", true},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(trv::ansiFromUtf16le(c.utf16le), c.text);
        EXPECT_EQ(trv::isCleanUtf16le(c.utf16le), c.clean) << c.text;
    }
}

TEST(AnsiText, ConvertsUtf8ToUtf16leAndBack)
{
    // These texts use one-, two-, three- and four-byte UTF-8 sequences, so the round trip must
    // give each back exactly.
    for (std::string text : {"Guest", "Zo\xC3\xAB", "\xE2\x82\xAC 5", "\xF0\x9F\x8E\xA5!", ""}) {
        Bytes wide = trv::utf16leFromAnsi(text);
        EXPECT_TRUE(trv::isCleanUtf16le(wide));
        EXPECT_EQ(trv::ansiFromUtf16le(wide), text);
    }
    // Encoding é gives one little-endian unit, low byte first.
    EXPECT_EQ(trv::utf16leFromAnsi("\xC3\xA9"), (Bytes{0xE9, 0x00}));
}

TEST(AnsiText, MalformedUtf8BecomesQuestionMarks)
{
    struct Case {
        std::string text;
        std::string back;
    };
    const Case cases[] = {
        {"a\x80" "b", "a?b"},              // lone continuation byte
        {"\xC3", "?"},                     // sequence cut short
        {"\xC0\xAF", "??"},                // overlong '/'
        {"\xED\xA0\x80", "???"},           // an encoded surrogate
        {"\xF4\x90\x80\x80", "????"},      // above U+10FFFF
    };
    // In every case here each byte of a malformed sequence becomes one '?', so the four bytes
    // above U+10FFFF give four.
    for (const auto& c : cases)
        EXPECT_EQ(trv::ansiFromUtf16le(trv::utf16leFromAnsi(c.text)), c.back);
}

}  // namespace
