#pragma once

#include <sys/types.h>
#include <time.h>

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

namespace plat {

// File attribute bits, with the numbers they have in stored objects and on the wire.
constexpr uint32_t FILE_ATTRIBUTE_READONLY = 0x1;
constexpr uint32_t FILE_ATTRIBUTE_HIDDEN = 0x2;
constexpr uint32_t FILE_ATTRIBUTE_SYSTEM = 0x4;
constexpr uint32_t FILE_ATTRIBUTE_DIRECTORY = 0x10;
constexpr uint32_t FILE_ATTRIBUTE_ARCHIVE = 0x20;
constexpr uint32_t FILE_ATTRIBUTE_NORMAL = 0x80;
constexpr uint32_t FILE_ATTRIBUTE_TEMPORARY = 0x100;

// The extended attribute that carries the bits a POSIX file cannot express (u32, little-endian).
constexpr const char* kAttributesXattr = "user.trevolan.attributes";

// 100 ns intervals from 1601-01-01 to 1970-01-01.
constexpr uint64_t kFileTimeUnixEpoch = 116444736000000000ull;

// The temporary folder, with a trailing '/': $TMPDIR when it is an absolute path, else /tmp.
std::string tempFolder();

// Creates a new empty file "<folder><prefix><8 hex digits>.tmp" (mode 0600, never an existing one) and returns
// its path; nullopt when none could be made. `folder` may lack the trailing '/'. The prefix may not hold '/'.
std::optional<std::string> createUniqueTempFile(std::string_view folder, std::string_view prefix);
// As createUniqueTempFile, returning the open descriptor (read-write, close-on-exec) or -1 with errno set.
int openUniqueTempFile(std::string_view folder, std::string_view prefix, std::string& path);

// Creates `path` and every missing folder above it with `mode`. True when the folder exists afterwards.
bool createFolders(const std::string& path, mode_t mode);

// FILETIME <-> Unix time. Times before 1601 clamp to 0.
uint64_t fileTimeFromUnix(const timespec& ts);
uint64_t fileTimeFromUnixSeconds(int64_t seconds);
timespec unixFromFileTime(uint64_t fileTime);

struct FileTimes {
    uint64_t creation = 0;  // 0 when the file system keeps no birth time
    uint64_t lastAccess = 0;
    uint64_t lastWrite = 0;
};
std::optional<FileTimes> getFileTimes(const std::string& path);
// Sets the times given; an absent one stays. The birth time of a file cannot be set on Linux: `creation` is
// accepted and ignored.
bool setFileTimes(const std::string& path, std::optional<uint64_t> creation, std::optional<uint64_t> lastAccess,
                  std::optional<uint64_t> lastWrite);

// Attribute bits from the file itself: DIRECTORY from its type, READONLY when no write bit is set, HIDDEN for a
// name with a leading dot, plus whatever the extended attribute carries; NORMAL when nothing else applies.
// nullopt when the file does not exist.
std::optional<uint32_t> getFileAttributes(const std::string& path);
// READONLY clears every write bit; clearing it gives the owner write permission back. DIRECTORY and NORMAL
// are not stored. The other bits go into the extended attribute (removed when none are left). When the file
// system holds no user extended attributes those bits are dropped, not faked: the call still succeeds.
bool setFileAttributes(const std::string& path, uint32_t attributes);

}  // namespace plat
