#pragma once

#include "apps/support/HostProcess.h"
#include "common/ChildProcess.h"

#include <cstdint>
#include <map>
#include <memory>
#include <string>
#include <vector>

namespace trvtest {

// A show on loopback for the end-to-end media tests: trevolan-server with its producer, and one headless viewer
// as a browser embeds it, each a process with its files in one temporary folder.
class ShowRun {
public:
    static constexpr int kGuardMs = 120'000;  // bounds a wait that would otherwise hang

    ShowRun(std::string serverProgram, std::string hostProgram, std::string pluginModule);

    std::string path(const std::string& name) const { return m_folder.path() + "/" + name; }

    // Starts the server with `args` besides its addresses, key file, status file and guard time, and waits for
    // its key; false (with the server's output in `why`) when it writes none.
    bool startServer(const std::vector<std::string>& args, std::string& why);
    // Waits until the producer holds stream message `number`; false when the guard passes.
    bool waitForProducer(uint32_t number);
    // Starts the headless viewer with `args` besides the key, show id, address and guard time.
    bool startViewer(const std::vector<std::string>& args);
    // The same without the key and show id: `args` name the pages that embed it. `env` adds to its environment.
    bool startViewerOnPages(const std::vector<std::string>& args, std::map<std::string, std::string> env);
    // The entry record the server wrote for its show.
    const std::string& key() const { return m_key; }
    // The newest message the producer holds, from the server's status file; 0 before it says.
    uint32_t producerNewest() const;
    // The newest message any viewer the server lists at `ip` reports holding; 0 when none does.
    uint32_t viewerNewest(const std::string& ip) const;

    HostProcess& server() { return *m_server; }
    HostProcess& viewer() { return *m_viewer; }
    // Ends the server (SIGTERM) and waits for it.
    void stopServer();

private:
    std::string m_serverProgram, m_hostProgram, m_pluginModule;
    TempDir m_folder;
    std::unique_ptr<HostProcess> m_server;
    std::unique_ptr<HostProcess> m_viewer;
    std::string m_key;
};

}  // namespace trvtest
