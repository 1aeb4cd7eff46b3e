#pragma once

#include <cstddef>
#include <cstdint>
#include <functional>
#include <string>
#include <vector>

namespace plat {

// Why a GET gave no usable body.
enum class HttpGetError {
    None,
    RefusedScheme,     // not http or https, also when a redirect leads there
    BadUrl,
    CannotResolve,     // the host or the proxy has no address
    CannotConnect,
    TimedOut,          // the connect time-out, or a server that sent nothing for the stall time
    Tls,               // handshake failed or the peer's certificate or name did not verify
    HttpError,         // status >= 400; the status is in the result
    TooManyRedirects,
    TooLarge,          // the body would pass the cap (announced or counted)
    Cancelled,
    Transfer,          // any other failure of the transfer
};

// A fixed, readable name of the error, for logs.
const char* httpGetErrorName(HttpGetError error);

struct HttpGetLimits {
    static constexpr size_t kDefaultMaxBodyBytes = 32u * 1024 * 1024;

    size_t maxBodyBytes = kDefaultMaxBodyBytes;
    uint32_t connectTimeoutMs = 30'000;  // 0: libcurl's own (5 minutes)
    // A transfer that receives no byte for this long fails (TimedOut); 0 waits for ever.
    uint32_t stallTimeoutSec = 60;
    uint32_t maxRedirects = 10;
};

struct HttpGetResult {
    HttpGetError error = HttpGetError::Transfer;
    long status = 0;            // the last HTTP status seen, 0 when none arrived
    std::vector<uint8_t> body;  // the whole body when error is None, empty otherwise
    std::string detail;         // libcurl's words for a failure

    bool ok() const { return error == HttpGetError::None; }
};

// Polled from the calling thread while the transfer runs (at least every few tens of milliseconds, also
// while it connects or waits for an answer); true ends the transfer with Cancelled.
using HttpCancelCheck = std::function<bool()>;

// One blocking GET of an http or https URL, with the user agent "TR", the system's proxy settings
// (http_proxy, https_proxy, no_proxy, all_proxy), redirects followed and TLS peer and host verified.
// Safe to call from any number of threads at once.
HttpGetResult httpGet(const std::string& url, const HttpGetLimits& limits = {},
                      const HttpCancelCheck& isCancelled = {});

}  // namespace plat
