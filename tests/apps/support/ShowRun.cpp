/*
 * Runs the server and one headless viewer for an end-to-end show, each as a HostProcess whose
 * output files live in the TempDir m_folder. startServer must come first: it waits for the
 * server's key file and keeps its text in m_key, which startViewer then passes to the viewer.
 * Progress comes from the server's status.json, parsed afresh on each call, and waitForProducer
 * tests it again each time something in the folder changes.
 */
#include "apps/support/ShowRun.h"

#include "common/FolderWatch.h"

#include <nlohmann/json.hpp>

#include <sys/stat.h>

#include <algorithm>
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
    // The fixed addresses, file paths and guard time in seconds come first; the caller's args are
    // appended after them.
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
    // Wakes on each change in the folder, and the key file counts only once it is non-empty, so a
    // half-created file is not read.
    if (!waitForFolder(m_folder.path(), [&] { return fileExists(path("key.txt")); }, kGuardMs)) {
        why = "no key file: " + m_server->err();
        return false;
    }
    m_key = readKeyFile(path("key.txt"));
    return true;
}

namespace {

// The newest message number among the status file's nodes that `pick` selects; 0 when none.
template <typename Pick>
uint32_t newestOf(const std::string& statusText, Pick pick)
{
    // Parses without exceptions: a missing or half-written file gives a discarded value, which is
    // not an object, so the result is 0.
    nlohmann::json status = nlohmann::json::parse(statusText, nullptr, false);
    if (!status.is_object() || !status["nodes"].is_array())
        return 0;
    uint32_t newest = 0;
    for (const auto& n : status["nodes"])
        if (n.is_object() && pick(n))
            newest = std::max(newest, n.value("newest_history_number", 0u));
    return newest;
}

}  // namespace

uint32_t ShowRun::producerNewest() const
{
    return newestOf(readFile(path("status.json")), [](const nlohmann::json& n) { return n.value("producer", false); });
}

uint32_t ShowRun::viewerNewest(const std::string& ip) const
{
    return newestOf(readFile(path("status.json")), [&](const nlohmann::json& n) {
        return !n.value("producer", false) && n.value("local", std::string()).rfind(ip + ":", 0) == 0;
    });
}

bool ShowRun::waitForProducer(uint32_t number)
{
    return waitForFolder(m_folder.path(), [&] { return producerNewest() >= number; }, kGuardMs);
}

bool ShowRun::startViewer(const std::vector<std::string>& args)
{
    std::vector<std::string> all{"--key", m_key, "--sid", "4711"};
    all.insert(all.end(), args.begin(), args.end());
    return startViewerOnPages(all, {});
}

bool ShowRun::startViewerOnPages(const std::vector<std::string>& args, std::map<std::string, std::string> env)
{
    // The viewer's stdout, stderr, home and runtime folders all sit under path("viewer").
    const std::string own = path("viewer");
    ::mkdir(own.c_str(), 0700);
    ::mkdir((own + "/run").c_str(), 0700);
    std::vector<std::string> all{"--plugin", m_pluginModule, "--headless", "--bind", "127.0.15.10"};
    all.insert(all.end(), args.begin(), args.end());
    // These two variables override anything the caller put in `env` under the same names.
    env["TREVOLAN_HOME"] = own + "/home";
    env["XDG_RUNTIME_DIR"] = own + "/run";
    m_viewer = std::make_unique<HostProcess>(m_hostProgram, all, env, own);
    return m_viewer->started();
}

void ShowRun::stopServer()
{
    if (!m_server)
        return;
    m_server->signal(SIGTERM);
    // The exit status is not checked, and a server that outlasts the guard is left for the
    // destructor.
    m_server->wait(kGuardMs);
}

}  // namespace trvtest
