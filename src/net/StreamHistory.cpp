/*
 * Keeps the ring m_entries from m_oldest, addressed by logical index through at(). Each reader
 * holds such an index, so every eviction in store shifts the readers down by one. A reader at
 * position -1 re-runs positioning on each read, either waiting for waitingFor or, when that is 0,
 * taking a fresh start. All state is under m_mutex, and store wakes waitForNewest through
 * m_stored.
 */
#include "net/StreamHistory.h"

#include "platform/Clock.h"

namespace trv {

StreamHistory::StreamHistory(FreshStart freshStart)
    : m_freshStart(freshStart)
{
}

void StreamHistory::setFreshStart(FreshStart freshStart)
{
    std::lock_guard guard(m_mutex);
    m_freshStart = freshStart;
}

bool StreamHistory::store(std::span<const uint8_t> body, uint32_t number)
{
    // The copy is made before the lock is taken.
    auto copy = std::make_shared<const std::vector<uint8_t>>(body.begin(), body.end());
    std::lock_guard guard(m_mutex);
    // Example: with newest 41 the body is stored as 42.
    if (number == 0)
        number = m_newest + 1;
    if (number <= m_newest)
        return false;
    if (m_count == kCapacity) {
        // A reader at index 0 stands on the entry about to go, so it is dropped.
        for (Reader& r : m_readers) {
            if (r.active && r.position == 0) {
                r.dropped = true;
                r.position = -1;
            }
        }
        m_entries[m_oldest] = Entry{};
        m_oldest = (m_oldest + 1) % kCapacity;
        --m_count;
        // A reader at 5 moves to 4 and stays on the same message; unpositioned readers stay at -1.
        for (Reader& r : m_readers) {
            if (r.position > 0)
                --r.position;
        }
    }
    // at(m_count) is the slot just after the newest.
    at(m_count) = Entry{number, std::move(copy)};
    ++m_count;
    m_newest = number;
    m_stored.notify_all();
    return true;
}

std::optional<int> StreamHistory::allocateReader()
{
    std::lock_guard guard(m_mutex);
    for (int i = 0; i < kReaderCount; ++i) {
        Reader& r = m_readers[static_cast<size_t>(i)];
        if (!r.active) {
            r = Reader{};
            r.active = true;
            r.allocatedTick = plat::tickCount();
            return i;
        }
    }
    return std::nullopt;
}

void StreamHistory::releaseReader(int reader)
{
    if (!validReader(reader))
        return;
    std::lock_guard guard(m_mutex);
    m_readers[static_cast<size_t>(reader)] = Reader{};
}

bool StreamHistory::readerActive(int reader) const
{
    if (!validReader(reader))
        return false;
    std::lock_guard guard(m_mutex);
    const Reader& r = m_readers[static_cast<size_t>(reader)];
    return r.active && !r.dropped;
}

void StreamHistory::position(int reader, uint32_t afterNumber)
{
    if (!validReader(reader))
        return;
    std::lock_guard guard(m_mutex);
    Reader& r = m_readers[static_cast<size_t>(reader)];
    if (r.active && !r.dropped)
        positionLocked(r, afterNumber);
}

void StreamHistory::positionLocked(Reader& reader, uint32_t afterNumber)
{
    if (afterNumber == 0) {
        positionFreshLocked(reader);
        return;
    }
    // Example: numbers 10, 11, 12 and afterNumber 11 give index 2; afterNumber 12 finds none, so
    // the reader waits for 12 and read retries.
    for (size_t i = 0; i < m_count; ++i) {
        if (at(i).number > afterNumber) {
            reader.position = static_cast<int>(i);
            reader.waitingFor = 0;
            return;
        }
    }
    reader.position = -1;
    reader.waitingFor = afterNumber;
}

void StreamHistory::positionFreshLocked(Reader& reader)
{
    // An empty history leaves the reader unpositioned, and its next read tries again.
    if (m_count == 0)
        return;
    // Example: depth 20 and fraction 255 over 100 entries start at index 80; the default fraction
    // 0 gives start m_count, the slot the next stored message will fill.
    const uint64_t back = uint64_t{m_freshStart.depth} * m_freshStart.fraction / 255;
    size_t start;
    // When the depth reaches the count: 5 entries, depth 20 and fraction 25 give back 1 and start
    // 3; a back of 5 or more starts at 0.
    if (m_freshStart.depth >= m_count)
        start = back >= m_count ? 0 : m_count - static_cast<size_t>(back) - 1;
    else
        start = m_count - static_cast<size_t>(back);
    if (start < m_count) {
        // Walks back to an entry with a body, stopping at the oldest.
        while (start > 0 && !at(start).hasBody())
            --start;
    }
    reader.position = static_cast<int>(start);
    reader.waitingFor = 0;
}

StreamHistory::ReadResult StreamHistory::read(int reader)
{
    ReadResult result;
    if (!validReader(reader))
        return result;
    std::lock_guard guard(m_mutex);
    Reader& r = m_readers[static_cast<size_t>(reader)];
    if (!r.active || r.dropped)
        return result;
    if (r.position < 0)
        positionLocked(r, r.waitingFor);
    result.status = ReadResult::Status::NothingYet;
    if (r.position < 0)
        return result;
    // An entry without a body has nothing to hand out; the reader passes over it.
    while (static_cast<size_t>(r.position) < m_count) {
        const Entry& e = at(static_cast<size_t>(r.position));
        ++r.position;
        if (e.hasBody()) {
            r.lastRead = e.number;
            result.status = ReadResult::Status::Message;
            result.body = e.body;
            result.number = e.number;
            return result;
        }
    }
    return result;
}

bool StreamHistory::contains(uint32_t number) const
{
    std::lock_guard guard(m_mutex);
    // The search ends at the first entry without a body, counting from the oldest.
    for (size_t i = 0; i < m_count && at(i).hasBody(); ++i) {
        if (at(i).number == number)
            return true;
    }
    return false;
}

void StreamHistory::clear()
{
    std::lock_guard guard(m_mutex);
    for (Entry& e : m_entries)
        e = Entry{};
    m_oldest = 0;
    m_count = 0;
    m_newest = 0;
    for (Reader& r : m_readers) {
        if (r.active) {
            r.dropped = true;
            r.position = -1;
        }
    }
}

uint32_t StreamHistory::newest() const
{
    std::lock_guard guard(m_mutex);
    return m_newest;
}

StreamHistory::Extent StreamHistory::extent() const
{
    std::lock_guard guard(m_mutex);
    if (m_count == 0)
        return {};
    return {at(0).number, at(m_count - 1).number, m_count};
}

bool StreamHistory::waitForNewest(uint32_t number, uint32_t timeoutMs)
{
    plat::Clock& clock = plat::clock();
    // The deadline is fixed once, so repeated wake-ups never extend the total wait.
    const uint64_t deadline = clock.nowMs() + timeoutMs;
    std::unique_lock lock(m_mutex);
    while (m_newest < number) {
        if (clock.nowMs() >= deadline)
            return false;
        clock.waitUntil(lock, m_stored, deadline);
    }
    return true;
}

size_t StreamHistory::count() const
{
    std::lock_guard guard(m_mutex);
    return m_count;
}

}  // namespace trv
