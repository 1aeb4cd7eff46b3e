/*
 * Checks parsePortNumber: only plain decimal digits with a value from 1 to 65535 pass, and leading
 * zeros are allowed. Signs, blanks, hex and exponent forms are refused.
 */
#include "util/PortNumber.h"

#include <gtest/gtest.h>

#include <optional>

namespace trv::test {
namespace {

TEST(PortNumber, OnlyPlainDecimalInRange)
{
    const std::pair<const char*, std::optional<uint16_t>> cases[] = {
        {"1", 1}, {"40000", 40000}, {"65535", 65535}, {"00080", 80}, {"0", std::nullopt}, {"65536", std::nullopt},
        {"", std::nullopt}, {"123456", std::nullopt}, {"+80", std::nullopt}, {"-80", std::nullopt},
        {"80 ", std::nullopt}, {"0x50", std::nullopt}, {"8e1", std::nullopt}, {"abc", std::nullopt},
    };
    for (const auto& [text, expected] : cases)
        EXPECT_EQ(parsePortNumber(text), expected) << text;
}

}  // namespace
}  // namespace trv::test
