/*
 * Tests the plat file helpers on real files in a scratch folder made by trvtest::TempDir. They
 * check the conversion between Unix timespecs and 100 ns file times, the choice of temp folder
 * from TMPDIR, and unique temp file creation. They also check how Windows-style attribute bits map
 * onto mode bits, dot-file names and, where the file system keeps them, user extended attributes,
 * and that write and access times round-trip through the file.
 */
#include "platform/Files.h"

#include "common/ChildProcess.h"

#include <gtest/gtest.h>

#include <fcntl.h>
#include <sys/stat.h>
#include <sys/xattr.h>
#include <unistd.h>

#include <cstdlib>
#include <set>

namespace {

using namespace plat;

// Each case is checked both ways, so the conversion must be exact and reversible, including
// negative seconds before 1970.
TEST(Files, FileTimeConvertsKnownDates)
{
    struct Case {
        timespec unix;
        uint64_t fileTime;
    };
    const Case cases[] = {
        {{0, 0}, 116444736000000000ull},                     // 1970-01-01
        {{946684800, 0}, 125911584000000000ull},             // 2000-01-01
        {{1, 123456700}, 116444736011234567ull},             // sub-second part in 100 ns units
        {{-11644473600, 0}, 0},                              // 1601-01-01, the origin
        {{-86400, 0}, 116444736000000000ull - 864000000000ull},  // 1969-12-31
    };
    for (const Case& c : cases) {
        EXPECT_EQ(fileTimeFromUnix(c.unix), c.fileTime) << c.unix.tv_sec;
        timespec back = unixFromFileTime(c.fileTime);
        EXPECT_EQ(back.tv_sec, c.unix.tv_sec);
        EXPECT_EQ(back.tv_nsec, c.unix.tv_nsec);
    }
    EXPECT_EQ(fileTimeFromUnixSeconds(0), kFileTimeUnixEpoch);
    // One second before the 1601 origin would be negative, so the result is clamped to zero rather
    // than wrapping.
    EXPECT_EQ(fileTimeFromUnixSeconds(-11644473601), 0u);  // before 1601 clamps
    timespec odd{0, 99};
    // 99 ns divided by 100 truncates to 0, so the result is exactly the epoch.
    EXPECT_EQ(fileTimeFromUnix(odd), kFileTimeUnixEpoch);  // below 100 ns is dropped, not rounded up
}

TEST(Files, TempFolderFollowsTmpdirWhenItIsAbsolute)
{
    const char* saved = std::getenv("TMPDIR");
    std::string restore = saved ? saved : "";
    // Both the bare and the slash-ended forms must come back with exactly one trailing slash.
    setenv("TMPDIR", "/var/tmp", 1);
    EXPECT_EQ(tempFolder(), "/var/tmp/");
    setenv("TMPDIR", "/var/tmp/", 1);
    EXPECT_EQ(tempFolder(), "/var/tmp/");
    // A relative TMPDIR is ignored and the result falls back to /tmp/, the same as when TMPDIR is
    // unset.
    setenv("TMPDIR", "relative/dir", 1);
    EXPECT_EQ(tempFolder(), "/tmp/");
    unsetenv("TMPDIR");
    EXPECT_EQ(tempFolder(), "/tmp/");
    // If TMPDIR was unset at the start, the unsetenv above has already restored that state.
    if (saved)
        setenv("TMPDIR", restore.c_str(), 1);
}

TEST(Files, UniqueTempFilesAreNewDistinctPrivateAndCarryThePrefix)
{
    trvtest::TempDir dir;
    std::set<std::string> names;
    // Two prefixes of 50 files each must give 100 distinct paths, which the set size checks at the
    // end.
    for (const char* prefix : {"TR", "trv"}) {
        for (int i = 0; i < 50; ++i) {
            std::optional<std::string> path = createUniqueTempFile(dir.path(), prefix);
            ASSERT_TRUE(path);
            EXPECT_EQ(path->rfind(dir.path() + "/" + prefix, 0), 0u) << *path;
            EXPECT_EQ(path->substr(path->size() - 4), ".tmp");
            struct stat st {};
            ASSERT_EQ(stat(path->c_str(), &st), 0);
            EXPECT_TRUE(S_ISREG(st.st_mode));
            EXPECT_EQ(st.st_size, 0);
            // Only the owner may read or write, whatever the process umask allows.
            EXPECT_EQ(st.st_mode & 0777, 0600u);
            names.insert(*path);
        }
    }
    EXPECT_EQ(names.size(), 100u);
    // A prefix containing a path separator is refused, so the file cannot land outside the given
    // folder.
    EXPECT_FALSE(createUniqueTempFile(dir.path(), "../x"));
    EXPECT_FALSE(createUniqueTempFile(dir.path() + "/missing", "TR"));
}

// Whether the folder's file system keeps user extended attributes (tmpfs before Linux 6.6 does not).
bool keepsUserXattrs(const std::string& file)
{
    // If the probe attribute cannot be set, the bits that mode bits cannot express are not kept,
    // and the cases below expect the reduced value.
    if (setxattr(file.c_str(), "user.trevolan.probe", "1", 1, 0) != 0)
        return false;
    removexattr(file.c_str(), "user.trevolan.probe");
    return true;
}

TEST(Files, AttributesComeFromTheFileAndTheRestIsCarriedNotFaked)
{
    trvtest::TempDir dir;
    std::string file = dir.path() + "/plain.txt";
    std::string dotFile = dir.path() + "/.hidden";
    for (const std::string& f : {file, dotFile})
        close(open(f.c_str(), O_CREAT | O_WRONLY, 0644));
    // The probe runs on the real test file, so the answer matches the file system that the
    // attribute calls will hit.
    const bool carried = keepsUserXattrs(file);

    // With nothing set, a plain name reads as NORMAL, a leading dot gives HIDDEN, and a folder
    // gives DIRECTORY.
    EXPECT_EQ(getFileAttributes(file), FILE_ATTRIBUTE_NORMAL);
    EXPECT_EQ(getFileAttributes(dotFile), FILE_ATTRIBUTE_HIDDEN);
    EXPECT_EQ(getFileAttributes(dir.path()), FILE_ATTRIBUTE_DIRECTORY);
    EXPECT_FALSE(getFileAttributes(dir.path() + "/missing"));

    struct Case {
        uint32_t set;
        uint32_t expressed;  // what the file shows without extended attributes
        uint32_t withXattr;  // what it shows where they are kept
    };
    // Only READONLY survives without extended attributes, because it is stored as cleared write
    // bits. Asking for DIRECTORY on a regular file does not change what it is.
    const Case cases[] = {
        {FILE_ATTRIBUTE_READONLY, FILE_ATTRIBUTE_READONLY, FILE_ATTRIBUTE_READONLY},
        {FILE_ATTRIBUTE_NORMAL, FILE_ATTRIBUTE_NORMAL, FILE_ATTRIBUTE_NORMAL},
        {FILE_ATTRIBUTE_ARCHIVE, FILE_ATTRIBUTE_NORMAL, FILE_ATTRIBUTE_ARCHIVE},
        {FILE_ATTRIBUTE_READONLY | FILE_ATTRIBUTE_HIDDEN | FILE_ATTRIBUTE_SYSTEM, FILE_ATTRIBUTE_READONLY,
         FILE_ATTRIBUTE_READONLY | FILE_ATTRIBUTE_HIDDEN | FILE_ATTRIBUTE_SYSTEM},
        {FILE_ATTRIBUTE_TEMPORARY | FILE_ATTRIBUTE_ARCHIVE, FILE_ATTRIBUTE_NORMAL,
         FILE_ATTRIBUTE_TEMPORARY | FILE_ATTRIBUTE_ARCHIVE},
        {FILE_ATTRIBUTE_DIRECTORY, FILE_ATTRIBUTE_NORMAL, FILE_ATTRIBUTE_NORMAL},  // a file stays a file
        {0, FILE_ATTRIBUTE_NORMAL, FILE_ATTRIBUTE_NORMAL},
    };
    for (const Case& c : cases) {
        ASSERT_TRUE(setFileAttributes(file, c.set)) << std::hex << c.set;
        EXPECT_EQ(getFileAttributes(file), carried ? c.withXattr : c.expressed) << std::hex << c.set;
        struct stat st {};
        ASSERT_EQ(stat(file.c_str(), &st), 0);
        // The write bits are all clear exactly when READONLY was asked for, in both storage modes.
        EXPECT_EQ((st.st_mode & 0222) == 0, (c.set & FILE_ATTRIBUTE_READONLY) != 0) << std::hex << c.set;
    }
    // Clearing read-only gives the owner write permission back.
    struct stat st {};
    ASSERT_EQ(stat(file.c_str(), &st), 0);
    EXPECT_NE(st.st_mode & S_IWUSR, 0u);

    // A dot file is hidden by its name, and stays hidden when asked for other bits.
    ASSERT_TRUE(setFileAttributes(dotFile, FILE_ATTRIBUTE_HIDDEN));
    EXPECT_EQ(getFileAttributes(dotFile), FILE_ATTRIBUTE_HIDDEN);
    ASSERT_TRUE(setFileAttributes(dotFile, FILE_ATTRIBUTE_NORMAL));
    // Asking for NORMAL does not unhide a dot file, because its hidden state comes from its name.
    EXPECT_EQ(getFileAttributes(dotFile), FILE_ATTRIBUTE_HIDDEN);
    EXPECT_FALSE(setFileAttributes(dir.path() + "/missing", FILE_ATTRIBUTE_NORMAL));
}

TEST(Files, LastWriteAndAccessTimesRoundTripAsFileTimes)
{
    trvtest::TempDir dir;
    std::string file = dir.path() + "/timed";
    close(open(file.c_str(), O_CREAT | O_WRONLY, 0644));
    // The fraction is 1234567 units of 100 ns, so the round trip needs sub-second timestamps kept
    // by the file system.
    const uint64_t written = 125911584001234567ull;  // 2000-01-01 plus a fraction
    const uint64_t accessed = 131000000000000000ull;
    // The first time argument is passed as absent, and only access and write times are checked.
    ASSERT_TRUE(setFileTimes(file, std::nullopt, accessed, written));
    std::optional<FileTimes> times = getFileTimes(file);
    ASSERT_TRUE(times);
    EXPECT_EQ(times->lastWrite, written);
    EXPECT_EQ(times->lastAccess, accessed);

    // An absent time is left as it was.
    ASSERT_TRUE(setFileTimes(file, std::nullopt, std::nullopt, written + 10'000'000));
    times = getFileTimes(file);
    ASSERT_TRUE(times);
    EXPECT_EQ(times->lastWrite, written + 10'000'000);
    EXPECT_EQ(times->lastAccess, accessed);
    EXPECT_FALSE(getFileTimes(dir.path() + "/missing"));
    EXPECT_FALSE(setFileTimes(dir.path() + "/missing", std::nullopt, accessed, written));
}

}  // namespace
