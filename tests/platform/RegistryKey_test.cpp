/*
 * Tests plat::RegistryKey, a store of keys and typed values addressed by backslash paths under a
 * root name. Each root is kept in a database file in the folder named by the home environment
 * variable, and the fixture gives every test a fresh folder. Handles come from create, open,
 * createSubkey and openSubkey; values go through typed set and get calls, and results are codes
 * named as in the Windows registry API. Two child roles run in separate processes: one writes a
 * value and is then killed, and two others write side by side into one key. They show that a
 * finished write persists and that concurrent writers lose nothing.
 */
#include "platform/RegistryKey.h"

#include "common/ChildProcess.h"

#include <gtest/gtest.h>

#include <sys/stat.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <iostream>
#include <set>

namespace {

using namespace plat;

constexpr const char* kTrevolan = "HKEY_CURRENT_USER\\SOFTWARE\\Quandorix\\Trevolan";
// kSettings lies under the other constant's path, so creating it also creates its parent.
constexpr const char* kSettings = "HKEY_CURRENT_USER\\SOFTWARE\\Quandorix\\Trevolan\\Settings";

// Child: writes one DWORD, says so the moment the write returned, then waits to be killed.
int writeThenWait(const std::vector<std::string>& args)
{
    // create builds missing parent keys as well, since the child starts on an empty store.
    RegistryKey key;
    if (RegistryKey::create(kSettings, key) != ERROR_SUCCESS ||
        key.setDword(args.at(0), static_cast<uint32_t>(std::stoul(args.at(1)))) != ERROR_SUCCESS)
        return 1;
    // Printed only after setDword returned success, so the parent kills the child only after a
    // completed write.
    std::cout << "written" << std::endl;
    std::string line;
    std::getline(std::cin, line);
    // Reached only if a line arrives instead of SIGKILL. The exit code 2 would then fail the
    // parent's check.
    return 2;
}

// Child: on "go", creates a shared key and writes `count` values named <prefix><i> into it.
int writeMany(const std::vector<std::string>& args)
{
    const std::string& prefix = args.at(0);
    int count = std::stoi(args.at(1));
    std::cout << "ready" << std::endl;
    std::string line;
    std::getline(std::cin, line);
    // Both children create the key at the same moment, then write into it side by side.
    RegistryKey key;
    // Both children call create on the same absent key. The final subkeyNames check shows that
    // only one key results.
    if (RegistryKey::create(std::string(kTrevolan) + "\\Race", key) != ERROR_SUCCESS)
        return 1;
    // The names carry the child's prefix, so the two children never write the same value.
    for (int i = 0; i < count; ++i) {
        if (key.setDword(prefix + std::to_string(i), static_cast<uint32_t>(i)) != ERROR_SUCCESS)
            return 2;
    }
    std::cout << "done" << std::endl;
    return 0;
}

const int s_roles = trvtest::runChildRoleIfAsked({{"write-then-wait", writeThenWait}, {"write-many", writeMany}});

class RegistryKeyTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        ASSERT_FALSE(m_home.path().empty());
        // Every test gets a store of its own that starts empty.
        setenv("TREVOLAN_HOME", m_home.path().c_str(), 1);
    }
    void TearDown() override { unsetenv("TREVOLAN_HOME"); }

    trvtest::TempDir m_home;
};

