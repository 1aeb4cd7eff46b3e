#include "net/OfferBook.h"

#include <gtest/gtest.h>

namespace trv {
namespace {

constexpr uint32_t kOwnPublicIp = 0x50000001;

JoinOffer offerFrom(uint32_t publicIp, uint32_t newest, bool reachable)
{
    JoinOffer o;
    o.showId = 9;
    o.offererLocal = {40123, 0x0A000000 | (publicIp & 0xFF)};
    o.offererPublic = {40123, publicIp};
    o.newestHistoryNumber = newest;
    o.flags = reachable ? JoinOffer::kFlagReachable : 0;
    return o;
}

TEST(OfferBook, LanFirstThenUnreachableThenNewest)
{
    OfferBook book;
    OfferBook::Window w{100, 0, 3000};
    struct In {
        uint32_t ip, newest;
        bool reachable;
    };
    // Recorded in an order that no ranking gets right by accident.
    const In offers[] = {
        {0x60000001, 500, true},     // remote, reachable, newest of all
        {0x60000002, 300, false},    // remote, unreachable
        {kOwnPublicIp, 150, true},   // same LAN (same public IP), reachable
        {0x60000003, 400, false},    // remote, unreachable, newer
    };
    for (const In& in : offers)
        ASSERT_TRUE(book.record(offerFrom(in.ip, in.newest, in.reachable), {40123, in.ip}, w, 80));
    std::vector<uint32_t> order;
    while (auto best = book.takeBest(100, kOwnPublicIp))
        order.push_back(best->offererPublic.ip);
    EXPECT_EQ(order, (std::vector<uint32_t>{kOwnPublicIp, 0x60000003, 0x60000002, 0x60000001}));
}

TEST(OfferBook, OffersNotNewerThanOwnAreNeverChosen)
{
    OfferBook book;
    ASSERT_TRUE(book.record(offerFrom(0x60000001, 100, false), {40123, 0x60000001}, {100, 0, 3000}, 10));
    EXPECT_FALSE(book.record(offerFrom(0x60000002, 99, false), {40123, 0x60000002}, {100, 0, 3000}, 10));
    ASSERT_TRUE(book.record(offerFrom(0x60000003, 120, true), {40123, 0x60000003}, {100, 0, 3000}, 10));
    // The unreachable one ranks first but is not newer than our 100: it is skipped (and dropped).
    auto best = book.takeBest(100, kOwnPublicIp);
    ASSERT_TRUE(best);
    EXPECT_EQ(best->newestHistoryNumber, 120u);
    EXPECT_EQ(book.size(), 0u);
    EXPECT_FALSE(book.takeBest(100, kOwnPublicIp));
}

TEST(OfferBook, RecordingRules)
{
    OfferBook book;
    const NetAddress src{41000, 0x60000001};
    // Outside the usable window of the tree info: below the oldest usable or past it by more than the width.
    EXPECT_FALSE(book.record(offerFrom(0x60000001, 999, false), src, {0, 1000, 3000}, 10));
    EXPECT_FALSE(book.record(offerFrom(0x60000001, 4001, false), src, {0, 1000, 3000}, 10));
    EXPECT_TRUE(book.record(offerFrom(0x60000001, 4000, false), src, {0, 1000, 3000}, 10));
    // Same public IP: replaced, not added; the port comes from the datagram when the IPs agree.
    JoinOffer again = offerFrom(0x60000001, 4000, true);
    again.flags |= JoinOffer::kFlagPriority;
    EXPECT_TRUE(book.record(again, src, {0, 1000, 3000}, 10));
    EXPECT_EQ(book.size(), 1u);
    // An offer without a public IP takes the whole source address.
    JoinOffer anonymous = offerFrom(0, 4000, false);
    const NetAddress other{42000, 0x60000009};
    EXPECT_TRUE(book.record(anonymous, other, {0, 0, 3000}, 33));
    EXPECT_EQ(book.size(), 2u);
    auto a = book.takeBest(0, kOwnPublicIp);
    auto b = book.takeBest(0, kOwnPublicIp);
    ASSERT_TRUE(a && b);
    // The unreachable anonymous one ranks first.
    EXPECT_EQ(a->offererPublic, other);
    EXPECT_EQ(a->responseTimeMs, 33u);
    EXPECT_EQ(b->offererPublic, src);
    EXPECT_TRUE(b->reachable);
    EXPECT_EQ(b->responseTimeMs, OfferBook::kPriorityResponseMs);
}

TEST(OfferBook, AFloodOfForgedOffersIsBounded)
{
    OfferBook book;
    for (uint32_t i = 0; i < 10 * OfferBook::kMaxOffers; ++i)
        book.record(offerFrom(0x70000000 + i, 5, false), {1, 0x70000000 + i}, {0, 0, 3000}, 1);
    EXPECT_EQ(book.size(), OfferBook::kMaxOffers);
}

}  // namespace
}  // namespace trv
