/*
 * Tests plat::protect and plat::unprotect, which seal bytes with the key file protection.key in
 * the folder named by the home environment variable and open them again. The fixture points that
 * variable at a fresh temporary folder, so the first protect call of each test creates the key.
 * The tests check the sealed layout, fresh IVs, detection of changed or cut bytes, and refusal of
 * a key file that others may read, that is a link or that has another owner. One test starts two
 * child processes in the protect-on-go role so that both create the key at the same moment.
 */
#include "platform/Protection.h"

#include "common/ChildProcess.h"

#include <gtest/gtest.h>

#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cstdlib>
#include <iomanip>
#include <iostream>

namespace {

using plat::protect;
using plat::unprotect;

// The bytes are deterministic, so the parent and its children compute the same record
// independently.
std::vector<uint8_t> bytesOf(size_t n)
{
    std::vector<uint8_t> v(n);
    for (size_t i = 0; i < n; ++i)
        v[i] = static_cast<uint8_t>(i * 31 + 7);
    return v;
}

// Child: on "go", protects a fixed record with the key of TREVOLAN_HOME and prints it in hex.
int protectOnGo(const std::vector<std::string>&)
{
    // "ready" tells the parent the child is up. The line read next is the go signal, so the key
    // race starts only when the parent chooses.
    std::cout << "ready" << std::endl;
    std::string line;
    std::getline(std::cin, line);
    std::optional<std::vector<uint8_t>> sealed = protect(bytesOf(104));
    if (!sealed)
        return 1;
    // Hex keeps the binary record on one text line for the parent's readLine.
    for (uint8_t b : *sealed)
        std::cout << std::hex << std::setw(2) << std::setfill('0') << static_cast<int>(b);
    std::cout << std::endl;
    return 0;
}

// Evaluated during static initialisation, that is before main and before any test runs.
const int s_roles = trvtest::runChildRoleIfAsked({{"protect-on-go", protectOnGo}});

// Reads two hex digits per byte. A trailing odd digit is dropped.
std::vector<uint8_t> fromHex(const std::string& hex)
{
    std::vector<uint8_t> out;
    for (size_t i = 0; i + 1 < hex.size(); i += 2)
        out.push_back(static_cast<uint8_t>(std::stoi(hex.substr(i, 2), nullptr, 16)));
    return out;
}

class ProtectionTest : public ::testing::Test {
protected:
    // Every test starts with an empty home folder and therefore without a key.
    void SetUp() override { useHome(m_home); }
    void TearDown() override { unsetenv("TREVOLAN_HOME"); }
    static void useHome(const trvtest::TempDir& home) { setenv("TREVOLAN_HOME", home.path().c_str(), 1); }
    std::string keyPath() const { return m_home.path() + "/protection.key"; }

