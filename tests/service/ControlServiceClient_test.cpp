// The answers as the client reads them, fed from memory through the same receiving half as a call.
#include "service/ControlServiceClient.h"

#include <gtest/gtest.h>

#include <string>

namespace {

using trv::ControlServiceClient;

constexpr const char* kNamespace = "http://svc.test";
constexpr const char* kSoap11 = "http://schemas.xmlsoap.org/soap/envelope/";
constexpr const char* kSoap12 = "http://www.w3.org/2003/05/soap-envelope";

trv::ServiceSettings settings()
{
    trv::ServiceSettings s;
    s.namespaceUri = kNamespace;
    s.endpoints = {"http://127.0.19.1/ctrl_utils.asmx"};
    return s;
}

std::string envelope(const std::string& body, const char* envelopeNamespace = kSoap11)
{
    return std::string("<?xml version=\"1.0\" encoding=\"utf-8\"?><s:Envelope xmlns:s=\"") + envelopeNamespace
        + "\" xmlns:xsi=\"http://www.w3.org/2001/XMLSchema-instance\"><s:Body>" + body + "</s:Body></s:Envelope>";
}

std::string entryResponse(const std::string& inner, const std::string& ns = kNamespace)
{
    return "<StreamEntryResponse xmlns=\"" + ns + "\">" + inner + "</StreamEntryResponse>";
}

std::string httpAnswer(const std::string& body, const std::string& contentType = "text/xml; charset=utf-8")
{
    return "HTTP/1.1 200 OK\r\nContent-Type: " + contentType + "\r\nContent-Length: " + std::to_string(body.size())
        + "\r\n\r\n" + body;
}

struct EntryCase {
    const char* name;
    std::string bytes;
    int code;
    std::optional<std::string> result;
};

TEST(ControlServiceClientAnswer, StreamEntryResultsAsTheServiceMayWriteThem)
{
    const std::string ok = entryResponse("<StreamEntryResult>REC</StreamEntryResult>");
    const EntryCase cases[] = {
        {"bare SOAP 1.1 envelope", envelope(ok), 0, "REC"},
        {"SOAP 1.2 envelope", envelope(ok, kSoap12), 0, "REC"},
        {"HTTP answer", httpAnswer(envelope(ok)), 0, "REC"},
        {"SOAP 1.2 content type", httpAnswer(envelope(ok, kSoap12), "application/soap+xml; charset=utf-8"), 0, "REC"},
        {"prefixed elements",
            envelope(std::string("<m:StreamEntryResponse xmlns:m=\"") + kNamespace
                + "\"><m:StreamEntryResult>REC</m:StreamEntryResult></m:StreamEntryResponse>"),
            0, "REC"},
        {"empty element", envelope(entryResponse("<StreamEntryResult/>")), 0, ""},
        {"nil element", envelope(entryResponse("<StreamEntryResult xsi:nil=\"true\"/>")), 0, std::nullopt},
        {"no result element", envelope(entryResponse("")), 0, std::nullopt},
        {"entities and character references",
            envelope(entryResponse("<StreamEntryResult>a&lt;b&amp;c&#x00C4;&#228;</StreamEntryResult>")), 0,
            "a<b&c\xC3\x84\xC3\xA4"},
        {"unknown sibling elements are passed over",
            envelope(entryResponse("<Extra><Deeper>x</Deeper></Extra><StreamEntryResult>REC</StreamEntryResult>")), 0,
            "REC"},
    };
    for (const EntryCase& c : cases) {
        SCOPED_TRACE(c.name);
        trv::StreamEntryResponse response;
        EXPECT_EQ(ControlServiceClient::readStreamEntryAnswer(settings(), c.bytes, response), c.code);
        EXPECT_EQ(response.result, c.result);
    }
}

TEST(ControlServiceClientAnswer, AnswersThatAreNoUsableResponseFail)
{
    std::string nested;
    for (int i = 0; i < 5000; ++i)
        nested += "<a>";
    const std::pair<const char*, std::string> cases[] = {
        {"empty", ""},
        {"not XML", "\x01\x02 plain words \xff"},
        {"HTML page", httpAnswer("<html><body>Service Unavailable</body></html>", "text/html")},
        {"response in the description's placeholder namespace",
            envelope(entryResponse("<StreamEntryResult>REC</StreamEntryResult>", "http://example.invalid"))},
        {"another operation's response",
            envelope("<TermsResponse xmlns=\"http://svc.test\"><TermsResult><version>1</version></TermsResult>"
                     "</TermsResponse>")},
        {"cut short", envelope(entryResponse("<StreamEntryResult>RE")).substr(0, 200)},
        {"nested past the depth limit", envelope(nested)},
        {"past the size cap",
            envelope(entryResponse("<StreamEntryResult>"
                + std::string(trv::ServiceSettings::kDefaultMaxAnswerBytes, 'A') + "</StreamEntryResult>"))},
    };
    for (const auto& [name, bytes] : cases) {
        SCOPED_TRACE(name);
        trv::StreamEntryResponse response;
        int code = ControlServiceClient::readStreamEntryAnswer(settings(), bytes, response);
        EXPECT_NE(code, 0);
        EXPECT_EQ(response.result, std::nullopt);
    }
}

TEST(ControlServiceClientAnswer, DocumentTypeDeclarationsExpandNothing)
{
    const std::string declared = std::string("<!DOCTYPE s:Envelope [<!ENTITY a \"aaaaaaaaaa\">"
                                             "<!ENTITY b \"&a;&a;&a;&a;&a;&a;&a;&a;&a;&a;\">]>")
        + "<s:Envelope xmlns:s=\"" + kSoap11 + "\"><s:Body>"
        + entryResponse("<StreamEntryResult>&b;</StreamEntryResult>") + "</s:Body></s:Envelope>";
    trv::StreamEntryResponse response;
    ControlServiceClient::readStreamEntryAnswer(settings(), declared, response);
    // At most the toolkit's one character for an unknown entity.
    EXPECT_LE(response.result.value_or("").size(), 1u);
}

TEST(ControlServiceClientAnswer, FaultIsTheToolkitsFaultCode)
{
    const std::string fault = envelope("<s:Fault><faultcode>s:Server</faultcode><faultstring>no such show</faultstring>"
                                       "</s:Fault>");
    trv::StreamEntryResponse response;
    EXPECT_EQ(ControlServiceClient::readStreamEntryAnswer(settings(), fault, response), 12); // SOAP_FAULT
    EXPECT_EQ(response.result, std::nullopt);
}

TEST(ControlServiceClientAnswer, TermsFieldsMissingOrPresent)
{
    auto terms = [](const std::string& inner) {
        return envelope("<TermsResponse xmlns=\"http://svc.test\">" + inner + "</TermsResponse>");
    };
    trv::TermsResponse response;
    ASSERT_EQ(ControlServiceClient::readTermsAnswer(settings(),
                  terms("<TermsResult><version>4</version><ok>Yes</ok><notok>No</notok><text>T</text><lang>fr</lang>"
                        "</TermsResult>"),
                  response),
        0);
    ASSERT_TRUE(response.result);
    EXPECT_EQ(response.result->version, 4);
    EXPECT_EQ(response.result->ok, "Yes");
    EXPECT_EQ(response.result->notok, "No");
    EXPECT_EQ(response.result->text, "T");
    EXPECT_EQ(response.result->lang, "fr");

    ASSERT_EQ(ControlServiceClient::readTermsAnswer(
                  settings(), terms("<TermsResult><version>5</version></TermsResult>"), response),
        0);
    ASSERT_TRUE(response.result);
    EXPECT_EQ(response.result->version, 5);
    EXPECT_EQ(response.result->ok, std::nullopt);
    EXPECT_EQ(response.result->lang, std::nullopt);

    ASSERT_EQ(ControlServiceClient::readTermsAnswer(settings(), terms(""), response), 0);
    EXPECT_FALSE(response.result);
}

} // namespace