TEST_F(RegistryKeyTest, OpenFailsWhenAbsentAndPathsIgnoreCaseButKeepTheFirstSpelling)
{
    RegistryKey key;
    // Opening an absent key fails and leaves the handle closed; create is what makes the key.
    EXPECT_EQ(RegistryKey::open(kSettings, key), ERROR_FILE_NOT_FOUND);
    EXPECT_FALSE(key.isOpen());

    ASSERT_EQ(RegistryKey::create(kSettings, key), ERROR_SUCCESS);
    ASSERT_EQ(key.setDword("LocalPort", 40125), ERROR_SUCCESS);

    RegistryKey other;
    // Root, key names and value names all match ignoring case, and the root may be written as
    // hkcu.
    ASSERT_EQ(RegistryKey::open("hkcu\\software\\QUANDORIX\\trevolan\\SETTINGS", other), ERROR_SUCCESS);
    uint32_t port = 0;
    EXPECT_EQ(other.getDword("localport", port), ERROR_SUCCESS);
    EXPECT_EQ(port, 40125u);

    // Writing under another spelling updates the value and keeps the names as first written.
    ASSERT_EQ(RegistryKey::create("HKEY_CURRENT_USER\\software\\quandorix\\trevolan\\SETTINGS", other),
              ERROR_SUCCESS);
    // The other spelling updates the data, but valueNames and subkeyNames still report LocalPort
    // and Settings as first written.
    EXPECT_EQ(other.setDword("LOCALPORT", 40126), ERROR_SUCCESS);
    EXPECT_EQ(key.valueNames(), std::vector<std::string>{"LocalPort"});
    RegistryKey parent;
    ASSERT_EQ(RegistryKey::open(kTrevolan, parent), ERROR_SUCCESS);
    EXPECT_EQ(parent.subkeyNames(), std::vector<std::string>{"Settings"});
    EXPECT_EQ(key.getDword("LocalPort", port), ERROR_SUCCESS);
    EXPECT_EQ(port, 40126u);

    // Doubled and trailing separators name the same key; other roots are separate stores.
    EXPECT_EQ(RegistryKey::open("HKEY_CURRENT_USER\\\\SOFTWARE\\Quandorix\\Trevolan\\Settings\\", other),
              ERROR_SUCCESS);
    // The local-machine root is a separate store, so the same path is absent there.
    EXPECT_EQ(RegistryKey::open("HKEY_LOCAL_MACHINE\\SOFTWARE\\Quandorix\\Trevolan\\Settings", other),
              ERROR_FILE_NOT_FOUND);
}

