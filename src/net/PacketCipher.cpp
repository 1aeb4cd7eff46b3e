/*
 * Derives a 56-byte Blowfish key from a passphrase by concatenating three digests, and guards
 * every cipher call with one shared check on keying and length. The copying forms copy the input
 * into a new vector and run the in-place forms on it. Both paths therefore refuse exactly the same
 * lengths.
 */
#include "net/PacketCipher.h"

// Crypto++ declares MD5 in its Weak namespace only when this macro is defined before the header is
// included.
#define CRYPTOPP_ENABLE_NAMESPACE_WEAK 1
#include <crypto++/md5.h>
#include <crypto++/ripemd.h>
#include <crypto++/sha.h>

namespace trv {

namespace {

constexpr size_t kRipemdSize = CryptoPP::RIPEMD160::DIGESTSIZE;
constexpr size_t kShaSize = CryptoPP::SHA1::DIGESTSIZE;
constexpr size_t kMd5Size = CryptoPP::Weak::MD5::DIGESTSIZE;

template <typename Hash>
void digestInto(std::string_view text, uint8_t* out)
{
    Hash hash;
    hash.CalculateDigest(out, reinterpret_cast<const CryptoPP::byte*>(text.data()), text.size());
}

}  // namespace

PacketCipher::Key PacketCipher::deriveKey(std::string_view passphrase)
{
    // 20 + 20 + 16 bytes. RIPEMD-160 fills bytes 0 to 19, SHA-1 bytes 20 to 39 and MD5 bytes 40 to
    // 55.
    static_assert(kRipemdSize + kShaSize + kMd5Size == kKeySize);
    Key key{};
    digestInto<CryptoPP::RIPEMD160>(passphrase, key.data());
    digestInto<CryptoPP::SHA1>(passphrase, key.data() + kRipemdSize);
    digestInto<CryptoPP::Weak::MD5>(passphrase, key.data() + kRipemdSize + kShaSize);
    return key;
}

bool PacketCipher::setKey(std::string_view passphrase)
{
    // Returning before deriving leaves both the Blowfish key and m_keyed as they were.
    if (passphrase.empty())
        return false;
    static_assert(kKeySize <= Blowfish::kMaxKeySize);
    // m_keyed follows Blowfish's answer, so a refused key makes every later cipher call fail until
    // a keying succeeds.
    m_keyed = m_blowfish.setKey(deriveKey(passphrase));
    return m_keyed;
}

bool PacketCipher::usable(size_t length) const
{
    // ECB without padding works only on whole 8-byte blocks. A length of 16 passes, while 12 or 0
    // is refused.
    return m_keyed && length != 0 && length % kBlockSize == 0;
}

std::optional<std::vector<uint8_t>> PacketCipher::encipher(std::span<const uint8_t> data) const
{
    if (!usable(data.size()))
        return std::nullopt;
    std::vector<uint8_t> out(data.begin(), data.end());
    if (!encipherInPlace(out))
        return std::nullopt;
    return out;
}

std::optional<std::vector<uint8_t>> PacketCipher::decipher(std::span<const uint8_t> data) const
{
    if (!usable(data.size()))
        return std::nullopt;
    std::vector<uint8_t> out(data.begin(), data.end());
    if (!decipherInPlace(out))
        return std::nullopt;
    return out;
}

bool PacketCipher::encipherInPlace(std::span<uint8_t> data) const
{
    if (!usable(data.size()))
        return false;
    m_blowfish.encipher(data);
    return true;
}

bool PacketCipher::decipherInPlace(std::span<uint8_t> data) const
{
    if (!usable(data.size()))
        return false;
    m_blowfish.decipher(data);
    return true;
}

}  // namespace trv
