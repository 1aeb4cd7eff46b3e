#pragma once

#include <cstddef>
#include <atomic>
#include <cstdint>
#include <memory>
#include <optional>
#include <string>

namespace trv {

// Bounds of one HTTP exchange with a gateway device. miniupnpc's own HTTP reader has neither (it reads until
// the device closes, growing its buffer without limit, with a fixed 5 s wait per read), so every exchange
// with a device goes through upnpHttpGet/upnpHttpPost instead and only miniupnpc's parsers see the answer.
struct UpnpExchangeLimits {
    uint32_t timeoutMs = 3000;           // the whole exchange: connect, request and answer
    size_t maxAnswerBytes = 64 * 1024;   // a longer answer body fails the exchange
    // When set and raised, the exchange fails at once (within libcurl's progress interval).
    std::shared_ptr<const std::atomic<bool>> cancelled;
};

struct UpnpHttpAnswer {
    long status = 0;
    std::string body;
};

// A GET of an http URL: no proxy (the device is on the LAN), no redirects. Nothing when the transfer
// fails, passes the time-out or the answer passes the cap. Any status is returned with its body.
std::optional<UpnpHttpAnswer> upnpHttpGet(const std::string& url, const UpnpExchangeLimits& limits);

// A SOAP POST of `envelope` with the SOAPAction header "serviceType#action", otherwise as upnpHttpGet.
std::optional<UpnpHttpAnswer> upnpHttpPost(const std::string& url, const std::string& soapAction,
                                           const std::string& envelope, const UpnpExchangeLimits& limits);

}  // namespace trv
