/*
 * Support for the service tests. FullBacklog fills a loopback listener's queue so that a further
 * connect hangs. ServiceFixture clears the service environment variables, holds a bound socket
 * that never listens so that connections to it are refused, and writes one deployment file per
 * service it builds, loading it through Deployment::loadFile and
 * SoapControlService::fromDeployment. The envelope helpers build the SOAP 1.1 StreamEntry answer
 * that raw HTTP servers send.
 */
#include "service/support/ServiceFixture.h"

#include "util/Deployment.h"

#include <arpa/inet.h>
#include <fcntl.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <fstream>

namespace trvtest {

namespace {

using Setting = trv::Deployment::Setting;

// Their environment variables are cleared for each test, so the tests do not depend on what the
// machine sets.
constexpr Setting kServiceSettings[] = {Setting::ServiceNamespace, Setting::ServiceEndpoints,
    Setting::ServiceConnectTimeoutMs, Setting::ServiceReceiveTimeoutMs};

// A TCP socket bound to `address` on an ephemeral port; -1 on failure.
int boundSocket(const std::string& address, uint16_t& port)
{
    int fd = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    sockaddr_in a{};
    a.sin_family = AF_INET;
    socklen_t length = sizeof a;
    // Port 0, left by the zero initialisation, lets bind pick an ephemeral port, which getsockname
    // then reads back.
    if (fd < 0 || ::inet_pton(AF_INET, address.c_str(), &a.sin_addr) != 1
        || ::bind(fd, reinterpret_cast<sockaddr*>(&a), sizeof a) != 0
        || ::getsockname(fd, reinterpret_cast<sockaddr*>(&a), &length) != 0) {
        if (fd >= 0)
            ::close(fd);
        return -1;
    }
    port = ntohs(a.sin_port);
    return fd;
}

} // namespace

FullBacklog::FullBacklog(const std::string& loopbackAddress)
    : m_address(loopbackAddress)
{
    int listener = boundSocket(loopbackAddress, m_port);
    if (listener < 0 || ::listen(listener, 0) != 0) {
        m_why = std::string("cannot listen: ") + std::strerror(errno);
        return;
    }
    m_fds.push_back(listener);
    // With a backlog of 0 the queue holds one connection that nobody accepts; the kernel then drops the
    // handshakes of further ones, and their connects wait.
    for (int i = 0; i < 2; ++i) {
        // The first connect blocks and must succeed to occupy the queue; the second is nonblocking
        // so its pending connect does not stall the constructor, and its result is not checked.
        int fd = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC | (i == 0 ? 0 : SOCK_NONBLOCK), 0);
        sockaddr_in a{};
        a.sin_family = AF_INET;
        a.sin_port = htons(m_port);
        ::inet_pton(AF_INET, loopbackAddress.c_str(), &a.sin_addr);
        int rc = ::connect(fd, reinterpret_cast<sockaddr*>(&a), sizeof a);
        // Every socket stays open until destruction, since closing one would free the queue.
        m_fds.push_back(fd);
        if (i == 0 && rc != 0) {
            m_why = std::string("the first connection failed: ") + std::strerror(errno);
            return;
        }
    }
}

FullBacklog::~FullBacklog()
{
    for (int fd : m_fds)
        ::close(fd);
}

std::string FullBacklog::url() const
{
    return "http://" + m_address + ":" + std::to_string(m_port) + "/ctrl_utils.asmx";
}

ServiceFixture::ServiceFixture()
{
    for (Setting s : kServiceSettings)
        ::unsetenv(std::string(trv::Deployment::environmentVariable(s)).c_str());
    // Bound but not listening, so connects to it are refused; holding the socket keeps its port
    // from going to anyone else.
    m_refusingFd = boundSocket("127.0.19.1", m_refusingPort);
}

ServiceFixture::~ServiceFixture()
{
    if (m_refusingFd >= 0)
        ::close(m_refusingFd);
}

std::unique_ptr<trv::SoapControlService> ServiceFixture::serviceFor(
    const std::vector<std::string>& endpoints, ServiceTimeouts timeouts)
{
    // Each service gets a numbered file in the fixture's folder, e.g. deployment-1.conf, then
    // deployment-2.conf.
    std::string path = m_folder.path() + "/deployment-" + std::to_string(++m_deployments) + ".conf";
    std::ofstream file(path);
    file << "service_namespace = " << kNamespace << "\nservice_endpoints =";
    for (const std::string& e : endpoints)
        file << " " << e;
    file << "\nservice_connect_timeout_ms = " << timeouts.connectTimeoutMs
         << "\nservice_receive_timeout_ms = " << timeouts.receiveTimeoutMs << "\n";
    file.close();
    std::string error;
    auto service = trv::SoapControlService::fromDeployment(trv::Deployment::loadFile(path), &error);
    // A failed load is a test failure, but the null service is still returned to the caller.
    EXPECT_TRUE(service) << error;
    return service;
}

std::string ServiceFixture::refusingEndpoint()
{
    // Reports, but does not stop the test, when the socket could not be bound; the URL then
    // carries port 0.
    EXPECT_GE(m_refusingFd, 0) << "no socket to refuse connections";
    return "http://127.0.19.1:" + std::to_string(m_refusingPort) + "/ctrl_utils.asmx";
}

std::string ServiceFixture::entryEnvelopeOpening()
{
    // Ends just inside StreamEntryResult, so a server can append result bytes of its own or stop
    // mid-answer here.
    return "<?xml version=\"1.0\" encoding=\"utf-8\"?>"
           "<soap:Envelope xmlns:soap=\"http://schemas.xmlsoap.org/soap/envelope/\"><soap:Body>"
           "<StreamEntryResponse xmlns=\""
        + std::string(kNamespace) + "\"><StreamEntryResult>";
}

std::string ServiceFixture::entryEnvelope(const std::string& result)
{
    return entryEnvelopeOpening() + result + "</StreamEntryResult></StreamEntryResponse></soap:Body></soap:Envelope>";
}

} // namespace trvtest
