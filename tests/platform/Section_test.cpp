/*
 * Tests a section, a fixed-size region of bytes backed either by an anonymous memory file or by a
 * temporary file, that is reached through one mapped view at a time. The fixture points TMPDIR at
 * a fresh folder for each test, so file-backed sections are created there and leftovers can be
 * checked. The parameterised tests run against both backings. The fixture tests cover the file's
 * name, permissions and lifetime, detaching it, and creation errors. mappingsOf counts matching
 * lines in /proc/self/maps to see how many views are currently mapped.
 */
#include "platform/Section.h"

#include "platform/Files.h"
#include "common/ChildProcess.h"

#include <gtest/gtest.h>

#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>

namespace {

using plat::Section;
using plat::kAllocationGranularity;

// How many mappings of the section this process has: its file's path, or the name of its memory file.
int mappingsOf(const Section& section)
{
    // A memory-backed section has an empty filePath, so it is found by the name its memory file
    // shows in the maps listing instead.
    std::string needle = section.filePath().empty() ? "memfd:trevolan-section" : section.filePath();
    std::ifstream maps("/proc/self/maps");
    int count = 0;
    for (std::string line; std::getline(maps, line);)
        count += line.find(needle) != std::string::npos;
    return count;
}

class SectionTest : public ::testing::TestWithParam<Section::Backing> {
protected:
    void SetUp() override
    {
        ASSERT_FALSE(m_tmp.path().empty());
        // The temporary-file backing takes its folder from TMPDIR, as the ENOENT case below shows.
        // TearDown unsets it so that later tests do not keep pointing at a removed folder.
        setenv("TMPDIR", m_tmp.path().c_str(), 1);
    }
    void TearDown() override { unsetenv("TMPDIR"); }

