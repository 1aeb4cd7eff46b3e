#include "util/RetiredFetchers.h"

#include "common/ProxyEnvironment.h"
#include "common/TestHttpServer.h"
#include "util/FetchTestSupport.h"
#include "util/UrlFetcher.h"

#include <gtest/gtest.h>

#include <atomic>
#include <memory>
#include <vector>

namespace {

using trv::UrlFetcher;
using trvtest::HttpAnswer;

class RetiredFetchersTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        ASSERT_TRUE(m_server.listening());
        m_server.script("/held", {HttpAnswer::heldUntilRelease(HttpAnswer::ok("too late"))});
    }
    // A gated thread left behind by a failed assertion must not hold up the list's end.
    void TearDown() override { m_gate.open(); }

    // A fetcher of the test's owner whose transfer hangs in the server.
    template <typename Fetcher = UrlFetcher, typename... Args>
    std::unique_ptr<UrlFetcher> hangingFetcher(Args&... args)
    {
        auto fetcher = std::make_unique<Fetcher>(m_sink.handler(), args...);
        const size_t before = m_server.requestCount();
        EXPECT_TRUE(fetcher->request(m_server.url("/held")));
        EXPECT_TRUE(m_server.awaitRequests(before + 1));
        return fetcher;
    }

    trvtest::ProxyEnvironment m_noProxy;
    trvtest::TestHttpServer m_server{"127.0.18.21"};
    trv::test::BodySink m_sink;
    trv::test::Gate m_gate;
    trv::RetiredFetchers m_list;  // ends first: its fetchers use all of the above
};

TEST_F(RetiredFetchersTest, RetireDuringAHangingTransferReturnsAtOnceAndTheFetcherGoesAtALaterHandover)
{
    std::unique_ptr<UrlFetcher> fetcher = hangingFetcher<trv::test::GatedFetcher>(m_gate);
    UrlFetcher* observed = fetcher.get();  // only while the list keeps it: no handover runs meanwhile

    // The worker's end waits at the gate until after this returns: retire cannot be waiting for it.
    UrlFetcher::retire(std::move(fetcher), m_list);
    EXPECT_EQ(m_list.listedCount(), 1u);
    EXPECT_EQ(m_list.destroyedCount(), 0u);

    m_server.release();  // the answer the owner must never get
    ASSERT_TRUE(m_gate.awaitReached());
    m_gate.open();
    ASSERT_TRUE(observed->stop(60'000));  // its thread has ended

    // The next handover destroys it, and the new fetcher too, whose thread never ran.
    UrlFetcher::retire(std::make_unique<UrlFetcher>(m_sink.handler()), m_list);
    EXPECT_EQ(m_list.destroyedCount(), 2u);
    EXPECT_EQ(m_list.listedCount(), 0u);
    EXPECT_TRUE(m_sink.bodies().empty());
}

TEST_F(RetiredFetchersTest, NoBodyIsDeliveredOnceRetireReturned)
{
    // Retired at every stage of a quick transfer: a body may arrive before retire, never after it.
    m_server.script("/small", {HttpAnswer::ok("x")});
    m_server.script("/big", {HttpAnswer::bodyOfSize(200'000, trvtest::ContentLength::Omitted)});
    std::atomic<int> late{0};
    for (int i = 0; i < 40; ++i) {
        auto retired = std::make_shared<std::atomic<bool>>(false);
        auto fetcher = std::make_unique<UrlFetcher>([retired, &late](std::vector<uint8_t>) {
            if (*retired)
                ++late;
        });
        ASSERT_TRUE(fetcher->request(m_server.url(i % 2 ? "/small" : "/big")));
        UrlFetcher::retire(std::move(fetcher), m_list);
        *retired = true;
    }
    EXPECT_EQ(m_list.shutdown(60'000), 0u);
    EXPECT_EQ(m_list.destroyedCount(), 40u);
    EXPECT_EQ(late, 0);
}

TEST_F(RetiredFetchersTest, ShutdownStopsAndDestroysEveryRetiredFetcher)
{
    UrlFetcher::retire(hangingFetcher(), m_list);
    UrlFetcher::retire(hangingFetcher(), m_list);
    EXPECT_EQ(m_list.shutdown(60'000), 0u);
    EXPECT_EQ(m_list.listedCount(), 0u);
    EXPECT_EQ(m_list.destroyedCount(), 2u);
}

TEST_F(RetiredFetchersTest, ShutdownLeavesAFetcherThatDoesNotEndAndAlaterOneTakesIt)
{
    UrlFetcher::retire(hangingFetcher<trv::test::GatedFetcher>(m_gate), m_list);
    ASSERT_TRUE(m_gate.awaitReached());  // asked to stop by retire, it holds at its end
    EXPECT_EQ(m_list.shutdown(10), 1u);   // reported and left, not killed
    EXPECT_EQ(m_list.listedCount(), 1u);
    EXPECT_EQ(m_list.destroyedCount(), 0u);

    m_gate.open();
    EXPECT_EQ(m_list.shutdown(60'000), 0u);
    EXPECT_EQ(m_list.destroyedCount(), 1u);
}

}  // namespace
