/*
 * Makes a throwaway certificate authority and a server certificate signed by it, using the openssl
 * program in the object's temporary folder. The steps run in order and stop at the first one that
 * fails, whose message stays in the error.
 */
#include "service/support/TestCertificates.h"

#include <fstream>

namespace trvtest {

TestCertificates::TestCertificates(const std::string& serverName)
{
    if (!findOnPath("openssl")) {
        m_error = "the openssl program is not installed (scripts/setup installs it)";
        return;
    }
    const std::string dir = m_folder.path();
    // The name goes in both as IP and as DNS subject alternative name, so it matches whichever
    // form the client checks.
    std::ofstream(dir + "/server.ext") << "subjectAltName=IP:" << serverName << ",DNS:" << serverName << "\n";
    const std::vector<std::string> ecKey = {"-newkey", "ec", "-pkeyopt", "ec_paramgen_curve:prime256v1", "-nodes"};
    std::vector<std::string> ca = {"req", "-x509", "-days", "2", "-subj", "/CN=Trevolan test authority", "-keyout",
        dir + "/ca.key", "-out", dir + "/ca.pem"};
    // The key options go after req -x509 here, and after req in the request.
    ca.insert(ca.begin() + 2, ecKey.begin(), ecKey.end());
    std::vector<std::string> request
        = {"req", "-subj", "/CN=" + serverName, "-keyout", dir + "/server.key", "-out", dir + "/server.csr"};
    request.insert(request.begin() + 1, ecKey.begin(), ecKey.end());
    run(ca) && run(request)
        && run({"x509", "-req", "-days", "2", "-in", dir + "/server.csr", "-CA", dir + "/ca.pem", "-CAkey",
            dir + "/ca.key", "-CAcreateserial", "-extfile", dir + "/server.ext", "-out", dir + "/server.pem"});
}

bool TestCertificates::run(const std::vector<std::string>& args)
{
    ChildProcess openssl(ProgramPath{"openssl"}, args);
    // Its stdout is a pipe to us; read to the end so that it never blocks on a full pipe.
    while (openssl.readLine()) { }
    int code = openssl.wait();
    // Names the failed step, e.g. openssl req failed with 1.
    if (code != 0)
        m_error = "openssl " + args.front() + " failed with " + std::to_string(code);
    return code == 0;
}

} // namespace trvtest
