/*
 * Performs one blocking GET through libcurl, limited to http and https, with redirects followed
 * and caps on size, time and redirects. httpGet initialises libcurl once per process, then makes a
 * new easy and multi handle for each call, so calls share no transfer state. configure points the
 * write and progress callbacks at a Transfer on the caller's stack, which gathers the body and
 * latches the cancel and too-large flags; run drives the multi loop with bounded waits. The result
 * is classified from those flags first, then the HTTP status, then the libcurl code.
 */
#include "platform/HttpGet.h"

#include <curl/curl.h>

#include <algorithm>
#include <limits>
#include <memory>
#include <mutex>

namespace plat {

namespace {

// The longest a transfer waits in libcurl before the cancel check runs again, when nothing arrives.
constexpr long kPollMs = 50;

// The URLs come from a show's stream: only the web's own schemes, never local files or other protocols.
constexpr const char* kAllowedSchemes = "http,https";

// call_once makes the global init happen at most once even when many threads call together; a
// failed init is remembered and every later call fails the same way.
bool initCurlOnce()
{
    static std::once_flag once;
    static bool ready = false;
    std::call_once(once, [] { ready = curl_global_init(CURL_GLOBAL_DEFAULT) == CURLE_OK; });
    return ready;
}

struct EasyDeleter {
    void operator()(CURL* easy) const { curl_easy_cleanup(easy); }
};
struct MultiDeleter {
    void operator()(CURLM* multi) const { curl_multi_cleanup(multi); }
};

struct Transfer {
    const HttpGetLimits& limits;
    const HttpCancelCheck& isCancelled;
    std::vector<uint8_t> body;
    bool tooLarge = false;
    bool cancelled = false;

