#pragma once

#include "ProcessTimes.h"
#include "apps/support/HostProcess.h"

#include <signal.h>
#include <stdlib.h>

#include <filesystem>
#include <map>
#include <memory>
#include <optional>
#include <string>
#include <vector>

namespace trv::bench {

// A headless trevolan-viewer as a browser embeds it, with its own home and output in a temporary folder that
// goes with this object; ended by SIGTERM.
class ViewerRun {
public:
    static constexpr int kGuardMs = 30'000;  // for the viewer's exit

    // The folder is made here, so that paths in it can be among the viewer's arguments.
    ViewerRun()
    {
        char pattern[] = "/tmp/bench_viewer.XXXXXX";
        if (::mkdtemp(pattern))
            m_folder = pattern;
    }

    ~ViewerRun()
    {
        stop();
        if (!m_folder.empty()) {
            std::error_code ignored;
            std::filesystem::remove_all(m_folder, ignored);
        }
    }

    // Runs `program` with `args` besides --headless, --plugin and the folders; false with `why` set when it
    // cannot.
    bool start(const std::string& program, const std::string& plugin, std::vector<std::string> args,
               std::string& why)
    {
        if (m_folder.empty()) {
            why = "no temporary folder";
            return false;
        }
        std::filesystem::create_directories(m_folder + "/run");
        std::filesystem::permissions(m_folder + "/run", std::filesystem::perms::owner_all);
        args.insert(args.begin(), {"--headless", "--plugin", plugin});
        m_process = std::make_unique<trvtest::HostProcess>(
            program, args,
            std::map<std::string, std::string>{{"TREVOLAN_HOME", m_folder + "/home"},
                                               {"XDG_RUNTIME_DIR", m_folder + "/run"}},
            m_folder);
        if (!m_process->started()) {
            why = "cannot run " + program;
            return false;
        }
        return true;
    }

    std::string path(const std::string& name) const { return m_folder + "/" + name; }
    std::string err() const { return m_process ? m_process->err() : std::string(); }
    double cpuSeconds() const { return m_process && m_process->pid() > 0 ? cpuSecondsOf(m_process->pid()) : -1; }

    // Waits up to `guardMs` for the viewer to end by itself; its exit code.
    std::optional<int> wait(int guardMs) { return m_process ? m_process->wait(guardMs) : std::nullopt; }

    // SIGTERM and the wait for its exit; its exit code.
    std::optional<int> stop()
    {
        if (!m_process || m_process->pid() <= 0)
            return std::nullopt;
        m_process->signal(SIGTERM);
        return m_process->wait(kGuardMs);
    }

private:
    std::string m_folder;
    std::unique_ptr<trvtest::HostProcess> m_process;
};

}  // namespace trv::bench
