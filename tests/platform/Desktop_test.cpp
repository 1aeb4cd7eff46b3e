/*
 * Tests the desktop service in three parts. RecordingDesktop must log open and start requests from
 * several threads without losing or reordering them. The process-wide desktop() and setDesktop
 * pair must install a replacement and restore the initial one. SystemDesktop must spawn programs
 * without a shell, collect them and leak no descriptors, accept only certain targets, hand a
 * target to an opener as one argument, and list the processes that map a file. Helpers read /proc
 * to see process state and zombie children, and a file counts as written once it ends with a
 * newline. A "map-file" child role is registered at static initialisation so the test binary can
 * run again as a helper that holds a mapping open.
 */
#include "platform/Desktop.h"

#include "common/ChildProcess.h"
#include "common/FolderWatch.h"
#include "platform/RecordingDesktop.h"
#include "platform/SystemDesktop.h"

#include <gtest/gtest.h>

#include <dirent.h>
#include <fcntl.h>
#include <sys/mman.h>
#include <sys/stat.h>
#include <unistd.h>

#include <chrono>
#include <fstream>
#include <functional>
#include <iterator>
#include <optional>
#include <thread>

namespace {

using namespace plat;

// A guard against a hang, not a measurement.
constexpr int kGuardMs = 60'000;

std::optional<std::string> readFile(const std::string& path)
{
    // Binary mode returns the bytes unchanged, and a path that cannot be opened gives nullopt
    // rather than an empty string, so a missing file and an empty one stay distinct.
    std::ifstream in(path, std::ios::binary);
    if (!in)
        return std::nullopt;
    // The extra parentheses around the first iterator keep this from being parsed as a function
    // declaration.
    return std::string((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
}

// A file whose whole content was written: it ends with a newline.
std::optional<std::string> completeFile(const std::string& path)
{
    std::optional<std::string> text = readFile(path);
    // Every writer polled for here ends its output with a newline, so an empty or half-written
    // file fails this check and the wait simply tries again.
    if (!text || text->empty() || text->back() != '\n')
        return std::nullopt;
    return text;
}

void writeFile(const std::string& path, const std::string& text, mode_t mode = 0600)
{
    // O_TRUNC makes a second write replace the old content, and O_CLOEXEC keeps this descriptor
    // out of programs spawned by later tests; the mode applies only when the file is created.
    int fd = open(path.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, mode);
    ASSERT_GE(fd, 0) << path;
    // A short write fails the test; the ASSERT returns only from this helper.
    ASSERT_EQ(write(fd, text.data(), text.size()), static_cast<ssize_t>(text.size()));
    close(fd);
}

struct ProcessStatus {
    char state = 0;
    int parent = 0;
};

// From /proc/<pid>/stat; nullopt once the process is gone (reaped).
std::optional<ProcessStatus> statusOf(int pid)
{
    std::optional<std::string> stat = readFile("/proc/" + std::to_string(pid) + "/stat");
    if (!stat)
        return std::nullopt;
    // The stat line reads "pid (comm) state ppid ...", so the last ')' marks the end of the name;
    // for "123 (a) b) Z 45" close is 9, the state 'Z' sits at index 11 and the parent 45 starts at
    // index 13.
    size_t close = stat->rfind(')');  // the command name may hold anything, even ')'
    if (close == std::string::npos || close + 4 > stat->size())
        return std::nullopt;
    ProcessStatus s;
    s.state = (*stat)[close + 2];
    // atoi stops at the space after the parent pid.
    s.parent = std::atoi(stat->c_str() + close + 4);
    return s;
}

std::vector<int> zombieChildren()
{
    std::vector<int> zombies;
    DIR* proc = opendir("/proc");
    if (!proc)
        return zombies;
    // Names such as "self" give atoi 0 and are skipped, and a process that ends between readdir
    // and the read of its stat file yields nullopt and is skipped as well.
    while (dirent* e = readdir(proc)) {
        int pid = std::atoi(e->d_name);
        if (pid <= 0)
            continue;
        std::optional<ProcessStatus> s = statusOf(pid);
        // Only zombies whose parent is this test process count, so unreaped children of other
        // processes cannot fail the test.
        if (s && s->state == 'Z' && s->parent == getpid())
            zombies.push_back(pid);
    }
    closedir(proc);
    return zombies;
}

// Maps the file named by args[0], says so, and keeps it mapped until told to finish.
int mapFileRole(const std::vector<std::string>& args)
{
    int fd = open(args.at(0).c_str(), O_RDONLY | O_CLOEXEC);
    if (fd < 0)
        return 2;
    // One page is enough for the file to show up in this process's mappings; closing the
    // descriptor afterwards does not remove the mapping.
    void* view = mmap(nullptr, 4096, PROT_READ, MAP_SHARED, fd, 0);
    close(fd);
    if (view == MAP_FAILED)
        return 3;
    std::printf("mapped\n");
    // stdout to a pipe is fully buffered, so without the flush the parent's readLine would wait
    // for "mapped" while the child waits on stdin.
    std::fflush(stdout);
    char line[16];
    // Blocks until the parent writes a line or closes the pipe, keeping the mapping alive in the
    // meantime.
    std::fgets(line, sizeof line, stdin);
    munmap(view, 4096);
    return 0;
}

// Runs during static initialisation, before any test, so a process started for the "map-file" role
// can act on it; the stored value is not used otherwise.
const int s_roles = trvtest::runChildRoleIfAsked({{"map-file", mapFileRole}});

TEST(RecordingDesktop, RecordsEveryRequestInOrderFromSeveralThreads)
{
    RecordingDesktop recording;
    // Every third request (i % 3 == 2) is a start, so each thread makes 100 starts and 200 opens.
    constexpr int kEach = 300;
    auto ask = [&](const std::string& who) {
        for (int i = 0; i < kEach; ++i) {
            if (i % 3 == 2)
                EXPECT_TRUE(recording.startProgram("/bin/" + who, {std::to_string(i), "two words"}));
            else
                EXPECT_TRUE(recording.openWithDesktop("https://example.com/" + who + "/" + std::to_string(i)));
        }
    };
    std::thread a(ask, "a");
    std::thread b(ask, "b");
    a.join();
    b.join();

    std::vector<RecordingDesktop::Request> all = recording.requests();
    ASSERT_EQ(all.size(), 2u * kEach);
    // Each thread's requests keep their order, whatever the interleaving; nothing is torn or lost.
    for (const std::string who : {"a", "b"}) {
        int next = 0;
        for (const RecordingDesktop::Request& r : all) {
            std::string opened = "https://example.com/" + who + "/" + std::to_string(next);
            if (r.kind == RecordingDesktop::Kind::Open && r.target == opened) {
                EXPECT_NE(next % 3, 2);
                ++next;
            } else if (r.kind == RecordingDesktop::Kind::Start && r.target == "/bin/" + who) {
                EXPECT_EQ(next % 3, 2);
                EXPECT_EQ(r.args, (std::vector<std::string>{std::to_string(next), "two words"}));
                ++next;
            }
        }
        EXPECT_EQ(next, kEach) << who;
    }
    EXPECT_EQ(recording.opened().size() + recording.started().size(), all.size());
    // 2 threads × 300 / 3 = 200 starts.
    EXPECT_EQ(recording.started().size(), 2u * (kEach / 3));

    // From here calls return false but are still logged, as the checks on the last entries show.
    recording.setAnswer(RecordingDesktop::Answer::Refuse);
    EXPECT_FALSE(recording.openWithDesktop("https://example.com/refused"));
    EXPECT_FALSE(recording.startProgram("/bin/true", {}));
    EXPECT_EQ(recording.opened().back(), "https://example.com/refused");  // refused requests are recorded too
    EXPECT_EQ(recording.started().back(), (RecordingDesktop::Started{"/bin/true", {}}));
    recording.clear();
    EXPECT_TRUE(recording.requests().empty());
}

TEST(Desktop, RecordingUntilAnotherIsInstalledAndReplacedOnesStayUsable)
{
    Desktop& initial = desktop();
    auto* recording = dynamic_cast<RecordingDesktop*>(&initial);
    // In a headless run the initial desktop must be a RecordingDesktop, so nothing really opens.
    ASSERT_NE(recording, nullptr);  // headless runs open nothing
    recording->clear();
    EXPECT_TRUE(desktop().openWithDesktop("https://example.com/"));
    EXPECT_EQ(recording->opened(), std::vector<std::string>{"https://example.com/"});

    auto installed = std::make_unique<RecordingDesktop>(RecordingDesktop::Answer::Refuse);
    RecordingDesktop* raw = installed.get();
    // setDesktop takes ownership, and desktop() returns the installed object from then on.
    setDesktop(std::move(installed));
    EXPECT_EQ(&desktop(), raw);
    EXPECT_FALSE(desktop().startProgram("/bin/true", {}));
    setDesktop(std::make_unique<RecordingDesktop>());
    // A caller that still holds the replaced desktop may go on using it.
    EXPECT_FALSE(raw->openWithDesktop("https://example.com/late"));
    // The two entries are the refused start and the open made after the desktop was replaced.
    EXPECT_EQ(raw->requests().size(), 2u);
    // Installing null returns to the initial desktop.
    setDesktop(nullptr);
    EXPECT_EQ(&desktop(), &initial);
    // Clears the log so later tests start from an empty one.
    recording->clear();
}

TEST(SystemDesktop, StartProgramSpawnsWithoutAShellAndReapsTheChild)
{
    trvtest::TempDir dir;
    // A space and a quote in the argument: it must arrive as one argument, untouched.
    const std::string out = dir.path() + "/child's pid";
    SystemDesktop system;
    // /bin/sh receives the script, "sh" as $0 and the output path as $1, and writes its own pid
    // ($$) to "$1"; the path survives only if it arrives as a single argv entry.
    ASSERT_TRUE(system.startProgram("/bin/sh", {"-c", "echo $$ > \"$1\"", "sh", out}));

    std::optional<std::string> written;
    ASSERT_TRUE(trvtest::waitForFolder(dir.path(), [&] { return (written = completeFile(out)).has_value(); }, kGuardMs));
    const int child = std::atoi(written->c_str());
    ASSERT_GT(child, 0);
    // Once it has ended and been collected, nothing of it is left: no zombie of ours, and its pid is no longer
    // our child.
    ASSERT_TRUE(SystemDesktop::awaitChildrenReaped(kGuardMs));
    std::optional<ProcessStatus> s = statusOf(child);
    // Either the pid no longer exists, or it has been reused by a process that is not our child.
    EXPECT_TRUE(!s || s->parent != getpid());
    EXPECT_TRUE(zombieChildren().empty());
}

TEST(SystemDesktop, StartedProgramsInheritNoDescriptorBeyondTheStandardStreams)
{
    trvtest::TempDir dir;
    const std::string out = dir.path() + "/descriptors";
    int inherited[2];
    // pipe() sets no close-on-exec flag, so both ends would pass through exec unless the spawner
    // closes them.
    ASSERT_EQ(pipe(inherited), 0);  // without close-on-exec, as a careless library would open it
    SystemDesktop system;
    // The shell opens 9 itself, to show that the check sees an open descriptor.
    const std::string script = "exec 9</dev/null; seen=; for fd in 9 " + std::to_string(inherited[0]) + " "
        + std::to_string(inherited[1])
        + "; do if [ -e /proc/$$/fd/$fd ]; then seen=\"$seen$fd \"; fi; done; echo \"$seen\" > \"$1\"";
    // The script opens descriptor 9 itself, then records which of 9 and the two pipe descriptors
    // exist under /proc/$$/fd; each one found adds "fd ", so "9 \n" means that neither pipe end
    // reached the child.
    ASSERT_TRUE(system.startProgram("/bin/sh", {"-c", script, "sh", out}));
    std::optional<std::string> written;
    EXPECT_TRUE(trvtest::waitForFolder(dir.path(), [&] { return (written = completeFile(out)).has_value(); }, kGuardMs));
    EXPECT_EQ(written, "9 \n");
    close(inherited[0]);
    close(inherited[1]);
}

TEST(SystemDesktop, StartProgramFailsWhenNothingCanBeSpawned)
{
    trvtest::TempDir dir;
    const std::string plain = dir.path() + "/not-executable";
    // Without an execute bit the spawn must fail even though the file has a shebang line.
    writeFile(plain, "#!/bin/sh\nexit 0\n", 0600);
    SystemDesktop system;
    EXPECT_FALSE(system.startProgram(dir.path() + "/missing", {}));
    EXPECT_FALSE(system.startProgram(plain, {}));
    EXPECT_FALSE(system.startProgram("", {}));
    EXPECT_FALSE(system.startProgram("sh", {"-c", "true"}));  // no search on PATH: a path is expected
}

TEST(SystemDesktop, OnlyWebAndFileUrlsAndExistingPathsAreOpenable)
{
    trvtest::TempDir dir;
    const std::string existing = dir.path() + "/terms and conditions.html";
    writeFile(existing, "<p>x</p>\n");
    struct Case {
        std::string target;
        bool openable;
    };
    // Accepted are http and https in any case with a host, file URLs, and existing files or
    // folders. Refused are the empty string, a leading dash, other schemes, URLs without a host,
    // control characters and missing paths. The length 21 keeps the URL's 20 characters plus the
    // NUL that follows them.
    const Case cases[] = {
        {"https://example.com/terms?x=1&y=2", true},
        {"HTTP://Example.com/", true},  // schemes are case-insensitive
        {"http://example.com/a b;c'd\"e", true},
        {"file:///etc/hostname", true},
        {existing, true},
        {dir.path(), true},
        {"", false},
        {"-x", false},
        {"--help", false},
        {"javascript:alert(1)", false},
        {"JavaScript:alert(1)", false},
        {"ftp://example.com/file", false},
        {"data:text/html,<script>alert(1)</script>", false},
        {"mailto:someone@example.com", false},
        {"http:example.com", false},  // no host
        {"https://", false},
        {"http:///etc/passwd", false},
        {"file:", false},
        {"https://example.com/\n-x", false},  // control characters
        {std::string("https://example.com/\0x", 21), false},
        {dir.path() + "/missing.html", false},
    };
    for (const Case& c : cases)
        EXPECT_EQ(SystemDesktop::isOpenable(c.target), c.openable) << c.target;
}

// The opener is a script that writes its argument count and arguments next to itself.
class OpenerTest : public ::testing::Test {
public:
    // m_dir is declared first, so it is built before m_script and m_record, which derive their
    // paths from it.
    trvtest::TempDir m_dir;
    std::string m_script = m_dir.path() + "/opener";
    std::string m_record = m_script + ".args";

    void SetUp() override
    {
        // The script writes "$#" and then each argument on its own line to "$0.part", then renames
        // that file to "$0.args", so the record appears whole; because $0 is the script path, the
        // record lands at m_record even when /bin/sh runs the script.
        writeFile(
            m_script, "#!/bin/sh\nprintf '%s\\n' \"$#\" \"$@\" > \"$0.part\"\nmv \"$0.part\" \"$0.args\"\n", 0700);
    }
    // What the opener was given for one request.
    std::optional<std::string> openedWith(SystemDesktop& system, const std::string& target)
    {
        // Removing the old record keeps the wait from returning the answer to a previous request.
        unlink(m_record.c_str());
        if (!system.openWithDesktop(target))
            return std::nullopt;
        std::optional<std::string> got;
        // The result of the wait is ignored; on timeout got stays empty or incomplete, and the
        // caller's comparison fails.
        trvtest::waitForFolder(m_dir.path(), [&] { return (got = completeFile(m_record)).has_value(); }, kGuardMs);
        return got;
    }
};

TEST_F(OpenerTest, TheTargetReachesTheOpenerAsOneArgument)
{
    SystemDesktop system({m_script});
    // Spaces, quotes, ';', '&', $(...) and backticks would split the target or run commands if a
    // shell saw them; "1\n" followed by the URL shows one argument arrived verbatim.
    const std::string url = R"(http://example.com/a b?q="x";echo 'hi' & $(id) `id` > /tmp/x)";
    EXPECT_EQ(openedWith(system, url), "1\n" + url + "\n");

    const std::string path = m_dir.path() + "/my file; rm -rf 'x\".txt";
    // The file must exist, because a path is openable only if it exists.
    writeFile(path, "text\n");
    EXPECT_EQ(openedWith(system, path), "1\n" + path + "\n");

    // Leading arguments of the opener come first, as "gio open" needs.
    SystemDesktop withPrefix({"/bin/sh", m_script});
    // With /bin/sh as the leading argument, sh runs the script, $0 is still the script and $# is
    // still 1.
    EXPECT_EQ(openedWith(withPrefix, "https://example.com/"), "1\nhttps://example.com/\n");
}

TEST_F(OpenerTest, RefusedTargetsAndAMissingOpenerFail)
{
    SystemDesktop system({m_script});
    for (const char* refused : {"javascript:alert(1)", "-x", "ftp://example.com/", ""})
        EXPECT_FALSE(system.openWithDesktop(refused)) << refused;
    // An opener that cannot be spawned makes openWithDesktop return false rather than report
    // success.
    SystemDesktop missing({m_dir.path() + "/no-such-opener"});
    EXPECT_FALSE(missing.openWithDesktop("https://example.com/"));
}

class MappedFileTest : public ::testing::Test {
public:
    trvtest::TempDir m_dir;
    std::string m_path = m_dir.path() + "/mapped file.bin";
    // 8192 bytes is two 4096-byte pages, which covers the single page the child role maps.
    void SetUp() override { writeFile(m_path, std::string(8192, 'x')); }
};

TEST_F(MappedFileTest, FindsTheCallingProcessWhileItMapsTheFile)
{
    SystemDesktop system;
    RecordingDesktop recording;
    EXPECT_EQ(system.processesMapping(m_path), std::vector<int>{});

    int fd = open(m_path.c_str(), O_RDONLY | O_CLOEXEC);
    ASSERT_GE(fd, 0);
    // This process maps the file privately while the child maps it shared; both must be found.
    void* view = mmap(nullptr, 8192, PROT_READ, MAP_PRIVATE, fd, 0);
    close(fd);
    ASSERT_NE(view, MAP_FAILED);
    const std::vector<int> self{getpid()};
    EXPECT_EQ(system.processesMapping(m_path), self);
    // The recording desktop gives the same answer, so tests that use it see real mappings.
    EXPECT_EQ(recording.processesMapping(m_path), self);
    // The same file reached by other names.
    const std::string link = m_dir.path() + "/link";
    ASSERT_EQ(symlink(m_path.c_str(), link.c_str()), 0);
    EXPECT_EQ(system.processesMapping(link), self);
    // The path leaves the folder with "." and "..", then comes back in by the folder's own name,
    // so it reaches the same file; it must compare equal to the mapped file once resolved.
    EXPECT_EQ(system.processesMapping(
                  m_dir.path() + "/./../" + m_dir.path().substr(m_dir.path().rfind('/') + 1) + "/mapped file.bin"),
        self);

    munmap(view, 8192);
    EXPECT_EQ(system.processesMapping(m_path), std::vector<int>{});
}

TEST_F(MappedFileTest, FindsAnotherProcessAndNothingForFilesNobodyMaps)
{
    trvtest::ChildProcess child("map-file", {m_path});
    ASSERT_TRUE(child.started());
    // Waiting for "mapped" makes sure the mapping exists before the query.
    ASSERT_EQ(child.readLine(), "mapped");
    // Only the child's pid is expected, since this process does not map the file.
    EXPECT_EQ(desktop().processesMapping(m_path), std::vector<int>{child.pid()});

    const std::string other = m_dir.path() + "/unmapped.bin";
    writeFile(other, std::string(8192, 'y'));
    EXPECT_EQ(desktop().processesMapping(other), std::vector<int>{});
    EXPECT_EQ(desktop().processesMapping(m_dir.path() + "/missing.bin"), std::vector<int>{});
    // A missing file and an empty path both give an empty list rather than an error.
    EXPECT_EQ(desktop().processesMapping(""), std::vector<int>{});
    // Lets the child unmap the file and exit with status 0.
    child.writeLine("done");
    EXPECT_EQ(child.wait(), 0);
}

}  // namespace
