#include "net/SerialNumber.h"

#include <gtest/gtest.h>

namespace {

TEST(SerialNumber, ComparesAcrossTheWrap)
{
    struct Case {
        uint16_t a, b;
        bool less, greater;
    };
    const Case cases[] = {
        {5, 5, false, false},
        {1, 2, true, false},
        {2, 1, false, true},
        {65535, 0, true, false},   // 0 follows 65535
        {0, 65535, false, true},
        {65280, 255, true, false},  // a 256-packet window across the wrap
        {0, 32767, true, false},
        {0, 32769, false, true},    // more than half ahead means behind
        {0, 32768, false, true},    // half way: each counts as later than the other
        {32768, 0, false, true},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(trv::serialLess(c.a, c.b), c.less) << c.a << " < " << c.b;
        EXPECT_EQ(trv::serialGreater(c.a, c.b), c.greater) << c.a << " > " << c.b;
        EXPECT_EQ(trv::serialLessOrEqual(c.a, c.b), c.less || c.a == c.b);
    }
}

}  // namespace
