#pragma once

#include "common/ChildProcess.h"
#include "common/ProxyEnvironment.h"
#include "service/SoapControlService.h"
#include "service/support/NodeSoapServer.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <memory>
#include <ostream>
#include <string>
#include <vector>

// Skips the test, saying why, where the independent SOAP server cannot run.
#define NEEDS_NODE_SOAP_SERVER()                                                                                       \
    do {                                                                                                               \
        if (std::string why = trvtest::NodeSoapServer::unavailableReason(); !why.empty())                              \
            GTEST_SKIP() << why;                                                                                       \
    } while (false)

namespace trv {

// Failures by name in test messages.
inline void PrintTo(CallFailure failure, std::ostream* out)
{
    *out << callFailureName(failure);
}

} // namespace trv

namespace trvtest {

// A listening socket whose backlog is full, so that a further connection to it is never accepted.
class FullBacklog {
public:
    explicit FullBacklog(const std::string& loopbackAddress);
    ~FullBacklog();
    FullBacklog(const FullBacklog&) = delete;
    FullBacklog& operator=(const FullBacklog&) = delete;

    bool filled() const { return m_why.empty(); }
    const std::string& why() const { return m_why; }
    std::string url() const;

private:
    std::string m_address;
    uint16_t m_port = 0;
    std::vector<int> m_fds;
    std::string m_why;
};

struct ServiceTimeouts {
    uint32_t connectTimeoutMs = 2000;
    uint32_t receiveTimeoutMs = 5000;
};

// Tests of the service client: no proxy of the machine and no service variable of the environment reach
// them, and each gets its deployment from a file of its own.
class ServiceFixture : public ::testing::Test {
protected:
    static constexpr const char* kNamespace = "http://svc.test";

    ServiceFixture();
    ~ServiceFixture() override;

    // The service of a deployment file with kNamespace, these endpoints and time-outs.
    std::unique_ptr<trv::SoapControlService> serviceFor(
        const std::vector<std::string>& endpoints, ServiceTimeouts timeouts = {});
    // An endpoint on a bound socket that does not listen: connections to it are refused.
    std::string refusingEndpoint();
    // A SOAP 1.1 answer to StreamEntry with `result`, as a service writes it.
    static std::string entryEnvelope(const std::string& result);
    // Its text up to the start of the result's content.
    static std::string entryEnvelopeOpening();

private:
    ProxyEnvironment m_noProxy;
    TempDir m_folder;
    int m_refusingFd = -1;
    uint16_t m_refusingPort = 0;
    int m_deployments = 0;
};

} // namespace trvtest
