#include "service/SoapContext.h"

#include "service/HttpUrl.h"
#include "service/ProxyChoice.h"

#include <signal.h>
#include <sys/socket.h>

#include <algorithm>
#include <cerrno>
#include <chrono>
#include <cstring>
#include <ctime>
#include <mutex>

namespace trv {

namespace {

// The toolkit's time-outs: positive in seconds, negative in microseconds.
int microsecondsTimeout(uint32_t ms)
{
    return -static_cast<int>(ms * 1000);
}

// Holds SIGPIPE pending instead of delivering it while this thread writes to a socket, then discards what
// this thread raised: a browser's process must not end because a service hung up.
class SigpipeHold {
public:
    SigpipeHold()
    {
        sigset_t pipe;
        sigemptyset(&pipe);
        sigaddset(&pipe, SIGPIPE);
        sigset_t pending;
        sigpending(&pending);
        m_wasPending = sigismember(&pending, SIGPIPE) == 1;
        pthread_sigmask(SIG_BLOCK, &pipe, &m_old);
    }
    ~SigpipeHold()
    {
        sigset_t pipe;
        sigemptyset(&pipe);
        sigaddset(&pipe, SIGPIPE);
        if (!m_wasPending) {
            const timespec none{0, 0};
            while (sigtimedwait(&pipe, nullptr, &none) == SIGPIPE) { }
        }
        pthread_sigmask(SIG_SETMASK, &m_old, nullptr);
    }
    SigpipeHold(const SigpipeHold&) = delete;
    SigpipeHold& operator=(const SigpipeHold&) = delete;

private:
    sigset_t m_old;
    bool m_wasPending = false;
};

std::string faultText(struct soap* soap)
{
    char text[1024] = {};
    soap_sprint_fault(soap, text, sizeof text);
    std::string words(text);
    for (char& c : words)
        if (c == '\n' || c == '\r')
            c = ' ';
    return words;
}

} // namespace

SoapContext::SoapContext(const ServiceSettings& settings)
    : m_soap(soap_new1(SOAP_C_UTFSTRING))
    , m_settings(settings)
{
    m_serviceNamespaces
        = {settings.namespaceUri, settings.namespaceWith("ctrl_utilsSoap"), settings.namespaceWith("ctrl_utilsSoap12")};
    for (const Namespace* n = namespaces; n->id; ++n)
        m_namespaces.push_back(*n);
    const char* prefixes[] = {"ns1", "ns2", "ns3"};
    for (size_t i = 0; i < m_serviceNamespaces.size(); ++i)
        m_namespaces.push_back({prefixes[i], m_serviceNamespaces[i].c_str(), nullptr, nullptr});
    m_namespaces.push_back({nullptr, nullptr, nullptr, nullptr});
    if (!m_soap)
        return;
    soap_set_namespaces(m_soap, m_namespaces.data());
    m_soap->connect_timeout = microsecondsTimeout(settings.connectTimeoutMs);
    m_soap->send_timeout = microsecondsTimeout(settings.receiveTimeoutMs);
    m_soap->recv_timeout = microsecondsTimeout(settings.receiveTimeoutMs);
    // A server that sends a byte now and then never trips the stall time-out; this bounds the whole message.
    // Whole seconds: the toolkit compares its negative (microsecond) form against seconds and never trips.
    m_soap->transfer_timeout = static_cast<int>((settings.receiveTimeoutMs + 999) / 1000);
    // The cap counts bytes as they arrive (cappedReceive). The toolkit's own count is left unbounded: it ends
    // an answer whose chunk announces more than its bound as if the answer were empty, which would hide why.
    m_soap->user = this;
    m_defaultReceive = m_soap->frecv;
    m_soap->frecv = &SoapContext::cappedReceive;
    m_defaultParseHeader = m_soap->fparsehdr;
    m_soap->fparsehdr = &SoapContext::checkedHeader;
    m_soap->maxlength = static_cast<long>(settings.maxAnswerBytes);
    m_soap->maxlevel = ServiceSettings::kMaxXmlDepth;
    m_soap->socket_flags = MSG_NOSIGNAL;
}

SoapContext::~SoapContext()
{
    if (!m_soap)
        return;
    soap_destroy(m_soap);
    soap_end(m_soap);
    soap_free(m_soap);
}

void SoapContext::noteFailure(CallFailure failure, std::string text)
{
    m_failure = failure;
    m_failureText = std::move(text);
}

bool SoapContext::prepareEndpoint(const std::string& endpoint)
{
    if (!m_soap) {
        noteFailure(CallFailure::Malformed, "no memory for the toolkit's context");
        return false;
    }
    std::optional<HttpUrl> url = parseHttpUrl(endpoint);
    if (!url) {
        noteFailure(CallFailure::BadEndpoint, "the endpoint " + endpoint + " is no http or https URL");
        return false;
    }
    ProxyChoice route = proxyFor(*url, processEnvironment());
    if (!route.error.empty()) {
        noteFailure(CallFailure::Proxy, route.error);
        return false;
    }
    if (route.proxy) {
        m_proxyHost = route.proxy->host;
        m_soap->proxy_host = m_proxyHost.c_str();
        m_soap->proxy_port = route.proxy->port;
        if (!route.proxy->user.empty()) {
            m_proxyUser = route.proxy->user;
            m_proxyPassword = route.proxy->password;
            m_soap->proxy_userid = m_proxyUser.c_str();
            m_soap->proxy_passwd = m_proxyPassword.c_str();
        }
    }
    if (url->secure()) {
#ifdef WITH_OPENSSL
        static std::once_flag sslReady;
        std::call_once(sslReady, [] { soap_ssl_init(); });
        // The default flags demand the server's certificate, chained to the system's authorities (OpenSSL's
        // default paths, which SSL_CERT_FILE and SSL_CERT_DIR can move), and its name matching the host.
        if (soap_ssl_client_context(m_soap, SOAP_SSL_DEFAULT, nullptr, nullptr, nullptr, nullptr, nullptr)) {
            noteFailure(CallFailure::Tls, "cannot set up TLS: " + faultText(m_soap));
            return false;
        }
#else
        noteFailure(CallFailure::BadEndpoint,
            "the endpoint " + endpoint + " needs https, and this build of the SOAP toolkit has no TLS");
        return false;
#endif
    }
    return true;
}

size_t SoapContext::cappedReceive(struct soap* soap, char* buffer, size_t size)
{
    auto* self = static_cast<SoapContext*>(soap->user);
    const size_t cap = self->m_settings.maxAnswerBytes;
    if (self->m_receivedBytes > cap) {
        self->m_overCap = true;
        return 0;
    }
    // One byte past the cap shows that the answer goes on beyond it.
    size_t got = self->m_defaultReceive(soap, buffer, std::min(size, cap + 1 - self->m_receivedBytes));
    self->m_receivedBytes += got;
    if (self->m_receivedBytes > cap) {
        self->m_overCap = true;
        return 0;
    }
    return got;
}

int SoapContext::checkedHeader(struct soap* soap, const char* key, const char* value)
{
    auto* self = static_cast<SoapContext*>(soap->user);
    // The request asks for no compression; an answer compressed anyway could inflate far past the cap.
    if (!soap_tag_cmp(key, "Content-Encoding") && soap_tag_cmp(value, "identity")) {
        self->m_compressed = true;
        return SOAP_HTTP_ERROR;
    }
    return self->m_defaultParseHeader(soap, key, value);
}

int SoapContext::exchange(const std::function<int(struct soap*)>& run)
{
    m_started = std::chrono::steady_clock::now();
    m_receivedBytes = 0;
    m_overCap = false;
    m_compressed = false;
    int code;
    {
        SigpipeHold hold;
        code = run(m_soap);
    }
    if (code == SOAP_OK)
        noteFailure(CallFailure::None, {});
    else
        classify(code);
    return code;
}

int SoapContext::noteMissingResult()
{
    noteFailure(CallFailure::MissingResult, "the answer holds no result element");
    return SOAP_NO_TAG;
}

void SoapContext::classify(int code)
{
    if (m_compressed) {
        noteFailure(CallFailure::Malformed, "a compressed answer, which the request did not ask for");
        return;
    }
    if (m_overCap) {
        noteFailure(
            CallFailure::TooLarge, "the answer goes on past " + std::to_string(m_settings.maxAnswerBytes) + " bytes");
        return;
    }
    std::string text = faultText(m_soap);
    const char** faultString = soap_faultstring(m_soap);
    bool connectTimedOut
        = code == SOAP_TCP_ERROR && faultString && *faultString && !std::strcmp(*faultString, "Timeout");
    // The toolkit ends a read the same way when the peer closes and when a time-out passes; only the time
    // taken tells them apart.
    auto elapsedMs
        = std::chrono::duration_cast<std::chrono::milliseconds>(std::chrono::steady_clock::now() - m_started);
    bool receiveTimedOut = code == SOAP_EOF && m_soap->errnum == 0 && elapsedMs.count() >= m_settings.receiveTimeoutMs;

    CallFailure failure = CallFailure::Malformed;
    if (connectTimedOut || receiveTimedOut)
        failure = CallFailure::TimedOut;
    else if (code == SOAP_LENGTH || code == SOAP_EOM)
        failure = CallFailure::TooLarge;
    else if (code == SOAP_FAULT)
        failure = CallFailure::Fault;
    else if (code == SOAP_SSL_ERROR)
        failure = CallFailure::Tls;
    else if (code == SOAP_TCP_ERROR || code == SOAP_UDP_ERROR || (code == SOAP_EOF && m_soap->errnum != 0))
        failure = CallFailure::Connect;
    // A success status is the toolkit's code for an answer that holds no SOAP message.
    else if (code >= 200 && code < 300)
        failure = CallFailure::Malformed;
    else if (soap_http_error_check(code) || code == SOAP_HTTP_ERROR)
        failure = CallFailure::Http;
    noteFailure(failure, text);
}

} // namespace trv
