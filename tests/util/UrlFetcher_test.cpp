/*
 * Checks UrlFetcher, which fetches a URL on its own worker thread and hands the body once to its
 * handler. Empty bodies and error statuses are retried, and a 404 is asked again after 20 s twice,
 * then every 5 minutes. On the manual clock a test steps virtual time and waits until the worker
 * pauses on it, so each attempt happens at an exact moment. A loopback test server scripts each
 * path's answers and counts the requests it receives.
 */
#include "util/UrlFetcher.h"

#include "common/ProxyEnvironment.h"
#include "common/TestHttpServer.h"
#include "platform/Clock.h"
#include "util/FetchTestSupport.h"

#include <gtest/gtest.h>

namespace {

using trv::FetchState;
using trv::UrlFetcher;
using trvtest::HttpAnswer;

class UrlFetcherTest : public ::testing::Test {
protected:
    void SetUp() override { ASSERT_TRUE(m_server.listening()); }

    trvtest::ProxyEnvironment m_noProxy;
    trvtest::TestHttpServer m_server{"127.0.18.20"};
    trv::test::BodySink m_sink;
};

TEST_F(UrlFetcherTest, NotFoundIsAskedAgainAfter20sTwiceThenEvery5Minutes)
{
    plat::ScopedManualClock clock;
    m_server.script("/missing", {HttpAnswer::withStatus(404, "no such picture")});
    UrlFetcher fetcher(m_sink.handler());
    ASSERT_TRUE(fetcher.request(m_server.url("/missing")));
    ASSERT_TRUE(m_server.awaitRequests(1));  // the first attempt runs at once

    size_t seen = 1;
    // Each round advances to 1 ms before the gap ends and checks that the worker woke and paused
    // again without asking. It then advances the last millisecond, which must trigger exactly one
    // more request. seen runs from 1 to 5.
    for (uint64_t gapMs : {20'000, 20'000, 300'000, 300'000}) {
        SCOPED_TRACE("attempt " + std::to_string(seen + 1));
        ASSERT_TRUE(clock->awaitWaiters(1));  // the worker pauses between attempts
        clock->advance(gapMs - 1);
        // It has looked again and pauses anew: one millisecond early, nothing was asked.
        ASSERT_TRUE(clock->awaitWaiters(1));
        EXPECT_EQ(m_server.requestCount(), seen);
        clock->advance(1);
        ASSERT_TRUE(m_server.awaitRequests(++seen));
    }
    // After five 404 answers the fetch is still Requested and has delivered nothing.
    EXPECT_EQ(fetcher.state(), FetchState::Requested);
    EXPECT_TRUE(m_sink.bodies().empty());
}

TEST_F(UrlFetcherTest, EmptyBodyAndErrorStatusAreRetriedThenTheBodyIsDeliveredOnce)
{
    plat::ScopedManualClock clock;
    const std::string picture = trvtest::patternBody(300'000);
    m_server.script("/flaky", {HttpAnswer::ok(""), HttpAnswer::withStatus(500, "busy"), HttpAnswer::ok(picture)});
    UrlFetcher fetcher(m_sink.handler());
    ASSERT_TRUE(fetcher.request(m_server.url("/flaky")));
    EXPECT_EQ(fetcher.url(), m_server.url("/flaky"));
    // These rounds cover the empty body and the 500 answer. After each one the worker waits one
    // short gap and is not yet done.
    for (size_t seen = 1; seen < 3; ++seen) {
        ASSERT_TRUE(m_server.awaitRequests(seen));
        ASSERT_TRUE(clock->awaitWaiters(1));
        EXPECT_FALSE(fetcher.isDone());
        clock->advance(UrlFetcher::kShortRetryGapMs);
    }
    // The third answer's 300000-byte body arrives on the worker thread, so the test waits on the
    // sink rather than on the clock.
    ASSERT_TRUE(m_sink.awaitBodies(1));
    EXPECT_TRUE(fetcher.isDone());

    // The fetch is over: time passing asks nothing more.
    clock->advance(UrlFetcher::kLongRetryGapMs);
    EXPECT_TRUE(fetcher.cancel());
    EXPECT_TRUE(fetcher.isDone());  // cancelling after the delivery does not undo it
    // Only the two retried requests and the one that delivered were made.
    EXPECT_EQ(m_server.requestCount(), 3u);
    ASSERT_EQ(m_sink.bodies().size(), 1u);
    EXPECT_EQ(m_sink.bodies()[0], picture);
}

TEST_F(UrlFetcherTest, CancelWhileWaitingBetweenAttemptsEndsTheWorkerInTime)
{
    plat::ScopedManualClock clock;
    m_server.script("/missing", {HttpAnswer::withStatus(404)});
    UrlFetcher fetcher(m_sink.handler());
    ASSERT_TRUE(fetcher.request(m_server.url("/missing")));
    ASSERT_TRUE(m_server.awaitRequests(1));
    ASSERT_TRUE(clock->awaitWaiters(1));
    // cancel waits for the worker to end, so the fetcher is already stopped when it returns.
    EXPECT_TRUE(fetcher.cancel());
    EXPECT_EQ(fetcher.state(), FetchState::Cancelled);
    EXPECT_TRUE(fetcher.isStopped());
    // Twice the long gap passes with the worker gone, and no second request is made.
    clock->advance(UrlFetcher::kLongRetryGapMs * 2);
    EXPECT_EQ(m_server.requestCount(), 1u);
}

TEST_F(UrlFetcherTest, CancelInterruptsATransferThatHangs)
{
    // On the manual clock the cancel's own wait never runs out: it returns true only because the worker ended.
    plat::ScopedManualClock clock;
    m_server.script("/held", {HttpAnswer::heldUntilRelease(HttpAnswer::ok("too late"))});
    UrlFetcher fetcher(m_sink.handler());
    ASSERT_TRUE(fetcher.request(m_server.url("/held")));
    ASSERT_TRUE(m_server.awaitRequests(1));
    EXPECT_TRUE(fetcher.cancel());
    // The answer is released only after cancel has returned, so no handler can receive it.
    m_server.release();
    EXPECT_EQ(fetcher.state(), FetchState::Cancelled);
    EXPECT_TRUE(m_sink.bodies().empty());
}

TEST_F(UrlFetcherTest, RequestReplacesARunningFetch)
{
    // This test runs on the real clock. The first path never answers, the second request replaces
    // that fetch, and only the second body arrives.
    m_server.script("/first", {HttpAnswer::hang()});
    m_server.script("/second", {HttpAnswer::ok("second")});
    UrlFetcher fetcher(m_sink.handler());
    ASSERT_TRUE(fetcher.request(m_server.url("/first")));
    ASSERT_TRUE(m_server.awaitRequests(1));
    ASSERT_TRUE(fetcher.request(m_server.url("/second")));
    ASSERT_TRUE(m_sink.awaitBodies(1));
    EXPECT_EQ(m_sink.bodies(), std::vector<std::string>{"second"});
    EXPECT_TRUE(fetcher.isDone());
}

TEST_F(UrlFetcherTest, EmptyUrlIsRefusedAndAnIdleFetcherCancelsAtOnce)
{
    UrlFetcher fetcher(m_sink.handler());
    EXPECT_EQ(fetcher.state(), FetchState::Idle);
    // Cancelling an idle fetcher succeeds at once and leaves it Cancelled. The refused empty URL
    // does not change that state.
    EXPECT_TRUE(fetcher.cancel());
    EXPECT_FALSE(fetcher.request(""));
    EXPECT_EQ(fetcher.state(), FetchState::Cancelled);
    EXPECT_TRUE(fetcher.isStopped());
}

TEST_F(UrlFetcherTest, LocalFileIsNeverDelivered)
{
    plat::ScopedManualClock clock;
    UrlFetcher fetcher(m_sink.handler());
    // request accepts the file URL, but the attempt fails and is retried like an error, so no body
    // ever arrives.
    ASSERT_TRUE(fetcher.request("file:///etc/hostname"));
    ASSERT_TRUE(clock->awaitWaiters(1));  // the attempt failed; the next waits for its time
    EXPECT_EQ(fetcher.state(), FetchState::Requested);
    EXPECT_TRUE(m_sink.bodies().empty());
}

}  // namespace
