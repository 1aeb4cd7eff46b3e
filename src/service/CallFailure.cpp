/*
 * Maps each CallFailure value to a short lowercase name; the protocol names TLS, HTTP and SOAP
 * keep their capitals.
 */
#include "service/CallFailure.h"

namespace trv {

const char* callFailureName(CallFailure failure)
{
    switch (failure) {
    case CallFailure::None:
        return "none";
    case CallFailure::BadEndpoint:
        return "bad endpoint";
    case CallFailure::Proxy:
        return "unusable proxy";
    case CallFailure::Connect:
        return "no connection";
    case CallFailure::TimedOut:
        return "timed out";
    case CallFailure::Tls:
        return "TLS";
    case CallFailure::Http:
        return "HTTP error";
    case CallFailure::Fault:
        return "SOAP fault";
    case CallFailure::TooLarge:
        return "answer too large";
    case CallFailure::Malformed:
        return "malformed answer";
    case CallFailure::MissingResult:
        return "no result element";
    }
    // Reached only for a value outside the enumerators, such as one cast from an integer.
    return "unknown";
}

} // namespace trv
