#pragma once

#include "service/CallFailure.h"
#include "service/ServiceSettings.h"

#include <stdsoap2.h>

#include <array>
#include <chrono>
#include <functional>
#include <string>
#include <vector>

namespace trv {

// The toolkit's context for one exchange with one endpoint, set up the same way for every operation: the
// deployment's namespace table, the time-outs and size caps of the settings, UTF-8 strings, the system's
// proxy and, for https, verification of the server's certificate and name against the system's authorities.
// Only the service library's own files see the toolkit's types.
class SoapContext {
public:
    explicit SoapContext(const ServiceSettings& settings);
    ~SoapContext();
    SoapContext(const SoapContext&) = delete;
    SoapContext& operator=(const SoapContext&) = delete;

    struct soap* soap() { return m_soap; }
    const ServiceSettings& settings() const { return m_settings; }

    // Readies the context for `endpoint`; false with the failure noted when the exchange cannot start.
    bool prepareEndpoint(const std::string& endpoint);
    // Runs one exchange (the toolkit's send and receive), with SIGPIPE held off the calling thread so that a
    // peer that goes away cannot end the process (the TLS layer writes without MSG_NOSIGNAL). Returns the
    // toolkit's code and notes the failure.
    int exchange(const std::function<int(struct soap*)>& run);
    // Notes an answer without its result element; returns the code the caller reports.
    int noteMissingResult();

    CallFailure failure() const { return m_failure; }
    const std::string& failureText() const { return m_failureText; }

private:
    static size_t cappedReceive(struct soap* soap, char* buffer, size_t size);
    static int checkedHeader(struct soap* soap, const char* key, const char* value);
    void noteFailure(CallFailure failure, std::string text);
    void classify(int code);

    struct soap* m_soap;
    ServiceSettings m_settings;
    // Own the texts the toolkit's namespace table and proxy fields point at, for the context's life.
    std::array<std::string, 3> m_serviceNamespaces; // ns1, ns2, ns3
    std::vector<Namespace> m_namespaces;
    std::string m_proxyHost, m_proxyUser, m_proxyPassword;
    size_t (*m_defaultReceive)(struct soap*, char*, size_t) = nullptr;
    int (*m_defaultParseHeader)(struct soap*, const char*, const char*) = nullptr;
    std::chrono::steady_clock::time_point m_started; // of the exchange
    size_t m_receivedBytes = 0; // of the answer in this exchange, headers included
    bool m_overCap = false;
    bool m_compressed = false;
    CallFailure m_failure = CallFailure::None;
    std::string m_failureText;
};

} // namespace trv
