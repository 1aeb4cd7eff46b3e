/*
 * Checks LockedQueue, a queue of pointers that stores each pointer with a 32-bit value. Pushes go
 * to the back, and items can be peeked at or popped from either end, with the value written to an
 * optional out-parameter. Empty ends answer null, and remove unlinks only the first entry holding
 * a given pointer. The last test runs several producers and consumers at once and checks that
 * every item arrives exactly once.
 */
#include "util/LockedQueue.h"

#include <gtest/gtest.h>

#include <thread>
#include <vector>

namespace {

TEST(LockedQueue, FifoOrderWithValuesAndBothEnds)
{
    int a = 1, b = 2, c = 3;
    trv::LockedQueue<int> q;
    // An empty queue answers null at both ends rather than failing.
    EXPECT_EQ(q.popFront(), nullptr);
    EXPECT_EQ(q.popBack(), nullptr);
    ASSERT_TRUE(q.push(&a, 10));
    ASSERT_TRUE(q.push(&b, 20));
    ASSERT_TRUE(q.push(&c, 30));
    uint32_t v = 0;
    EXPECT_EQ(q.peekFront(&v), &a);
    EXPECT_EQ(v, 10u);
    EXPECT_EQ(q.peekBack(&v), &c);
    EXPECT_EQ(v, 30u);
    EXPECT_EQ(q.count(), 3u);
    EXPECT_EQ(q.popBack(&v), &c);
    EXPECT_EQ(v, 30u);
    EXPECT_EQ(q.popFront(&v), &a);
    EXPECT_EQ(v, 10u);
    EXPECT_EQ(q.count(), 1u);
    EXPECT_TRUE(q.guardsIntact());
}

TEST(LockedQueue, PopBackOfSingleElementEmptiesIt)
{
    int a = 1;
    trv::LockedQueue<int> q;
    q.push(&a, 7);
    EXPECT_EQ(q.popBack(), &a);
    EXPECT_EQ(q.count(), 0u);
    EXPECT_EQ(q.peekFront(), nullptr);
    EXPECT_EQ(q.peekBack(), nullptr);
    // The queue still works after being emptied from the back.
    q.push(&a, 8);
    EXPECT_EQ(q.popFront(), &a);
}

TEST(LockedQueue, RemoveUnlinksFirstMatchOnlyAndAnswersFalseForAbsent)
{
    int a = 1, b = 2, absent = 3;
    trv::LockedQueue<int> q;
    q.push(&a, 1);
    q.push(&b, 2);
    // The same pointer may be queued twice, and each entry keeps its own value.
    q.push(&a, 3);
    EXPECT_FALSE(q.remove(&absent));
    EXPECT_TRUE(q.remove(&a));
    uint32_t v = 0;
    EXPECT_EQ(q.popFront(&v), &b);
    EXPECT_EQ(q.popFront(&v), &a);
    EXPECT_EQ(v, 3u);  // the second &a stayed
    EXPECT_FALSE(q.remove(&a));
}

TEST(LockedQueue, ManyProducersAndConsumersLoseNothing)
{
    constexpr int kProducers = 4, kPerProducer = 20000;
    trv::LockedQueue<int> q;
    std::vector<int> items(kProducers * kPerProducer);
    std::atomic<int> consumed{0};
    std::atomic<long long> sum{0};
    std::vector<std::thread> threads;
    for (int p = 0; p < kProducers; ++p)
        threads.emplace_back([&, p] {
            // push may answer false, so each producer retries until its item is taken.
            for (int i = 0; i < kPerProducer; ++i)
                while (!q.push(&items[p * kPerProducer + i], static_cast<uint32_t>(p * kPerProducer + i))) {}
        });
    for (int c = 0; c < 2; ++c)
        threads.emplace_back([&] {
            // The consumers spin on the shared count instead of blocking, because popFront returns
            // null at once on an empty queue.
            while (consumed < kProducers * kPerProducer) {
                uint32_t v;
                if (int* item = q.popFront(&v)) {
                    EXPECT_EQ(item, &items[v]);
                    sum += v;
                    ++consumed;
                }
            }
        });
    for (auto& t : threads)
        t.join();
    // Each value from 0 to n − 1 is consumed once. With n = 80000 the sum is 80000 × 79999 / 2 =
    // 3199960000, which exceeds the int range, hence long long.
    long long n = kProducers * kPerProducer;
    EXPECT_EQ(sum, n * (n - 1) / 2);
    EXPECT_EQ(q.count(), 0u);
}

}  // namespace
