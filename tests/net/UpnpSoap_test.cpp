/*
 * Unit tests for the UPnP text helpers, driven by literal strings with no network: strict dotted
 * IPv4 parsing, building a SOAP envelope and reading values back out of a reply, spotting faults,
 * connection status and acknowledgements, taking the host from a URL, and resolving a device
 * description's control URL against the URL it came from.
 */
#include "net/UpnpDescription.h"
#include "net/UpnpSoap.h"

#include <gtest/gtest.h>

#include <optional>
#include <string>

namespace trv::test {
namespace {

TEST(UpnpSoap, AddressTextIsDottedIpv4)
{
    // Only four decimal parts in 0..255 with nothing around them are accepted; hex, leading
    // spaces, extra parts and trailing text all give nullopt.
    const std::pair<const char*, std::optional<std::string>> cases[] = {
        {"10.77.0.2", "10.77.0.2"}, {"0.0.0.0", "0.0.0.0"}, {"255.255.255.255", "255.255.255.255"},
        {"256.1.1.1", std::nullopt}, {"1.2.3", std::nullopt}, {"1.2.3.4.5", std::nullopt}, {"", std::nullopt},
        {"::1", std::nullopt}, {" 1.2.3.4", std::nullopt}, {"0x7f.0.0.1", std::nullopt},
        {"1.2.3.4\nfoo", std::nullopt},
    };
    for (const auto& [text, expected] : cases)
        EXPECT_EQ(parseUpnpIpv4(text), expected) << text;
    // The explicit length of 8 keeps the NUL inside the view, so text after a valid address is
    // rejected even when it is a NUL.
    EXPECT_EQ(parseUpnpIpv4(std::string_view("1.2.3.4\0", 8)), std::nullopt);
}

TEST(UpnpSoap, EnvelopeEscapesValuesAndTheReplyParserReadsThemBack)
{
    // The values hold each of the five XML special characters, an empty value and a plain one.
    const std::string envelope = upnpSoapEnvelope("urn:x:service:S:1", "Act",
                                                  {{"NewA", "<b>&\"'"}, {"NewEmpty", ""}, {"NewC", "plain"}});
    EXPECT_NE(envelope.find("<u:Act xmlns:u=\"urn:x:service:S:1\">"), std::string::npos);
    EXPECT_NE(envelope.find("<NewA>&lt;b&gt;&amp;&quot;&apos;</NewA>"), std::string::npos);
    // miniupnpc's parser does not unescape; it only must keep the element boundaries.
    auto values = upnpAnswerValues(envelope);
    ASSERT_EQ(values.size(), 3u);
    // Values come back as written in the envelope, still escaped.
    EXPECT_EQ(values[0], (std::pair<std::string, std::string>{"NewA", "&lt;b&gt;&amp;&quot;&apos;"}));
    EXPECT_EQ(values[1], (std::pair<std::string, std::string>{"NewEmpty", ""}));
    EXPECT_EQ(values[2], (std::pair<std::string, std::string>{"NewC", "plain"}));
}

TEST(UpnpSoap, AnswerValuesDropPrefixesAndKeepDocumentOrder)
{
    // The m: prefix is dropped and the repeated name First appears twice, in document order.
    auto values = upnpAnswerValues("<s:Envelope><s:Body><u:R><m:First>1</m:First><Second>2</Second>"
                                   "<First>3</First></u:R></s:Body></s:Envelope>");
    ASSERT_EQ(values.size(), 3u);
    EXPECT_EQ(values[0].first, "First");
    EXPECT_EQ(values[1].first, "Second");
    EXPECT_EQ(values[2].second, "3");
    // The parser's fixed fields cut long names and values instead of overflowing.
    auto cut = upnpAnswerValues("<" + std::string(200, 'n') + ">" + std::string(500, 'v') + "</x>");
    ASSERT_EQ(cut.size(), 1u);
    EXPECT_EQ(cut[0].first.size(), 63u);
    EXPECT_EQ(cut[0].second.size(), 127u);
}

TEST(UpnpSoap, FaultsAndStatusAreRead)
{
    // An errorCode inside UPnPError marks the body as a fault; plain answer values do not.
    EXPECT_TRUE(isUpnpFault("<Fault><detail><UPnPError><errorCode>714</errorCode></UPnPError></detail></Fault>"));
    EXPECT_FALSE(isUpnpFault("<R><NewX>1</NewX></R>"));
    // Only the exact value Connected counts; Connecting and a missing element both give false.
    EXPECT_TRUE(readConnected("<R><NewConnectionStatus>Connected</NewConnectionStatus></R>"));
    EXPECT_FALSE(readConnected("<R><NewConnectionStatus>Connecting</NewConnectionStatus></R>"));
    EXPECT_FALSE(readConnected("<R></R>"));
    // An element named after the action plus "Response", self-closing or open and closed, with or
    // without a prefix, counts. Another action, a longer name ending the same way, bare text, and
    // an acknowledgement followed by an errorCode do not.
    EXPECT_TRUE(acknowledges("<s:Body><u:AddPortMappingResponse/></s:Body>", "AddPortMapping"));
    EXPECT_TRUE(acknowledges("<AddPortMappingResponse></AddPortMappingResponse>", "AddPortMapping"));
    EXPECT_FALSE(acknowledges("<u:DeletePortMappingResponse/>", "AddPortMapping"));
    EXPECT_FALSE(acknowledges("<u:XAddPortMappingResponse/>", "AddPortMapping"));
    EXPECT_FALSE(acknowledges("AddPortMappingResponse", "AddPortMapping"));
    EXPECT_FALSE(acknowledges("<u:AddPortMappingResponse/><errorCode>718</errorCode>", "AddPortMapping"));
}

TEST(UpnpDescription, UrlHostIsTakenOnlyFromPlainHttpUrls)
{
    // Only plain http URLs with a host give one; https, an empty host, user info, a bracketed IPv6
    // host, other schemes and the empty string give nullopt.
    const std::pair<const char*, std::optional<std::string>> cases[] = {
        {"http://10.0.0.1:5555/rootDesc.xml", "10.0.0.1"}, {"http://router/x", "router"},
        {"http://10.0.0.1", "10.0.0.1"}, {"https://10.0.0.1/x", std::nullopt}, {"http:///x", std::nullopt},
        {"http://user@10.0.0.1/x", std::nullopt}, {"http://[::1]/x", std::nullopt}, {"ftp://a/b", std::nullopt},
        {"", std::nullopt},
    };
    for (const auto& [url, expected] : cases)
        EXPECT_EQ(upnpUrlHost(url), expected) << url;
}

// A minimal description with one service; URLBase is emitted only when urlBase is non-empty.
std::string root(const std::string& urlBase, const std::string& serviceType, const std::string& controlUrl)
{
    return "<root>" + (urlBase.empty() ? "" : "<URLBase>" + urlBase + "</URLBase>") +
           "<device><serviceList><service><serviceType>" + serviceType + "</serviceType><controlURL>" + controlUrl +
           "</controlURL></service></serviceList></device></root>";
}

TEST(UpnpDescription, ControlUrlIsResolvedAndKeptOnTheDevice)
{
    // The description's own URL gives the base for relative control URLs and the host that
    // absolute ones must match.
    const std::string url = "http://10.0.0.1:5555/rootDesc.xml";
    const std::string ip = "urn:schemas-upnp-org:service:WANIPConnection:2";
    const std::string ppp = "urn:schemas-upnp-org:service:WANPPPConnection:1";
    struct Case {
        const char* name;
        std::string xml;
        std::optional<std::string> controlUrl;
    };
    const Case cases[] = {
        {"relative", root("", ip, "/ctl/IPConn"), "http://10.0.0.1:5555/ctl/IPConn"},
        {"ppp", root("", ppp, "/ctl/PPP"), "http://10.0.0.1:5555/ctl/PPP"},
        {"absolute on the device", root("", ip, "http://10.0.0.1:80/c"), "http://10.0.0.1:80/c"},
        {"url base on the device", root("http://10.0.0.1:6000/", ip, "c"), "http://10.0.0.1:6000/c"},
        {"absolute elsewhere", root("", ip, "http://192.0.2.9/c"), std::nullopt},
        {"url base elsewhere", root("http://192.0.2.9/", ip, "/c"), std::nullopt},
        {"other service", root("", "urn:schemas-upnp-org:service:Layer3Forwarding:1", "/c"), std::nullopt},
        {"no control url", root("", ip, ""), std::nullopt},
        {"not xml", "\x00\x01garbage", std::nullopt},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        std::optional<UpnpControlPoint> point = readUpnpDescription(c.xml, url);
        // Only the control URL is compared, with a missing point standing for nullopt.
        EXPECT_EQ(point ? std::optional<std::string>(point->controlUrl) : std::nullopt, c.controlUrl);
    }
}

}  // namespace
}  // namespace trv::test
