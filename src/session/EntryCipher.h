#pragma once

#include "session/EntryKey.h"

#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

namespace trv {

// The outer layers of the stream entry record: Base64 text over DES-EDE3-CBC with PKCS #7 padding.
class EntryCipher {
public:
    // Base64-decodes (characters outside the alphabet are skipped) and deciphers. nullopt when the cipher
    // text is not whole blocks, the padding is wrong, or the library fails in any other way.
    static std::optional<std::vector<uint8_t>> decipher(std::string_view text, std::span<const uint8_t> key,
                                                        std::span<const uint8_t> iv);
    // Enciphers and Base64-encodes in one line with '=' padding; nullopt when the library fails.
    static std::optional<std::string> encipher(std::span<const uint8_t> plain, std::span<const uint8_t> key,
                                               std::span<const uint8_t> iv);
};

}  // namespace trv
