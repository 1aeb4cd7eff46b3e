#include "session/EntryKey.h"

#include "util/Deployment.h"

#include <gtest/gtest.h>

#include <cstdlib>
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

// A PKCS #12 password as the standard encodes it: big-endian UTF-16 with a two-byte terminator.
std::vector<uint8_t> bmpPassword(const std::string& ascii)
{
    std::vector<uint8_t> out;
    for (char c : ascii) {
        out.push_back(0);
        out.push_back(static_cast<uint8_t>(c));
    }
    out.push_back(0);
    out.push_back(0);
    return out;
}

struct KdfVector {
    const char* password;
    const char* salt;
    uint8_t purpose;
    unsigned iterations;
    const char* expected;
};

// The PKCS #12 (SHA-1) key-generation vectors published by Dr Stephen Henson ("test.txt" of
// drh-consultancy.demon.co.uk), as used by the Bouncy Castle and OpenSSL test suites.
constexpr KdfVector kPublishedVectors[] = {
    {"smeg", "0A58CF64530D823F", 1, 1, "8AAAE6297B6CB04642AB5B077851284EB7128F1A2A7FBCA3"},
    {"smeg", "0A58CF64530D823F", 2, 1, "79993DFE048D3B76"},
    {"smeg", "642B99AB44FB4B1F", 1, 1, "F3A95FEC48D7711E985CFE67908C5AB79FA3D7C5CAA5D966"},
    {"smeg", "642B99AB44FB4B1F", 2, 1, "C0A38D64A79BEA1D"},
    {"smeg", "3D83C0E4546AC140", 3, 1, "8D967D88F6CAA9D714800AB3D48051D63F73A312"},
    {"queeg", "05DEC959ACFF72F7", 1, 1000, "ED2034E36328830FF09DF1E1A07DD357185DAC0D4F9EB3D4"},
    {"queeg", "05DEC959ACFF72F7", 2, 1000, "11DEDAD7758D4860"},
    {"queeg", "263216FCC2FAB31C", 3, 1000, "5EC4C7A80DF652294C3925B6489A7AB857C83476"},
};

TEST(EntryKey, Pkcs12DerivationMatchesPublishedVectors)
{
    for (const auto& v : kPublishedVectors) {
        std::vector<uint8_t> expected = fromHex(v.expected);
        std::vector<uint8_t> out(expected.size(), 0xEE);
        ASSERT_TRUE(trv::pkcs12DeriveSha1(out, v.purpose, bmpPassword(v.password), fromHex(v.salt), v.iterations));
        EXPECT_EQ(out, expected) << v.password << " " << v.salt << " purpose " << int(v.purpose);
    }
}

// The record's own parameters (UTF-16LE password without terminator, MD5 halves of the salt text, 100
// iterations, purposes 1 and 2); the expected values were computed apart from this code with a separate
// implementation of the same derivation, checked first against the vectors above.
TEST(EntryKey, DerivesKeyAndIvFromTheTwoTexts)
{
    const std::string password = "test entry password text: fifty-one characters!!!!!";
    const std::string salt = "test entry salt text: exactly fifty-six characters long.";
    ASSERT_EQ(password.size(), 51u);
    ASSERT_EQ(salt.size(), 56u);
    auto k = trv::EntryKey::derive(password, salt);
    ASSERT_TRUE(k);
    EXPECT_EQ(std::vector<uint8_t>(k->key.begin(), k->key.end()),
              fromHex("1753eebab3cd0bcf0c922487486748ddb077373bc5ea7b5d"));
    EXPECT_EQ(std::vector<uint8_t>(k->iv.begin(), k->iv.end()), fromHex("701eeef2abeb1315"));
}

TEST(EntryKey, FromDeploymentUsesItsTextsOrSaysWhatIsMissing)
{
    trv::Deployment demo = trv::Deployment::load();
    ASSERT_TRUE(demo.entryPasswordText()) << demo.entryPasswordText().error;
    std::string error;
    auto k = trv::EntryKey::fromDeployment(demo, &error);
    ASSERT_TRUE(k) << error;
    auto direct = trv::EntryKey::derive(*demo.entryPasswordText(), *demo.entrySaltText());
    EXPECT_EQ(k->key, direct->key);
    EXPECT_EQ(k->iv, direct->iv);

    ::unsetenv("TREVOLAN_ENTRY_PASSWORD_TEXT");
    trv::Deployment none = trv::Deployment::loadFile("/nonexistent/deployment.conf");
    EXPECT_FALSE(trv::EntryKey::fromDeployment(none, &error));
    EXPECT_NE(error.find("entry_password_text"), std::string::npos) << error;
}

}  // namespace
