#pragma once

#include <array>
#include <condition_variable>
#include <cstddef>
#include <cstdint>
#include <memory>
#include <mutex>
#include <optional>
#include <span>
#include <vector>

namespace trv {

// A numbered message body as the history holds it. Bodies never change once stored, so every reader shares
// the one copy instead of taking its own.
using MessageBody = std::shared_ptr<const std::vector<uint8_t>>;

// Where a fresh reader starts: D messages back from the newest (entry tag 13), scaled by F / 255 (entry
// tag 14).
struct FreshStart {
    uint32_t depth = 20;
    uint32_t fraction = 0;
};

// The newest 2048 numbered stream messages, oldest first, and up to 10 readers walking them: every child
// link and the local playback. Everything runs under the history's own lock, taken by the network thread
// (store, child readers) and the window thread (playback).
class StreamHistory {
public:
    static constexpr size_t kCapacity = 2048;
    static constexpr int kReaderCount = 10;

    struct ReadResult {
        enum class Status {
            Message,     // `body` and `number` hold the next message
            NothingYet,  // the reader waits for a message not stored yet
            Failed,      // no such reader, or it was released (overtaken by the ring)
        };
        Status status = Status::Failed;
        MessageBody body;
        uint32_t number = 0;
    };

    explicit StreamHistory(FreshStart freshStart = {});

    // Number 0 stands for the newest + 1. A number not newer than the newest is refused. When full, the
    // oldest message goes and every reader standing on it is dropped: its reads fail until it is released.
    bool store(std::span<const uint8_t> body, uint32_t number);
    // The index of a free reader, or nothing when all 10 are taken.
    std::optional<int> allocateReader();
    void releaseReader(int reader);
    // Places the reader on the first message newer than `afterNumber`, or makes it wait for `afterNumber`
    // when none is. `afterNumber` 0 is a fresh start some way back from the newest.
    void position(int reader, uint32_t afterNumber);
    ReadResult read(int reader);
    bool contains(uint32_t number) const;
    // Frees every message and drops every reader (its reads fail until its owner releases it).
    void clear();

    uint32_t newest() const;
    size_t count() const;
    // The oldest and newest numbers held and how many messages, read at one moment; all 0 when empty.
    struct Extent {
        uint32_t oldest = 0;
        uint32_t newest = 0;
        size_t count = 0;
    };
    Extent extent() const;
    // Waits on the process clock until a message numbered `number` or later is stored; false after
    // `timeoutMs` without one.
    bool waitForNewest(uint32_t number, uint32_t timeoutMs);
    bool readerActive(int reader) const;
    void setFreshStart(FreshStart freshStart);

private:
    struct Entry {
        uint32_t number = 0;
        MessageBody body;  // null or empty: an entry without a body
        bool hasBody() const { return body && !body->empty(); }
    };
    struct Reader {
        bool active = false;
        int position = -1;        // logical entry index; -1 = not positioned
        uint32_t waitingFor = 0;  // 0 = none
        uint32_t lastRead = 0;
        uint32_t allocatedTick = 0;
        // Released by the history (overtaken by the ring, or cleared): reads fail, but the slot stays taken
        // until its owner releases it, so a new owner never shares it with the old one.
        bool dropped = false;
    };

    const Entry& at(size_t index) const { return m_entries[(m_oldest + index) % kCapacity]; }
    Entry& at(size_t index) { return m_entries[(m_oldest + index) % kCapacity]; }
    bool validReader(int reader) const { return reader >= 0 && reader < kReaderCount; }
    void positionLocked(Reader& reader, uint32_t afterNumber);
    void positionFreshLocked(Reader& reader);

    mutable std::mutex m_mutex;
    std::condition_variable m_stored;        // notified under m_mutex when a message is stored
    std::array<Entry, kCapacity> m_entries;  // guarded by m_mutex; a ring from m_oldest
    size_t m_oldest = 0;                     // guarded by m_mutex
    size_t m_count = 0;                      // guarded by m_mutex
    uint32_t m_newest = 0;                   // guarded by m_mutex
    std::array<Reader, kReaderCount> m_readers;  // guarded by m_mutex
    FreshStart m_freshStart;                 // guarded by m_mutex
};

}  // namespace trv
