#pragma once

#include <sys/types.h>

#include <initializer_list>
#include <optional>
#include <string>
#include <vector>

namespace trvtest {

// A role that this test executable can play as a child process: a function of its arguments whose return
// value becomes the exit code. It talks to the parent through stdin and stdout.
struct ChildRole {
    const char* name;
    int (*body)(const std::vector<std::string>& args);
};

// Call once per test file from a namespace-scope initializer. When this process was started as one of the
// roles, runs it and exits before any test runs; otherwise returns 0.
int runChildRoleIfAsked(std::initializer_list<ChildRole> roles);

// The first executable file of that name in the folders of PATH.
std::optional<std::string> findOnPath(const std::string& name);

// Another program to start as a child: a path, or a name looked up on PATH.
struct ProgramPath {
    std::string path;
};

// This test executable started again (fork and exec) to play a role, or another program. Its stdin and
// stdout are pipes to us.
class ChildProcess {
public:
    ChildProcess(const std::string& role, const std::vector<std::string>& args);
    ChildProcess(const ProgramPath& program, const std::vector<std::string>& args);
    // Kills and reaps a child that is still running.
    ~ChildProcess();
    ChildProcess(const ChildProcess&) = delete;
    ChildProcess& operator=(const ChildProcess&) = delete;

    bool started() const { return m_pid > 0; }
    pid_t pid() const { return m_pid; }

    // The next line the child wrote, without its newline; nullopt at end of output or after `timeoutMs`
    // (a guard against a hung child, not a measurement).
    std::optional<std::string> readLine(int timeoutMs = 60'000);
    bool writeLine(const std::string& line);
    void kill(int signal);
    // Waits for the child to end: its exit code, or minus the signal that ended it.
    int wait();

private:
    void start(std::vector<std::string> argv, bool searchPath);

    pid_t m_pid = -1;
    int m_toChild = -1;
    int m_fromChild = -1;
    std::string m_buffered;
};

// A fresh folder under the temporary folder, mode 0700, removed with everything in it on destruction.
class TempDir {
public:
    TempDir();
    ~TempDir();
    TempDir(const TempDir&) = delete;
    TempDir& operator=(const TempDir&) = delete;
    const std::string& path() const { return m_path; }

private:
    std::string m_path;
};

}  // namespace trvtest