    trvtest::TempDir m_tmp;
};

TEST_P(SectionTest, DataWrittenThroughOneViewIsSeenThroughLaterOnes)
{
    const uint64_t size = 3 * kAllocationGranularity + 5000;
    std::unique_ptr<Section> section = Section::create(size, GetParam());
    ASSERT_TRUE(section);
    EXPECT_EQ(section->size(), size);

    // A view past the first granule: the address still points at the offset asked for.
    const uint64_t offset = 2 * kAllocationGranularity + 2048 * 3 + 7;
    uint8_t* p = section->view(offset, 4000);
    ASSERT_TRUE(p);
    // A view is mapped from the granule boundary at or below the offset, so the pointer sits
    // offset % granularity past a page-aligned base. For example, with a granularity above 6151
    // the remainder is 6151, and its page part is 2055.
    EXPECT_EQ(reinterpret_cast<uintptr_t>(p) % 4096, (offset % kAllocationGranularity) % 4096);
    for (int i = 0; i < 4000; ++i)
        p[i] = static_cast<uint8_t>(i * 13 + 1);

    uint8_t* head = section->view(0, 2048);
    ASSERT_TRUE(head);
    std::memset(head, 0x5A, 2048);

    // The last bytes of the section, across a granule boundary.
    uint8_t* tail = section->view(size - 3000, 3000);
    ASSERT_TRUE(tail);
    std::memset(tail, 0xC3, 3000);

    // Viewing again after two other views replaced this one shows that the bytes live in the
    // section, not in a mapping that was since unmapped.
    p = section->view(offset, 4000);
    ASSERT_TRUE(p);
    for (int i = 0; i < 4000; ++i)
        ASSERT_EQ(p[i], static_cast<uint8_t>(i * 13 + 1)) << i;
    head = section->view(0, 2048);
    ASSERT_TRUE(head);
    EXPECT_EQ(head[0], 0x5A);
    EXPECT_EQ(head[2047], 0x5A);
    // Untouched bytes read as zero.
    uint8_t* middle = section->view(kAllocationGranularity, 16);
    ASSERT_TRUE(middle);
    EXPECT_EQ(std::memcmp(middle, std::string(16, '\0').data(), 16), 0);
    tail = section->view(size - 1, 1);
    ASSERT_TRUE(tail);
    EXPECT_EQ(tail[0], 0xC3);

    // One view at a time: each new one unmapped the one before.
    EXPECT_EQ(mappingsOf(*section), 1);
    section->closeView();
    EXPECT_EQ(mappingsOf(*section), 0);
}

TEST_P(SectionTest, ViewsOutsideTheSectionFail)
{
    const uint64_t size = kAllocationGranularity + 100;
    std::unique_ptr<Section> section = Section::create(size, GetParam());
    ASSERT_TRUE(section);
    // The view reaches one byte past the end.
    EXPECT_EQ(section->view(size - 10, 11), nullptr);
    EXPECT_EQ(section->view(size + 1, 0), nullptr);
    // These two check that an offset plus a length that wraps around is refused rather than
    // accepted.
    EXPECT_EQ(section->view(UINT64_MAX, 2), nullptr);
    EXPECT_EQ(section->view(1, SIZE_MAX), nullptr);
    EXPECT_NE(section->view(size, 0), nullptr);  // empty, but not a failure
    EXPECT_NE(section->view(size - 10, 10), nullptr);
}

INSTANTIATE_TEST_SUITE_P(Backings, SectionTest,
                         ::testing::Values(Section::Backing::Memory, Section::Backing::TemporaryFile),
                         [](const auto& info) {
                             // These names become the suffixes of the instantiated tests.
                             return info.param == Section::Backing::Memory ? "Memory" : "TemporaryFile";
                         });

TEST_F(SectionTest, AFileBackedSectionLivesInATrFileThatGoesWithIt)
{
    const uint64_t size = 0xA00000 + 2048;  // the first size the viewer puts in a file
    std::string path;
    {
        std::unique_ptr<Section> section = Section::create(size, Section::Backing::TemporaryFile);
        ASSERT_TRUE(section);
        path = section->filePath();
        // rfind at position 0 is a prefix check: the file must sit in tempFolder() and its name
        // must start with "TR".
        EXPECT_EQ(path.rfind(plat::tempFolder() + "TR", 0), 0u) << path;
        struct stat st {};
        ASSERT_EQ(stat(path.c_str(), &st), 0);
        EXPECT_EQ(static_cast<uint64_t>(st.st_size), size);
        EXPECT_EQ(st.st_mode & 0777, 0600u);
    }
    // Destroying the section removes its file.
    EXPECT_NE(access(path.c_str(), F_OK), 0);

    std::unique_ptr<Section> memory = Section::create(4096, Section::Backing::Memory);
    ASSERT_TRUE(memory);
    EXPECT_TRUE(memory->filePath().empty());
}

TEST_F(SectionTest, ADetachedFileStaysWithItsBytesAndTheSectionStopsMapping)
{
    std::unique_ptr<Section> section = Section::create(2 * kAllocationGranularity, Section::Backing::TemporaryFile);
    ASSERT_TRUE(section);
    uint8_t* p = section->view(kAllocationGranularity + 1, 3);
    ASSERT_TRUE(p);
    std::memcpy(p, "abc", 3);
    // After detaching, the section no longer maps anything and its destruction leaves the file, so
    // the test unlinks the file itself.
    std::string path = section->detachFile();
    ASSERT_FALSE(path.empty());
    EXPECT_EQ(section->view(0, 1), nullptr);
    section.reset();

    FILE* f = std::fopen(path.c_str(), "rb");
    ASSERT_TRUE(f);
    char got[3] = {};
    std::fseek(f, static_cast<long>(kAllocationGranularity + 1), SEEK_SET);
    EXPECT_EQ(std::fread(got, 1, 3, f), 3u);
    std::fclose(f);
    EXPECT_EQ(std::string(got, 3), "abc");
    unlink(path.c_str());
}

TEST_F(SectionTest, CreationFailuresAreResults)
{
    int error = 0;
    // Failures come back as a null pointer with errno-style codes in the out parameter.
    EXPECT_EQ(Section::create(0, Section::Backing::Memory, &error), nullptr);
    EXPECT_EQ(error, EINVAL);
    setenv("TMPDIR", (m_tmp.path() + "/missing").c_str(), 1);
    EXPECT_EQ(Section::create(4096, Section::Backing::TemporaryFile, &error), nullptr);
    EXPECT_EQ(error, ENOENT);
    // Far more than the disk holds: refused at once instead of faulting on a later write, and no file is left.
    setenv("TMPDIR", m_tmp.path().c_str(), 1);
    // 1 << 50 bytes is one pebibyte.
    EXPECT_EQ(Section::create(uint64_t{1} << 50, Section::Backing::TemporaryFile, &error), nullptr);
    EXPECT_NE(error, 0);
    EXPECT_TRUE(std::filesystem::is_empty(m_tmp.path()));
}

}  // namespace
