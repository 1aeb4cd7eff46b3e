#pragma once

#include <cstddef>
#include <cstdint>
#include <memory>
#include <string>
#include <string_view>

namespace plat {

// Views start at multiples of this.
constexpr uint64_t kAllocationGranularity = 65536;

// An unnamed shared-memory section of a fixed size, backed by memory or by a temporary file that is removed
// when the section closes. Its whole size is reserved at creation, so running out of memory or disk shows as
// a failed create, not as a fault on a later write. One view is mapped at a time.
class Section {
public:
    enum class Backing { Memory, TemporaryFile };

    // nullptr on failure, with the errno value in `error` when given. A size of 0 is refused.
    static std::unique_ptr<Section> create(uint64_t sizeBytes, Backing backing, int* error = nullptr,
                                           std::string_view tempPrefix = "TR");
    ~Section();
    Section(const Section&) = delete;
    Section& operator=(const Section&) = delete;

    uint64_t size() const { return m_size; }
    Backing backing() const { return m_backing; }
    // The backing file's path; empty for a memory section or after detachFile.
    const std::string& filePath() const { return m_path; }

    // Unmaps the current view and maps one from `offset` rounded down to the allocation granularity up to
    // offset + length; returns the address of `offset` in it. nullptr when the range does not lie inside the
    // section or the mapping fails. A length of 0 gives a non-null address through which nothing may be read.
    // The address of an earlier view is invalid afterwards.
    uint8_t* view(uint64_t offset, size_t length);
    void closeView();

    // Ends the section but keeps its backing file, whose path is returned (empty for a memory section); the
    // caller owns the file from then on. Every later view fails.
    std::string detachFile();

private:
    Section(int fd, uint64_t size, Backing backing, std::string path);
    void closeSection();

    int m_fd;
    uint64_t m_size;
    Backing m_backing;
    std::string m_path;
    void* m_viewBase = nullptr;
    size_t m_viewLength = 0;
};

}  // namespace plat
