/*
 * Turns a short run of decimal digits into a number within given bounds.
 */
#include "util/DecimalNumber.h"

#include <algorithm>

namespace trv {

std::optional<uint64_t> parseDecimal(std::string_view digits, size_t maxDigits, uint64_t min, uint64_t max)
{
    // 19 digits always fit in 64 bits.
    if (digits.empty() || digits.size() > std::min<size_t>(maxDigits, 19))
        return std::nullopt;
    uint64_t value = 0;
    for (char c : digits) {
        if (c < '0' || c > '9')
            return std::nullopt;
        // Cannot overflow: 19 nines is about 1e19, below 2^64.
        value = value * 10 + static_cast<uint64_t>(c - '0');
    }
    // The range is checked on the value, so "0005" passes as 5.
    if (value < min || value > max)
        return std::nullopt;
    return value;
}

}  // namespace trv
