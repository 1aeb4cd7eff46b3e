#pragma once

namespace trv {

// Why one call to an endpoint gave no usable answer.
enum class CallFailure {
    None,
    BadEndpoint, // the endpoint is no http or https URL, or https cannot be spoken here
    Proxy, // a proxy is set that this client cannot use
    Connect, // no connection: refused, unreachable, the host or the proxy unknown
    TimedOut, // the connect or receive time-out passed
    Tls, // the handshake failed or the server's certificate did not verify
    Http, // an HTTP status other than success, or no HTTP answer
    Fault, // the service answered with a SOAP fault
    TooLarge, // the answer passed the size cap
    Malformed, // the answer is no SOAP envelope of the expected kind
    MissingResult, // an answer without its result element
};

const char* callFailureName(CallFailure failure);

} // namespace trv
