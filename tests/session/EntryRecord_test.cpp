/*
 * Tests decoding of an entry record: base64 text that, after triple-DES CBC decryption, holds a
 * 4-byte little-endian total length, a run of tag/length/value entries and a 20-byte SHA-1 digest
 * at the end. Records come either from EntryRecordBuilder, which frames and enciphers them, or
 * from plain text assembled here with entry and concat and then framed and enciphered. Building by
 * hand lets each decode step be fed a fault of its own. Each test checks the status decode
 * reports, and that reads on a failed record leave their outputs untouched.
 */
#include "session/EntryRecord.h"

#include "session/EntryCipher.h"
#include "session/EntryKey.h"
#include "session/EntryRecordBuilder.h"
#include "session/EntryTags.h"

#include <crypto++/des.h>
#include <crypto++/filters.h>
#include <crypto++/modes.h>
#include <crypto++/base64.h>

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace {

using trv::EntryRecord;
using Bytes = std::vector<uint8_t>;

// Derived once and kept for the whole run; derive is assumed to succeed for this pair of texts,
// which the EntryKey tests use too.
const trv::EntryKey& testKey()
{
    static const trv::EntryKey key = *trv::EntryKey::derive(
        "test entry password text: fifty-one characters!!!!!",
        "test entry salt text: exactly fifty-six characters long.");
    return key;
}

// One entry: tag, u16 length, value.
Bytes entry(uint8_t tag, const Bytes& value, size_t declaredLength = SIZE_MAX)
{
    // SIZE_MAX means use the real size; any other value lets a test declare a length that
    // disagrees with the bytes that follow.
    size_t length = declaredLength == SIZE_MAX ? value.size() : declaredLength;
    // The length goes low byte first: a declared length of 5 gives {tag, 5, 0}.
    Bytes out{tag, static_cast<uint8_t>(length & 0xFF), static_cast<uint8_t>(length >> 8)};
    out.insert(out.end(), value.begin(), value.end());
    return out;
}

Bytes concat(std::initializer_list<Bytes> parts)
{
    Bytes out;
    for (const auto& p : parts)
        out.insert(out.end(), p.begin(), p.end());
    return out;
}

std::string encipher(const Bytes& plain)
{
    return *trv::EntryCipher::encipher(plain, testKey().key, testKey().iv);
}

EntryRecord decodeText(const std::string& text)
{
    return EntryRecord::decode(text, testKey().key, testKey().iv);
}

// Lets a test hand-build the plain text, with wrong lengths, duplicate tags or a broken digest,
// and still go through the full decode path.
EntryRecord decodePlain(const Bytes& plain) { return decodeText(encipher(plain)); }

TEST(EntryRecord, RoundTripsEveryTagType)
{
    trv::EntryRecordBuilder b;
    // The name holds a two-byte and a four-byte UTF-8 sequence, so the string tag's UTF-16 form
    // must carry non-ASCII text and a surrogate pair both ways.
    ASSERT_TRUE(b.setString(trv::entry_tag::UserName, "Zoë 🎥"));
    b.setU64(trv::entry_tag::ShowFlags, 0x0123'4567'89AB'CDEFull)
        .setU8(trv::entry_tag::RateUnit, 7)
        .setU16(trv::entry_tag::ServerPort, 40123)
        .setU32(trv::entry_tag::ServerAddress, 0xC0A80001)
        .setI32(trv::entry_tag::ChatUserNumber, -1)
        .setU64(trv::entry_tag::Unused4, 42);
    // text() frames, enciphers and base64-encodes with the key; the ASSERT guards the dereference
    // below.
    auto text = b.text(testKey());
    ASSERT_TRUE(text);

    EntryRecord r = decodeText(*text);
    ASSERT_EQ(r.status(), EntryRecord::kDecoded);
    std::string name;
    uint64_t flags = 0, unused4 = 0;
    uint8_t unit = 0;
    uint16_t port = 0;
    uint32_t address = 0;
    int32_t chatUser = 0;
    EXPECT_EQ(r.readString(trv::entry_tag::UserName, name), 0);
    EXPECT_EQ(name, "Zoë 🎥");
    EXPECT_EQ(r.read64(trv::entry_tag::ShowFlags, flags), 0);
    EXPECT_EQ(flags, 0x0123'4567'89AB'CDEFull);
    EXPECT_EQ(r.readU8(trv::entry_tag::RateUnit, unit), 0);
    EXPECT_EQ(unit, 7);
    EXPECT_EQ(r.readU16(trv::entry_tag::ServerPort, port), 0);
    EXPECT_EQ(port, 40123);
    EXPECT_EQ(r.read32(trv::entry_tag::ServerAddress, address), 0);
    EXPECT_EQ(address, 0xC0A80001u);
    // The int32_t overload of read32 must give back -1, so the sign survives the wire.
    EXPECT_EQ(r.read32(trv::entry_tag::ChatUserNumber, chatUser), 0);
    EXPECT_EQ(chatUser, -1);
    EXPECT_EQ(r.read64(trv::entry_tag::Unused4, unused4), 0);
    EXPECT_EQ(unused4, 42u);
    // Seven tags were set and seven come back, listed in ascending order.
    EXPECT_EQ(r.tags(), (std::vector<uint8_t>{2, 4, 5, 6, 9, 10, 17}));
}

TEST(EntryRecord, ValuesAreLittleEndianOnTheWire)
{
    // u16 0x1234, u32 0xA1B2C3D4, u64 1 << 56.
    Bytes entries = concat({entry(9, {0x34, 0x12}), entry(10, {0xD4, 0xC3, 0xB2, 0xA1}),
                            entry(5, {0, 0, 0, 0, 0, 0, 0, 0x01})});
    // framePlainText adds the 4-byte length in front and the digest behind, so only the entries
    // are hand-made.
    EntryRecord r = decodePlain(trv::EntryRecordBuilder::framePlainText(entries));
    ASSERT_EQ(r.status(), 0);
    uint16_t port = 0;
    uint32_t address = 0;
    uint64_t flags = 0;
    r.readU16(9, port);
    r.read32(10, address);
    r.read64(5, flags);
    EXPECT_EQ(port, 0x1234);
    EXPECT_EQ(address, 0xA1B2C3D4u);
    EXPECT_EQ(flags, 1ull << 56);
}

TEST(EntryRecord, LastEntryMayEndExactlyAtTheDigestButNotBeyond)
{
    // entry(6, {1}) takes 4 bytes and the second entry 7, so the plain text is 4 + 11 + 20 = 35
    // bytes and the last value ends right where the digest begins.
    Bytes exact = concat({entry(6, {1}), entry(22, {'a', 0, 'b', 0})});
    EntryRecord ok = decodePlain(trv::EntryRecordBuilder::framePlainText(exact));
    EXPECT_EQ(ok.status(), EntryRecord::kDecoded);
    EXPECT_EQ(ok.tags(), (std::vector<uint8_t>{6, 22}));

    // The last entry claims one byte more than is left before the digest.
    Bytes over = concat({entry(6, {1}), entry(22, {'a', 0, 'b', 0}, 5)});
    // Declaring 5 for four value bytes makes the entry reach one byte into the digest; the whole
    // record is rejected, not just that entry, so tags() is empty.
    EntryRecord bad = decodePlain(trv::EntryRecordBuilder::framePlainText(over));
    EXPECT_EQ(bad.status(), EntryRecord::kFormatError);
    EXPECT_TRUE(bad.tags().empty());

    // A head cut short: one or two bytes before the digest.
    for (Bytes tail : {Bytes{6}, Bytes{6, 0}}) {
        // An entry head is a tag plus a 2-byte length, 3 bytes, so one or two stray bytes cannot
        // form one.
        EntryRecord cut = decodePlain(trv::EntryRecordBuilder::framePlainText(concat({entry(13, {1}), tail})));
        EXPECT_EQ(cut.status(), EntryRecord::kFormatError);
        EXPECT_TRUE(cut.tags().empty());
    }
}

TEST(EntryRecord, DuplicateTagIsAFormatErrorEvenWithValidValues)
{
    // Tag 6 appears twice with the same value; the repeat alone fails the record.
    Bytes entries = concat({entry(6, {1}), entry(13, {2}), entry(6, {1})});
    EntryRecord r = decodePlain(trv::EntryRecordBuilder::framePlainText(entries));
    EXPECT_EQ(r.status(), EntryRecord::kFormatError);
    EXPECT_TRUE(r.tags().empty());
    uint8_t v = 99;
    // After a failed decode each read returns the record's status and leaves its output as it was.
    EXPECT_EQ(r.readU8(13, v), EntryRecord::kFormatError);
    EXPECT_EQ(v, 99);
}

TEST(EntryRecord, EmptyRecordIsValidAndItsReadsFindNothing)
{
    // No entries: 4 bytes of length plus 20 of digest, the smallest valid plain text.
    Bytes plain = trv::EntryRecordBuilder::framePlainText({});
    ASSERT_EQ(plain.size(), 24u);
    // Length 24, then the SHA-1 of nothing.
    EXPECT_EQ(plain[0], 24);
    EXPECT_EQ(plain[4], 0xDA);
    EXPECT_EQ(plain[23], 0x09);
    EntryRecord r = decodePlain(plain);
    EXPECT_EQ(r.status(), EntryRecord::kDecoded);
    std::string name = "kept";
    // An absent tag also leaves the output untouched.
    EXPECT_EQ(r.readString(2, name), EntryRecord::kAbsent);
    EXPECT_EQ(name, "kept");
}

TEST(EntryRecord, FormatErrorsOfThePlainText)
{
    // good is 4 + 4 + 20 = 28 bytes, so its length field reads 28; longer says 29, shorter 27, and
    // highByte adds 1 << 24 through the fourth byte.
    Bytes good = trv::EntryRecordBuilder::framePlainText(entry(6, {1}));
    Bytes longer = good;
    longer[0] += 1;  // total length one more than the plain text
    Bytes shorter = good;
    shorter[0] -= 1;
    Bytes highByte = good;
    highByte[3] = 1;  // the length field is 32 bits wide
    // 23 bytes, one short of length plus digest, with a length field that matches its own size, so
    // only the minimum size can reject it.
    Bytes tooShort(23, 0);
    tooShort[0] = 23;
    struct Case {
        const char* what;
        Bytes plain;
    };
    const Case cases[] = {{"length one more", longer},
                          {"length one less", shorter},
                          {"length high byte", highByte},
                          {"23 bytes", tooShort},
                          {"empty", {}}};
    for (const auto& c : cases)
        EXPECT_EQ(decodePlain(c.plain).status(), EntryRecord::kFormatError) << c.what;
}

TEST(EntryRecord, ChangedEntryByteFailsTheDigest)
{
    Bytes good = trv::EntryRecordBuilder::framePlainText(concat({entry(6, {1}), entry(11, {5, 0, 0, 0})}));
    // Starting past the length field means each flipped bit lands in an entry or in the digest;
    // since every case must report kDigestMismatch, even a flipped entry length, the digest has to
    // be checked before the entries are parsed.
    for (size_t i = EntryRecord::kLengthSize; i < good.size(); ++i) {
        Bytes changed = good;
        changed[i] ^= 0x01;
        EntryRecord r = decodePlain(changed);
        EXPECT_EQ(r.status(), EntryRecord::kDigestMismatch) << "byte " << i;
        EXPECT_TRUE(r.tags().empty());
    }
}

TEST(EntryRecord, ChangedCipherTextNeverDecodes)
{
    trv::EntryRecordBuilder b;
    b.setU8(6, 1).setI32(11, 77).setU64(5, 3);
    std::string cipher;
    Bytes plain = b.plainText();
    // Enciphers directly with Crypto++ so the raw cipher text can be changed before the base64
    // step; the filter's default padding is what decode accepts.
    CryptoPP::CBC_Mode<CryptoPP::DES_EDE3>::Encryption enc(testKey().key.data(), 24, testKey().iv.data());
    CryptoPP::ArraySource(plain.data(), plain.size(), true,
                          new CryptoPP::StreamTransformationFilter(enc, new CryptoPP::StringSink(cipher)));
    for (size_t i = 0; i < cipher.size(); ++i) {
        std::string changed = cipher;
        // In CBC a changed byte garbles its own block and flips the same bit in the next, so the
        // result may fail the padding, the framing or the digest, but must never decode.
        changed[i] = static_cast<char>(changed[i] ^ 0x40);
        std::string text;
        // false turns off line breaks in the base64 output.
        CryptoPP::StringSource(changed, true, new CryptoPP::Base64Encoder(new CryptoPP::StringSink(text), false));
        int status = decodeText(text).status();
        EXPECT_TRUE(status == EntryRecord::kCipherFailed || status == EntryRecord::kDigestMismatch ||
                    status == EntryRecord::kFormatError)
            << "byte " << i << " status " << status;
    }
}

TEST(EntryRecord, BadPaddingOrPartialBlockIsACipherFailure)
{
    // A whole block whose last byte, 0, is no PKCS #7 padding.
    Bytes block(8, 0);
    std::string cipher;
    CryptoPP::CBC_Mode<CryptoPP::DES_EDE3>::Encryption enc(testKey().key.data(), 24, testKey().iv.data());
    // NO_PADDING keeps the cipher text at exactly one block with no padding block added, so the
    // decrypted tail is the zero byte.
    CryptoPP::ArraySource(block.data(), block.size(), true,
                          new CryptoPP::StreamTransformationFilter(
                              enc, new CryptoPP::StringSink(cipher), CryptoPP::StreamTransformationFilter::NO_PADDING));
    std::string text;
    CryptoPP::StringSource(cipher, true, new CryptoPP::Base64Encoder(new CryptoPP::StringSink(text), false));
    EXPECT_EQ(decodeText(text).status(), EntryRecord::kCipherFailed);

    // Five bytes of cipher text, not a whole block.
    EXPECT_EQ(decodeText("AAAAAAA=").status(), EntryRecord::kCipherFailed);
    // Nothing left once the characters outside the alphabet are skipped.
    EXPECT_EQ(decodeText("!!!!").status(), EntryRecord::kCipherFailed);
}

TEST(EntryRecord, CharactersOutsideTheAlphabetAreSkipped)
{
    trv::EntryRecordBuilder b;
    b.setI32(11, 1234);
    std::string text = *b.text(testKey());
    std::string noisy;
    for (size_t i = 0; i < text.size(); ++i) {
        noisy += text[i];
        // Noise goes in after characters 0, 5, 10 and so on; it mixes whitespace, punctuation
        // outside the alphabet and a high byte.
        if (i % 5 == 0)
            noisy += "\r\n \t.-_*\x80";
    }
    EntryRecord r = decodeText(noisy);
    ASSERT_EQ(r.status(), EntryRecord::kDecoded);
    int32_t id = 0;
    EXPECT_EQ(r.read32(11, id), 0);
    EXPECT_EQ(id, 1234);
}

TEST(EntryRecord, MissingInputIsAFormatError)
{
    std::string text = *trv::EntryRecordBuilder().text(testKey());
    // Each of these is reported as a format error rather than a cipher failure: no text, no key,
    // no IV, or a 16-byte key where 24 are needed.
    EXPECT_EQ(EntryRecord::decode("", testKey().key, testKey().iv).status(), EntryRecord::kFormatError);
    EXPECT_EQ(EntryRecord::decode(text, {}, testKey().iv).status(), EntryRecord::kFormatError);
    EXPECT_EQ(EntryRecord::decode(text, testKey().key, {}).status(), EntryRecord::kFormatError);
    EXPECT_EQ(EntryRecord::decode(text, std::span(testKey().key).first(16), testKey().iv).status(),
              EntryRecord::kFormatError);
}

TEST(EntryRecord, WrongKeyDoesNotDecode)
{
    std::string text = *trv::EntryRecordBuilder().setI32(11, 5).text(testKey());
    trv::EntryKey other = testKey();
    other.key[0] ^= 0x80;  // not just a parity bit
    // Only requires some failure; which check trips depends on the garbled plain text.
    EXPECT_NE(EntryRecord::decode(text, other.key, other.iv).status(), EntryRecord::kDecoded);
}

TEST(EntryRecord, AccessorResults)
{
    // Each of these values either has the wrong width for its read or is an empty or U+0000-led
    // string; only tag 27 reads back.
    Bytes entries = concat({
        entry(2, {}),                          // empty string
        entry(3, {0, 0, 'x', 0}),              // string that starts with U+0000
        entry(8, {1, 0, 0, 0}),                // u16 stored in 4 bytes
        entry(6, {}),                          // u8 of no bytes
        entry(11, {1, 2, 3}),                  // i32 in 3 bytes
        entry(5, {1, 2, 3, 4}),                // u64 in 4 bytes
        entry(27, {'h', 0, 't', 0, 'x'}),      // odd length: the last byte is ignored
    });
    EntryRecord r = decodePlain(trv::EntryRecordBuilder::framePlainText(entries));
    ASSERT_EQ(r.status(), 0);
    std::string s = "unchanged";
    uint8_t u8 = 9;
    uint16_t u16 = 9;
    uint32_t u32 = 9;
    uint64_t u64 = 9;
    EXPECT_EQ(r.readString(2, s), EntryRecord::kMalformed);
    EXPECT_EQ(r.readString(3, s), EntryRecord::kMalformed);
    EXPECT_EQ(s, "unchanged");
    // The u16 read checks the stored width, 4 bytes here, rather than taking the first two.
    EXPECT_EQ(r.readU16(8, u16), EntryRecord::kMalformed);
    EXPECT_EQ(r.readU8(6, u8), EntryRecord::kMalformed);
    EXPECT_EQ(r.read32(11, u32), EntryRecord::kMalformed);
    EXPECT_EQ(r.read64(5, u64), EntryRecord::kMalformed);
    EXPECT_EQ(u8, 9);
    EXPECT_EQ(u16, 9);
    EXPECT_EQ(u32, 9u);
    EXPECT_EQ(u64, 9u);
    EXPECT_EQ(r.readU8(200, u8), EntryRecord::kAbsent);
    // The odd trailing byte is dropped and the two UTF-16 units give "ht".
    EXPECT_EQ(r.readString(27, s), 0);
    EXPECT_EQ(s, "ht");
    // A numeric value read with another width is malformed, not reinterpreted.
    EXPECT_EQ(r.readU8(8, u8), EntryRecord::kMalformed);
}

TEST(EntryRecord, FailedRecordReturnsItsStatusFromEveryAccessor)
{
    // Five bytes of cipher text, not a whole block, so the record fails before any entry is read.
    EntryRecord r = decodeText("AAAAAAA=");
    ASSERT_EQ(r.status(), EntryRecord::kCipherFailed);
    std::string s;
    uint8_t u8 = 0;
    uint16_t u16 = 0;
    uint32_t u32 = 0;
    int32_t i32 = 0;
    uint64_t u64 = 0;
    // 1 is kCipherFailed, the status asserted above; each accessor passes it through whatever the
    // tag or width.
    EXPECT_EQ(r.readString(2, s), 1);
    EXPECT_EQ(r.readU8(6, u8), 1);
    EXPECT_EQ(r.readU16(8, u16), 1);
    EXPECT_EQ(r.read32(10, u32), 1);
    EXPECT_EQ(r.read32(11, i32), 1);
    EXPECT_EQ(r.read64(5, u64), 1);
    // value() gives nothing for a failed record.
    EXPECT_FALSE(r.value(2));
}

TEST(EntryRecord, CopiesKeepTheirValues)
{
    EntryRecord original = decodeText(*trv::EntryRecordBuilder().setI32(11, 31).text(testKey()));
    // The copy is taken before the original is replaced by a default record; reading it afterwards
    // shows the copy holds its own entries.
    EntryRecord copy = original;
    original = EntryRecord();
    int32_t id = 0;
    EXPECT_EQ(copy.read32(11, id), 0);
    EXPECT_EQ(id, 31);
}

}  // namespace
