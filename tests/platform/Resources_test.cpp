/*
 * Tests plat::findResource, which finds resources by module, type and numeric or string id and
 * returns a span of their bytes, empty when nothing matches. The compiled-in resources are
 * compared with fixture files from the source tree, and registerResource and unregisterResources
 * add and drop resources of a module at run time.
 */
#include "platform/Resources.h"

#include <gtest/gtest.h>

#include <fstream>
#include <iterator>

namespace {

using plat::findResource;

constexpr const char* kModule = "test_platform_Resources";

// Reads a fixture whole as raw bytes; a missing file gives an empty vector.
std::vector<uint8_t> fixture(const char* name)
{
    std::ifstream in(std::string(TREVOLAN_SOURCE_DIR) + "/tests/platform/fixtures/" + name, std::ios::binary);
    return std::vector<uint8_t>((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
}

std::vector<uint8_t> bytesOf(std::span<const uint8_t> span)
{
    return std::vector<uint8_t>(span.begin(), span.end());
}

TEST(Resources, CompiledFilesAreFoundByTypeAndId)
{
    std::vector<uint8_t> numbered = fixture("resource-243.bin");
    ASSERT_GT(numbered.size(), 8u);
    // The number 243, the string "243" and "#243" all find the same resource.
    EXPECT_EQ(bytesOf(findResource(kModule, "TESTDATA", 243)), numbered);  // zero bytes included
    EXPECT_EQ(bytesOf(findResource(kModule, "TESTDATA", "243")), numbered);
    EXPECT_EQ(bytesOf(findResource(kModule, "TESTDATA", "#243")), numbered);
    // Type and name match ignoring case.
    EXPECT_EQ(bytesOf(findResource(kModule, "testdata", "greeting")), fixture("resource-greeting.txt"));
    EXPECT_EQ(bytesOf(findResource(kModule, "TestData", "GREETING")), fixture("resource-greeting.txt"));
}

TEST(Resources, AbsentOnesAreEmpty)
{
    EXPECT_TRUE(findResource(kModule, "TESTDATA", 244).empty());
    // "2430" is not found, so the whole id must match, not a prefix.
    EXPECT_TRUE(findResource(kModule, "TESTDATA", "2430").empty());
    EXPECT_TRUE(findResource(kModule, "VORBIS", 243).empty());
    EXPECT_TRUE(findResource("another-module", "TESTDATA", 243).empty());
    EXPECT_TRUE(findResource(kModule, "TESTDATA", "").empty());
}

TEST(Resources, AnUnloadedModuleLeavesNothingBehind)
{
    static const uint8_t bytes[] = {1, 2, 3};
    plat::registerResource("unloading-module", "IMAGES", "7", bytes, sizeof bytes);
    plat::registerResource("unloading-module", "VORBIS", "7", bytes, sizeof bytes);
    EXPECT_EQ(findResource("unloading-module", "IMAGES", 7).size(), 3u);
    // Unregistering by type ignores case and leaves the module's other types in place.
    plat::unregisterResources("unloading-module", "images");
    EXPECT_TRUE(findResource("unloading-module", "IMAGES", 7).empty());
    // The span points at the registered array itself.
    EXPECT_EQ(findResource("unloading-module", "VORBIS", 7).data(), bytes);
    plat::unregisterResources("unloading-module", "VORBIS");
    // Dropping a run-time module's resources leaves the compiled module's resources untouched.
    EXPECT_FALSE(findResource(kModule, "TESTDATA", 243).empty());
}

}  // namespace
