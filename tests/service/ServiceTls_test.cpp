// https endpoints: the server's certificate must chain to an authority the system trusts and name the host.
#include "service/SoapControlService.h"

#include "service/support/NodeSoapServer.h"
#include "service/support/ServiceFixture.h"
#include "service/support/TestCertificates.h"

#include <gtest/gtest.h>

#include <cstdlib>

namespace {

using nlohmann::json;
using trv::CallFailure;

// Address of both TLS servers; the right certificates name exactly this address, while the other
// set names 127.0.19.99.
constexpr const char* kTlsAddress = "127.0.19.12";

// Points OpenSSL's default authorities (which the client trusts) at one file for the object's life.
class TrustedAuthorities {
public:
    explicit TrustedAuthorities(const std::string& file)
    {
        // Keeps any earlier value so that the destructor can put the environment back as it found
        // it.
        const char* old = std::getenv("SSL_CERT_FILE");
        if (old)
            m_old = old;
        ::setenv("SSL_CERT_FILE", file.c_str(), 1);
    }
    ~TrustedAuthorities()
    {
        // A variable that was not set before is removed again rather than left pointing at the
        // test's file.
        if (m_old)
            ::setenv("SSL_CERT_FILE", m_old->c_str(), 1);
        else
            ::unsetenv("SSL_CERT_FILE");
    }

private:
    // Empty when the variable was unset at construction.
    std::optional<std::string> m_old;
};

class ServiceTlsTest : public trvtest::ServiceFixture {
protected:
    // One server for the node script, served over TLS with the given certificate and key,
    // answering StreamEntry with entry as its result.
    json tlsServer(const std::string& name, const trvtest::TestCertificates& certificates, const std::string& entry)
    {
        return {{"name", name}, {"address", kTlsAddress},
            {"tls", {{"cert", certificates.certificateFile()}, {"key", certificates.keyFile()}}},
            {"entry", {{"result", entry}}}};
    }
};

TEST_F(ServiceTlsTest, ServerIsTrustedOnlyWithAKnownAuthorityAndItsOwnName)
{
    NEEDS_NODE_SOAP_SERVER();
    trvtest::TestCertificates right(kTlsAddress);
    // Comes with its own authority, which serves both the unknown-authority case and the
    // wrong-name case below.
    trvtest::TestCertificates wrongName("127.0.19.99");
    // Skips rather than fails when openssl is missing or a step failed; each error is empty on
    // success.
    if (!right.error().empty() || !wrongName.error().empty())
        GTEST_SKIP() << right.error() << wrongName.error();
    trvtest::NodeSoapServer node(kNamespace,
        json::array({
            tlsServer("right", right, "OVER-TLS"),
            tlsServer("misnamed", wrongName, "MISNAMED"),
            {{"name", "plain"}, {"address", "127.0.19.3"}, {"entry", {{"result", "PLAIN"}}}},
        }));
    ASSERT_TRUE(node.ready()) << node.error();
    std::vector<trv::EndpointAttempt> attempts;

    {
        TrustedAuthorities trusted(right.authorityFile());
        // The plain endpoints are fallbacks, so a TLS failure on the first shows as PLAIN from the
        // second.
        auto service = serviceFor({node.endpoint("right", "https"), node.endpoint("plain"), node.endpoint("plain")});
        EXPECT_EQ(service->fetchEntryReporting(1, attempts), "OVER-TLS") << attempts.at(0).text;
    }
    {
        // Signed by an authority the system does not know.
        TrustedAuthorities other(wrongName.authorityFile());
        auto service = serviceFor({node.endpoint("right", "https"), node.endpoint("plain"), node.endpoint("plain")});
        // The right server is now signed by an authority outside the trusted file, so the call
        // falls back.
        EXPECT_EQ(service->fetchEntryReporting(1, attempts), "PLAIN");
        // The first attempt must fail in TLS, not as a connect or HTTP failure.
        EXPECT_EQ(attempts.at(0).failure, CallFailure::Tls) << attempts.at(0).text;
    }
    {
        // A known authority, but the certificate names another host.
        TrustedAuthorities trusted(wrongName.authorityFile());
        auto service = serviceFor({node.endpoint("misnamed", "https"), node.endpoint("plain"), node.endpoint("plain")});
        EXPECT_EQ(service->fetchEntryReporting(1, attempts), "PLAIN");
        EXPECT_EQ(attempts.at(0).failure, CallFailure::Tls) << attempts.at(0).text;
    }
}

} // namespace
