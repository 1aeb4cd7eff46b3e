#pragma once

#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <vector>

namespace plat {

// Per-user protection of small secrets (the remembered login): AES-256-GCM under a key that only this user can
// read, kept in a key file of mode 0600 beside the settings databases. Protected bytes are
//   u8 version (1) | 12-byte random IV | ciphertext | 16-byte tag,
// the version byte authenticated with the rest, so any changed byte makes unprotect fail.
// A key file that others may read or that belongs to someone else is refused: nothing is protected or
// unprotected with it.

// nullopt when no usable key file exists or can be made.
std::optional<std::vector<uint8_t>> protect(std::span<const uint8_t> plain);
// nullopt when the bytes were not protected with this user's key, were changed, or the key file is refused.
std::optional<std::vector<uint8_t>> unprotect(std::span<const uint8_t> protectedBytes);

// Where the key file lives (or would live); nullopt when there is no settings folder.
std::optional<std::string> protectionKeyPath();

}  // namespace plat
