// The instance lock is one per user: tests of this folder take it in a folder of their own, so that a viewer
// or another test run of the same user cannot hold it. Child processes of a test inherit the folder.

#include "common/ChildProcess.h"

#include <cstdlib>
#include <memory>

namespace {

constexpr const char* kMarker = "TREVOLAN_HOST_TEST_LOCK_FOLDER";

std::unique_ptr<trvtest::TempDir> makeFolder()
{
    if (std::getenv(kMarker))
        return nullptr;
    auto folder = std::make_unique<trvtest::TempDir>();
    ::setenv("XDG_RUNTIME_DIR", folder->path().c_str(), 1);
    ::setenv(kMarker, folder->path().c_str(), 1);
    return folder;
}

const std::unique_ptr<trvtest::TempDir> s_folder = makeFolder();

}  // namespace
