#pragma once

#include <cstdint>
#include <span>
#include <string>
#include <string_view>
#include <vector>

// The viewer's 8-bit texts are UTF-8, the code page of the systems it runs on; records and messages from
// the service carry UTF-16LE. These convert between the two.
namespace trv {

// UTF-16LE to UTF-8. An odd last byte is ignored; the text ends at the first U+0000; an unpaired surrogate
// becomes '?', as the system conversion does with a character it cannot represent.
std::string ansiFromUtf16le(std::span<const uint8_t> utf16le);

// True when `utf16le` converts without loss: an even length, no U+0000 and no unpaired surrogate.
bool isCleanUtf16le(std::span<const uint8_t> utf16le);

// UTF-8 to UTF-16LE without a terminator. A malformed byte sequence becomes '?'.
std::vector<uint8_t> utf16leFromAnsi(std::string_view text);

}  // namespace trv
