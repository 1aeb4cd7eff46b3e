#include "net/StreamHistory.h"

#include "platform/Clock.h"

#include <gtest/gtest.h>

#include <atomic>
#include <optional>
#include <thread>
#include <vector>

namespace trv {
namespace {

using Status = StreamHistory::ReadResult::Status;

std::vector<uint8_t> bodyOf(uint32_t number)
{
    return {static_cast<uint8_t>(number), static_cast<uint8_t>(number >> 8), 0x5A};
}

void storeRange(StreamHistory& h, uint32_t first, uint32_t last)
{
    for (uint32_t n = first; n <= last; ++n)
        ASSERT_TRUE(h.store(bodyOf(n), n));
}

// The numbers a reader gets until it has nothing more.
std::vector<uint32_t> drain(StreamHistory& h, int reader)
{
    std::vector<uint32_t> numbers;
    for (;;) {
        auto r = h.read(reader);
        if (r.status != Status::Message)
            return numbers;
        EXPECT_EQ(*r.body, bodyOf(r.number));
        numbers.push_back(r.number);
    }
}

TEST(StreamHistory, RefusesNumbersNotNewerAndTakesZeroAsTheNext)
{
    StreamHistory h;
    EXPECT_TRUE(h.store(bodyOf(7), 0));
    EXPECT_EQ(h.newest(), 1u);  // 0 stood for newest + 1
    EXPECT_TRUE(h.store(bodyOf(5), 5));
    EXPECT_FALSE(h.store(bodyOf(5), 5));
    EXPECT_FALSE(h.store(bodyOf(4), 4));
    EXPECT_TRUE(h.store(bodyOf(6), 0));
    EXPECT_EQ(h.newest(), 6u);
    EXPECT_EQ(h.count(), 3u);
    EXPECT_TRUE(h.contains(5));
    EXPECT_FALSE(h.contains(4));
}

TEST(StreamHistory, The2049thMessageDropsTheOldestAndReleasesReadersStandingOnIt)
{
    StreamHistory h;
    storeRange(h, 11, 10 + StreamHistory::kCapacity);  // 11 .. 2058
    auto onOldest = h.allocateReader();
    auto further = h.allocateReader();
    auto atEnd = h.allocateReader();
    ASSERT_TRUE(onOldest && further && atEnd);
    h.position(*onOldest, 1);  // older than the oldest: stands on 11
    h.position(*further, 20);
    h.position(*atEnd, 2058);

    ASSERT_TRUE(h.store(bodyOf(2059), 2059));
    EXPECT_EQ(h.count(), StreamHistory::kCapacity);
    EXPECT_FALSE(h.contains(11));
    EXPECT_TRUE(h.contains(12));
    EXPECT_TRUE(h.contains(2059));
    // Overtaken: released, its next read fails (the child link then closes).
    EXPECT_FALSE(h.readerActive(*onOldest));
    EXPECT_EQ(h.read(*onOldest).status, Status::Failed);
    // The others keep their places.
    std::vector<uint32_t> got = drain(h, *further);
    ASSERT_EQ(got.size(), 2059u - 20u);
    EXPECT_EQ(got.front(), 21u);
    EXPECT_EQ(got.back(), 2059u);
    EXPECT_EQ(drain(h, *atEnd), std::vector<uint32_t>{2059});
    // Its slot stays taken until its owner lets it go: a new owner never shares it with the old one.
    auto another = h.allocateReader();
    ASSERT_TRUE(another);
    EXPECT_NE(another, onOldest);
    EXPECT_EQ(h.read(*onOldest).status, Status::Failed);
    h.releaseReader(*onOldest);
    EXPECT_EQ(h.allocateReader(), onOldest);
}

TEST(StreamHistory, AReaderAtTheEndFollowsTheRingForAFullTurnAndMore)
{
    StreamHistory h({20, 255});  // its first read, with 7 held, starts at the oldest
    auto r = h.allocateReader();
    ASSERT_TRUE(r);
    uint32_t expected = 1;
    for (uint32_t n = 1; n <= 3 * StreamHistory::kCapacity + 5; ++n) {
        ASSERT_TRUE(h.store(bodyOf(n), n));
        if (n % 7 == 0) {  // reads in bursts, never falling a full ring behind
            for (uint32_t got : drain(h, *r))
                ASSERT_EQ(got, expected++);
        }
    }
    for (uint32_t got : drain(h, *r))
        ASSERT_EQ(got, expected++);
    EXPECT_EQ(expected, 3 * StreamHistory::kCapacity + 6);
}

struct FreshCase {
    uint32_t held, depth, fraction;
    std::optional<uint32_t> firstNumber;  // nothing: the reader has nothing to read yet
};

class StreamHistoryFresh : public ::testing::TestWithParam<FreshCase> {};

TEST_P(StreamHistoryFresh, StartsBackFromTheNewestByDepthTimesFraction)
{
    const FreshCase c = GetParam();
    StreamHistory h({c.depth, c.fraction});
    storeRange(h, 1, c.held);
    auto r = h.allocateReader();
    ASSERT_TRUE(r);
    h.position(*r, 0);
    auto first = h.read(*r);
    if (c.firstNumber) {
        ASSERT_EQ(first.status, Status::Message);
        EXPECT_EQ(first.number, *c.firstNumber);
    } else {
        EXPECT_EQ(first.status, Status::NothingYet);
    }
}

INSTANTIATE_TEST_SUITE_P(Cases, StreamHistoryFresh,
                         ::testing::Values(FreshCase{100, 20, 255, 81},   // 20 back
                                           FreshCase{10, 20, 255, 1},     // fewer held than asked: the oldest
                                           FreshCase{20, 20, 255, 1},     // D = count: one lower, floored at 0
                                           FreshCase{15, 20, 128, 5},     // 15 - 10 - 1 = index 4
                                           FreshCase{100, 20, 128, 91},   // 100 - 10 = index 90
                                           FreshCase{100, 20, 0, {}},     // F = 0: at the newest end
                                           FreshCase{2048, 255, 255, 1794}));

TEST(StreamHistory, AFreshReaderWithNothingHeldPlacesItselfAtItsFirstRead)
{
    StreamHistory h({20, 255});
    auto r = h.allocateReader();
    ASSERT_TRUE(r);
    h.position(*r, 0);
    EXPECT_EQ(h.read(*r).status, Status::NothingYet);
    storeRange(h, 1, 3);
    EXPECT_EQ(drain(h, *r), (std::vector<uint32_t>{1, 2, 3}));
}

TEST(StreamHistory, AReaderAfterANumberNotHeldYetWaitsForIt)
{
    StreamHistory h;
    storeRange(h, 1, 5);
    auto r = h.allocateReader();
    ASSERT_TRUE(r);
    h.position(*r, 8);
    EXPECT_EQ(h.read(*r).status, Status::NothingYet);
    storeRange(h, 6, 8);
    EXPECT_EQ(h.read(*r).status, Status::NothingYet);  // 8 itself is not after 8
    storeRange(h, 9, 10);
    EXPECT_EQ(drain(h, *r), (std::vector<uint32_t>{9, 10}));
}

TEST(StreamHistory, EmptyBodiesAreStepsWithoutContent)
{
    StreamHistory h({2, 255});
    storeRange(h, 1, 3);
    ASSERT_TRUE(h.store({}, 4));
    ASSERT_TRUE(h.store({}, 5));
    // Two back from five held is index 3, which has no body: the start steps back to 3.
    auto r = h.allocateReader();
    ASSERT_TRUE(r);
    h.position(*r, 0);
    EXPECT_EQ(drain(h, *r), std::vector<uint32_t>{3});
    // contains stops at the first entry without a body.
    EXPECT_TRUE(h.contains(3));
    EXPECT_FALSE(h.contains(4));
}

TEST(StreamHistory, TenReadersAtMostAndClearReleasesThemAll)
{
    StreamHistory h;
    std::vector<int> readers;
    for (int i = 0; i < StreamHistory::kReaderCount; ++i) {
        auto r = h.allocateReader();
        ASSERT_TRUE(r);
        readers.push_back(*r);
    }
    EXPECT_FALSE(h.allocateReader());
    h.releaseReader(readers[3]);
    EXPECT_EQ(h.allocateReader(), readers[3]);
    h.releaseReader(-1);  // ignored
    h.releaseReader(StreamHistory::kReaderCount);
    EXPECT_EQ(h.read(StreamHistory::kReaderCount).status, Status::Failed);

    storeRange(h, 1, 4);
    h.clear();
    EXPECT_EQ(h.count(), 0u);
    EXPECT_EQ(h.newest(), 0u);
    for (int r : readers)
        EXPECT_EQ(h.read(r).status, Status::Failed);
    EXPECT_TRUE(h.store(bodyOf(1), 1));  // numbering starts over
}

TEST(StreamHistory, AWaitForANumberEndsWhenItIsStoredOrAtItsTimeOut)
{
    plat::ScopedManualClock clock;
    StreamHistory h;
    ASSERT_TRUE(h.store(bodyOf(1), 1));
    EXPECT_TRUE(h.waitForNewest(1, 0));  // held already: no wait
    std::atomic<int> stored{-1}, timedOut{-1};
    std::thread waiter([&] { stored = h.waitForNewest(3, 1000); });
    ASSERT_TRUE(clock->awaitWaiters(1));
    ASSERT_TRUE(h.store(bodyOf(2), 2));  // not enough: the waiter goes on waiting
    ASSERT_TRUE(h.store(bodyOf(3), 3));
    waiter.join();
    EXPECT_EQ(stored, 1);

    std::thread late([&] { timedOut = h.waitForNewest(4, 1000); });
    ASSERT_TRUE(clock->awaitWaiters(1));
    clock->advance(999);
    ASSERT_TRUE(clock->awaitWaiters(1));
    EXPECT_EQ(timedOut, -1);
    clock->advance(1);
    late.join();
    EXPECT_EQ(timedOut, 0);
}

// The network thread stores while the window thread reads: every number arrives once and in order, or the
// reader is released for falling a whole ring behind. Meant for the thread checker.
TEST(StreamHistory, OneThreadStoresWhileAnotherReads)
{
    StreamHistory h({20, 255});
    ASSERT_TRUE(h.store(bodyOf(1), 1));
    auto r = h.allocateReader();
    ASSERT_TRUE(r);
    h.position(*r, 0);  // one held: starts on it
    constexpr uint32_t kMessages = 20000;
    std::thread writer([&] {
        for (uint32_t n = 2; n <= kMessages; ++n)
            h.store(bodyOf(n), n);
    });
    uint32_t last = 0;
    bool released = false;
    bool inOrder = true;
    while (last < kMessages && !released && inOrder) {
        auto got = h.read(*r);
        if (got.status == Status::Failed) {
            released = true;
        } else if (got.status == Status::Message) {
            inOrder = got.number == last + 1 && *got.body == bodyOf(got.number);
            last = got.number;
        } else {
            std::this_thread::yield();
        }
    }
    writer.join();
    EXPECT_TRUE(inOrder) << "after " << last;
    EXPECT_TRUE(last == kMessages || released);
    EXPECT_EQ(h.newest(), kMessages);
}

}  // namespace
}  // namespace trv
