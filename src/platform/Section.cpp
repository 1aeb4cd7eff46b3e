/*
 * Creates fixed-size shared sections on an anonymous memory file or a temporary file and maps
 * windows of them with mmap. create reserves the full size through reserve before a Section owns
 * the descriptor, and removes the file itself when reserving fails. view replaces any earlier
 * mapping; closeSection, detachFile and the destructor tear down in the order view, descriptor,
 * then file.
 */
#include "platform/Section.h"

#include "platform/Files.h"

#include <fcntl.h>
#include <sys/mman.h>
#include <unistd.h>

#include <cerrno>
#include <cstdint>
#include <utility>

namespace plat {

namespace {

// What view() hands out for an empty range: a valid address that nobody reads through.
uint8_t s_emptyView = 0;

// Reserves the whole size so that a later write cannot fault for want of space. File systems without
// fallocate get a sparse file instead.
bool reserve(int fd, uint64_t size)
{
    // off_t is signed, so a size above INT64_MAX cannot be passed on.
    if (size > static_cast<uint64_t>(INT64_MAX)) {
        errno = EFBIG;
        return false;
    }
    int rc;
    do {
        rc = ::fallocate(fd, 0, 0, static_cast<off_t>(size));
    } while (rc != 0 && errno == EINTR);
    if (rc == 0)
        return true;
    // Only a file system lacking fallocate falls back; any other failure, such as ENOSPC, fails
    // the create.
    if (errno != EOPNOTSUPP && errno != ENOSYS)
        return false;
    return ::ftruncate(fd, static_cast<off_t>(size)) == 0;
}

}  // namespace

std::unique_ptr<Section> Section::create(uint64_t sizeBytes, Backing backing, int* error, std::string_view tempPrefix)
{
    auto fail = [&](int err) {
        if (error)
            *error = err;
        return nullptr;
    };
    if (sizeBytes == 0)
        return fail(EINVAL);
    std::string path;
    int fd = backing == Backing::Memory ? ::memfd_create("trevolan-section", MFD_CLOEXEC)
                                        : openUniqueTempFile(tempFolder(), tempPrefix, path);
    if (fd < 0)
        return fail(errno);
    if (!reserve(fd, sizeBytes)) {
        // errno is saved before close and unlink can change it.
        int err = errno;
        ::close(fd);
        if (!path.empty())
            ::unlink(path.c_str());
        return fail(err);
    }
    if (error)
        *error = 0;
    return std::unique_ptr<Section>(new Section(fd, sizeBytes, backing, std::move(path)));
}

Section::Section(int fd, uint64_t size, Backing backing, std::string path)
    : m_fd(fd)
    , m_size(size)
    , m_backing(backing)
    , m_path(std::move(path))
{
}

Section::~Section()
{
    closeSection();
    if (!m_path.empty())
        ::unlink(m_path.c_str());
}

void Section::closeView()
{
    if (m_viewBase)
        ::munmap(m_viewBase, m_viewLength);
    m_viewBase = nullptr;
    m_viewLength = 0;
}

void Section::closeSection()
{
    closeView();
    if (m_fd >= 0)
        ::close(m_fd);
    m_fd = -1;
}

uint8_t* Section::view(uint64_t offset, size_t length)
{
    closeView();
    // Tested as length > size - offset so that offset + length cannot wrap.
    if (m_fd < 0 || offset > m_size || length > m_size - offset)
        return nullptr;
    if (length == 0)
        return &s_emptyView;
    // The map starts at the granularity boundary below offset: offset 70000 with length 100 maps
    // 4564 bytes from 65536 and returns the mapping's start plus 4464.
    uint64_t base = offset & ~(kAllocationGranularity - 1);
    uint64_t mapLength = offset + length - base;
    // Can only be true where size_t is narrower than 64 bits.
    if (mapLength > SIZE_MAX)
        return nullptr;
    void* p = ::mmap(nullptr, static_cast<size_t>(mapLength), PROT_READ | PROT_WRITE, MAP_SHARED, m_fd,
                     static_cast<off_t>(base));
    if (p == MAP_FAILED)
        return nullptr;
    m_viewBase = p;
    m_viewLength = static_cast<size_t>(mapLength);
    return static_cast<uint8_t*>(p) + (offset - base);
}

std::string Section::detachFile()
{
    closeSection();
    // Emptying the path stops the destructor from unlinking the file; the closed descriptor makes
    // later views fail.
    return std::exchange(m_path, std::string());
}

}  // namespace plat
