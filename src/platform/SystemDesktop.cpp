#include "platform/SystemDesktop.h"

#include <signal.h>
#include <spawn.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstdlib>
#include <optional>
#include <system_error>
#include <condition_variable>
#include <mutex>
#include <chrono>
#include <thread>

extern char** environ;

namespace plat {

namespace {

enum class Search { Path, Exact };

// The started programs whose end is not collected yet. Never destroyed: reaper threads outlive statics.
struct Children {
    std::mutex mutex;
    std::condition_variable reaped;
    size_t unreaped = 0;  // guarded by mutex
};

Children& startedChildren()
{
    static auto* children = new Children;
    return *children;
}

// Starts `argv[0]` and leaves it running. The child is reaped by a detached thread that waits for that
// one pid. We chose this over a double fork: posix_spawn reports a failed exec to us directly (a double fork
// would need a pipe from the middle process to learn it), and forking a multithreaded process is exactly
// what posix_spawn spares us. Waiting for the pid alone, rather than reaping on SIGCHLD, never takes the
// exit status of a child that other code waits for, and needs no signal handler. A program that outlives
// the viewer is reparented and reaped by the system as usual.
bool spawnDetached(const std::vector<std::string>& args, Search search)
{
    if (args.empty() || args[0].empty())
        return false;
    std::vector<char*> argv;
    argv.reserve(args.size() + 1);
    for (const std::string& a : args)
        argv.push_back(const_cast<char*>(a.c_str()));
    argv.push_back(nullptr);

    // The child starts with nothing blocked and with SIGPIPE at its default, whatever the thread that asks
    // blocks or a host of ours chose to ignore: an ignored signal would stay ignored across exec.
    posix_spawnattr_t attr;
    if (posix_spawnattr_init(&attr) != 0)
        return false;
    sigset_t none, defaults;
    sigemptyset(&none);
    sigemptyset(&defaults);
    sigaddset(&defaults, SIGPIPE);
    posix_spawnattr_setsigmask(&attr, &none);
    posix_spawnattr_setsigdefault(&attr, &defaults);
    posix_spawnattr_setflags(&attr, POSIX_SPAWN_SETSIGMASK | POSIX_SPAWN_SETSIGDEF);

    // Only the standard streams are handed on. A browser started through the opener lives on after the viewer:
    // a socket or lock file it inherited by accident would stay bound or held as long as it runs.
    posix_spawn_file_actions_t actions;
    if (posix_spawn_file_actions_init(&actions) != 0) {
        posix_spawnattr_destroy(&attr);
        return false;
    }
    posix_spawn_file_actions_addclosefrom_np(&actions, STDERR_FILENO + 1);

    pid_t pid = 0;
    int error = search == Search::Path ? posix_spawnp(&pid, argv[0], &actions, &attr, argv.data(), environ)
                                       : posix_spawn(&pid, argv[0], &actions, &attr, argv.data(), environ);
    posix_spawn_file_actions_destroy(&actions);
    posix_spawnattr_destroy(&attr);
    if (error != 0)
        return false;

    Children& children = startedChildren();
    {
        std::lock_guard guard(children.mutex);
        ++children.unreaped;
    }
    try {
        std::thread([pid, &children] {
            while (waitpid(pid, nullptr, 0) < 0 && errno == EINTR) { }
            std::lock_guard guard(children.mutex);
            --children.unreaped;
            children.reaped.notify_all();
        }).detach();
    } catch (const std::system_error&) {
        // FIXME: without a thread the child stays a zombie until the viewer ends; it was started all the same.
    }
    return true;
}

bool isExecutableOnPath(const std::string& name)
{
    const char* path = std::getenv("PATH");
    std::string_view rest = path && *path ? path : "/usr/local/bin:/usr/bin:/bin";
    while (true) {
        size_t colon = rest.find(':');
        std::string_view folder = rest.substr(0, colon);
        std::string candidate(folder.empty() ? std::string_view(".") : folder);  // an empty entry is the current folder
        candidate += '/';
        candidate += name;
        if (access(candidate.c_str(), X_OK) == 0)
            return true;
        if (colon == std::string_view::npos)
            return false;
        rest.remove_prefix(colon + 1);
    }
}

std::optional<std::vector<std::string>> defaultOpener()
{
    if (isExecutableOnPath("xdg-open"))
        return std::vector<std::string>{"xdg-open"};
    if (isExecutableOnPath("gio"))
        return std::vector<std::string>{"gio", "open"};
    return std::nullopt;
}

// The scheme of a URL ("http" for "HTTP://x"), lower-cased; nullopt when the text does not start with one.
std::optional<std::string> schemeOf(std::string_view text)
{
    auto isAlpha = [](char c) { return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z'); };
    auto isSchemeChar
        = [&](char c) { return isAlpha(c) || (c >= '0' && c <= '9') || c == '+' || c == '-' || c == '.'; };
    if (text.empty() || !isAlpha(text[0]))
        return std::nullopt;
    size_t i = 1;
    while (i < text.size() && isSchemeChar(text[i]))
        ++i;
    if (i >= text.size() || text[i] != ':')
        return std::nullopt;
    std::string scheme(text.substr(0, i));
    std::transform(scheme.begin(), scheme.end(), scheme.begin(),
        [](char c) { return c >= 'A' && c <= 'Z' ? static_cast<char>(c - 'A' + 'a') : c; });
    return scheme;
}

}  // namespace

SystemDesktop::SystemDesktop(std::vector<std::string> opener)
    : m_opener(std::move(opener))
{
}

bool SystemDesktop::isOpenable(std::string_view target)
{
    if (target.empty() || target[0] == '-')
        return false;
    if (std::any_of(
            target.begin(), target.end(), [](char c) { return static_cast<unsigned char>(c) < 0x20 || c == 0x7F; }))
        return false;
    if (std::optional<std::string> scheme = schemeOf(target)) {
        std::string_view rest = target.substr(scheme->size() + 1);
        if (*scheme == "http" || *scheme == "https")
            return rest.size() > 2 && rest.substr(0, 2) == "//" && rest[2] != '/';  // a host is named
        if (*scheme == "file")
            return !rest.empty();
        // Every other scheme is refused, even when a local file happens to have that name: the opener would
        // take it for the URL. Such a file can still be opened as "./name".
        return false;
    }
    struct stat st;
    return stat(std::string(target).c_str(), &st) == 0;
}

bool SystemDesktop::openWithDesktop(const std::string& urlOrPath)
{
    if (!isOpenable(urlOrPath))
        return false;
    std::optional<std::vector<std::string>> opener = m_opener;
    if (opener->empty())
        opener = defaultOpener();
    if (!opener)
        return false;
    std::vector<std::string> argv = *opener;
    argv.push_back(urlOrPath);
    return spawnDetached(argv, Search::Path);
}

bool SystemDesktop::startProgram(const std::string& path, const std::vector<std::string>& args)
{
    std::vector<std::string> argv;
    argv.reserve(args.size() + 1);
    argv.push_back(path);
    argv.insert(argv.end(), args.begin(), args.end());
    return spawnDetached(argv, Search::Exact);
}

size_t SystemDesktop::unreapedChildren()
{
    Children& children = startedChildren();
    std::lock_guard guard(children.mutex);
    return children.unreaped;
}

bool SystemDesktop::awaitChildrenReaped(uint32_t guardMs)
{
    Children& children = startedChildren();
    std::unique_lock lock(children.mutex);
    return children.reaped.wait_for(lock, std::chrono::milliseconds(guardMs), [&] { return children.unreaped == 0; });
}

}  // namespace plat
