/*
 * Wraps Crypto++ pipelines for the entry record's outer layers. decipher Base64-decodes into a
 * buffer and then runs DES-EDE3-CBC decryption with PKCS padding removal, while encipher runs the
 * reverse in one pipeline. Library exceptions and allocation failure become nullopt.
 */
#include "session/EntryCipher.h"

#include <crypto++/base64.h>
#include <crypto++/des.h>
#include <crypto++/filters.h>
#include <crypto++/modes.h>

#include <new>

namespace trv {

std::optional<std::vector<uint8_t>> EntryCipher::decipher(std::string_view text, std::span<const uint8_t> key,
                                                          std::span<const uint8_t> iv)
{
    // Sizes are checked before any library object is built; wrong sizes give nullopt.
    if (key.size() != EntryKey::kKeySize || iv.size() != EntryKey::kIvSize)
        return std::nullopt;
    try {
        std::string cipherText;
        // Each filter takes ownership of the object handed to it with new, and pumpAll set to true
        // makes the source push all input through the chain at once.
        CryptoPP::StringSource(reinterpret_cast<const CryptoPP::byte*>(text.data()), text.size(), true,
                               new CryptoPP::Base64Decoder(new CryptoPP::StringSink(cipherText)));
        CryptoPP::CBC_Mode<CryptoPP::DES_EDE3>::Decryption cipher(key.data(), key.size(), iv.data());
        std::vector<uint8_t> plain;
        // A final block that is not whole or has wrong padding makes the filter throw, caught
        // below as a CryptoPP::Exception.
        CryptoPP::StringSource(cipherText, true,
                               new CryptoPP::StreamTransformationFilter(
                                   cipher, new CryptoPP::VectorSink(plain),
                                   CryptoPP::StreamTransformationFilter::PKCS_PADDING));
        return plain;
    } catch (const CryptoPP::Exception&) {
        return std::nullopt;
    } catch (const std::bad_alloc&) {
        return std::nullopt;
    }
}

std::optional<std::string> EntryCipher::encipher(std::span<const uint8_t> plain, std::span<const uint8_t> key,
                                                 std::span<const uint8_t> iv)
{
    if (key.size() != EntryKey::kKeySize || iv.size() != EntryKey::kIvSize)
        return std::nullopt;
    try {
        CryptoPP::CBC_Mode<CryptoPP::DES_EDE3>::Encryption cipher(key.data(), key.size(), iv.data());
        std::string text;
        // The encoder's false turns off line breaks, so the text comes out as one line.
        CryptoPP::ArraySource(plain.data(), plain.size(), true,
                              new CryptoPP::StreamTransformationFilter(
                                  cipher, new CryptoPP::Base64Encoder(new CryptoPP::StringSink(text), false),
                                  CryptoPP::StreamTransformationFilter::PKCS_PADDING));
        return text;
    } catch (const CryptoPP::Exception&) {
        return std::nullopt;
    } catch (const std::bad_alloc&) {
        return std::nullopt;
    }
}

}  // namespace trv
