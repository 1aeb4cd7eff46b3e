/*
 * Derives the entry record's key and IV from two deployment texts through Crypto++'s PKCS #12
 * derivation over SHA-1, salting each with one half of the MD5 digest of the salt text.
 */
#include "session/EntryKey.h"

#include "session/AnsiText.h"
#include "util/Deployment.h"

// Crypto++ places MD5 in its Weak namespace, which is reachable only with this macro defined
// before the header.
#define CRYPTOPP_ENABLE_NAMESPACE_WEAK 1
#include <crypto++/md5.h>
#include <crypto++/pwdbased.h>
#include <crypto++/sha.h>

#include <algorithm>

namespace trv {

bool pkcs12DeriveSha1(std::span<uint8_t> out, uint8_t purpose, std::span<const uint8_t> password,
                      std::span<const uint8_t> salt, unsigned iterations)
{
    // An empty span may carry a null pointer; the library is then pointed at this static byte
    // while the length stays zero.
    static const uint8_t kNothing = 0;
    try {
        CryptoPP::PKCS12_PBKDF<CryptoPP::SHA1> kdf;
        // A timeInSeconds of 0.0 lets the iteration count alone decide the work.
        kdf.DeriveKey(out.data(), out.size(), purpose, password.empty() ? &kNothing : password.data(),
                      password.size(), salt.empty() ? &kNothing : salt.data(), salt.size(), iterations, 0.0);
        return true;
    } catch (const std::exception&) {
        std::fill(out.begin(), out.end(), 0);
        return false;
    }
}

std::optional<EntryKey> EntryKey::derive(std::string_view passwordText, std::string_view saltText)
{
    std::vector<uint8_t> password = utf16leFromAnsi(passwordText);
    uint8_t saltDigest[CryptoPP::Weak::MD5::DIGESTSIZE];
    CryptoPP::Weak::MD5().CalculateDigest(saltDigest, reinterpret_cast<const CryptoPP::byte*>(saltText.data()),
                                          saltText.size());
    EntryKey k;
    bool ok = pkcs12DeriveSha1(k.key, kKeyPurpose, password, std::span(saltDigest, 8), kIterations) &&
              pkcs12DeriveSha1(k.iv, kIvPurpose, password, std::span(saltDigest + 8, 8), kIterations);
    if (!ok)
        return std::nullopt;
    return k;
}

std::optional<EntryKey> EntryKey::fromDeployment(const Deployment& deployment, std::string* error)
{
    Deployment::Value password = deployment.entryPasswordText();
    Deployment::Value salt = deployment.entrySaltText();
    if (!password || !salt) {
        // When both texts are missing, the password's error is the one reported.
        if (error)
            *error = !password ? password.error : salt.error;
        return std::nullopt;
    }
    auto k = derive(*password, *salt);
    if (!k && error)
        *error = "the entry key could not be derived";
    return k;
}

}  // namespace trv