TEST_F(RegistryKeyTest, ValuesRoundTripExactly)
{
    RegistryKey key;
    ASSERT_EQ(RegistryKey::create(kTrevolan, key), ERROR_SUCCESS);

    // The values include 0, the top bit alone and all bits. got starts at 1, so a read that writes
    // nothing fails the 0 case.
    for (uint32_t v : {0u, 1u, 40123u, 0x80000000u, 0xFFFFFFFFu}) {
        ASSERT_EQ(key.setDword("Receive ID", v), ERROR_SUCCESS);
        uint32_t got = 1;
        ASSERT_EQ(key.getDword("Receive ID", got), ERROR_SUCCESS);
        EXPECT_EQ(got, v);
    }

    // 200,000 bytes with a letter every 97th, so a truncated or shifted read differs. At i = 97,
    // for example, the letter is 'a' + 97 % 26 = 't'.
    std::string longText(200'000, 'x');
    for (size_t i = 0; i < longText.size(); i += 97)
        longText[i] = static_cast<char>('a' + i % 26);
    // The strings are: empty, full of backslashes, high bytes that are not UTF-8, quotes and a
    // comment marker, and the long text. Starting got at "stale" shows that a read replaces the
    // string, even with "".
    const std::string strings[] = {"", "C:\\Users\\me\\Downloads", "\xE4\xF6\xFC high bytes", "'; DROP TABLE vals; --",
                                   longText};
    for (const std::string& s : strings) {
        ASSERT_EQ(key.setString("Default Path", s), ERROR_SUCCESS);
        std::string got = "stale";
        ASSERT_EQ(key.getString("Default Path", got), ERROR_SUCCESS);
        EXPECT_EQ(got, s);
    }

    std::vector<uint8_t> big(1 << 20);
    for (size_t i = 0; i < big.size(); ++i)
        big[i] = static_cast<uint8_t>(i * 7 % 251);
    // The blobs are: empty, a lone zero, embedded zeros, and 1 MiB. Starting got at {9, 9} shows
    // that a read replaces the vector rather than appending to it.
    const std::vector<uint8_t> blobs[] = {{}, {0}, {0, 0, 1, 0, 255, 0}, big};
    for (const std::vector<uint8_t>& b : blobs) {
        ASSERT_EQ(key.setBinary("Id", b), ERROR_SUCCESS);
        std::vector<uint8_t> got = {9, 9};
        ASSERT_EQ(key.getBinary("Id", got), ERROR_SUCCESS);
        EXPECT_EQ(got, b);
    }

    // A name that looks like SQL is only a name.
    ASSERT_EQ(key.setDword("x' OR '1'='1", 5), ERROR_SUCCESS);
    uint32_t got = 0;
    // A name that differs by one character is not found, while one that differs only in case is.
    EXPECT_EQ(key.getDword("x' OR '1'='2", got), ERROR_FILE_NOT_FOUND);
    EXPECT_EQ(key.getDword("X' or '1'='1", got), ERROR_SUCCESS);
    EXPECT_EQ(got, 5u);
}

TEST_F(RegistryKeyTest, TypedReadsRefuseOtherTypesAndMissingValues)
{
    RegistryKey key;
    ASSERT_EQ(RegistryKey::create(kSettings, key), ERROR_SUCCESS);
    ASSERT_EQ(key.setDword("dword", 7), ERROR_SUCCESS);
    ASSERT_EQ(key.setString("string", "7"), ERROR_SUCCESS);
    ASSERT_EQ(key.setBinary("binary", std::vector<uint8_t>{7, 0, 0, 0}), ERROR_SUCCESS);
    // A value of type DWORD but not four bytes long is not a DWORD.
    ASSERT_EQ(key.setValue("short", REG_DWORD, std::vector<uint8_t>{7}), ERROR_SUCCESS);

    uint32_t dword = 0;
    std::string text;
    std::vector<uint8_t> bytes;
    // Each typed read accepts only its own type, and a REG_DWORD of one byte counts as another
    // type.
    EXPECT_EQ(key.getDword("string", dword), ERROR_UNSUPPORTED_TYPE);
    EXPECT_EQ(key.getDword("binary", dword), ERROR_UNSUPPORTED_TYPE);
    EXPECT_EQ(key.getDword("short", dword), ERROR_UNSUPPORTED_TYPE);
    EXPECT_EQ(key.getString("dword", text), ERROR_UNSUPPORTED_TYPE);
    EXPECT_EQ(key.getString("binary", text), ERROR_UNSUPPORTED_TYPE);
    EXPECT_EQ(key.getBinary("dword", bytes), ERROR_UNSUPPORTED_TYPE);
    EXPECT_EQ(key.getBinary("string", bytes), ERROR_UNSUPPORTED_TYPE);
    EXPECT_EQ(key.getDword("absent", dword), ERROR_FILE_NOT_FOUND);
    EXPECT_EQ(key.getString("absent", text), ERROR_FILE_NOT_FOUND);
    // The failed reads leave dword at 0 and text empty.
    EXPECT_EQ(dword, 0u);
    EXPECT_TRUE(text.empty());

    // Overwriting with another type changes the type.
    ASSERT_EQ(key.setString("dword", "now text"), ERROR_SUCCESS);
    // The value named "dword" now holds a string and reads back through getString.
    EXPECT_EQ(key.getString("dword", text), ERROR_SUCCESS);
    EXPECT_EQ(text, "now text");
}

TEST_F(RegistryKeyTest, QueryValueReportsTheSizeNeededForASmallBuffer)
{
    RegistryKey key;
    ASSERT_EQ(RegistryKey::create(kSettings, key), ERROR_SUCCESS);
    ASSERT_EQ(key.setString("ChatFile0", "frames.html\tShow 7"), ERROR_SUCCESS);

    uint32_t type = 0;
    uint32_t size = 0;
    // A null buffer asks only for the type and the size needed.
    EXPECT_EQ(key.queryValue("ChatFile0", &type, nullptr, &size), ERROR_SUCCESS);
    EXPECT_EQ(type, REG_SZ);
    EXPECT_EQ(size, 19u);  // 18 characters and the terminating NUL

    uint8_t buffer[32];
    std::memset(buffer, 0xAA, sizeof buffer);
    // 18 bytes is one short of the 19 needed. The call reports ERROR_MORE_DATA and still sets size
    // to 19.
    size = 18;
    EXPECT_EQ(key.queryValue("ChatFile0", &type, buffer, &size), ERROR_MORE_DATA);
    EXPECT_EQ(size, 19u);
    size = sizeof buffer;
    ASSERT_EQ(key.queryValue("ChatFile0", &type, buffer, &size), ERROR_SUCCESS);
    EXPECT_EQ(size, 19u);
    EXPECT_STREQ(reinterpret_cast<const char*>(buffer), "frames.html\tShow 7");

    ASSERT_EQ(key.setDword("LocalPort", 0x01020304), ERROR_SUCCESS);
    size = sizeof buffer;
    ASSERT_EQ(key.queryValue("LocalPort", &type, buffer, &size), ERROR_SUCCESS);
    EXPECT_EQ(type, REG_DWORD);
    ASSERT_EQ(size, 4u);
    // DWORD data comes back as 4 little-endian bytes, so 0x01020304 reads as 4, 3, 2, 1.
    EXPECT_EQ(std::vector<uint8_t>(buffer, buffer + 4), (std::vector<uint8_t>{4, 3, 2, 1}));
    EXPECT_EQ(key.queryValue("absent", &type, buffer, &size), ERROR_FILE_NOT_FOUND);
}

TEST_F(RegistryKeyTest, EnumeratesSubkeysByNameAndValuesInWritingOrder)
{
    RegistryKey root;
    ASSERT_EQ(RegistryKey::create(kTrevolan, root), ERROR_SUCCESS);
    // The third name creates Interfaces and a child below it. The '/' is part of a key name, not a
    // separator.
    for (const char* name : {"Settings", "cen", "Interfaces\\application/zobaplayer", "Beta"}) {
        RegistryKey sub;
        ASSERT_EQ(root.createSubkey(name, sub), ERROR_SUCCESS) << name;
    }
    ASSERT_EQ(root.setDword("Receive ID", 1), ERROR_SUCCESS);
    ASSERT_EQ(root.setDword("PathSyncTrn", 2), ERROR_SUCCESS);
    ASSERT_EQ(root.setBinary("Id", std::vector<uint8_t>{0}), ERROR_SUCCESS);
    ASSERT_EQ(root.setDword("receive id", 3), ERROR_SUCCESS);  // an update keeps its place

    std::vector<std::string> byIndex;
    std::string name;
    uint32_t index = 0;
    RegResult rc;
    // index++ in the condition steps past each name found. The loop ends on the first code other
    // than ERROR_SUCCESS.
    while ((rc = root.enumKey(index++, name)) == ERROR_SUCCESS)
        byIndex.push_back(name);
    EXPECT_EQ(rc, ERROR_NO_MORE_ITEMS);
    // Only direct children are listed, once each, sorted ignoring case: "cen" comes after "Beta"
    // and before "Interfaces".
    const std::vector<std::string> keys = {"Beta", "cen", "Interfaces", "Settings"};
    EXPECT_EQ(byIndex, keys);
    EXPECT_EQ(root.subkeyNames(), keys);

    std::vector<std::pair<std::string, uint32_t>> values;
    uint32_t type = 0;
    // Values come back in writing order. The update through "receive id" keeps the first position
    // and the first spelling.
    for (index = 0; (rc = root.enumValue(index, name, &type)) == ERROR_SUCCESS; ++index)
        values.emplace_back(name, type);
    EXPECT_EQ(rc, ERROR_NO_MORE_ITEMS);
    const std::vector<std::pair<std::string, uint32_t>> expected = {
        {"Receive ID", REG_DWORD}, {"PathSyncTrn", REG_DWORD}, {"Id", REG_BINARY}};
    EXPECT_EQ(values, expected);
    EXPECT_EQ(root.valueNames(), (std::vector<std::string>{"Receive ID", "PathSyncTrn", "Id"}));

    RegistryKey empty;
    ASSERT_EQ(root.openSubkey("Beta", empty), ERROR_SUCCESS);
    // An empty key reports ERROR_NO_MORE_ITEMS at index 0 for both lists. enumValue also works
    // without a type pointer.
    EXPECT_EQ(empty.enumKey(0, name), ERROR_NO_MORE_ITEMS);
    EXPECT_EQ(empty.enumValue(0, name), ERROR_NO_MORE_ITEMS);
}

TEST_F(RegistryKeyTest, DeletingAKeyTakesItsSubkeysAndValuesAndStalesOpenHandles)
{
    RegistryKey trevolan;
    ASSERT_EQ(RegistryKey::create(kTrevolan, trevolan), ERROR_SUCCESS);
    RegistryKey deep;
    // One call creates Interfaces, its child and Deeper.
    ASSERT_EQ(trevolan.createSubkey("Interfaces\\application/zobaplayer\\Deeper", deep), ERROR_SUCCESS);
    ASSERT_EQ(deep.setString("Path", "/usr/bin/zoba"), ERROR_SUCCESS);
    ASSERT_EQ(trevolan.setDword("Receive ID", 9), ERROR_SUCCESS);

    // Deleting a value ignores case, and a second delete finds nothing.
    EXPECT_EQ(trevolan.deleteValue("RECEIVE id"), ERROR_SUCCESS);
    EXPECT_EQ(trevolan.deleteValue("Receive ID"), ERROR_FILE_NOT_FOUND);

    // Removing a key by a lower-case path takes its whole subtree, including Deeper and its Path
    // value.
    EXPECT_EQ(RegistryKey::remove(std::string(kTrevolan) + "\\interfaces"), ERROR_SUCCESS);
    RegistryKey probe;
    EXPECT_EQ(trevolan.openSubkey("Interfaces", probe), ERROR_FILE_NOT_FOUND);
    EXPECT_EQ(RegistryKey::remove(std::string(kTrevolan) + "\\Interfaces"), ERROR_FILE_NOT_FOUND);

    // The handle to a key that is gone neither reads nor writes, and does not bring it back.
    std::string text;
    EXPECT_EQ(deep.getString("Path", text), ERROR_KEY_DELETED);
    EXPECT_EQ(deep.setString("Path", "again"), ERROR_KEY_DELETED);
    EXPECT_EQ(deep.enumKey(0, text), ERROR_KEY_DELETED);
    RegistryKey recreated;
    // Recreating the same path makes a new, empty key. The old handle stays stale rather than
    // following the new key.
    ASSERT_EQ(trevolan.createSubkey("Interfaces\\application/zobaplayer\\Deeper", recreated), ERROR_SUCCESS);
    EXPECT_EQ(recreated.getString("Path", text), ERROR_FILE_NOT_FOUND);
    EXPECT_EQ(deep.getString("Path", text), ERROR_KEY_DELETED);

    // An empty subkey name and a bare root cannot be deleted.
    EXPECT_EQ(trevolan.deleteSubkey(""), ERROR_INVALID_PARAMETER);
    EXPECT_EQ(RegistryKey::remove("HKEY_CURRENT_USER"), ERROR_INVALID_PARAMETER);
}

TEST_F(RegistryKeyTest, RefusesBadRootsLongNamesAndClosedKeys)
{
    RegistryKey key;
    // An unknown root gives ERROR_INVALID_HANDLE, not ERROR_FILE_NOT_FOUND.
    EXPECT_EQ(RegistryKey::create("HKEY_NOWHERE\\SOFTWARE", key), ERROR_INVALID_HANDLE);
    // A 256-character key name is refused and one of 255 is accepted, which puts the limit at 255.
    EXPECT_EQ(RegistryKey::create(std::string(kTrevolan) + "\\" + std::string(256, 'k'), key),
              ERROR_INVALID_PARAMETER);
    EXPECT_EQ(RegistryKey::create(std::string(kTrevolan) + "\\" + std::string(255, 'k'), key), ERROR_SUCCESS);
    EXPECT_EQ(key.setDword(std::string(kMaxValueNameLength + 1, 'v'), 1), ERROR_INVALID_PARAMETER);
    // After close, every call on the handle reports ERROR_INVALID_HANDLE.
    key.close();
    uint32_t v = 0;
    EXPECT_EQ(key.setDword("x", 1), ERROR_INVALID_HANDLE);
    EXPECT_EQ(key.getDword("x", v), ERROR_INVALID_HANDLE);
}

TEST_F(RegistryKeyTest, TheDatabaseIsAPrivateFileInTheSettingsFolder)
{
    RegistryKey key;
    ASSERT_EQ(RegistryKey::create(kSettings, key), ERROR_SUCCESS);
    struct stat st {};
    // The database is named after the root, sits directly in the home folder, and is readable and
    // writable by its owner only.
    ASSERT_EQ(stat((m_home.path() + "/HKEY_CURRENT_USER.db").c_str(), &st), 0);
    EXPECT_EQ(st.st_mode & 0777, 0600u);
}

TEST_F(RegistryKeyTest, AWriteThatReturnedSurvivesSigkillOfItsProcess)
{
    trvtest::ChildProcess child("write-then-wait", {"Receive ID", "3735928559"});
    ASSERT_TRUE(child.started());
    ASSERT_EQ(child.readLine(), "written");
    child.kill(SIGKILL);
    // wait reports a death by signal as the negated signal number.
    EXPECT_EQ(child.wait(), -SIGKILL);

    RegistryKey key;
    // A fresh handle in this process reads the value that the killed process wrote.
    ASSERT_EQ(RegistryKey::open(kSettings, key), ERROR_SUCCESS);
    uint32_t value = 0;
    ASSERT_EQ(key.getDword("Receive ID", value), ERROR_SUCCESS);
    EXPECT_EQ(value, 3735928559u);
}

TEST_F(RegistryKeyTest, TwoProcessesWritingTheSameKeyAtOnceLoseNothing)
{
    constexpr int kCount = 100;
    // Each child writes 100 values, named a0 to a99 and b0 to b99.
    trvtest::ChildProcess a("write-many", {"a", std::to_string(kCount)});
    trvtest::ChildProcess b("write-many", {"b", std::to_string(kCount)});
    ASSERT_EQ(a.readLine(), "ready");
    ASSERT_EQ(b.readLine(), "ready");
    // Both children get "go" back to back, so their create and write calls overlap.
    a.writeLine("go");
    b.writeLine("go");
    EXPECT_EQ(a.readLine(), "done");
    EXPECT_EQ(b.readLine(), "done");
    EXPECT_EQ(a.wait(), 0);
    EXPECT_EQ(b.wait(), 0);

    RegistryKey key;
    ASSERT_EQ(RegistryKey::open(std::string(kTrevolan) + "\\Race", key), ERROR_SUCCESS);
    std::vector<std::string> names = key.valueNames();
    // 200 names, all distinct: no value from either child was lost or doubled.
    EXPECT_EQ(names.size(), 2u * kCount);
    EXPECT_EQ(std::set<std::string>(names.begin(), names.end()).size(), 2u * kCount);
    for (int i = 0; i < kCount; ++i) {
        for (const char* prefix : {"a", "b"}) {
            uint32_t v = 0;
            ASSERT_EQ(key.getDword(prefix + std::to_string(i), v), ERROR_SUCCESS) << prefix << i;
            EXPECT_EQ(v, static_cast<uint32_t>(i));
        }
    }
    RegistryKey trevolan;
    ASSERT_EQ(RegistryKey::open(kTrevolan, trevolan), ERROR_SUCCESS);
    // Both children created Race, yet only one key by that name exists.
    EXPECT_EQ(trevolan.subkeyNames(), std::vector<std::string>{"Race"});
}

}  // namespace
