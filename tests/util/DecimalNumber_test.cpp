/*
 * Checks parseDecimal, which accepts only a run of digits no longer than maxDigits whose value
 * lies within min to max. Anything else gives no value.
 */
#include "util/DecimalNumber.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <optional>

namespace trv::test {
namespace {

TEST(DecimalNumber, DigitsOnlyWithinTheirCountAndRange)
{
    struct Case {
        const char* text;
        size_t maxDigits;
        uint64_t min, max;
        std::optional<uint64_t> expected;
    };
    // Leading zeros count toward maxDigits, and the bounds are inclusive, so "0" fails only when
    // min is 1. Nineteen nines stay below 2^64 and pass.
    const Case cases[] = {
        {"0", 3, 0, 10, 0},
        {"007", 3, 1, 10, 7},
        {"0007", 3, 1, 10, std::nullopt},  // one digit too many, though small
        {"11", 3, 1, 10, std::nullopt},
        {"0", 3, 1, 10, std::nullopt},
        {"9999999999999999999", 25, 0, UINT64_MAX, 9999999999999999999ull},
        {"18446744073709551616", 25, 0, UINT64_MAX, std::nullopt},  // would wrap: more than 19 digits never pass
        {"", 3, 0, 10, std::nullopt},
        {" 1", 3, 0, 10, std::nullopt},
        {"-1", 3, 0, 10, std::nullopt},
        {"1a", 3, 0, 10, std::nullopt},
    };
    for (const Case& c : cases)
        EXPECT_EQ(parseDecimal(c.text, c.maxDigits, c.min, c.max), c.expected) << c.text;
}

}  // namespace
}  // namespace trv::test