    // Once the check has returned true it is not asked again; the flag stays set.
    bool checkCancel()
    {
        if (!cancelled && isCancelled && isCancelled())
            cancelled = true;
        return cancelled;
    }
};

size_t onData(char* data, size_t size, size_t count, void* user)
{
    auto* t = static_cast<Transfer*>(user);
    size_t n = size * count;
    // Compared by subtraction so size plus n cannot overflow; body.size() never passes the cap
    // because data is only appended when it fits. Returning fewer bytes than offered makes libcurl
    // abort the transfer. Example: cap 100, 90 stored, a chunk of 20: 20 > 10, so tooLarge is set.
    if (n > t->limits.maxBodyBytes - t->body.size()) {
        // Also catches a body without Content-Length, or with one that understated it.
        t->tooLarge = true;
        return 0;
    }
    if (t->body.capacity() < t->body.size() + n) {
        // Grow by doubling, but never reserve past the cap.
        size_t wanted = std::max(t->body.size() + n, t->body.capacity() * 2);
        t->body.reserve(std::min(wanted, t->limits.maxBodyBytes));
    }
    t->body.insert(t->body.end(), data, data + n);
    return n;
}

int onProgress(void* user, curl_off_t, curl_off_t, curl_off_t, curl_off_t)
{
    // A nonzero return aborts the transfer with CURLE_ABORTED_BY_CALLBACK.
    return static_cast<Transfer*>(user)->checkCancel() ? 1 : 0;
}

HttpGetError errorOf(CURLcode code)
{
    switch (code) {
    case CURLE_OK:
        return HttpGetError::None;
    case CURLE_UNSUPPORTED_PROTOCOL:
        return HttpGetError::RefusedScheme;
    case CURLE_URL_MALFORMAT:
        return HttpGetError::BadUrl;
    case CURLE_COULDNT_RESOLVE_HOST:
    case CURLE_COULDNT_RESOLVE_PROXY:
        return HttpGetError::CannotResolve;
    case CURLE_COULDNT_CONNECT:
        return HttpGetError::CannotConnect;
    case CURLE_OPERATION_TIMEDOUT:
        return HttpGetError::TimedOut;
    case CURLE_SSL_CONNECT_ERROR:
    case CURLE_PEER_FAILED_VERIFICATION:
    case CURLE_SSL_CERTPROBLEM:
    case CURLE_SSL_CIPHER:
    case CURLE_SSL_CACERT_BADFILE:
    case CURLE_SSL_ISSUER_ERROR:
    case CURLE_SSL_PINNEDPUBKEYNOTMATCH:
    case CURLE_SSL_INVALIDCERTSTATUS:
    case CURLE_SSL_CRL_BADFILE:
    case CURLE_SSL_ENGINE_NOTFOUND:
    case CURLE_SSL_ENGINE_SETFAILED:
    case CURLE_SSL_ENGINE_INITFAILED:
        return HttpGetError::Tls;
    case CURLE_HTTP_RETURNED_ERROR:
        return HttpGetError::HttpError;
    case CURLE_TOO_MANY_REDIRECTS:
        return HttpGetError::TooManyRedirects;
    case CURLE_FILESIZE_EXCEEDED:
        return HttpGetError::TooLarge;
    case CURLE_ABORTED_BY_CALLBACK:
        return HttpGetError::Cancelled;
    default:
        // Any code not listed, including a write refused by onData, becomes the generic Transfer
        // error.
        return HttpGetError::Transfer;
    }
}

void configure(CURL* easy, const std::string& url, const HttpGetLimits& limits, Transfer& t, char* errorText)
{
    // Both branches allow http and https only, for the first request and for every redirect; a
    // refused scheme ends with CURLE_UNSUPPORTED_PROTOCOL, mapped to RefusedScheme.
    curl_easy_setopt(easy, CURLOPT_URL, url.c_str());
#if LIBCURL_VERSION_NUM >= 0x075500
    curl_easy_setopt(easy, CURLOPT_PROTOCOLS_STR, kAllowedSchemes);
    curl_easy_setopt(easy, CURLOPT_REDIR_PROTOCOLS_STR, kAllowedSchemes);
#else
    curl_easy_setopt(easy, CURLOPT_PROTOCOLS, long{CURLPROTO_HTTP | CURLPROTO_HTTPS});
    curl_easy_setopt(easy, CURLOPT_REDIR_PROTOCOLS, long{CURLPROTO_HTTP | CURLPROTO_HTTPS});
#endif
    curl_easy_setopt(easy, CURLOPT_FOLLOWLOCATION, 1L);
    curl_easy_setopt(easy, CURLOPT_MAXREDIRS, static_cast<long>(limits.maxRedirects));
    curl_easy_setopt(easy, CURLOPT_USERAGENT, "TR");
    // CURLOPT_PROXY and CURLOPT_NOPROXY stay unset: libcurl then reads the proxy variables of the environment.
    curl_easy_setopt(easy, CURLOPT_NOSIGNAL, 1L);
    curl_easy_setopt(easy, CURLOPT_CONNECTTIMEOUT_MS, static_cast<long>(limits.connectTimeoutMs));
    // At least 1 byte per second over stallTimeoutSec, else libcurl ends with
    // CURLE_OPERATION_TIMEDOUT (TimedOut); with 0 no low-speed limit is set.
    if (limits.stallTimeoutSec > 0) {
        curl_easy_setopt(easy, CURLOPT_LOW_SPEED_LIMIT, 1L);
        curl_easy_setopt(easy, CURLOPT_LOW_SPEED_TIME, static_cast<long>(limits.stallTimeoutSec));
    }
    // Refuses an announced oversized body before any of it is read; onData counts the rest.
    const size_t announcedCap = std::min<size_t>(limits.maxBodyBytes, std::numeric_limits<curl_off_t>::max());
    curl_easy_setopt(easy, CURLOPT_MAXFILESIZE_LARGE, static_cast<curl_off_t>(announcedCap));
    // A status of 400 or more then ends the transfer with CURLE_HTTP_RETURNED_ERROR instead of
    // reading the error page as a body.
    curl_easy_setopt(easy, CURLOPT_FAILONERROR, 1L);
    curl_easy_setopt(easy, CURLOPT_SSL_VERIFYPEER, 1L);
    curl_easy_setopt(easy, CURLOPT_SSL_VERIFYHOST, 2L);
#if LIBCURL_VERSION_NUM >= 0x075700
    // A cancel during a name lookup must not wait for the resolver thread to finish.
    curl_easy_setopt(easy, CURLOPT_QUICK_EXIT, 1L);
#endif
    curl_easy_setopt(easy, CURLOPT_WRITEFUNCTION, onData);
    curl_easy_setopt(easy, CURLOPT_WRITEDATA, &t);
    // libcurl calls the progress callback only while progress is switched on, so onProgress
    // depends on this.
    curl_easy_setopt(easy, CURLOPT_NOPROGRESS, 0L);
    curl_easy_setopt(easy, CURLOPT_XFERINFOFUNCTION, onProgress);
    curl_easy_setopt(easy, CURLOPT_XFERINFODATA, &t);
    // libcurl writes its words for a failure into this buffer, which httpGet copies into detail.
    curl_easy_setopt(easy, CURLOPT_ERRORBUFFER, errorText);
}

// Runs the transfer to its end or to a cancel. The multi interface lets us bound each wait, so a cancel is
// seen within kPollMs even while a server accepts and never answers.
CURLcode run(CURLM* multi, CURL* easy, Transfer& t)
{
    // A handle that cannot be added reports CURLE_FAILED_INIT, which errorOf maps to Transfer.
    if (curl_multi_add_handle(multi, easy) != CURLM_OK)
        return CURLE_FAILED_INIT;
    CURLcode code = CURLE_FAILED_INIT;
    bool finished = false;
    while (!finished) {
        // Checked before each perform as well as from onProgress, so a cancel is seen even when
        // libcurl calls no callback.
        if (t.checkCancel()) {
            code = CURLE_ABORTED_BY_CALLBACK;
            break;
        }
        int running = 0;
        // A multi failure, or no DONE message for this handle, leaves code at CURLE_FAILED_INIT.
        if (curl_multi_perform(multi, &running) != CURLM_OK)
            break;
        int queued = 0;
        while (CURLMsg* msg = curl_multi_info_read(multi, &queued)) {
            if (msg->msg == CURLMSG_DONE && msg->easy_handle == easy) {
                code = msg->data.result;
                finished = true;
            }
        }
        if (finished || running == 0)
            break;
        // Returns on activity or after kPollMs at most, bounding how long a cancel goes unseen.
        if (curl_multi_poll(multi, nullptr, 0, kPollMs, nullptr) != CURLM_OK)
            break;
    }
    // Removed here so the easy handle is detached before httpGet's deleters clean up both handles.
    curl_multi_remove_handle(multi, easy);
    return code;
}

}  // namespace

const char* httpGetErrorName(HttpGetError error)
{
    switch (error) {
    case HttpGetError::None: return "none";
    case HttpGetError::RefusedScheme: return "refused scheme";
    case HttpGetError::BadUrl: return "bad url";
    case HttpGetError::CannotResolve: return "cannot resolve";
    case HttpGetError::CannotConnect: return "cannot connect";
    case HttpGetError::TimedOut: return "timed out";
    case HttpGetError::Tls: return "tls";
    case HttpGetError::HttpError: return "http error";
    case HttpGetError::TooManyRedirects: return "too many redirects";
    case HttpGetError::TooLarge: return "too large";
    case HttpGetError::Cancelled: return "cancelled";
    case HttpGetError::Transfer: return "transfer";
    }
    // Reached only for a value outside the enumerators.
    return "unknown";
}

HttpGetResult httpGet(const std::string& url, const HttpGetLimits& limits, const HttpCancelCheck& isCancelled)
{
    HttpGetResult result;
    if (!initCurlOnce()) {
        result.detail = "libcurl could not be initialised";
        return result;
    }
    std::unique_ptr<CURL, EasyDeleter> easy(curl_easy_init());
    std::unique_ptr<CURLM, MultiDeleter> multi(curl_multi_init());
    if (!easy || !multi) {
        result.detail = "libcurl could not make a handle";
        return result;
    }
    Transfer t{limits, isCancelled, {}};
    char errorText[CURL_ERROR_SIZE] = {};
    configure(easy.get(), url, limits, t, errorText);
    CURLcode code = run(multi.get(), easy.get(), t);

    // Read even on failure; stays 0 when no response arrived.
    curl_easy_getinfo(easy.get(), CURLINFO_RESPONSE_CODE, &result.status);
    // The flags come first because the codes they cause are generic: a write refused by onData
    // would otherwise map to Transfer. A completed transfer with a status of 400 or more still
    // counts as HttpError.
    if (t.cancelled)
        result.error = HttpGetError::Cancelled;
    else if (t.tooLarge)
        result.error = HttpGetError::TooLarge;
    else if (code == CURLE_OK && result.status >= 400)
        result.error = HttpGetError::HttpError;
    else
        result.error = errorOf(code);

    // The body is kept only on success; otherwise detail takes libcurl's buffer text, or the
    // generic text of the code when the buffer is empty.
    if (result.ok())
        result.body = std::move(t.body);
    else
        result.detail = errorText[0] ? errorText : curl_easy_strerror(code);
    return result;
}

}  // namespace plat
