/*
 * Runs shell and ip commands for namespace tests. runCommand collects a command's output with its
 * error output mixed in, NetworkNamespace adds a namespace on construction and deletes it on
 * destruction, and runInNamespace runs work on a thread moved into a namespace.
 */
#include "net/support/NetworkNamespace.h"

#include <fcntl.h>
#include <sched.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdio>
#include <thread>

namespace trv::test {

CommandResult runCommand(const std::string& command)
{
    CommandResult result;
    FILE* pipe = popen((command + " 2>&1").c_str(), "r");
    if (!pipe)
        return {false, "cannot start a shell"};
    char buffer[256];
    while (fgets(buffer, sizeof buffer, pipe))
        result.output += buffer;
    int status = pclose(pipe);
    result.ok = status == 0;
    while (!result.output.empty() && result.output.back() == '\n')
        result.output.pop_back();
    // Exit status 127 is the shell's "command not found", so the output names the missing program:
    // "nft -f x" gives "nft is missing ...".
    if (WIFEXITED(status) && WEXITSTATUS(status) == 127)
        result.output = command.substr(0, command.find(' ')) + " is missing (scripts/setup installs it)";
    return result;
}

NetworkNamespace::NetworkNamespace(std::string name)
    : m_name(std::move(name))
{
    CommandResult made = runCommand("ip netns add " + m_name);
    m_made = made.ok;
    if (!m_made)
        m_error = "ip netns add " + m_name + ": " + made.output;
}

NetworkNamespace::~NetworkNamespace()
{
    if (m_made)
        runCommand("ip netns del " + m_name);
}

bool runInNamespace(const std::string& name, const std::function<void()>& work)
{
    bool joined = false;
    // setns moves only the calling thread; a fresh thread leaves the test's own threads where they are.
    std::thread([&] {
        // ip netns add makes this file. The thread is joined before returning, so the lambda's
        // references to joined, name and work stay valid.
        int fd = ::open(("/var/run/netns/" + name).c_str(), O_RDONLY | O_CLOEXEC);
        if (fd < 0)
            return;
        joined = setns(fd, CLONE_NEWNET) == 0;
        ::close(fd);
        if (joined)
            work();
    }).join();
    return joined;
}

}  // namespace trv::test
