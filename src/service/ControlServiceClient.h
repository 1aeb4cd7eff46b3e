#pragma once

#include "service/CallFailure.h"
#include "service/ServiceMessages.h"
#include "service/ServiceSettings.h"

#include <memory>
#include <string>
#include <string_view>

namespace trv {

class SoapContext;

// One exchange's worth of the control web service: a context of the SOAP toolkit bound to one endpoint. Make
// one per call, call one operation, and let it go; nothing is shared between clients, so clients on different
// threads do not meet. Each operation sends the request to the endpoint with the operation's SOAPAction and
// fills the response, returning the toolkit's code: 0 when an answer without a fault was read, otherwise the
// code of the transport, HTTP or SOAP failure (failure() says which kind). A call lasts at most the connect
// time-out, then the receive time-out while nothing arrives, and the receive time-out rounded up to whole
// seconds (plus the toolkit's one-second grain) for the whole exchange after connecting.
// FIXME: resolving the endpoint's host name has no time-out of its own (the system resolver's applies).
class ControlServiceClient {
public:
    ControlServiceClient(const ServiceSettings& settings, std::string endpoint);
    ~ControlServiceClient();
    ControlServiceClient(const ControlServiceClient&) = delete;
    ControlServiceClient& operator=(const ControlServiceClient&) = delete;

    int terms(const TermsRequest& request, TermsResponse& response);
    int writeStreamInfo(const WriteStreamInfoRequest& request, WriteStreamInfoResponse& response);
    int streamEntry(const StreamEntryRequest& request, StreamEntryResponse& response);
    int streamInit(const StreamInitRequest& request, StreamInitResponse& response);

    const std::string& endpoint() const { return m_endpoint; }
    // Why the last call failed; None after a call that succeeded.
    CallFailure failure() const;
    // The same in words, for logs.
    const std::string& failureText() const;

    // Reads an answer from `bytes` as they would come off the connection (an HTTP response, or a bare SOAP
    // envelope) under the same rules and limits as a call: for the fuzzer and for tests of the parsing.
    static int readStreamEntryAnswer(
        const ServiceSettings& settings, std::string_view bytes, StreamEntryResponse& response);
    static int readTermsAnswer(const ServiceSettings& settings, std::string_view bytes, TermsResponse& response);

private:
    std::unique_ptr<SoapContext> m_context;
    std::string m_endpoint;
};

} // namespace trv
