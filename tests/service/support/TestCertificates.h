#pragma once

#include "common/ChildProcess.h"

#include <string>

namespace trvtest {

// A test authority and a server certificate it signed for one host name (an address, as subject and as
// alternative name), made with the openssl program in a folder of their own.
class TestCertificates {
public:
    explicit TestCertificates(const std::string& serverName);

    // Empty when the files were made; otherwise why not (openssl missing or failing).
    const std::string& error() const { return m_error; }
    std::string authorityFile() const { return m_folder.path() + "/ca.pem"; }
    std::string certificateFile() const { return m_folder.path() + "/server.pem"; }
    std::string keyFile() const { return m_folder.path() + "/server.key"; }

private:
    bool run(const std::vector<std::string>& args);

    TempDir m_folder;
    std::string m_error;
};

} // namespace trvtest