    trvtest::TempDir m_home;
};

TEST_F(ProtectionTest, RoundTripsAndMakesAPrivateKeyOnFirstUse)
{
    for (size_t n : {size_t{0}, size_t{1}, size_t{104}, size_t{100'000}}) {
        std::vector<uint8_t> plain = bytesOf(n);
        std::optional<std::vector<uint8_t>> sealed = protect(plain);
        ASSERT_TRUE(sealed) << n;
        // 29 bytes is 1 version byte, a 12-byte IV (bytes 1 to 12, as the next test reads them)
        // and 16 more bytes of tag.
        EXPECT_EQ(sealed->size(), n + 29);  // version, IV and tag
        EXPECT_EQ((*sealed)[0], 1);
        EXPECT_EQ(unprotect(*sealed), plain) << n;
    }
    // After the first protect, the key file exists, is 32 bytes long, is readable and writable by
    // its owner only, and belongs to the effective user.
    struct stat st {};
    ASSERT_EQ(stat(keyPath().c_str(), &st), 0);
    EXPECT_EQ(st.st_mode & 0777, 0600u);
    EXPECT_EQ(st.st_size, 32);
    EXPECT_EQ(st.st_uid, geteuid());
}

TEST_F(ProtectionTest, EachCallUsesAFreshIvAndHidesThePlainBytes)
{
    std::vector<uint8_t> plain(104, 'A');
    std::optional<std::vector<uint8_t>> a = protect(plain);
    std::optional<std::vector<uint8_t>> b = protect(plain);
    ASSERT_TRUE(a && b);
    // Bytes 1 to 12 are the IV. Equal plaintexts sealed twice must differ there and as a whole.
    EXPECT_NE(std::vector<uint8_t>(a->begin() + 1, a->begin() + 13), std::vector<uint8_t>(b->begin() + 1, b->begin() + 13));
    EXPECT_NE(*a, *b);
    // Finding no copy of the first 8 plain bytes shows the plaintext does not appear in the
    // output.
    EXPECT_EQ(std::search(a->begin(), a->end(), plain.begin(), plain.begin() + 8), a->end());
}

TEST_F(ProtectionTest, ProcessesThatMakeTheKeyAtOnceAgreeOnOne)
{
    // Both children block until "go", so their first protect calls, each of which must create the
    // key, overlap. Both results must then open with the one key left on disk.
    trvtest::ChildProcess a("protect-on-go", {});
    trvtest::ChildProcess b("protect-on-go", {});
    ASSERT_EQ(a.readLine(), "ready");
    ASSERT_EQ(b.readLine(), "ready");
    a.writeLine("go");
    b.writeLine("go");
    std::optional<std::string> fromA = a.readLine();
    std::optional<std::string> fromB = b.readLine();
    ASSERT_TRUE(fromA && fromB);
    EXPECT_EQ(unprotect(fromHex(*fromA)), bytesOf(104));
    EXPECT_EQ(unprotect(fromHex(*fromB)), bytesOf(104));
    EXPECT_EQ(a.wait(), 0);
    EXPECT_EQ(b.wait(), 0);
}

TEST_F(ProtectionTest, AnyChangedOrMissingByteMakesUnprotectFail)
{
    std::optional<std::vector<uint8_t>> sealed = protect(bytesOf(104));
    ASSERT_TRUE(sealed);
    for (size_t i = 0; i < sealed->size(); ++i) {
        std::vector<uint8_t> tampered = *sealed;
        // Each byte in turn (version, IV, body and tag alike) gets its low bit flipped, and every
        // such record must be refused.
        tampered[i] ^= 0x01;
        EXPECT_FALSE(unprotect(tampered)) << "byte " << i;
    }
    // 28 is one short of the smallest sealed size, and size - 1 cuts the last tag byte.
    for (size_t n : {size_t{0}, size_t{1}, size_t{28}, sealed->size() - 1}) {
        std::vector<uint8_t> cut(sealed->begin(), sealed->begin() + static_cast<ptrdiff_t>(n));
        EXPECT_FALSE(unprotect(cut)) << n;
    }
    std::vector<uint8_t> longer = *sealed;
    longer.push_back(0);
    EXPECT_FALSE(unprotect(longer));
}

TEST_F(ProtectionTest, AnotherUsersKeyCannotUnprotect)
{
    std::optional<std::vector<uint8_t>> sealed = protect(bytesOf(104));
    ASSERT_TRUE(sealed);
    trvtest::TempDir otherHome;
    useHome(otherHome);
    // With no key in the new home, unprotect fails. The access check below shows it also does not
    // create one.
    EXPECT_FALSE(unprotect(*sealed));  // and asking does not make a key
    EXPECT_NE(access((otherHome.path() + "/protection.key").c_str(), F_OK), 0);
    // protect makes a new key in the other home, and that key still cannot open data sealed under
    // the first.
    ASSERT_TRUE(protect(bytesOf(1)));
    EXPECT_FALSE(unprotect(*sealed));
}

TEST_F(ProtectionTest, RefusesAKeyFileOthersMayReadOrThatIsALink)
{
    std::optional<std::vector<uint8_t>> sealed = protect(bytesOf(104));
    ASSERT_TRUE(sealed);

    // Each mode lets the group or others read or write the key. Both calls refuse it until 0600 is
    // restored.
    for (mode_t mode : {0644, 0640, 0604, 0660}) {
        ASSERT_EQ(chmod(keyPath().c_str(), mode), 0);
        EXPECT_FALSE(unprotect(*sealed)) << std::oct << mode;
        EXPECT_FALSE(protect(bytesOf(4))) << std::oct << mode;
    }
    ASSERT_EQ(chmod(keyPath().c_str(), 0600), 0);
    EXPECT_EQ(unprotect(*sealed), bytesOf(104));

    std::string moved = m_home.path() + "/elsewhere.key";
    ASSERT_EQ(rename(keyPath().c_str(), moved.c_str()), 0);
    // A symlink to a 0600 key file is still refused by both calls.
    ASSERT_EQ(symlink(moved.c_str(), keyPath().c_str()), 0);
    EXPECT_FALSE(unprotect(*sealed));
    EXPECT_FALSE(protect(bytesOf(4)));
}

TEST_F(ProtectionTest, RefusesAKeyFileOfAnotherOwner)
{
    std::optional<std::vector<uint8_t>> sealed = protect(bytesOf(104));
    ASSERT_TRUE(sealed);
    // The record is sealed before the skip, so a run without root still checks that protect works.
    if (geteuid() != 0)
        GTEST_SKIP() << "giving the key file to another user needs root";
    // Giving the key file to a different uid must make both calls refuse it.
    ASSERT_EQ(chown(keyPath().c_str(), 65534, 65534), 0);
    EXPECT_FALSE(unprotect(*sealed));
    EXPECT_FALSE(protect(bytesOf(4)));
}

}  // namespace
