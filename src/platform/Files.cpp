/*
 * Maps between POSIX files and attribute bits and 100 ns file times counted from 1601, and creates
 * unique temporary files and chains of folders. Bits that the file type, the mode or a leading-dot
 * name express are derived on every read; the rest travel in a 4-byte little-endian extended
 * attribute, read through carriedBits and written by setFileAttributes, which briefly grants the
 * owner write permission so the attribute can change before the final chmod. fileTimeFromUnix
 * shifts by the 1601-to-1970 offset and saturates at both ends; getFileTimes and setFileTimes
 * apply the conversions to statx and utimensat.
 */
#include "platform/Files.h"

#include <fcntl.h>
#include <sys/random.h>
#include <sys/stat.h>
#include <sys/xattr.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstdlib>

namespace plat {

namespace {

constexpr uint64_t kTicksPerSecond = 10'000'000;
constexpr int64_t kUnixEpochSeconds = 11'644'473'600;  // seconds from 1601-01-01 to 1970-01-01
constexpr int kTempNameAttempts = 100;

// Bits that the file itself expresses, so the extended attribute never carries them.
constexpr uint32_t kDerivedBits = FILE_ATTRIBUTE_READONLY | FILE_ATTRIBUTE_DIRECTORY | FILE_ATTRIBUTE_NORMAL;

std::string_view baseName(std::string_view path)
{
    // Trailing slashes are dropped but a lone "/" stays: "a/b/" gives "b".
    while (path.size() > 1 && path.back() == '/')
        path.remove_suffix(1);
    size_t slash = path.rfind('/');
    return slash == std::string_view::npos ? path : path.substr(slash + 1);
}

bool dotNamed(std::string_view path)
{
    std::string_view name = baseName(path);
    // "." and ".." are not hidden; ".x" is.
    return name.size() > 1 && name[0] == '.' && name != "..";
}

std::optional<uint32_t> carriedBits(const std::string& path)
{
    uint8_t raw[4];
    ssize_t n = getxattr(path.c_str(), kAttributesXattr, raw, sizeof raw);
    // Missing, unreadable and wrong-sized values alike mean nothing carried.
    if (n != static_cast<ssize_t>(sizeof raw))
        return std::nullopt;
    return static_cast<uint32_t>(raw[0]) | static_cast<uint32_t>(raw[1]) << 8 |
           static_cast<uint32_t>(raw[2]) << 16 | static_cast<uint32_t>(raw[3]) << 24;
}

bool xattrUnsupported(int err)
{
    // EPERM counts too: a file system refusing user attributes is treated as lacking them.
    return err == ENOTSUP || err == EOPNOTSUPP || err == EPERM;
}

}  // namespace

std::string tempFolder()
{
    std::string folder = "/tmp/";
    // A relative TMPDIR is ignored.
    if (const char* dir = std::getenv("TMPDIR"); dir && dir[0] == '/') {
        folder = dir;
        if (folder.back() != '/')
            folder.push_back('/');
    }
    return folder;
}

int openUniqueTempFile(std::string_view folder, std::string_view prefix, std::string& path)
{
    // A '/' would place the file outside `folder`, a NUL would cut the name at c_str.
    if (prefix.find('/') != std::string_view::npos || prefix.find('\0') != std::string_view::npos) {
        errno = EINVAL;
        return -1;
    }
    std::string base(folder);
    // An empty folder means the current directory.
    if (base.empty())
        base = "./";
    else if (base.back() != '/')
        base.push_back('/');
    for (int attempt = 0; attempt < kTempNameAttempts; ++attempt) {
        uint32_t random = 0;
        // A failed getrandom returns -1 with its own errno.
        if (getrandom(&random, sizeof random, 0) != static_cast<ssize_t>(sizeof random))
            return -1;
        char suffix[16];
        // 8 hex digits, ".tmp" and the terminator take 13 of the 16 bytes.
        std::snprintf(suffix, sizeof suffix, "%08X.tmp", random);
        std::string candidate = base + std::string(prefix) + suffix;
        // O_EXCL makes a name already taken fail with EEXIST instead of opening it; O_NOFOLLOW
        // refuses a final symlink.
        int fd = ::open(candidate.c_str(), O_RDWR | O_CREAT | O_EXCL | O_CLOEXEC | O_NOFOLLOW, 0600);
        if (fd >= 0) {
            path = std::move(candidate);
            return fd;
        }
        // Only a name clash is retried, up to kTempNameAttempts times; other errors return at
        // once.
        if (errno != EEXIST)
            return -1;
    }
    // Every attempt collided.
    errno = EEXIST;
    return -1;
}

std::optional<std::string> createUniqueTempFile(std::string_view folder, std::string_view prefix)
{
    std::string path;
    int fd = openUniqueTempFile(folder, prefix, path);
    if (fd < 0)
        return std::nullopt;
    ::close(fd);
    return path;
}

bool createFolders(const std::string& path, mode_t mode)
{
    if (path.empty())
        return false;
    // Starting at 1 skips an absolute path's leading '/'; "/a/b/c" makes "/a" and "/a/b", then
    // "/a/b/c" below. EEXIST is tolerated even for a file, which the final stat catches.
    for (size_t pos = path.find('/', 1); pos != std::string::npos; pos = path.find('/', pos + 1)) {
        std::string prefix = path.substr(0, pos);
        if (::mkdir(prefix.c_str(), mode) != 0 && errno != EEXIST)
            return false;
    }
    if (::mkdir(path.c_str(), mode) != 0 && errno != EEXIST)
        return false;
    struct stat st {};
    return ::stat(path.c_str(), &st) == 0 && S_ISDIR(st.st_mode);
}

uint64_t fileTimeFromUnix(const timespec& ts)
{
    // Before 1601 clamps to 0.
    if (ts.tv_sec < -kUnixEpochSeconds)
        return 0;
    uint64_t seconds = static_cast<uint64_t>(ts.tv_sec + kUnixEpochSeconds);
    // Leaves room for the sub-second ticks, which stay below kTicksPerSecond; larger times
    // saturate.
    if (seconds > (UINT64_MAX - kTicksPerSecond) / kTicksPerSecond)
        return UINT64_MAX;
    // Negative nanoseconds count as 0; whole seconds in tv_nsec are dropped.
    uint64_t nsec = ts.tv_nsec < 0 ? 0 : static_cast<uint64_t>(ts.tv_nsec) % 1'000'000'000;
    // Example: the Unix epoch gives 11,644,473,600 × 10,000,000, which is kFileTimeUnixEpoch.
    return seconds * kTicksPerSecond + nsec / 100;
}

uint64_t fileTimeFromUnixSeconds(int64_t seconds)
{
    timespec ts{};
    ts.tv_sec = static_cast<time_t>(seconds);
    return fileTimeFromUnix(ts);
}

timespec unixFromFileTime(uint64_t fileTime)
{
    timespec ts{};
    ts.tv_sec = static_cast<time_t>(static_cast<int64_t>(fileTime / kTicksPerSecond) - kUnixEpochSeconds);
    ts.tv_nsec = static_cast<long>((fileTime % kTicksPerSecond) * 100);
    return ts;
}

std::optional<FileTimes> getFileTimes(const std::string& path)
{
    struct statx stx {};
    if (statx(AT_FDCWD, path.c_str(), 0, STATX_BASIC_STATS | STATX_BTIME, &stx) != 0)
        return std::nullopt;
    auto toFileTime = [](const statx_timestamp& t) {
        timespec ts{};
        ts.tv_sec = static_cast<time_t>(t.tv_sec);
        ts.tv_nsec = static_cast<long>(t.tv_nsec);
        return fileTimeFromUnix(ts);
    };
    FileTimes times;
    // Without a birth time from the file system, creation stays 0.
    if (stx.stx_mask & STATX_BTIME)
        times.creation = toFileTime(stx.stx_btime);
    times.lastAccess = toFileTime(stx.stx_atime);
    times.lastWrite = toFileTime(stx.stx_mtime);
    return times;
}

bool setFileTimes(const std::string& path, std::optional<uint64_t> /*creation*/, std::optional<uint64_t> lastAccess,
                  std::optional<uint64_t> lastWrite)
{
    timespec ts[2];
    // UTIME_OMIT leaves that time as it is.
    ts[0] = lastAccess ? unixFromFileTime(*lastAccess) : timespec{0, UTIME_OMIT};
    ts[1] = lastWrite ? unixFromFileTime(*lastWrite) : timespec{0, UTIME_OMIT};
    return utimensat(AT_FDCWD, path.c_str(), ts, 0) == 0;
}

std::optional<uint32_t> getFileAttributes(const std::string& path)
{
    struct stat st {};
    if (::stat(path.c_str(), &st) != 0)
        return std::nullopt;
    uint32_t bits = 0;
    if (S_ISDIR(st.st_mode))
        bits |= FILE_ATTRIBUTE_DIRECTORY;
    // Read-only only when nobody has write permission.
    if ((st.st_mode & (S_IWUSR | S_IWGRP | S_IWOTH)) == 0)
        bits |= FILE_ATTRIBUTE_READONLY;
    if (dotNamed(path))
        bits |= FILE_ATTRIBUTE_HIDDEN;
    // Derived bits found in the attribute are ignored; the file itself decides them.
    if (std::optional<uint32_t> carried = carriedBits(path))
        bits |= *carried & ~kDerivedBits;
    // No bit at all reads as NORMAL.
    return bits ? bits : FILE_ATTRIBUTE_NORMAL;
}

bool setFileAttributes(const std::string& path, uint32_t attributes)
{
    struct stat st {};
    if (::stat(path.c_str(), &st) != 0)
        return false;
    // Keeps the permission, setuid, setgid and sticky bits; only write bits change.
    mode_t mode = st.st_mode & 07777;
    constexpr mode_t kWriteBits = S_IWUSR | S_IWGRP | S_IWOTH;
    mode_t wanted = mode;
    // READONLY clears all three write bits; clearing it on a file with none restores the owner's
    // alone.
    if (attributes & FILE_ATTRIBUTE_READONLY)
        wanted &= ~kWriteBits;
    else if ((mode & kWriteBits) == 0)
        wanted |= S_IWUSR;

    // Extended attributes of a file without write permission cannot be changed: write them while the owner
    // may write, and take write permission away last.
    mode_t current = mode;
    // If this chmod fails the attribute is still tried and may fail in its turn.
    if ((current & S_IWUSR) == 0 && ::chmod(path.c_str(), current | S_IWUSR) == 0)
        current |= S_IWUSR;
    bool ok = true;
    uint32_t carried = attributes & ~kDerivedBits;
    if (dotNamed(path))
        carried &= ~FILE_ATTRIBUTE_HIDDEN;  // the name already says so
    if (carried == 0) {
        // ENODATA means the attribute was already absent, which is success.
        if (::removexattr(path.c_str(), kAttributesXattr) != 0 && errno != ENODATA && !xattrUnsupported(errno))
            ok = false;
    } else {
        const uint8_t raw[4] = {static_cast<uint8_t>(carried), static_cast<uint8_t>(carried >> 8),
                                static_cast<uint8_t>(carried >> 16), static_cast<uint8_t>(carried >> 24)};
        if (::setxattr(path.c_str(), kAttributesXattr, raw, sizeof raw, 0) != 0 && !xattrUnsupported(errno))
            ok = false;
    }
    // chmod only when the mode now differs from the one wanted, including the write bit granted
    // above.
    if (current != wanted && ::chmod(path.c_str(), wanted) != 0)
        ok = false;
    return ok;
}

}  // namespace plat
