#pragma once

#include "ProcessTimes.h"
#include "apps/support/HostProcess.h"
#include "common/FolderWatch.h"

#include <signal.h>
#include <stdlib.h>

#include <filesystem>
#include <map>
#include <memory>
#include <optional>
#include <string>
#include <vector>

namespace trv::bench {

// trevolan-server in a temporary folder of its own (its key file and output), ended by SIGTERM; the folder
// goes with this object.
class ServerRun {
public:
    static constexpr int kGuardMs = 10'000;  // for the key file and for the server's exit
    static constexpr int kSliceMs = 100;

    ~ServerRun()
    {
        stop();
        if (!m_folder.empty()) {
            std::error_code ignored;
            std::filesystem::remove_all(m_folder, ignored);
        }
    }

    // Runs `program` with `args` and --key-file, and waits until the key is written; false with `why` set when
    // it is not.
    bool start(const std::string& program, std::vector<std::string> args, std::string& why)
    {
        char pattern[] = "/tmp/bench_tree.XXXXXX";
        if (!::mkdtemp(pattern)) {
            why = "no temporary folder";
            return false;
        }
        m_folder = pattern;
        const std::string keyPath = m_folder + "/key.txt";
        args.insert(args.end(), {"--key-file", keyPath});
        m_process = std::make_unique<trvtest::HostProcess>(program, args, std::map<std::string, std::string>{},
                                                           m_folder);
        if (!m_process->started()) {
            why = "cannot run " + program;
            return false;
        }
        // In slices: a server that fails exits without a change in the folder to wake the wait.
        auto ready = [&] { return trvtest::fileExists(keyPath) || m_process->wait(0).has_value(); };
        for (int waitedMs = 0; waitedMs < kGuardMs && !trvtest::waitForFolder(m_folder, ready, kSliceMs);)
            waitedMs += kSliceMs;
        m_keyText = trvtest::readFile(keyPath);
        while (!m_keyText.empty() && (m_keyText.back() == '\n' || m_keyText.back() == '\r'))
            m_keyText.pop_back();
        if (m_keyText.empty()) {
            why = "the server wrote no key file: " + m_process->err();
            return false;
        }
        return true;
    }

    const std::string& keyText() const { return m_keyText; }
    pid_t pid() const { return m_process ? m_process->pid() : -1; }
    double cpuSeconds() const { return pid() > 0 ? cpuSecondsOf(pid()) : -1; }

    // SIGTERM and the wait for its exit (the process is killed when the guard passes); its exit code.
    std::optional<int> stop()
    {
        if (!m_process || m_process->pid() <= 0)
            return std::nullopt;
        m_process->signal(SIGTERM);
        std::optional<int> code = m_process->wait(kGuardMs);
        m_process.reset();
        return code;
    }

private:
    std::string m_folder;
    std::unique_ptr<trvtest::HostProcess> m_process;
    std::string m_keyText;
};

}  // namespace trv::bench
