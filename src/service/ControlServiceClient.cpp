/*
 * Wraps the generated SOAP calls of the control service in the client's own request and response
 * types. Each operation copies the request's plain fields into the toolkit's request, then
 * callOperation checks the endpoint and route and runs the generated call through the context's
 * exchange, which records why a call failed. On success the toolkit's answer is copied into the
 * caller's response; every operation resets the response first, so after a failure it holds
 * default values. readAnswer reuses the receiving half of an operation on a fresh context, fed
 * from memory instead of a socket.
 */
#include "service/ControlServiceClient.h"

#include "service/SoapContext.h"

#include "soapH.h"

#include <sstream>

namespace trv {

namespace {

// The toolkit's optional strings live in its context's memory and die with it.
std::string* toSoap(struct soap* soap, const std::optional<std::string>& text)
{
    // nullopt becomes a null pointer, which is how the toolkit represents an element left out of
    // the request.
    if (!text)
        return nullptr;
    std::string* copy = soap_new_std__string(soap);
    // If the toolkit cannot allocate, the null pointer is returned, so the text is treated as
    // absent.
    if (copy)
        *copy = *text;
    return copy;
}

std::optional<std::string> fromSoap(const std::string* text)
{
    // A missing or nil element arrives as null and becomes nullopt, which stays distinct from an
    // empty string.
    return text ? std::optional<std::string>(*text) : std::nullopt;
}

void fromSoap(const _ns1__StreamEntryResponse& in, StreamEntryResponse& out)
{
    out.result = fromSoap(in.StreamEntryResult);
}

void fromSoap(const _ns1__TermsResponse& in, TermsResponse& out)
{
    // Cleared first so that an answer without TermsResult leaves nullopt here, whatever the
    // response held before.
    out.result.reset();
    if (!in.TermsResult)
        return;
    const ns1__CChatTerms& t = *in.TermsResult;
    out.result = ChatTerms{t.version, fromSoap(t.ok), fromSoap(t.notok), fromSoap(t.text), fromSoap(t.lang)};
}

// Parses `bytes` with the receiving half of an operation, as if they had arrived on the connection.
template <typename SoapResponse, typename Response>
int readAnswer(const ServiceSettings& settings, std::string_view bytes, Response& response,
    int (*receive)(struct soap*, SoapResponse&))
{
    SoapContext context(settings);
    // soap_new1 failed in the SoapContext constructor, so there is no context to parse with; this
    // reports SOAP_EOM.
    if (!context.soap())
        return SOAP_EOM;
    std::istringstream input{std::string(bytes)};
    // The toolkit reads from this in-memory stream instead of a socket.
    context.soap()->is = &input;
    SoapResponse answer;
    // exchange resets the size and compression flags and classifies a failure exactly as it would
    // for a real call.
    int code = context.exchange([&](struct soap* soap) { return receive(soap, answer); });
    // Cleared because `input` is destroyed before `context`, which must not keep a pointer to a
    // dead stream.
    context.soap()->is = nullptr;
    if (code == SOAP_OK)
        fromSoap(answer, response);
    return code;
}

// One operation on `context` against `endpoint` with the operation's SOAPAction. `call` builds the request in
// the toolkit's memory and runs the generated call.
template <typename Call>
int callOperation(SoapContext& context, const std::string& endpoint, const char* operation, Call call)
{
    // prepareEndpoint has already recorded the reason (bad URL, proxy, TLS); SOAP_TCP_ERROR is
    // only the returned code.
    if (!context.prepareEndpoint(endpoint))
        return SOAP_TCP_ERROR;
    std::string action = context.settings().soapAction(operation);
    return context.exchange([&](struct soap* s) { return call(s, endpoint.c_str(), action.c_str()); });
}

} // namespace

ControlServiceClient::ControlServiceClient(const ServiceSettings& settings, std::string endpoint)
    : m_context(std::make_unique<SoapContext>(settings))
    , m_endpoint(std::move(endpoint))
{
}

ControlServiceClient::~ControlServiceClient() = default;

CallFailure ControlServiceClient::failure() const
{
    return m_context->failure();
}
const std::string& ControlServiceClient::failureText() const
{
    return m_context->failureText();
}

int ControlServiceClient::terms(const TermsRequest& request, TermsResponse& response)
{
    response = {};
    _ns1__Terms in;
    _ns1__TermsResponse out;
    in.version = request.version;
    in.sid = request.sid;
    // The optional strings are allocated inside the lambda because they need the context's soap
    // pointer and must live in its memory for the duration of the call.
    int code = callOperation(*m_context, m_endpoint, "Terms", [&](struct soap* s, const char* url, const char* action) {
        in.id = toSoap(s, request.id);
        in.lang = toSoap(s, request.lang);
        return soap_call___ns1__Terms(s, url, action, &in, out);
    });
    if (code == SOAP_OK)
        fromSoap(out, response);
    return code;
}

int ControlServiceClient::writeStreamInfo(const WriteStreamInfoRequest& request, WriteStreamInfoResponse& response)
{
    response = {};
    _ns1__WriteStreamInfo in;
    _ns1__WriteStreamInfoResponse out;
    int code = callOperation(
        *m_context, m_endpoint, "WriteStreamInfo", [&](struct soap* s, const char* url, const char* action) {
            in.sid = toSoap(s, request.sid);
            in.data = toSoap(s, request.data);
            in.signature = toSoap(s, request.signature);
            return soap_call___ns1__WriteStreamInfo(s, url, action, &in, out);
        });
    // The result is a plain integer and is copied directly, with no conversion.
    if (code == SOAP_OK)
        response.result = out.WriteStreamInfoResult;
    return code;
}

int ControlServiceClient::streamEntry(const StreamEntryRequest& request, StreamEntryResponse& response)
{
    response = {};
    _ns1__StreamEntry in;
    _ns1__StreamEntryResponse out;
    in.ShowId = request.showId;
    int code = callOperation(
        *m_context, m_endpoint, "StreamEntry", [&](struct soap* s, const char* url, const char* action) {
            in.CugKey = toSoap(s, request.cugKey);
            return soap_call___ns1__StreamEntry(s, url, action, &in, out);
        });
    if (code == SOAP_OK)
        fromSoap(out, response);
    return code;
}

int ControlServiceClient::streamInit(const StreamInitRequest& request, StreamInitResponse& response)
{
    response = {};
    _ns1__StreamInit in;
    _ns1__StreamInitResponse out;
    in.ShowId = request.showId;
    int code
        = callOperation(*m_context, m_endpoint, "StreamInit", [&](struct soap* s, const char* url, const char* action) {
              in.spw = toSoap(s, request.spw);
              return soap_call___ns1__StreamInit(s, url, action, &in, out);
          });
    if (code == SOAP_OK)
        response.result = fromSoap(out.StreamInitResult);
    return code;
}

int ControlServiceClient::readStreamEntryAnswer(
    const ServiceSettings& settings, std::string_view bytes, StreamEntryResponse& response)
{
    response = {};
    return readAnswer<_ns1__StreamEntryResponse>(settings, bytes, response, soap_recv___ns1__StreamEntry);
}

int ControlServiceClient::readTermsAnswer(
    const ServiceSettings& settings, std::string_view bytes, TermsResponse& response)
{
    response = {};
    return readAnswer<_ns1__TermsResponse>(settings, bytes, response, soap_recv___ns1__Terms);
}

} // namespace trv
