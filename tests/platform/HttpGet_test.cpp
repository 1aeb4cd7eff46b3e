/*
 * Tests plat::httpGet against scripted trvtest::TestHttpServer instances on loopback addresses.
 * They cover whole-body delivery, error statuses, the body cap, redirect and scheme rules,
 * cancellation, stall timeouts, connection and TLS failures, concurrent calls, and proxy settings
 * taken from the environment. Each test scripts answers per path, runs the request, then checks
 * both the HttpGetResult and what the server recorded. HttpGetProxyTest adds separate proxy and
 * origin servers whose distinct bodies show which route a request took.
 */
#include "platform/HttpGet.h"

#include "common/ProxyEnvironment.h"
#include "common/TestHttpServer.h"

#include <gtest/gtest.h>

#include <arpa/inet.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include <atomic>
#include <functional>
#include <string>
#include <thread>
#include <vector>

namespace {

using plat::HttpGetError;
using trvtest::ContentLength;
using trvtest::HttpAnswer;

constexpr const char* kServerAddress = "127.0.18.10";

// Turns the body bytes into a string, so gtest can compare it with text and print it on failure.
std::string text(const std::vector<uint8_t>& bytes)
{
    return std::string(bytes.begin(), bytes.end());
}

class HttpGetTest : public ::testing::Test {
protected:
    // A server that failed to bind stops the test here, before any request can report a misleading
    // error.
    void SetUp() override { ASSERT_TRUE(m_server.listening()); }

