/*
 * Checks trv::Blowfish against published ECB test vectors and against Crypto++ run block by block.
 * The comparison covers every allowed key length, derived keys, many data lengths and each
 * lane-count variant of enciphering and deciphering. It also checks that a refused key leaves the
 * previous schedule in place and that bytes past the last whole 8-byte block are untouched. A
 * final test uses one keyed object from several threads at once.
 */
#include "net/Blowfish.h"
#include "net/PacketCipher.h"

#include <crypto++/blowfish.h>

#include <gtest/gtest.h>

#include <random>
#include <string>
#include <thread>
#include <vector>

namespace {

using Bytes = std::vector<uint8_t>;

// Reads two hex digits at a time; a trailing odd digit is dropped.
Bytes fromHex(const std::string& hex)
{
    Bytes out;
    for (size_t i = 0; i + 1 < hex.size(); i += 2)
        out.push_back(static_cast<uint8_t>(std::stoi(hex.substr(i, 2), nullptr, 16)));
    return out;
}

Bytes randomBytes(std::mt19937& random, size_t length)
{
    Bytes out(length);
    for (auto& byte : out)
        byte = static_cast<uint8_t>(random());
    return out;
}

// Crypto++'s Blowfish, one block after another: the bytes the wire carries.
Bytes cryptoppEcb(const Bytes& key, Bytes data, CryptoPP::CipherDir direction)
{
    // Data is processed in place one 8-byte block at a time, so its length must be a multiple of
    // 8; every caller here passes whole blocks.
    if (direction == CryptoPP::ENCRYPTION) {
        CryptoPP::Blowfish::Encryption cipher(key.data(), key.size());
        for (size_t i = 0; i < data.size(); i += 8)
            cipher.ProcessBlock(data.data() + i);
    } else {
        CryptoPP::Blowfish::Decryption cipher(key.data(), key.size());
        for (size_t i = 0; i < data.size(); i += 8)
            cipher.ProcessBlock(data.data() + i);
    }
    return data;
}

// Every lane count, so that each grouping of blocks and each narrower tail is checked.
struct Lanes {
    int count;
    // Pointers to the member templates instantiated for count, so one loop can call every lane
    // variant.
    void (trv::Blowfish::*encipher)(std::span<uint8_t>) const;
    void (trv::Blowfish::*decipher)(std::span<uint8_t>) const;
};
template <int... Counts>
std::vector<Lanes> lanesOf(std::integer_sequence<int, Counts...>)
{
    // The pack expansion yields one Lanes entry per count in trv::Blowfish::LaneCounts.
    return {{Counts, &trv::Blowfish::encipherLanes<Counts>, &trv::Blowfish::decipherLanes<Counts>}...};
}
const std::vector<Lanes> kLaneCounts = lanesOf(trv::Blowfish::LaneCounts{});

TEST(Blowfish, PublishedVectors)
{
    // Eric Young's Blowfish ECB vectors: key, plaintext, ciphertext.
    struct Vector {
        const char* key;
        const char* plain;
        const char* sealed;
    };
    const Vector vectors[] = {
        {"0000000000000000", "0000000000000000", "4ef997456198dd78"},
        {"ffffffffffffffff", "ffffffffffffffff", "51866fd5b85ecb8a"},
        {"3000000000000000", "1000000000000001", "7d856f9a613063f2"},
        {"0123456789abcdef", "1111111111111111", "61f9c3802281b096"},
        {"fedcba9876543210", "0123456789abcdef", "0aceab0fc6a0a28d"},
    };
    for (const auto& vector : vectors) {
        trv::Blowfish cipher;
        ASSERT_TRUE(cipher.setKey(fromHex(vector.key)));
        Bytes data = fromHex(vector.plain);
        cipher.encipher(data);
        EXPECT_EQ(data, fromHex(vector.sealed)) << vector.key;
        cipher.decipher(data);
        EXPECT_EQ(data, fromHex(vector.plain)) << vector.key;
    }
}

TEST(Blowfish, SameBytesAsCryptoppForRandomKeysAndLengths)
{
    // A fixed seed makes any failing key and length repeat on every run.
    std::mt19937 random(20240611);
    std::vector<Bytes> keys;
    // One random key of each length from kMinKeySize to kMaxKeySize, plus keys from
    // PacketCipher::deriveKey for passphrases of several lengths.
    for (size_t length = trv::Blowfish::kMinKeySize; length <= trv::Blowfish::kMaxKeySize; ++length)
        keys.push_back(randomBytes(random, length));
    for (const char* passphrase : {"abc", "ctl-key8", "closed show key", "a much longer passphrase than the key"}) {
        auto derived = trv::PacketCipher::deriveKey(passphrase);
        keys.emplace_back(derived.begin(), derived.end());
    }
    // Up to 40 blocks each, past every lane count's first full group and tail, then a full DATA payload.
    std::vector<size_t> lengths;
    for (size_t blocks = 1; blocks <= 40; ++blocks)
        lengths.push_back(blocks * 8);
    // 1016 bytes is 127 whole blocks.
    lengths.push_back(1016);

    for (const auto& key : keys) {
        trv::Blowfish cipher;
        ASSERT_TRUE(cipher.setKey(key));
        for (size_t length : lengths) {
            const Bytes plain = randomBytes(random, length);
            const Bytes sealed = cryptoppEcb(key, plain, CryptoPP::ENCRYPTION);
            // Deciphering is checked on bytes that were not our own output too.
            const Bytes noise = randomBytes(random, length);
            const Bytes opened = cryptoppEcb(key, noise, CryptoPP::DECRYPTION);
            // Each lane variant must match Crypto++ when enciphering, undo its own output, and
            // decipher random noise exactly as Crypto++ does.
            for (const auto& lanes : kLaneCounts) {
                Bytes data = plain;
                (cipher.*lanes.encipher)(data);
                ASSERT_EQ(data, sealed) << "key " << key.size() << " length " << length << " lanes " << lanes.count;
                (cipher.*lanes.decipher)(data);
                ASSERT_EQ(data, plain) << "key " << key.size() << " length " << length << " lanes " << lanes.count;
                data = noise;
                (cipher.*lanes.decipher)(data);
                ASSERT_EQ(data, opened) << "key " << key.size() << " length " << length << " lanes " << lanes.count;
            }
        }
    }
}

TEST(Blowfish, KeysOutsideFourToFiftySixBytesAreRefused)
{
    const Bytes good = fromHex("0123456789abcdef");
    trv::Blowfish cipher;
    ASSERT_TRUE(cipher.setKey(good));
    Bytes reference = fromHex("1111111111111111");
    cipher.encipher(reference);
    // 0, 1 and 3 fall below the four-byte minimum, and 57 and 72 exceed the 56-byte maximum. After
    // each refusal the earlier key's output must be unchanged.
    for (size_t length : {0u, 1u, 3u, 57u, 72u}) {
        EXPECT_FALSE(cipher.setKey(Bytes(length, 0x5a))) << length;
        Bytes data = fromHex("1111111111111111");
        cipher.encipher(data);
        EXPECT_EQ(data, reference) << "schedule changed by a refused key of " << length;
    }
}

TEST(Blowfish, PartialTailIsLeftAlone)
{
    trv::Blowfish cipher;
    ASSERT_TRUE(cipher.setKey(fromHex("0123456789abcdef")));
    // Eleven bytes: the first block is the fourth vector's plaintext and must encipher to its
    // listed ciphertext, and the last three bytes must come back unchanged.
    Bytes data = fromHex("1111111111111111aabbcc");
    cipher.encipher(data);
    EXPECT_EQ(data, fromHex("61f9c3802281b096aabbcc"));
}

// One keyed object, several threads enciphering and deciphering at once (run under TSan to see it race-free).
TEST(Blowfish, OneScheduleServesSeveralThreads)
{
    std::mt19937 random(7);
    const Bytes key = randomBytes(random, trv::Blowfish::kMaxKeySize);
    trv::Blowfish cipher;
    ASSERT_TRUE(cipher.setKey(key));
    const Bytes plain = randomBytes(random, 1016);
    const Bytes sealed = cryptoppEcb(key, plain, CryptoPP::ENCRYPTION);

    constexpr int kThreads = 4;
    // Each thread writes only its own counter slot and its own data, so the keyed cipher is the
    // only state the threads share.
    std::vector<int> mismatches(kThreads, 0);
    std::vector<std::thread> threads;
    for (int t = 0; t < kThreads; ++t) {
        threads.emplace_back([&, t] {
            for (int round = 0; round < 200; ++round) {
                Bytes data = plain;
                cipher.encipher(data);
                // A mismatch adds 1 and a match adds 0, since the bool converts to an int.
                mismatches[t] += data != sealed;
                cipher.decipher(data);
                mismatches[t] += data != plain;
            }
        });
    }
    for (auto& thread : threads)
        thread.join();
    for (int t = 0; t < kThreads; ++t)
        EXPECT_EQ(mismatches[t], 0) << "thread " << t;
}

}  // namespace
