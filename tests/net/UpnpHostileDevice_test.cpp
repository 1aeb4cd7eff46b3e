// A gateway device that answers badly, served from loopback: every answer ends in a clean negative result,
// within the exchange's time-out and cap.
#include "common/TestHttpServer.h"
#include "net/UpnpGateway.h"
#include "net/UpnpGatewayFinder.h"

#include <gtest/gtest.h>

#include <string>
#include <thread>
#include <vector>

namespace trv::test {
namespace {

using trvtest::ContentLength;
using trvtest::HttpAnswer;
using trvtest::TestHttpServer;

// The service type that descriptions embed and that SOAP answers and SOAPAction headers are
// checked against.
constexpr const char* kService = "urn:schemas-upnp-org:service:WANIPConnection:1";
// Bodies of this size are served both with and without a Content-Length header.
constexpr size_t kTenMegabytes = 10 * 1024 * 1024;

UpnpSearchSettings hostileSettings()
{
    // Only the exchange time-out changes; the other search settings keep their defaults.
    UpnpSearchSettings s;
    s.exchange.timeoutMs = 500;  // bounds the hanging and dripping answers
    return s;
}

// A root description that nests one service three devices deep: gateway, WAN device, WAN
// connection device. The cases vary only the control URL and, through the default argument, the
// service type.
std::string description(const std::string& controlUrl, const std::string& serviceType = kService)
{
    return "<?xml version=\"1.0\"?><root xmlns=\"urn:schemas-upnp-org:device-1-0\"><device>"
           "<deviceType>urn:schemas-upnp-org:device:InternetGatewayDevice:1</deviceType><deviceList><device>"
           "<deviceType>urn:schemas-upnp-org:device:WANDevice:1</deviceType><deviceList><device>"
           "<deviceType>urn:schemas-upnp-org:device:WANConnectionDevice:1</deviceType><serviceList><service>"
           "<serviceType>" + serviceType + "</serviceType><serviceId>urn:upnp-org:serviceId:WANIPConn1</serviceId>"
           "<controlURL>" + controlUrl + "</controlURL><eventSubURL>/evt</eventSubURL><SCPDURL>/scpd.xml</SCPDURL>"
           "</service></serviceList></device></deviceList></device></deviceList></device></root>";
}

// Wraps `fields` in an `<action>Response` element in the u: namespace of kService inside a SOAP
// envelope, the shape of a device's reply.
std::string soapAnswer(const std::string& action, const std::string& fields)
{
    return "<?xml version=\"1.0\"?><s:Envelope xmlns:s=\"http://schemas.xmlsoap.org/soap/envelope/\"><s:Body><u:" +
           action + "Response xmlns:u=\"" + kService + "\">" + fields + "</u:" + action +
           "Response></s:Body></s:Envelope>";
}

// A SOAP fault carrying a UPnP error code; brokenAnswers serves it with status 500 and
// MappingEntryFieldsAreChecked with status 200.
std::string fault(int code)
{
    return "<s:Envelope xmlns:s=\"http://schemas.xmlsoap.org/soap/envelope/\"><s:Body><s:Fault><faultcode>s:Client"
           "</faultcode><detail><UPnPError xmlns=\"urn:schemas-upnp-org:control-1-0\"><errorCode>" +
           std::to_string(code) + "</errorCode><errorDescription>x</errorDescription></UPnPError></detail></s:Fault>"
           "</s:Body></s:Envelope>";
}

// A GetStatusInfo reply saying Connected. The description tests serve it on /ctl, so a null result
// there comes from the description alone.
const std::string kConnected = soapAnswer("GetStatusInfo", "<NewConnectionStatus>Connected</NewConnectionStatus>");

// The port and client go in as raw text, so malformed numbers and addresses can be served.
std::string entry(const std::string& port, const std::string& client)
{
    return soapAnswer("GetSpecificPortMappingEntry",
                      "<NewInternalPort>" + port + "</NewInternalPort><NewInternalClient>" + client +
                          "</NewInternalClient><NewEnabled>1</NewEnabled><NewPortMappingDescription>d"
                          "</NewPortMappingDescription><NewLeaseDuration>0</NewLeaseDuration>");
}

// Broken answers that every action must meet with its negative result.
std::vector<std::pair<const char*, HttpAnswer>> brokenAnswers()
{
    // Each entry pairs a name for SCOPED_TRACE with the answer served. They cover an unparseable,
    // a truncated and an empty body, oversized bodies with and without a length, a length that
    // disagrees with the body, a body that keeps dripping, no answer at all, and status 500 with
    // plain text or with a fault.
    return {
        {"not xml", HttpAnswer::ok("\x01\xff<<<&&&]]>")},
        {"truncated xml", HttpAnswer::ok("<s:Envelope><s:Body><u:X><NewInternalPort>4")},
        {"empty", HttpAnswer::ok("")},
        {"ten megabytes", HttpAnswer::bodyOfSize(kTenMegabytes, ContentLength::Sent)},
        {"ten megabytes unannounced", HttpAnswer::bodyOfSize(kTenMegabytes, ContentLength::Omitted)},
        {"length lies", HttpAnswer::lyingLength(100'000, 10)},
        {"endless body", HttpAnswer::drip(4096)},
        {"never answers", HttpAnswer::hang()},
        {"server error", HttpAnswer::withStatus(500, "oops")},
        {"fault", HttpAnswer::withStatus(500, fault(501))},
    };
}

TEST(UpnpHostileDevice, BrokenDescriptionsGiveNoGateway)
{
    // Adds descriptions that parse but give no usable control point: another service, an empty
    // URL, a URL on another host, a non-http scheme, an oversized URL, and a redirect.
    std::vector<std::pair<const char*, HttpAnswer>> cases = brokenAnswers();
    cases.push_back({"no connection service", HttpAnswer::ok(description("/ctl", "urn:x:service:Other:1"))});
    cases.push_back({"no control url", HttpAnswer::ok(description(""))});
    cases.push_back({"control url elsewhere", HttpAnswer::ok(description("http://192.0.2.1/ctl"))});
    cases.push_back({"control url not http", HttpAnswer::ok(description("file:///etc/passwd"))});
    cases.push_back({"huge control url", HttpAnswer::ok(description("/" + std::string(100'000, 'c')))});
    // /elsewhere.xml serves a valid description, so the expected null shows the finder does not
    // follow the redirect.
    cases.push_back({"redirect", HttpAnswer::redirect("/elsewhere.xml")});
    for (const auto& [name, answer] : cases) {
        SCOPED_TRACE(name);
        // A fresh server per case keeps one case's hanging connection or recorded requests out of
        // the next.
        TestHttpServer device("127.0.0.1");
        ASSERT_TRUE(device.listening());
        device.script("/desc.xml", {answer});
        device.script("/ctl", {HttpAnswer::ok(kConnected)});
        device.script("/elsewhere.xml", {HttpAnswer::ok(description("/ctl"))});
        EXPECT_EQ(UpnpGatewayFinder(hostileSettings()).fromDescriptionUrl(device.url("/desc.xml")), nullptr);
    }
}

// A device that never answers holds a search no longer than the cancel: the show's end does not wait for the
// exchange's time-out. Later searches end at once.
TEST(UpnpHostileDevice, CancelEndsASearchThatWaitsForADevice)
{
    TestHttpServer device("127.0.0.1");
    ASSERT_TRUE(device.listening());
    device.script("/desc.xml", {HttpAnswer::hang()});
    UpnpSearchSettings patient;
    // Ten minutes: if cancel did not end the wait, join would block far longer than any test run.
    patient.exchange.timeoutMs = 600'000;
    UpnpGatewayFinder finder(patient);
    std::unique_ptr<UpnpGateway> found;
    std::thread search([&] { found = finder.fromDescriptionUrl(device.url("/desc.xml")); });
    // Cancel comes only after the server has the description request, so it lands while the search
    // is waiting and not before it starts.
    ASSERT_TRUE(device.awaitRequests(1));
    finder.cancel();
    search.join();
    EXPECT_EQ(found, nullptr);
    EXPECT_EQ(finder.find("urn:schemas-upnp-org:device:InternetGatewayDevice:1", "127.0.0.1"), nullptr);
    // The single recorded request shows that the later find sent the device no further HTTP
    // request.
    EXPECT_EQ(device.requestCount(), 1u);
}

TEST(UpnpHostileDevice, WellFormedDeviceGivesAGatewayOnlyWhenConnected)
{
    // The empty status puts the element in the answer with nothing inside it.
    for (const auto& [status, expected] : {std::pair{"Connected", true}, {"Disconnected", false}, {"", false}}) {
        SCOPED_TRACE(status);
        TestHttpServer device("127.0.0.1");
        device.script("/desc.xml", {HttpAnswer::ok(description("/ctl"))});
        device.script("/ctl", {HttpAnswer::ok(soapAnswer(
                                  "GetStatusInfo", std::string("<NewConnectionStatus>") + status + "</NewConnectionStatus>"))});
        std::unique_ptr<UpnpGateway> gateway = UpnpGatewayFinder(hostileSettings()).fromDescriptionUrl(device.url("/desc.xml"));
        EXPECT_EQ(gateway != nullptr, expected);
        if (gateway) {
            // The relative "/ctl" from the description comes back as the server's absolute URL.
            EXPECT_EQ(gateway->controlPoint().controlUrl, device.url("/ctl"));
            EXPECT_EQ(gateway->controlPoint().serviceType, kService);
        }
    }
}

// The gateway over the device's control URL, whose answers come in the given order, the last repeating.
struct ScriptedDevice {
    // Declared before gateway, so it is built first; gateway's initialiser reads server.url.
    TestHttpServer server{"127.0.0.1"};
    UpnpGateway gateway;

    // The gateway gets the control point and the shortened exchange settings; the script is set
    // before any action is called.
    explicit ScriptedDevice(std::vector<HttpAnswer> answers)
        : gateway({server.url("/ctl"), kService}, hostileSettings().exchange)
    {
        server.script("/ctl", std::move(answers));
    }
    // A single answer, which then repeats for every request.
    explicit ScriptedDevice(HttpAnswer answer)
        : ScriptedDevice(std::vector<HttpAnswer>{std::move(answer)})
    {
    }
};

// The client is a plain dotted address, so the served answer alone decides each add's result.
const GatewayMapping kMapping{40000, "UDP", 40000, "10.0.0.2", true, "viewer"};

TEST(UpnpHostileDevice, BrokenSoapAnswersGiveNegativeResults)
{
    // The one broken answer repeats, so every action meets it and each must give false or an empty
    // address.
    for (const auto& [name, answer] : brokenAnswers()) {
        SCOPED_TRACE(name);
        ScriptedDevice device(answer);
        EXPECT_FALSE(device.gateway.hasMapping(40000, "UDP"));
        EXPECT_FALSE(device.gateway.addMapping(kMapping));
        EXPECT_FALSE(device.gateway.removeMapping(40000, "UDP"));
        EXPECT_EQ(device.gateway.externalAddress(), "");
        EXPECT_FALSE(device.gateway.connected());
    }
}

TEST(UpnpHostileDevice, MappingEntryFieldsAreChecked)
{
    struct Case {
        const char* name;
        std::string body;
        // The result hasMapping must give for the served body.
        bool seen;
    };
    // The cases check that the port is digits only and within 1..65535, that the client is a
    // dotted IPv4 address, that both fields are present, and that a fault body counts as negative
    // even under status 200.
    const Case cases[] = {
        {"well formed", entry("40000", "10.0.0.2"), true},
        {"port not a number", entry("abc", "10.0.0.2"), false},
        {"port with sign", entry("-1", "10.0.0.2"), false},
        {"port too big", entry("70000", "10.0.0.2"), false},
        {"port zero", entry("0", "10.0.0.2"), false},
        {"port empty", entry("", "10.0.0.2"), false},
        {"port with space", entry(" 40000", "10.0.0.2"), false},
        {"client not an address", entry("40000", "router.local"), false},
        {"client out of range", entry("40000", "10.0.0.300"), false},
        {"client missing", soapAnswer("GetSpecificPortMappingEntry", "<NewInternalPort>40000</NewInternalPort>"), false},
        {"port missing", soapAnswer("GetSpecificPortMappingEntry", "<NewInternalClient>10.0.0.2</NewInternalClient>"), false},
        {"fault with status 200", fault(714), false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        ScriptedDevice device(HttpAnswer::ok(c.body));
        EXPECT_EQ(device.gateway.hasMapping(40000, "UDP"), c.seen);
    }
}

TEST(UpnpHostileDevice, ExternalAddressMustBeDottedIpv4)
{
    // Each pair is the served text and the expected result; anything but a strict dotted quad,
    // even with one trailing space, yields "".
    const std::pair<const char*, const char*> cases[] = {
        {"11.22.33.1", "11.22.33.1"}, {"", ""}, {"11.22.33", ""}, {"999.1.1.1", ""}, {"::1", ""},
        {"11.22.33.1 ", ""}, {"gateway", ""},
    };
    for (const auto& [text, expected] : cases) {
        SCOPED_TRACE(text);
        ScriptedDevice device(HttpAnswer::ok(
            soapAnswer("GetExternalIPAddress", std::string("<NewExternalIPAddress>") + text + "</NewExternalIPAddress>")));
        EXPECT_EQ(device.gateway.externalAddress(), expected);
    }
}

TEST(UpnpHostileDevice, ActionsCarryTheirSoapActionHeader)
{
    // The two answers are served in order, one to each action.
    ScriptedDevice device({HttpAnswer::ok(soapAnswer("AddPortMapping", "")),
                           HttpAnswer::ok(soapAnswer("DeletePortMapping", ""))});
    EXPECT_TRUE(device.gateway.addMapping(kMapping));
    EXPECT_TRUE(device.gateway.removeMapping(40000, "UDP"));
    std::vector<trvtest::RecordedRequest> requests = device.server.requests();
    ASSERT_EQ(requests.size(), 2u);
    EXPECT_EQ(requests[0].requestLine, "POST /ctl HTTP/1.1");
    // The header is the service type, '#' and the action name, all inside double quotes.
    EXPECT_EQ(requests[0].header("SOAPAction"), std::string("\"") + kService + "#AddPortMapping\"");
    EXPECT_EQ(requests[1].header("SOAPAction"), std::string("\"") + kService + "#DeletePortMapping\"");
}

TEST(UpnpHostileDevice, RequestsWithBadArgumentsAreNotSent)
{
    // The scripted answer would acknowledge an add, so each false below comes from refusing the
    // arguments; requestCount of 0 shows nothing was sent.
    ScriptedDevice device(HttpAnswer::ok(soapAnswer("AddPortMapping", "")));
    GatewayMapping badClient = kMapping;
    // The client contains markup that would end its element early; addMapping refuses it.
    badClient.internalClient = "10.0.0.2</NewInternalClient><x>";
    GatewayMapping badProtocol = kMapping;
    badProtocol.protocol = "SCTP";
    EXPECT_FALSE(device.gateway.addMapping(badClient));
    EXPECT_FALSE(device.gateway.addMapping(badProtocol));
    // Port 0 is refused the same way.
    EXPECT_FALSE(device.gateway.hasMapping(0, "UDP"));
    EXPECT_EQ(device.server.requestCount(), 0u);
}

}  // namespace
}  // namespace trv::test