    trvtest::ProxyEnvironment m_noProxy;  // first made, last ended: no machine proxy reaches the tests
    trvtest::TestHttpServer m_server{kServerAddress};
};

TEST_F(HttpGetTest, BodyArrivesWholeWithOrWithoutContentLengthAndTheAgentIsTR)
{
    // 1048593 bytes: more than a mebibyte, and not a power of two.
    const size_t size = 1024 * 1024 + 17;
    for (ContentLength length : {ContentLength::Sent, ContentLength::Omitted}) {
        SCOPED_TRACE(length == ContentLength::Sent ? "with Content-Length" : "without Content-Length");
        m_server.script("/big", {HttpAnswer::bodyOfSize(size, length)});
        plat::HttpGetResult r = plat::httpGet(m_server.url("/big"));
        ASSERT_TRUE(r.ok()) << plat::httpGetErrorName(r.error) << ": " << r.detail;
        EXPECT_EQ(r.status, 200);
        EXPECT_EQ(text(r.body), trvtest::patternBody(size));
    }
    std::vector<trvtest::RecordedRequest> seen = m_server.requests();
    // There is one recorded request per loop pass. The first is checked for the request line and
    // the agent header.
    ASSERT_EQ(seen.size(), 2u);
    EXPECT_EQ(seen[0].requestLine, "GET /big HTTP/1.1");
    // value_or makes a missing header fail with a readable value instead of throwing.
    EXPECT_EQ(seen[0].header("User-Agent").value_or("<none>"), "TR");
}

TEST_F(HttpGetTest, ErrorStatusIsAFailureThatKeepsItsCode)
{
    for (int status : {404, 403, 500}) {
        m_server.script("/x", {HttpAnswer::withStatus(status, "error page")});
        plat::HttpGetResult r = plat::httpGet(m_server.url("/x"));
        EXPECT_EQ(r.error, HttpGetError::HttpError) << status;
        EXPECT_EQ(r.status, status);
        // The error page the server sent is discarded, and only the status code is kept.
        EXPECT_TRUE(r.body.empty());
    }
}

TEST_F(HttpGetTest, EmptyBodyIsASuccessWithNoBytes)
{
    // Whether nothing is enough is the caller's choice (the URL fetcher retries it).
    m_server.script("/empty", {HttpAnswer::ok("")});
    plat::HttpGetResult r = plat::httpGet(m_server.url("/empty"));
    EXPECT_TRUE(r.ok());
    EXPECT_EQ(r.status, 200);
    EXPECT_TRUE(r.body.empty());
}

struct CapCase {
    const char* name;
    HttpAnswer answer;
    HttpGetError expected;
    // This is the body size expected in the result. It is zero for refusals, because no partial
    // body is returned.
    size_t expectedBytes;
};

TEST_F(HttpGetTest, BodyCapRefusesOversizedBodiesHoweverTheyAreAnnounced)
{
    const size_t cap = 1000;
    // With a cap of 1000, 1000 bytes pass and 1001 fail, whether announced or not. A 5 GB
    // announcement fails from the header alone, even though only 10 bytes follow.
    const CapCase cases[] = {
        {"exactly the cap, announced", HttpAnswer::bodyOfSize(cap, ContentLength::Sent), HttpGetError::None, cap},
        {"exactly the cap, unannounced", HttpAnswer::bodyOfSize(cap, ContentLength::Omitted), HttpGetError::None, cap},
        {"one past the cap, announced", HttpAnswer::bodyOfSize(cap + 1, ContentLength::Sent), HttpGetError::TooLarge, 0},
        {"one past the cap, unannounced", HttpAnswer::bodyOfSize(cap + 1, ContentLength::Omitted), HttpGetError::TooLarge, 0},
        {"claims 5 GB, sends 10 bytes", HttpAnswer::lyingLength(5'000'000'000ull, 10), HttpGetError::TooLarge, 0},
        // The length bounds what is read: the excess never reaches the body.
        {"claims 10 bytes, sends 5000", HttpAnswer::lyingLength(10, 5000), HttpGetError::None, 10},
        {"endless drip", HttpAnswer::drip(64), HttpGetError::TooLarge, 0},
    };
    plat::HttpGetLimits limits;
    // Only the cap is changed, and the other limits keep their defaults.
    limits.maxBodyBytes = cap;
    for (const CapCase& c : cases) {
        SCOPED_TRACE(c.name);
        m_server.script("/cap", {c.answer});
        plat::HttpGetResult r = plat::httpGet(m_server.url("/cap"), limits);
        EXPECT_EQ(r.error, c.expected) << plat::httpGetErrorName(r.error) << ": " << r.detail;
        EXPECT_EQ(r.body.size(), c.expectedBytes);
        if (c.expected == HttpGetError::None) {
            // The bytes, not just the count, must match the server's pattern, which rules out
            // padding or truncation.
            EXPECT_EQ(text(r.body), trvtest::patternBody(c.expectedBytes));
        }
    }
}

TEST_F(HttpGetTest, DefaultCapRefusesAnAnnouncedBodyAbove32MB)
{
    // Only 10 bytes are ever sent, so the refusal must come from the announced length, which is
    // one byte over the default.
    m_server.script("/huge", {HttpAnswer::lyingLength(plat::HttpGetLimits::kDefaultMaxBodyBytes + 1, 10)});
    EXPECT_EQ(plat::httpGet(m_server.url("/huge")).error, HttpGetError::TooLarge);
}

TEST_F(HttpGetTest, RedirectToHttpIsFollowed)
{
    // The Location is relative, so it resolves against the same server.
    m_server.script("/from", {HttpAnswer::redirect("/to")});
    m_server.script("/to", {HttpAnswer::ok("arrived")});
    plat::HttpGetResult r = plat::httpGet(m_server.url("/from"));
    ASSERT_TRUE(r.ok()) << r.detail;
    EXPECT_EQ(text(r.body), "arrived");
    ASSERT_EQ(m_server.requestCount(), 2u);
    EXPECT_EQ(m_server.requests()[1].target, "/to");
}

TEST_F(HttpGetTest, RedirectToAnotherSchemeIsRefused)
{
    for (const std::string& location :
         {std::string("file:///etc/passwd"), "ftp://" + std::string(kServerAddress) + "/x", std::string("dict://a/b")}) {
        SCOPED_TRACE(location);
        m_server.script("/away", {HttpAnswer::redirect(location)});
        plat::HttpGetResult r = plat::httpGet(m_server.url("/away"));
        EXPECT_EQ(r.error, HttpGetError::RefusedScheme) << r.detail;
        EXPECT_TRUE(r.body.empty());
    }
}

TEST_F(HttpGetTest, RedirectsAreBounded)
{
    // /loop redirects to itself forever, so only the limit ends it.
    m_server.script("/loop", {HttpAnswer::redirect("/loop")});
    plat::HttpGetLimits limits;
    limits.maxRedirects = 3;
    EXPECT_EQ(plat::httpGet(m_server.url("/loop"), limits).error, HttpGetError::TooManyRedirects);
    EXPECT_EQ(m_server.requestCount(), 4u);  // the first request and three redirects
}

TEST_F(HttpGetTest, OtherSchemesAreRefusedWithoutAnyTransfer)
{
    // The uppercase FILE shows the scheme test ignores case. No server listens for these, so the
    // refusal comes before any connection.
    for (const char* url : {"file:///etc/passwd", "FILE:///etc/hostname", "ftp://127.0.18.10/x", "gopher://127.0.18.10/",
                            "scp://127.0.18.10/x", "ldap://127.0.18.10/"}) {
        SCOPED_TRACE(url);
        plat::HttpGetResult r = plat::httpGet(url);
        EXPECT_EQ(r.error, HttpGetError::RefusedScheme) << r.detail;
        EXPECT_TRUE(r.body.empty());
    }
}

TEST_F(HttpGetTest, CancelInterruptsATransferThatHangsOrDrips)
{
    for (bool hang : {true, false}) {
        SCOPED_TRACE(hang ? "server never answers" : "server drips");
        m_server.script("/slow", {hang ? HttpAnswer::hang() : HttpAnswer::drip()});
        std::atomic<bool> cancel{false};
        plat::HttpGetResult r;
        // Requests from the previous loop pass are still counted, so the wait is for one more than
        // before.
        const size_t before = m_server.requestCount();
        // The result is written by the thread and read only after join, so no lock is needed.
        std::thread getter([&] { r = plat::httpGet(m_server.url("/slow"), {}, [&] { return cancel.load(); }); });
        ASSERT_TRUE(m_server.awaitRequests(before + 1));
        if (!hang) {
            // Waiting until 256 body bytes have dripped ensures the cancel lands mid-body, not
            // before the response starts.
            ASSERT_TRUE(m_server.awaitDripped(256));  // the body is arriving
        }
        cancel = true;
        getter.join();
        EXPECT_EQ(r.error, HttpGetError::Cancelled);
        // The body is empty on cancellation, even though some bytes had already arrived.
        EXPECT_TRUE(r.body.empty());
    }
}

TEST_F(HttpGetTest, ServerThatNeverAnswersFailsAfterTheStallTime)
{
    m_server.script("/silent", {HttpAnswer::hang()});
    plat::HttpGetLimits limits;
    // One second keeps the test short. A hanging server never sends a byte, so the stall timer is
    // the only way out.
    limits.stallTimeoutSec = 1;
    plat::HttpGetResult r = plat::httpGet(m_server.url("/silent"), limits);
    EXPECT_EQ(r.error, HttpGetError::TimedOut) << plat::httpGetErrorName(r.error) << ": " << r.detail;
}

TEST_F(HttpGetTest, NothingListeningIsCannotConnect)
{
    // A socket bound but not listening answers a connect with a reset.
    int fd = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    ASSERT_GE(fd, 0);
    sockaddr_in addr{};
    addr.sin_family = AF_INET;
    inet_pton(AF_INET, kServerAddress, &addr.sin_addr);
    socklen_t len = sizeof addr;
    // sin_port is zero from value-initialisation, so the kernel picks a free port, which
    // getsockname reads back.
    ASSERT_EQ(::bind(fd, reinterpret_cast<sockaddr*>(&addr), sizeof addr), 0);
    ASSERT_EQ(::getsockname(fd, reinterpret_cast<sockaddr*>(&addr), &len), 0);
    std::string url = "http://" + std::string(kServerAddress) + ":" + std::to_string(ntohs(addr.sin_port)) + "/";
    // The socket stays bound during the call, so no other listener can take the port first.
    EXPECT_EQ(plat::httpGet(url).error, HttpGetError::CannotConnect);
    ::close(fd);
}

TEST_F(HttpGetTest, HttpsToAPlainServerFailsCleanly)
{
    // This uses the plain server's own port with the https scheme, so the client's TLS handshake
    // meets a non-TLS peer.
    plat::HttpGetResult r = plat::httpGet(m_server.url("/", "https"));
    EXPECT_EQ(r.error, HttpGetError::Tls) << plat::httpGetErrorName(r.error) << ": " << r.detail;
    EXPECT_TRUE(r.body.empty());
    ASSERT_EQ(m_server.requestCount(), 1u);
    EXPECT_EQ(m_server.requests()[0].requestLine, "<not http>");  // a TLS handshake reached it
}

TEST_F(HttpGetTest, ManyThreadsMayGetAtOnce)
{
    m_server.script("/p", {HttpAnswer::ok("same")});
    std::vector<plat::HttpGetResult> results(4);
    std::vector<std::thread> threads;
    // Each thread writes only its own element of results, and all are joined before any is read.
    for (plat::HttpGetResult& r : results)
        threads.emplace_back([&] { r = plat::httpGet(m_server.url("/p")); });
    for (std::thread& t : threads)
        t.join();
    for (const plat::HttpGetResult& r : results)
        EXPECT_EQ(text(r.body), "same") << r.detail;
}

class HttpGetProxyTest : public HttpGetTest {
protected:
    void SetUp() override
    {
        HttpGetTest::SetUp();
        ASSERT_TRUE(m_proxy.listening());
        ASSERT_TRUE(m_origin.listening());
        // The proxy answers every path with "via proxy" and the origin answers "direct", so the
        // body shows which host served the request.
        m_proxy.setDefault(HttpAnswer::ok("via proxy"));
        m_origin.script("/page", {HttpAnswer::ok("direct")});
    }

    trvtest::TestHttpServer m_proxy{"127.0.18.11"};
    trvtest::TestHttpServer m_origin{"127.0.18.12"};
};

TEST_F(HttpGetProxyTest, HttpProxyFromTheEnvironmentCarriesTheRequest)
{
    // The environment holds for this scope only, and is then restored.
    trvtest::ProxyEnvironment env({{"http_proxy", m_proxy.url("")}});
    plat::HttpGetResult r = plat::httpGet(m_origin.url("/page"));
    ASSERT_TRUE(r.ok()) << r.detail;
    EXPECT_EQ(text(r.body), "via proxy");
    ASSERT_EQ(m_proxy.requestCount(), 1u);
    // An absolute URL in the request line shows the request was sent in proxy form to the proxy,
    // not tunnelled.
    EXPECT_EQ(m_proxy.requests()[0].requestLine, "GET " + m_origin.url("/page") + " HTTP/1.1");
    EXPECT_EQ(m_origin.requestCount(), 0u);
}

TEST_F(HttpGetProxyTest, NoProxyListBypassesTheProxy)
{
    // no_proxy names the origin's address, so the request bypasses the proxy and the proxy records
    // nothing.
    trvtest::ProxyEnvironment env({{"http_proxy", m_proxy.url("")}, {"no_proxy", "127.0.18.12"}});
    plat::HttpGetResult r = plat::httpGet(m_origin.url("/page"));
    ASSERT_TRUE(r.ok()) << r.detail;
    EXPECT_EQ(text(r.body), "direct");
    EXPECT_EQ(m_proxy.requestCount(), 0u);
}

TEST_F(HttpGetProxyTest, HttpsProxyIsAskedForATunnel)
{
    const std::string authority = m_origin.address() + ":" + std::to_string(m_origin.port());
    // The proxy refuses the tunnel with 403, which is keyed by the host:port authority. No TLS is
    // ever attempted, and the test checks only that a CONNECT was sent.
    m_proxy.script(authority, {HttpAnswer::withStatus(403)});
    trvtest::ProxyEnvironment env({{"https_proxy", m_proxy.url("")}});
    plat::HttpGetResult r = plat::httpGet(m_origin.url("/page", "https"));
    EXPECT_FALSE(r.ok());
    ASSERT_EQ(m_proxy.requestCount(), 1u);
    EXPECT_EQ(m_proxy.requests()[0].requestLine, "CONNECT " + authority + " HTTP/1.1");
    EXPECT_EQ(m_origin.requestCount(), 0u);
}

}  // namespace
