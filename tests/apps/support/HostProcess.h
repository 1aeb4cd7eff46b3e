#pragma once

#include <sys/types.h>

#include <map>
#include <optional>
#include <string>
#include <vector>

namespace trvtest {

// A program run by a test: its output goes to files (nothing can fill a pipe and stall it), its environment
// is ours with some variables replaced.
class HostProcess {
public:
    HostProcess(const std::string& program, const std::vector<std::string>& args,
                const std::map<std::string, std::string>& environment, const std::string& outputFolder);
    // Kills and reaps a child still running.
    ~HostProcess();
    HostProcess(const HostProcess&) = delete;
    HostProcess& operator=(const HostProcess&) = delete;

    bool started() const { return m_pid > 0; }
    // -1 once it was reaped (or never started).
    pid_t pid() const { return m_pid; }
    void signal(int number);
    // The exit code, minus the signal that ended it, or nullopt after `guardMs` (the child is then killed).
    std::optional<int> wait(int guardMs);
    std::string out() const;
    std::string err() const;

private:
    pid_t m_pid = -1;
    std::string m_outPath;
    std::string m_errPath;
};

std::string readFile(const std::string& path);
// The entry record text a server wrote to a key file, without the line end.
std::string readKeyFile(const std::string& path);
bool fileExists(const std::string& path);

}  // namespace trvtest
