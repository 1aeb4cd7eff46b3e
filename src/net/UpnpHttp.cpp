/*
 * Runs one libcurl easy transfer per call. exchange sets up a GET, or a POST when an action and an
 * envelope are given. The transfer is limited to plain http with no proxy and no redirects, and is
 * bounded by the time-out and the answer cap of UpnpExchangeLimits. The body collects in a
 * Received through onBody, which stops the transfer at the cap; onProgress aborts it once the
 * shared cancel flag is raised.
 */
#include "net/UpnpHttp.h"

#include <curl/curl.h>

#include <memory>

namespace trv {

namespace {

// Holds the body collected so far and whether the cap stopped it; cap is limits.maxAnswerBytes.
struct Received {
    size_t cap;
    std::string body;
    bool tooLarge = false;
};

size_t onBody(char* data, size_t size, size_t count, void* user)
{
    auto* r = static_cast<Received*>(user);
    size_t n = size * count;
    // The body never exceeds cap, so the subtraction cannot wrap. With a 65536 cap, 65000 bytes
    // held and a 1000-byte chunk, 1000 > 536 fails the exchange.
    if (n > r->cap - r->body.size()) {
        r->tooLarge = true;
        return 0;  // ends the transfer
    }
    r->body.append(data, n);
    return n;
}

int onProgress(void* user, curl_off_t, curl_off_t, curl_off_t, curl_off_t)
{
    return static_cast<const std::atomic<bool>*>(user)->load() ? 1 : 0;  // non-zero aborts the transfer
}

struct EasyFree {
    void operator()(CURL* easy) const { curl_easy_cleanup(easy); }
};
struct ListFree {
    void operator()(curl_slist* list) const { curl_slist_free_all(list); }
};

std::optional<UpnpHttpAnswer> exchange(const std::string& url, const std::string* soapAction,
                                       const std::string* envelope, const UpnpExchangeLimits& limits)
{
    // curl_easy_init initialises libcurl on first use; libcurl 7.84 and later do that thread-safely.
    std::unique_ptr<CURL, EasyFree> easy(curl_easy_init());
    if (!easy)
        return std::nullopt;
    CURL* e = easy.get();
    Received received{limits.maxAnswerBytes, {}};
    std::unique_ptr<curl_slist, ListFree> headers;
    auto addHeader = [&](const std::string& line) {
        // On failure curl_slist_append leaves the list as it was.
        if (curl_slist* grown = curl_slist_append(headers.get(), line.c_str())) {
            (void)headers.release();
            headers.reset(grown);
        }
    };
    curl_easy_setopt(e, CURLOPT_URL, url.c_str());
#if LIBCURL_VERSION_NUM >= 0x075500
    // Only plain http is allowed; https, file and other schemes fail the transfer.
    curl_easy_setopt(e, CURLOPT_PROTOCOLS_STR, "http");
#else
    curl_easy_setopt(e, CURLOPT_PROTOCOLS, long{CURLPROTO_HTTP});
#endif
    // "*" makes libcurl ignore every proxy setting, including those from environment variables.
    curl_easy_setopt(e, CURLOPT_NOPROXY, "*");
    curl_easy_setopt(e, CURLOPT_FOLLOWLOCATION, 0L);
    // Keeps libcurl from using signals for its time-outs, which matters when several threads run
    // exchanges.
    curl_easy_setopt(e, CURLOPT_NOSIGNAL, 1L);
    // The time-out covers the name lookup too (threaded resolver); a lookup still running at the end is left
    // behind instead of waited for.
    curl_easy_setopt(e, CURLOPT_TIMEOUT_MS, static_cast<long>(limits.timeoutMs));
#if LIBCURL_VERSION_NUM >= 0x075700
    curl_easy_setopt(e, CURLOPT_QUICK_EXIT, 1L);
#endif
    // Lets libcurl refuse an answer whose announced length already passes the cap; onBody still
    // enforces the cap for answers that announce none.
    curl_easy_setopt(e, CURLOPT_MAXFILESIZE_LARGE, static_cast<curl_off_t>(limits.maxAnswerBytes));
    curl_easy_setopt(e, CURLOPT_WRITEFUNCTION, onBody);
    curl_easy_setopt(e, CURLOPT_WRITEDATA, &received);
    if (limits.cancelled) {
        // A flag that is already raised fails the exchange before any connection is made.
        if (limits.cancelled->load())
            return std::nullopt;
        curl_easy_setopt(e, CURLOPT_NOPROGRESS, 0L);
        curl_easy_setopt(e, CURLOPT_XFERINFOFUNCTION, onProgress);
        curl_easy_setopt(e, CURLOPT_XFERINFODATA, limits.cancelled.get());
    }
    if (soapAction && envelope) {
        addHeader("Content-Type: text/xml; charset=\"utf-8\"");
        addHeader("SOAPAction: \"" + *soapAction + "\"");
        addHeader("Expect:");  // devices rarely know 100-continue
        // POSTFIELDS does not copy the envelope; the caller's string stays valid until perform
        // returns.
        curl_easy_setopt(e, CURLOPT_POSTFIELDS, envelope->c_str());
        curl_easy_setopt(e, CURLOPT_POSTFIELDSIZE_LARGE, static_cast<curl_off_t>(envelope->size()));
        // The list is held by `headers` until the function returns, so it outlives
        // curl_easy_perform.
        curl_easy_setopt(e, CURLOPT_HTTPHEADER, headers.get());
    }
    // A body stopped by onBody also makes perform fail with a write error; tooLarge covers that
    // case as well.
    if (curl_easy_perform(e) != CURLE_OK || received.tooLarge)
        return std::nullopt;
    UpnpHttpAnswer answer;
    curl_easy_getinfo(e, CURLINFO_RESPONSE_CODE, &answer.status);
    answer.body = std::move(received.body);
    return answer;
}

}  // namespace

std::optional<UpnpHttpAnswer> upnpHttpGet(const std::string& url, const UpnpExchangeLimits& limits)
{
    return exchange(url, nullptr, nullptr, limits);
}

std::optional<UpnpHttpAnswer> upnpHttpPost(const std::string& url, const std::string& soapAction,
                                           const std::string& envelope, const UpnpExchangeLimits& limits)
{
    return exchange(url, &soapAction, &envelope, limits);
}

}  // namespace trv
