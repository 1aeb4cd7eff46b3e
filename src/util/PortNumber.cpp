/*
 * Accepts up to 5 decimal digits from 1 to 65535, then narrows the value to 16 bits.
 */
#include "util/PortNumber.h"

#include "util/DecimalNumber.h"

namespace trv {

std::optional<uint16_t> parsePortNumber(std::string_view digits)
{
    std::optional<uint64_t> port = parseDecimal(digits, 5, 1, 65535);
    return port ? std::optional<uint16_t>(static_cast<uint16_t>(*port)) : std::nullopt;
}

}  // namespace trv
