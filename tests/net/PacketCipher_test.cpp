#include "net/ConnectionPayloads.h"
#include "net/PacketCipher.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace {

std::vector<uint8_t> fromHex(const std::string& hex)
{
    std::vector<uint8_t> out;
    for (size_t i = 0; i + 1 < hex.size(); i += 2)
        out.push_back(static_cast<uint8_t>(std::stoi(hex.substr(i, 2), nullptr, 16)));
    return out;
}

std::vector<uint8_t> bytesOf(const std::string& text)
{
    return {text.begin(), text.end()};
}

TEST(PacketCipher, KeyIsRipemdShaMd5OfThePassphrase)
{
    // Published digests of "abc": RIPEMD-160, SHA-1, MD5.
    auto key = trv::PacketCipher::deriveKey("abc");
    auto expected = fromHex("8eb208f7e05d987a9b044a8e98c6b087f15a0bfc"
                            "a9993e364706816aba3e25717850c26c9cd0d89d"
                            "900150983cd24fb0d6963f7d28e17f72");
    ASSERT_EQ(expected.size(), 56u);
    EXPECT_EQ(std::vector<uint8_t>(key.begin(), key.end()), expected);
}

TEST(PacketCipher, BlowfishEcbWithTheDerivedKey)
{
    // Reference computed with OpenSSL's Blowfish (BF_set_key with the 56 bytes above, BF_ecb_encrypt).
    trv::PacketCipher cipher;
    ASSERT_TRUE(cipher.setKey("abc"));
    auto plain = bytesOf("0123456789abcdefTrevolan");
    auto sealed = cipher.encipher(plain);
    ASSERT_TRUE(sealed);
    EXPECT_EQ(*sealed, fromHex("9f6154136e40126a59e0e1c36a8b5a5685d9a06699d6b619"));
    EXPECT_EQ(cipher.decipher(*sealed), plain);
    EXPECT_EQ(plain, bytesOf("0123456789abcdefTrevolan"));  // input untouched

    // ECB: equal blocks encipher equally, wherever they stand.
    auto twice = cipher.encipher(bytesOf("01234567012345670123456X"));
    ASSERT_TRUE(twice);
    EXPECT_TRUE(std::equal(twice->begin(), twice->begin() + 8, twice->begin() + 8));
    EXPECT_FALSE(std::equal(twice->begin(), twice->begin() + 8, twice->begin() + 16));
}

TEST(PacketCipher, LengthsMustBeWholeBlocks)
{
    trv::PacketCipher cipher;
    ASSERT_TRUE(cipher.setKey("passkey8"));
    std::vector<uint8_t> data(1016, 0x42);
    auto sealed = cipher.encipher(data);
    ASSERT_TRUE(sealed);
    EXPECT_EQ(sealed->size(), 1016u);  // a full DATA payload
    EXPECT_FALSE(cipher.encipher(std::span(data).first(1012)));  // so senders fill 1016
    EXPECT_FALSE(cipher.decipher(std::span(data).first(1012)));
    EXPECT_FALSE(cipher.encipher({}));
    EXPECT_FALSE(cipher.decipher({}));
    for (size_t length : {1u, 7u, 9u, 15u})
        EXPECT_FALSE(cipher.encipher(std::span(data).first(length))) << length;

    std::vector<uint8_t> inPlace(data.begin(), data.begin() + 1012);
    EXPECT_FALSE(cipher.encipherInPlace(inPlace));
    EXPECT_EQ(inPlace, std::vector<uint8_t>(data.begin(), data.begin() + 1012));
    std::vector<uint8_t> full = data;
    ASSERT_TRUE(cipher.encipherInPlace(full));
    EXPECT_EQ(full, *sealed);
    ASSERT_TRUE(cipher.decipherInPlace(full));
    EXPECT_EQ(full, data);
}

TEST(PacketCipher, NothingBeforeTheFirstKey)
{
    trv::PacketCipher cipher;
    EXPECT_FALSE(cipher.keyed());
    std::vector<uint8_t> block(8, 1);
    EXPECT_FALSE(cipher.encipher(block));
    EXPECT_FALSE(cipher.decipher(block));
    EXPECT_FALSE(cipher.encipherInPlace(block));
    EXPECT_FALSE(cipher.setKey(""));  // an empty text does not key either
    EXPECT_FALSE(cipher.keyed());
}

// The transport's two ciphers over the life of a show.
TEST(PacketCipher, KeyingRulesOfControlAndSessionCiphers)
{
    const std::string controlKey = "ctl-key8";  // stands in for the deployment's setting
    trv::PacketCipher control, session;
    ASSERT_TRUE(control.setKey(controlKey));
    ASSERT_TRUE(session.setKey(controlKey));  // both start on the control key
    std::vector<uint8_t> payload(1016);
    for (size_t i = 0; i < payload.size(); ++i)
        payload[i] = static_cast<uint8_t>(i * 7);

    // An open show's stream, enciphered with the control cipher, reads back through the session object.
    auto openStream = control.encipher(payload);
    ASSERT_TRUE(openStream);
    EXPECT_EQ(session.decipher(*openStream), payload);

    // An empty stream key leaves the session cipher on the control key: setSessionKey reports false.
    EXPECT_FALSE(session.setKey(""));
    EXPECT_EQ(session.decipher(*openStream), payload);

    // Two viewers of a closed show with different stream keys cannot read each other's data.
    trv::PacketCipher viewerA, viewerB;
    ASSERT_TRUE(viewerA.setKey("stream key one"));
    ASSERT_TRUE(viewerB.setKey("stream key two"));
    auto closedStream = viewerA.encipher(payload);
    ASSERT_TRUE(closedStream);
    auto misread = viewerB.decipher(*closedStream);
    ASSERT_TRUE(misread);
    EXPECT_NE(*misread, payload);
    EXPECT_EQ(viewerA.decipher(*closedStream), payload);

    // At stop the session cipher goes back to the control key.
    ASSERT_TRUE(viewerA.setKey(controlKey));
    EXPECT_EQ(viewerA.decipher(*openStream), payload);
}

TEST(PacketCipher, JoinRecordIsEncipheredTwice)
{
    // The 32-byte JoinRecord goes through the session cipher, then, inside the 56-byte CONNECT, through
    // the control cipher; both layers come off in reverse.
    trv::PacketCipher control, session;
    ASSERT_TRUE(control.setKey("ctl-key8"));
    ASSERT_TRUE(session.setKey("closed show key"));
    std::vector<uint8_t> record(32, 0x33);
    auto sealedRecord = session.encipher(record);
    ASSERT_TRUE(sealedRecord);
    auto connect = trv::ConnectPayload::make(16, {}, 42, *sealedRecord, false);
    ASSERT_TRUE(connect);
    auto wire = control.encipher(trv::encodeRecord(*connect));
    ASSERT_TRUE(wire);

    auto opened = control.decipher(*wire);
    ASSERT_TRUE(opened);
    auto parsed = trv::ConnectPayload::parse(*opened);
    ASSERT_TRUE(parsed);
    ASSERT_EQ(parsed->userDataLength, 32);
    EXPECT_EQ(session.decipher(parsed->userDataBytes()), record);
}

}  // namespace
