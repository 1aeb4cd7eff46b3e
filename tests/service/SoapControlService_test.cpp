/*
 * Tests the SOAP control service client against scripted servers: the node SOAP server for real
 * answers, raw HTTP servers for hangs, drips and broken bodies, and a fixture socket that refuses
 * connections. Each test builds a service from an endpoint list through the fixture, calls
 * fetchEntryReporting or fetchTermsReporting, and checks both the returned value and the attempts
 * recorded for each endpoint. The failure kinds of those attempts show which endpoints were tried,
 * in order, and why each was passed over. The node server's recorded requests show what the client
 * actually sent. Entries fall back through the endpoints, while terms ask only the first.
 */
#include "service/SoapControlService.h"

#include "common/ChildProcess.h"
#include "common/ProxyEnvironment.h"
#include "common/TestHttpServer.h"
#include "service/support/NodeSoapServer.h"
#include "service/support/ServiceFixture.h"

#include <gtest/gtest.h>

namespace {

using nlohmann::json;
using trv::CallFailure;
using trv::EndpointAttempt;
using trvtest::HttpAnswer;

// Reduces attempts to their failure kinds in order, so a whole fallback sequence compares with one
// vector; None marks the endpoint that answered.
std::vector<CallFailure> failuresOf(const std::vector<EndpointAttempt>& attempts)
{
    std::vector<CallFailure> failures;
    for (const EndpointAttempt& a : attempts)
        failures.push_back(a.failure);
    return failures;
}

// Each attempt's endpoint and failure in words, for failure messages.
std::string describe(const std::vector<EndpointAttempt>& attempts)
{
    std::string text;
    for (const EndpointAttempt& a : attempts)
        text += "\n  " + a.endpoint + ": " + (a.text.empty() ? "ok" : a.text);
    return text;
}

class SoapControlServiceTest : public trvtest::ServiceFixture { };

TEST_F(SoapControlServiceTest, FetchEntryPassesARefusingAndAFaultingEndpointAndTakesTheThirdAnswer)
{
    NEEDS_NODE_SOAP_SERVER();
    trvtest::NodeSoapServer node(kNamespace,
        json::array({
            {{"name", "fault"}, {"address", "127.0.19.2"}, {"entry", {{"fault", "no such show"}}}},
            {{"name", "good"}, {"address", "127.0.19.3"}, {"entry", {{"result", "ENTRY-RECORD-TEXT"}}}},
        }));
    ASSERT_TRUE(node.ready()) << node.error();
    // The refusing endpoint's socket is bound but never listens, so the first attempt ends in
    // Connect without any server seeing a request.
    auto service = serviceFor({refusingEndpoint(), node.endpoint("fault"), node.endpoint("good")});

    std::vector<EndpointAttempt> attempts;
    // 4711 is the ShowId that both reached servers must record.
    EXPECT_EQ(service->fetchEntryReporting(4711, attempts), "ENTRY-RECORD-TEXT");
    EXPECT_EQ(failuresOf(attempts), (std::vector{CallFailure::Connect, CallFailure::Fault, CallFailure::None}))
        << describe(attempts);
    // The server's fault string is kept in that attempt's text.
    EXPECT_NE(attempts[1].text.find("no such show"), std::string::npos) << attempts[1].text;

    // Both servers saw the show id, no closed-group key, and the deployment's SOAPAction.
    std::vector<json> requests = node.awaitRequests(2);
    // Only two, because the refused connection reached no server.
    ASSERT_EQ(requests.size(), 2u);
    for (const json& r : requests) {
        EXPECT_EQ(r["operation"], "StreamEntry");
        EXPECT_EQ(r["args"], json({{"ShowId", 4711}}));
        EXPECT_EQ(r["soapAction"], "\"" + std::string(kNamespace) + "/StreamEntry\"");
    }
}

TEST_F(SoapControlServiceTest, EmptyOrErrorResultIsASuccessfulFetchAndMissingResultIsAFailedEndpoint)
{
    NEEDS_NODE_SOAP_SERVER();
    trvtest::NodeSoapServer node(kNamespace,
        json::array({
            {{"name", "empty"}, {"address", "127.0.19.2"}, {"entry", {{"result", ""}}}},
            {{"name", "error"}, {"address", "127.0.19.3"}, {"entry", {{"result", "ErRoR: show 4711 is closed"}}}},
            {{"name", "omit"}, {"address", "127.0.19.4"}, {"entry", {{"omit", true}}}},
        }));
    ASSERT_TRUE(node.ready()) << node.error();
    std::vector<EndpointAttempt> attempts;

    // The empty server is listed first.
    auto empty = serviceFor({node.endpoint("empty"), node.endpoint("error"), node.endpoint("error")});
    // An empty result is still an answer, so the first endpoint ends the call and only one attempt
    // is recorded.
    EXPECT_EQ(empty->fetchEntryReporting(1, attempts), "");
    EXPECT_EQ(attempts.size(), 1u);

    // omit answers without a result element, which counts as MissingResult; the next endpoint's
    // error text is then returned as it stands.
    auto error = serviceFor({node.endpoint("omit"), node.endpoint("error"), node.endpoint("empty")});
    std::optional<std::string> answer = error->fetchEntryReporting(1, attempts);
    EXPECT_EQ(answer, "ErRoR: show 4711 is closed");
    EXPECT_EQ(failuresOf(attempts), (std::vector{CallFailure::MissingResult, CallFailure::None})) << describe(attempts);
    // The viewer takes no record from it.
    std::string entryText = "from the page";
    // The fetch itself succeeded, yet applying this error answer must leave the entry text empty
    // rather than keep the page's text.
    trv::applyFetchedEntry(answer, entryText);
    EXPECT_EQ(entryText, "");

    // With no endpoint giving a result, all three are tried and nullopt tells the caller nothing
    // answered.
    auto none = serviceFor({node.endpoint("omit"), node.endpoint("omit"), node.endpoint("omit")});
    EXPECT_EQ(none->fetchEntryReporting(1, attempts), std::nullopt);
    EXPECT_EQ(attempts.size(), 3u);
}

TEST_F(SoapControlServiceTest, TermsWithoutLangOrOkAndTheRequestAsSent)
{
    NEEDS_NODE_SOAP_SERVER();
    trvtest::NodeSoapServer node(kNamespace,
        json::array({
            {{"name", "terms"}, {"address", "127.0.19.2"},
                {"terms",
                    {{"result", {{"version", 7}, {"notok", "Decline"}, {"text", "Be nice. \u00c4rger vermeiden."}}}}}},
            {{"name", "full"}, {"address", "127.0.19.3"},
                {"terms",
                    {{"result", {{"version", 2}, {"ok", "Accept"}, {"notok", "No"}, {"text", "T"}, {"lang", "de"}}}}}},
        }));
    ASSERT_TRUE(node.ready()) << node.error();
    // Fields as sent: version 3, id chatterms, empty lang, sid 0, checked against the recorded
    // arguments at the end.
    trv::TermsRequest request{3, "chatterms", "", 0};

    std::vector<EndpointAttempt> attempts;
    auto service = serviceFor({node.endpoint("terms"), node.endpoint("full"), node.endpoint("full")});
    // The terms server leaves out ok and lang: a missing ok must come back as an empty string, a
    // missing lang as nullopt.
    std::optional<trv::FetchedTerms> terms = service->fetchTermsReporting(request, attempts);
    ASSERT_TRUE(terms) << attempts.at(0).text;
    EXPECT_EQ(terms->version, 7);
    EXPECT_EQ(terms->ok, "");
    EXPECT_EQ(terms->notok, "Decline");
    EXPECT_EQ(terms->text, "Be nice. \xC3\x84rger vermeiden."); // UTF-8 as the service sent it
    EXPECT_EQ(terms->lang, std::nullopt);

    auto full = serviceFor({node.endpoint("full"), node.endpoint("terms"), node.endpoint("terms")});
    terms = full->fetchTermsReporting(request, attempts);
    ASSERT_TRUE(terms);
    EXPECT_EQ(terms->ok, "Accept");
    EXPECT_EQ(terms->lang, "de");

    // requests[0] is the first call, made to the terms server.
    std::vector<json> requests = node.awaitRequests(2);
    ASSERT_EQ(requests.size(), 2u);
    EXPECT_EQ(requests[0]["args"], json({{"version", 3}, {"id", "chatterms"}, {"lang", ""}, {"sid", 0}}));
    EXPECT_EQ(requests[0]["soapAction"], "\"" + std::string(kNamespace) + "/Terms\"");
}

TEST_F(SoapControlServiceTest, TermsAskOnlyThePrimaryEndpoint)
{
    NEEDS_NODE_SOAP_SERVER();
    trvtest::NodeSoapServer node(kNamespace,
        json::array({
            {{"name", "fault"}, {"address", "127.0.19.2"}, {"terms", {{"fault", "closed"}}}},
            {{"name", "full"}, {"address", "127.0.19.3"}, {"terms", {{"result", {{"version", 2}}}}}},
        }));
    ASSERT_TRUE(node.ready()) << node.error();
    std::vector<EndpointAttempt> attempts;
    // The fault is on the primary; full, behind it, would answer.
    auto service = serviceFor({node.endpoint("fault"), node.endpoint("full"), node.endpoint("full")});
    EXPECT_EQ(service->fetchTermsReporting({1, "chatterms", "", 0}, attempts), std::nullopt);
    // A single Fault attempt: the full endpoints are never tried.
    EXPECT_EQ(failuresOf(attempts), (std::vector{CallFailure::Fault})) << describe(attempts);
}

TEST_F(SoapControlServiceTest, ServerThatNeverAnswersTimesOutAndTheNextEndpointAnswers)
{
    NEEDS_NODE_SOAP_SERVER();
    trvtest::NodeSoapServer node(kNamespace,
        json::array({
            {{"name", "good"}, {"address", "127.0.19.3"}, {"entry", {{"result", "after the wait"}}}},
        }));
    ASSERT_TRUE(node.ready()) << node.error();
    // Accepts the connection and never answers.
    trvtest::TestHttpServer silent("127.0.19.5");
    ASSERT_TRUE(silent.listening());
    silent.setDefault(HttpAnswer::hang());
    trvtest::TestHttpServer dripping("127.0.19.6");
    ASSERT_TRUE(dripping.listening());
    dripping.setDefault(HttpAnswer::dripAfter(entryEnvelopeOpening(), 'A', 1));

    std::vector<EndpointAttempt> attempts;
    // The first two are raw HTTP servers on the usual path; only the third is a SOAP server.
    auto service = serviceFor({silent.url("/ctrl_utils.asmx"), dripping.url("/ctrl_utils.asmx"), node.endpoint("good")},
        {.receiveTimeoutMs = 300});
    EXPECT_EQ(service->fetchEntryReporting(9, attempts), "after the wait");
    EXPECT_EQ(failuresOf(attempts), (std::vector{CallFailure::TimedOut, CallFailure::TimedOut, CallFailure::None}))
        << describe(attempts);
    // Exactly one request: a timed-out call is not repeated on the same endpoint.
    EXPECT_EQ(silent.requestCount(), 1u);
}

TEST_F(SoapControlServiceTest, ConnectionThatIsNeverAcceptedTimesOut)
{
    NEEDS_NODE_SOAP_SERVER();
    trvtest::NodeSoapServer node(kNamespace,
        json::array({
            {{"name", "good"}, {"address", "127.0.19.3"}, {"entry", {{"result", "second"}}}},
        }));
    ASSERT_TRUE(node.ready()) << node.error();
    // Fills the queue of a listener so that a further connect is never completed.
    trvtest::FullBacklog full("127.0.19.7");
    if (!full.filled())
        GTEST_SKIP() << "could not fill a listening socket's backlog here: " << full.why();

    std::vector<EndpointAttempt> attempts;
    // The 300 ms connect time-out, instead of the default 2000, ends the hanging connect, which
    // must show as TimedOut rather than Connect.
    auto service = serviceFor({full.url(), node.endpoint("good"), node.endpoint("good")}, {.connectTimeoutMs = 300});
    EXPECT_EQ(service->fetchEntryReporting(9, attempts), "second");
    EXPECT_EQ(failuresOf(attempts), (std::vector{CallFailure::TimedOut, CallFailure::None})) << describe(attempts);
}

TEST_F(SoapControlServiceTest, OversizedAndNonXmlAnswersFailCleanly)
{
    NEEDS_NODE_SOAP_SERVER();
    // 10 * 1024 * 1024 = 10485760 bytes, used by each of the three cases expected to end in
    // TooLarge.
    const size_t tenMegabytes = 10 * 1024 * 1024;
    trvtest::NodeSoapServer node(kNamespace,
        json::array({
            {{"name", "huge"}, {"address", "127.0.19.2"}, {"entry", {{"repeat", "A"}, {"bytes", tenMegabytes}}}},
            {{"name", "good"}, {"address", "127.0.19.3"}, {"entry", {{"result", "small"}}}},
        }));
    ASSERT_TRUE(node.ready()) << node.error();
    trvtest::TestHttpServer raw("127.0.19.8");
    ASSERT_TRUE(raw.listening());
    raw.script("/endless", {HttpAnswer::dripAfter(entryEnvelopeOpening(), 'A', 64 * 1024)});
    HttpAnswer unannounced = HttpAnswer::ok(entryEnvelope(std::string(tenMegabytes, 'A')));
    // Without Content-Length the body's size is known only while it is read.
    unannounced.contentLength = trvtest::ContentLength::Omitted;
    raw.script("/unannounced", {unannounced});
    // A 404 must count as Http even though its body is not XML either.
    raw.script("/page", {HttpAnswer::withStatus(404, "<html><body>Not Found</body></html>")});
    // The rest claim to be XML.
    auto xml = [](std::string body) {
        HttpAnswer a = HttpAnswer::ok(std::move(body));
        a.headers.push_back("Content-Type: text/xml; charset=utf-8");
        return a;
    };
    // This and the next two carry an XML content type, so only parsing can reject them: bytes that
    // are not XML, a well-formed envelope with another element, and an envelope cut off inside the
    // result.
    raw.script("/text", {xml("this is not XML at all \x01\x02\xff")});
    raw.script("/envelope",
        {xml("<soap:Envelope xmlns:soap=\"http://schemas.xmlsoap.org/soap/envelope/\">"
             "<soap:Body><Other xmlns=\"http://other.test\"/></soap:Body></soap:Envelope>")});
    raw.script("/cut", {xml(entryEnvelopeOpening() + "half an ans")});
    // Compression the request did not ask for could inflate far past the cap.
    HttpAnswer compressed = xml(entryEnvelope("not really compressed"));
    compressed.headers.push_back("Content-Encoding: gzip");
    // The body is plain text labelled gzip; the expected outcome is Malformed, not a decoded
    // answer.
    raw.script("/gzip", {compressed});

    struct Case {
        std::string endpoint;
        CallFailure failure;
    };
    const Case cases[] = {
        {node.endpoint("huge"), CallFailure::TooLarge},
        {raw.url("/endless"), CallFailure::TooLarge},
        {raw.url("/unannounced"), CallFailure::TooLarge},
        {raw.url("/page"), CallFailure::Http},
        {raw.url("/text"), CallFailure::Malformed},
        {raw.url("/envelope"), CallFailure::Malformed},
        {raw.url("/cut"), CallFailure::Malformed},
        {raw.url("/gzip"), CallFailure::Malformed},
    };
    // Each case gets a fresh service and attempt list, and the good endpoint after it shows the
    // failure ended only that attempt.
    for (const Case& c : cases) {
        SCOPED_TRACE(c.endpoint);
        std::vector<EndpointAttempt> attempts;
        // Long time-outs: only the size cap can end the endless answer.
        auto service
            = serviceFor({c.endpoint, node.endpoint("good"), node.endpoint("good")}, {.receiveTimeoutMs = 60'000});
        EXPECT_EQ(service->fetchEntryReporting(1, attempts), "small");
        // Exactly two: the case's own failure, then good's answer.
        ASSERT_EQ(attempts.size(), 2u);
        EXPECT_EQ(attempts[0].failure, c.failure)
            << trv::callFailureName(attempts[0].failure) << ": " << attempts[0].text;
    }
}

TEST_F(SoapControlServiceTest, SystemProxyCarriesTheCallUnlessNoProxyExemptsTheHost)
{
    trvtest::TestHttpServer proxy("127.0.19.9");
    ASSERT_TRUE(proxy.listening());
    const std::string target = "http://127.0.19.10:9/ctrl_utils.asmx"; // nothing listens there
    // The proxy is scripted for the absolute URL of the target, as a proxy receives it.
    proxy.script(target, {HttpAnswer::ok(entryEnvelope("VIA-PROXY"))});

    std::vector<EndpointAttempt> attempts;
    // Both fallbacks refuse, so the first endpoint alone decides each outcome below.
    auto service = serviceFor({target, refusingEndpoint(), refusingEndpoint()});
    {
        // example.test does not cover the target, so the proxy is used.
        trvtest::ProxyEnvironment viaProxy({{"http_proxy", proxy.url("")}, {"no_proxy", "example.test"}});
        EXPECT_EQ(service->fetchEntryReporting(1, attempts), "VIA-PROXY") << attempts.at(0).text;
    }
    std::vector<trvtest::RecordedRequest> seen = proxy.requests();
    ASSERT_EQ(seen.size(), 1u);
    // A request through a proxy names the full absolute URL, not only the path.
    EXPECT_EQ(seen[0].requestLine, "POST " + target + " HTTP/1.1");
    EXPECT_EQ(seen[0].header("SOAPAction"), "\"" + std::string(kNamespace) + "/StreamEntry\"");

    {
        trvtest::ProxyEnvironment exempt({{"http_proxy", proxy.url("")}, {"no_proxy", "localhost,127.0.19.0/24"}});
        EXPECT_EQ(service->fetchEntryReporting(1, attempts), std::nullopt);
        EXPECT_EQ(attempts.at(0).failure, CallFailure::Connect);
    }
    {
        // A proxy this client cannot speak to is not gone round.
        trvtest::ProxyEnvironment socks({{"http_proxy", "socks5://" + proxy.address() + ":1080"}});
        EXPECT_EQ(service->fetchEntryReporting(1, attempts), std::nullopt);
        EXPECT_EQ(attempts.at(0).failure, CallFailure::Proxy);
    }
    // Still one: neither the exempt nor the socks5 calls reached the test proxy.
    EXPECT_EQ(proxy.requestCount(), 1u);
}

TEST_F(SoapControlServiceTest, EndpointsThatAreNoHttpUrlsFailWithoutAConnection)
{
    std::vector<EndpointAttempt> attempts;
    // An ftp scheme, a string with no scheme, and an http URL with no host, each expected to be
    // rejected as BadEndpoint.
    auto service = serviceFor({"ftp://127.0.19.2/ctrl_utils.asmx", "no-url-at-all", "http://:80/"});
    EXPECT_EQ(service->fetchEntryReporting(1, attempts), std::nullopt);
    EXPECT_EQ(failuresOf(attempts),
        (std::vector{CallFailure::BadEndpoint, CallFailure::BadEndpoint, CallFailure::BadEndpoint}))
        << describe(attempts);
}

} // namespace
