#pragma once

#include "net/Blowfish.h"

#include <array>
#include <cstdint>
#include <optional>
#include <span>
#include <string_view>
#include <vector>

namespace trv {

// Blowfish in ECB mode without padding over packet payloads, keyed from a passphrase with
// RIPEMD-160 || SHA-1 || MD5 (56 bytes, Blowfish's longest key). The passphrase comes from the caller:
// the control key is a deployment setting, the session key what the viewer typed.
//
// Keying happens while no datagrams flow (start-up, stop); enciphering and deciphering are const and may
// run on several threads at once.
class PacketCipher {
public:
    static constexpr size_t kKeySize = 56;
    static constexpr size_t kBlockSize = 8;
    using Key = std::array<uint8_t, kKeySize>;

    PacketCipher() = default;
    PacketCipher(const PacketCipher&) = delete;
    PacketCipher& operator=(const PacketCipher&) = delete;

    static Key deriveKey(std::string_view passphrase);

    // False, with the key left as it was, for an empty passphrase.
    bool setKey(std::string_view passphrase);
    bool keyed() const { return m_keyed; }

    // A new buffer of the same length; nothing when the length is 0 or not a multiple of 8, or before
    // the first keying. The input is not changed.
    std::optional<std::vector<uint8_t>> encipher(std::span<const uint8_t> data) const;
    std::optional<std::vector<uint8_t>> decipher(std::span<const uint8_t> data) const;

    // The same transformations written over a payload in place, without allocating; false (and the
    // payload unchanged) where the copying forms answer nothing.
    bool encipherInPlace(std::span<uint8_t> data) const;
    bool decipherInPlace(std::span<uint8_t> data) const;

private:
    bool usable(size_t length) const;

    Blowfish m_blowfish;
    bool m_keyed = false;
};

}  // namespace trv
