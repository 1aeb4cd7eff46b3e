/*
 * Starts an external program with posix_spawn. Its stdin comes from /dev/null, its stdout and
 * stderr go to files in the given folder, and its environment is this process's own with the
 * chosen variables overriding. The pid in m_pid drives every later call: signal and wait act only
 * while it is positive, wait sets it to -1 once the child is reaped, and the destructor kills and
 * reaps whatever is still running. out and err read those files back whole, so they show whatever
 * the child has written so far.
 */
#include "apps/support/HostProcess.h"

#include <fcntl.h>
#include <poll.h>
#include <sys/syscall.h>
#include <signal.h>
#include <spawn.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <fstream>
#include <iterator>

extern char** environ;

namespace trvtest {

HostProcess::HostProcess(const std::string& program, const std::vector<std::string>& args,
                         const std::map<std::string, std::string>& environment, const std::string& outputFolder)
    : m_outPath(outputFolder + "/stdout.txt")
    , m_errPath(outputFolder + "/stderr.txt")
{
    std::vector<std::string> envStrings;
    for (char** e = environ; *e; ++e) {
        std::string entry = *e;
        // An entry without '=' gives the whole entry as its name; names found in `environment` are
        // dropped here and added below with their new value.
        std::string name = entry.substr(0, entry.find('='));
        if (!environment.count(name))
            envStrings.push_back(entry);
    }
    for (const auto& [name, value] : environment)
        envStrings.push_back(name + "=" + value);
    std::vector<std::string> argStrings{program};
    argStrings.insert(argStrings.end(), args.begin(), args.end());

    // argv and envp point into argStrings and envStrings, which must stay alive and unchanged
    // until posix_spawn returns.
    std::vector<char*> argv;
    for (auto& a : argStrings)
        argv.push_back(a.data());
    argv.push_back(nullptr);
    std::vector<char*> envp;
    for (auto& e : envStrings)
        envp.push_back(e.data());
    envp.push_back(nullptr);

    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    posix_spawn_file_actions_addopen(&actions, 0, "/dev/null", O_RDONLY, 0);
    posix_spawn_file_actions_addopen(&actions, 1, m_outPath.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
    posix_spawn_file_actions_addopen(&actions, 2, m_errPath.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
    // The child starts with default signal handling whatever the test runner set.
    posix_spawnattr_t attributes;
    posix_spawnattr_init(&attributes);
    sigset_t defaults;
    sigemptyset(&defaults);
    sigaddset(&defaults, SIGINT);
    sigaddset(&defaults, SIGTERM);
    sigset_t none;
    sigemptyset(&none);
    posix_spawnattr_setsigdefault(&attributes, &defaults);
    posix_spawnattr_setsigmask(&attributes, &none);
    posix_spawnattr_setflags(&attributes, POSIX_SPAWN_SETSIGDEF | POSIX_SPAWN_SETSIGMASK);
    pid_t pid = -1;
    // On failure m_pid stays -1, so started() reports false and signal, wait and the destructor do
    // nothing.
    if (posix_spawn(&pid, program.c_str(), &actions, &attributes, argv.data(), envp.data()) == 0)
        m_pid = pid;
    posix_spawnattr_destroy(&attributes);
    posix_spawn_file_actions_destroy(&actions);
}

HostProcess::~HostProcess()
{
    if (m_pid > 0) {
        ::kill(m_pid, SIGKILL);
        ::waitpid(m_pid, nullptr, 0);
    }
}

void HostProcess::signal(int number)
{
    if (m_pid > 0)
        ::kill(m_pid, number);
}

std::optional<int> HostProcess::wait(int guardMs)
{
    if (m_pid <= 0)
        return std::nullopt;
    // A descriptor that becomes readable when the child ends: the wait is for that, the guard only ends a
    // wait that would hang.
    int pidfd = static_cast<int>(syscall(SYS_pidfd_open, m_pid, 0));
    // If pidfd_open fails there is no guard, and the waitpid below blocks until the child ends.
    if (pidfd >= 0) {
        pollfd p{pidfd, POLLIN, 0};
        int ready = 0;
        while ((ready = poll(&p, 1, guardMs)) < 0 && errno == EINTR) {
        }
        close(pidfd);
        // Timed out with the child still running: nothing is reaped and m_pid stays set, so the
        // destructor still kills and reaps it.
        if (ready == 0)
            return std::nullopt;
    }
    int status = 0;
    pid_t done = 0;
    while ((done = ::waitpid(m_pid, &status, 0)) < 0 && errno == EINTR) {
    }
    if (done != m_pid)
        return std::nullopt;
    m_pid = -1;
    // Example: a child calling exit(3) gives 3, and one ended by SIGKILL gives -9.
    return WIFEXITED(status) ? WEXITSTATUS(status) : -WTERMSIG(status);
}

std::string HostProcess::out() const { return readFile(m_outPath); }

std::string HostProcess::err() const { return readFile(m_errPath); }

std::string readFile(const std::string& path)
{
    std::ifstream in(path, std::ios::binary);
    // Reads the file whole in binary; a file that cannot be opened gives an empty string.
    return std::string((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
}

bool fileExists(const std::string& path)
{
    struct stat st {};
    // An empty file counts as missing, so a file that was created but not yet written is not taken
    // as ready.
    return ::stat(path.c_str(), &st) == 0 && st.st_size > 0;
}

std::string readKeyFile(const std::string& path)
{
    std::string key = readFile(path);
    // Strips every trailing CR and LF, so "abc\r\n" gives "abc".
    while (!key.empty() && (key.back() == '\n' || key.back() == '\r'))
        key.pop_back();
    return key;
}

}  // namespace trvtest
