/*
 * Starts child processes joined to this one by pipes: either this test binary run again through
 * /proc/self/exe with a role flag, or another program found on PATH. runChildRoleIfAsked is the
 * other half of that: the re-run binary reads its own command line, runs the role named after the
 * flag and exits before any test starts. ChildProcess keeps the pid and the parent's two pipe ends
 * and buffers output until a whole line has arrived; its destructor kills, reaps and closes.
 * TempDir makes a private scratch folder and removes it again.
 */
#include "common/ChildProcess.h"

#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <iterator>

namespace trvtest {

namespace {

constexpr const char* kRoleFlag = "--trevolan-child-role";

std::vector<std::string> ownArguments()
{
    // No argc or argv reach this code, so the arguments come from /proc; they are NUL-separated,
    // e.g. "a\0b\0" gives {"a", "b"}.
    std::ifstream in("/proc/self/cmdline", std::ios::binary);
    std::string all((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    std::vector<std::string> args;
    size_t start = 0;
    while (start < all.size()) {
        size_t end = all.find('\0', start);
        if (end == std::string::npos)
            end = all.size();
        args.push_back(all.substr(start, end - start));
        start = end + 1;
    }
    return args;
}

}  // namespace

std::optional<std::string> findOnPath(const std::string& name)
{
    const char* path = std::getenv("PATH");
    std::string dirs = path ? path : "/usr/bin:/bin";
    size_t start = 0;
    // The <= lets an empty last entry be tried, and an empty entry, as in "/bin:" or "::", stands
    // for the current folder.
    while (start <= dirs.size()) {
        size_t end = dirs.find(':', start);
        if (end == std::string::npos)
            end = dirs.size();
        std::string dir = dirs.substr(start, end - start);
        std::string candidate = (dir.empty() ? std::string(".") : dir) + "/" + name;
        if (access(candidate.c_str(), X_OK) == 0)
            return candidate;
        start = end + 1;
    }
    return std::nullopt;
}

int runChildRoleIfAsked(std::initializer_list<ChildRole> roles)
{
    std::vector<std::string> args = ownArguments();
    // args[0] is the program, args[1] the role flag and args[2] the role name; everything after
    // that goes to the role.
    if (args.size() < 3 || args[1] != kRoleFlag)
        return 0;
    for (const ChildRole& role : roles) {
        if (args[2] == role.name) {
            int code = role.body(std::vector<std::string>(args.begin() + 3, args.end()));
            std::fflush(stdout);
            // _Exit runs no static destructors or atexit handlers and flushes nothing, which is
            // why stdout is flushed just before it.
            std::_Exit(code);
        }
    }
    std::fprintf(stderr, "unknown child role %s\n", args[2].c_str());
    std::_Exit(125);
}

ChildProcess::ChildProcess(const std::string& role, const std::vector<std::string>& args)
{
    std::vector<std::string> argv = {"/proc/self/exe", kRoleFlag, role};
    argv.insert(argv.end(), args.begin(), args.end());
    start(std::move(argv), false);
}

ChildProcess::ChildProcess(const ProgramPath& program, const std::vector<std::string>& args)
{
    std::vector<std::string> argv = {program.path};
    argv.insert(argv.end(), args.begin(), args.end());
    start(std::move(argv), true);
}

void ChildProcess::start(std::vector<std::string> argv, bool searchPath)
{
    // Looked up here, not between fork and exec, where only async-signal-safe calls may run.
    if (searchPath && argv[0].find('/') == std::string::npos) {
        std::optional<std::string> found = findOnPath(argv[0]);
        if (!found)
            return;
        argv[0] = *found;
    }
    std::vector<char*> raw;
    for (std::string& a : argv)
        raw.push_back(a.data());
    raw.push_back(nullptr);

    int toChild[2];
    int fromChild[2];
    // O_CLOEXEC keeps the parent's pipe ends from leaking into the exec'd program; dup2 clears the
    // flag on the copies that become stdin and stdout.
    if (pipe2(toChild, O_CLOEXEC) != 0)
        return;
    if (pipe2(fromChild, O_CLOEXEC) != 0) {
        close(toChild[0]);
        close(toChild[1]);
        return;
    }
    // Flushes stdio before fork so that buffered output is not written twice, once by each
    // process.
    std::fflush(nullptr);
    pid_t pid = fork();
    if (pid == 0) {
        // Only async-signal-safe calls between fork and exec.
        dup2(toChild[0], STDIN_FILENO);
        dup2(fromChild[1], STDOUT_FILENO);
        execv(raw[0], raw.data());
        // Reached only when execv fails; the parent learns of it only through wait().
        _exit(127);
    }
    // The parent drops the child's ends, so readLine sees end of file once every holder of the
    // write end has closed it.
    close(toChild[0]);
    close(fromChild[1]);
    if (pid < 0) {
        close(toChild[1]);
        close(fromChild[0]);
        return;
    }
    m_pid = pid;
    m_toChild = toChild[1];
    m_fromChild = fromChild[0];
}

ChildProcess::~ChildProcess()
{
    if (m_pid > 0) {
        ::kill(m_pid, SIGKILL);
        wait();
    }
    if (m_toChild >= 0)
        close(m_toChild);
    if (m_fromChild >= 0)
        close(m_fromChild);
}

std::optional<std::string> ChildProcess::readLine(int timeoutMs)
{
    for (;;) {
        size_t newline = m_buffered.find('\n');
        if (newline != std::string::npos) {
            std::string line = m_buffered.substr(0, newline);
            // The newline is consumed but left out of the returned line; any text after it stays
            // buffered for the next call.
            m_buffered.erase(0, newline + 1);
            return line;
        }
        if (m_fromChild < 0)
            return std::nullopt;
        pollfd pfd{m_fromChild, POLLIN, 0};
        int rc = poll(&pfd, 1, timeoutMs);
        if (rc < 0 && errno == EINTR)
            continue;
        // 0 means the guard passed; text already buffered without a newline stays for a later
        // call.
        if (rc <= 0)
            return std::nullopt;
        char chunk[256];
        ssize_t n = read(m_fromChild, chunk, sizeof chunk);
        if (n < 0 && errno == EINTR)
            continue;
        if (n <= 0)
            return std::nullopt;
        m_buffered.append(chunk, static_cast<size_t>(n));
    }
}

bool ChildProcess::writeLine(const std::string& line)
{
    std::string data = line + "\n";
    // A partial write returns false without sending the rest.
    return m_toChild >= 0 && write(m_toChild, data.data(), data.size()) == static_cast<ssize_t>(data.size());
}

void ChildProcess::kill(int signal)
{
    if (m_pid > 0)
        ::kill(m_pid, signal);
}

int ChildProcess::wait()
{
    if (m_pid <= 0)
        return -1;
    int status = 0;
    pid_t rc;
    do {
        rc = waitpid(m_pid, &status, 0);
    } while (rc < 0 && errno == EINTR);
    // m_pid is cleared even when waitpid fails, so a second wait() returns -1 at once.
    m_pid = -1;
    if (rc < 0)
        return -1;
    if (WIFEXITED(status))
        return WEXITSTATUS(status);
    if (WIFSIGNALED(status))
        return -WTERMSIG(status);
    return -1;
}

TempDir::TempDir()
{
    std::string pattern = (std::filesystem::temp_directory_path() / "trevolan-test-XXXXXX").string();
    // mkdtemp replaces the XXXXXX in place and creates the folder with mode 0700; on failure
    // m_path stays empty and the destructor does nothing.
    if (mkdtemp(pattern.data()))
        m_path = pattern;
}

TempDir::~TempDir()
{
    if (m_path.empty())
        return;
    std::error_code ec;
    // Read-only files and folders left by a test must not stop the clean-up.
    std::filesystem::permissions(m_path, std::filesystem::perms::owner_all, ec);
    std::filesystem::remove_all(m_path, ec);
}

}  // namespace trvtest
