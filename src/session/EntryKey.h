#pragma once

#include <array>
#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <string_view>

namespace trv {

class Deployment;

// Key and IV of the stream entry record's cipher. The service and the viewer derive them from the same two
// texts of their deployment: PKCS #12 key derivation with SHA-1 and 100 iterations over the password text
// as UTF-16LE (no terminator), salted with the MD5 of the salt text (bytes 0-7 for the key, 8-15 for the IV).
struct EntryKey {
    static constexpr size_t kKeySize = 24;  // DES-EDE3
    static constexpr size_t kIvSize = 8;
    static constexpr unsigned kIterations = 100;
    static constexpr uint8_t kKeyPurpose = 1;
    static constexpr uint8_t kIvPurpose = 2;

    std::array<uint8_t, kKeySize> key{};
    std::array<uint8_t, kIvSize> iv{};

    // nullopt only when the library refuses, which the fixed sizes here rule out in practice.
    static std::optional<EntryKey> derive(std::string_view passwordText, std::string_view saltText);
    // From the deployment's two texts; nullopt with `error` set when either is missing.
    static std::optional<EntryKey> fromDeployment(const Deployment& deployment, std::string* error = nullptr);
};

// PKCS #12 key derivation with SHA-1 (purpose byte, raw password bytes as the caller encodes them). False,
// with `out` zeroed, when the library refuses.
bool pkcs12DeriveSha1(std::span<uint8_t> out, uint8_t purpose, std::span<const uint8_t> password,
                      std::span<const uint8_t> salt, unsigned iterations);

}  // namespace trv
