#include "apps/support/ShowRun.h"

#include "common/FolderWatch.h"

#include <nlohmann/json.hpp>

#include <sys/stat.h>

#include <csignal>
#include <map>

namespace trvtest {

ShowRun::ShowRun(std::string serverProgram, std::string hostProgram, std::string pluginModule)
    : m_serverProgram(std::move(serverProgram))
    , m_hostProgram(std::move(hostProgram))
    , m_pluginModule(std::move(pluginModule))
{
}

bool ShowRun::startServer(const std::vector<std::string>& args, std::string& why)
{
    ::mkdir(path("server").c_str(), 0700);
    std::vector<std::string> all{"--server-address", "127.0.15.1:40200", "--producer-address", "127.0.15.2:40300",
                                 "--key-file", path("key.txt"), "--status-file", path("status.json"),
                                 "--run-seconds", std::to_string(kGuardMs / 1000)};
    all.insert(all.end(), args.begin(), args.end());
    m_server = std::make_unique<HostProcess>(m_serverProgram, all, std::map<std::string, std::string>{},
                                             path("server"));
    if (!m_server->started()) {
        why = "cannot run " + m_serverProgram;
        return false;
    }
    if (!waitForFolder(m_folder.path(), [&] { return fileExists(path("key.txt")); }, kGuardMs)) {
        why = "no key file: " + m_server->err();
        return false;
    }
    m_key = readKeyFile(path("key.txt"));
    return true;
}

uint32_t ShowRun::producerNewest() const
{
    nlohmann::json status = nlohmann::json::parse(readFile(path("status.json")), nullptr, false);
    if (!status.is_object() || !status["nodes"].is_array())
        return 0;
    for (const auto& n : status["nodes"])
        if (n.value("producer", false))
            return n.value("newest_history_number", 0u);
    return 0;
}

bool ShowRun::waitForProducer(uint32_t number)
{
    return waitForFolder(m_folder.path(), [&] { return producerNewest() >= number; }, kGuardMs);
}

bool ShowRun::startViewer(const std::vector<std::string>& args)
{
    const std::string own = path("viewer");
    ::mkdir(own.c_str(), 0700);
    ::mkdir((own + "/run").c_str(), 0700);
    std::vector<std::string> all{"--plugin", m_pluginModule, "--headless", "--key", m_key, "--sid", "4711",
                                 "--bind", "127.0.15.10"};
    all.insert(all.end(), args.begin(), args.end());
    m_viewer = std::make_unique<HostProcess>(
        m_hostProgram, all,
        std::map<std::string, std::string>{{"TREVOLAN_HOME", own + "/home"}, {"XDG_RUNTIME_DIR", own + "/run"}},
        own);
    return m_viewer->started();
}

void ShowRun::stopServer()
{
    if (!m_server)
        return;
    m_server->signal(SIGTERM);
    m_server->wait(kGuardMs);
}

}  // namespace trvtest
