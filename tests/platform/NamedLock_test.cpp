/*
 * Tests a named lock shared by threads and processes, whose lock files live in the folder that
 * XDG_RUNTIME_DIR names; the fixture points that at a fresh temporary folder. Timed waits run on a
 * manual clock that records each sleep, so a test advances virtual time one sleep at a time and
 * then checks every sleep's length. DrivenWaiter runs the acquiring thread and advances the clock
 * for it. The cross-process test starts this binary again in one of two child roles and talks to
 * each child over its standard streams. The last test checks which folder is chosen and that a
 * planted link is refused.
 */
#include "platform/NamedLock.h"

#include "platform/Clock.h"
#include "common/ChildProcess.h"

#include <gtest/gtest.h>

#include <sys/stat.h>
#include <unistd.h>

#include <atomic>
#include <chrono>
#include <cstdlib>
#include <iostream>
#include <numeric>
#include <sstream>
#include <thread>

namespace {

using plat::NamedLock;

// The timeout every waiter passes to acquire; the timing tests measure waits against it.
constexpr uint32_t kInstanceLockTimeoutMs = 3100;

// Child: takes the lock, says so, and keeps it until killed.
int holdLock(const std::vector<std::string>& args)
{
    NamedLock lock(args.at(0));
    // Returns 1 without printing when someone else holds the lock, so the parent never reads
    // "held".
    if (!lock.tryAcquire())
        return 1;
    std::cout << "held" << std::endl;
    std::string line;
    // Blocks on standard input, keeping the lock while the parent goes on.
    std::getline(std::cin, line);
    return 0;
}

// Child: waits for the lock on the real clock and reports "<obtained> <milliseconds waited>".
int waitForLock(const std::vector<std::string>& args)
{
    NamedLock lock(args.at(0));
    auto start = std::chrono::steady_clock::now();
    // No test clock is installed in a child, so this wait takes real time.
    bool obtained = lock.acquire(kInstanceLockTimeoutMs);
    auto waited = std::chrono::duration_cast<std::chrono::milliseconds>(std::chrono::steady_clock::now() - start);
    std::cout << (obtained ? 1 : 0) << ' ' << waited.count() << std::endl;
    return 0;
}

// Maps the two role names to the functions above; as a namespace-scope initializer it runs before
// any test does.
const int s_roles = trvtest::runChildRoleIfAsked({{"hold-lock", holdLock}, {"wait-for-lock", waitForLock}});

// A manual clock that remembers how far ahead each new wait reaches, so a test sees the sleep steps.
class StepRecordingClock final : public plat::Clock {
public:
    uint64_t nowMs() const override { return m_inner.nowMs(); }
    uint64_t nowNs() const override { return m_inner.nowNs(); }
    void waitUntil(std::unique_lock<std::mutex>& lock, std::condition_variable& cv, uint64_t deadlineMs) override
    {
        {
            std::lock_guard guard(m_mutex);
            // A sleeper re-waits for the same deadline after a spurious wake; only a new deadline is a new step.
            if (deadlineMs != m_lastDeadlineMs) {
                // Records the sleep's length from now: a deadline of 1333 reached at time 1000 is
                // a step of 333.
                m_steps.push_back(deadlineMs - m_inner.nowMs());
                m_lastDeadlineMs = deadlineMs;
            }
        }
        m_inner.waitUntil(lock, cv, deadlineMs);
    }

    // Advances virtual time exactly to the deadline of the pending sleep.
    void advanceToPendingDeadline()
    {
        uint64_t deadline;
        {
            std::lock_guard guard(m_mutex);
            deadline = m_lastDeadlineMs;
        }
        uint64_t now = m_inner.nowMs();
        // Moves time to the most recent sleep's deadline, or not at all when time is already past
        // it.
        m_inner.advance(deadline > now ? deadline - now : 0);
    }
    // True once one thread is blocked on the inner clock, false after the real-time limit.
    bool awaitSleeper(uint32_t realTimeoutMs = 5000) const { return m_inner.awaitWaiters(1, realTimeoutMs); }
    std::vector<uint64_t> steps() const
    {
        std::lock_guard guard(m_mutex);
        return m_steps;
    }

private:
    plat::ManualClock m_inner;
    mutable std::mutex m_mutex;
    std::vector<uint64_t> m_steps;  // guarded by m_mutex
    uint64_t m_lastDeadlineMs = 0;  // guarded by m_mutex
};

class NamedLockTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        ASSERT_FALSE(m_runtime.path().empty());
        // Each test gets a fresh folder for lock files; the pid in the name keeps names unique to
        // this process.
        setenv("XDG_RUNTIME_DIR", m_runtime.path().c_str(), 1);
        m_name = "Trevolan-test-" + std::to_string(getpid());
    }
    void TearDown() override
    {
        // Restores the default clock, since each test's clock is a local that dies with the test
        // body.
        plat::setClock(nullptr);
        unsetenv("XDG_RUNTIME_DIR");
    }

    trvtest::TempDir m_runtime;
    std::string m_name;
};

// A waiter thread driven on the recording clock until its acquire returns.
struct DrivenWaiter {
    StepRecordingClock& clock;
    // The thread sets this last, after obtained and virtualWaitMs, so a reader that sees true also
    // sees both results.
    std::atomic<bool> done{false};
    bool obtained = false;
    uint64_t virtualWaitMs = 0;
    // Declared last, so the thread starts only after the other members are set.
    std::thread thread;

    DrivenWaiter(StepRecordingClock& c, const std::string& name)
        : clock(c)
        , thread([this, name] {
            NamedLock lock(name);
            uint64_t start = clock.nowMs();
            obtained = lock.acquire(kInstanceLockTimeoutMs);
            // Virtual milliseconds spent inside acquire, as counted on the test clock.
            virtualWaitMs = clock.nowMs() - start;
            if (obtained)
                lock.release();
            done = true;
        })
    {
    }
    // Lets `count` sleeps run out (or fewer, when acquire returns first).
    void runSteps(int count)
    {
        // Each step waits for the thread to sleep and then ends that sleep; the loop stops early
        // once acquire has returned.
        for (int i = 0; i < count && !done; ++i) {
            ASSERT_TRUE(clock.awaitSleeper());
            clock.advanceToPendingDeadline();
        }
    }
    void finish()
    {
        while (!done) {
            // The short real-time limit lets the loop see done when acquire returns without
            // sleeping again.
            if (clock.awaitSleeper(20))
                clock.advanceToPendingDeadline();
        }
        thread.join();
    }
};

TEST_F(NamedLockTest, TheHoldingThreadTakesItAgainWithoutWaitingAndMustReleaseEachTime)
{
    StepRecordingClock clock;
    plat::setClock(&clock);
    NamedLock first(m_name);
    NamedLock second(m_name);  // the same lock through another object, as a second plug-in instance has
    ASSERT_TRUE(first.tryAcquire());
    EXPECT_TRUE(first.acquire(kInstanceLockTimeoutMs));
    EXPECT_TRUE(second.acquire(kInstanceLockTimeoutMs));
    // Within one thread every acquire, through either object, succeeds at once, so the clock
    // recorded no sleep.
    EXPECT_TRUE(clock.steps().empty());
    EXPECT_TRUE(second.heldByCurrentThread());

    auto otherThreadGetsIt = [&] {
        bool got = false;
        std::thread([&] {
            NamedLock other(m_name);
            got = other.tryAcquire();
            if (got)
                other.release();
        }).join();
        return got;
    };
    // Three holds were taken, one through second and two through first; each object gives back
    // only its own, and the lock frees only at the third release.
    EXPECT_TRUE(second.release());
    EXPECT_FALSE(second.release());  // this object holds nothing more
    EXPECT_TRUE(first.release());
    // Two of the three releases are done, so another thread is still refused.
    EXPECT_FALSE(otherThreadGetsIt());
    EXPECT_TRUE(first.release());
    EXPECT_FALSE(first.heldByCurrentThread());
    EXPECT_TRUE(otherThreadGetsIt());
}

TEST_F(NamedLockTest, AnotherThreadWaitsInStepsOfAtMost333MsUntil3100MsHaveBeenSpent)
{
    StepRecordingClock clock;
    plat::setClock(&clock);
    NamedLock held(m_name);
    ASSERT_TRUE(held.tryAcquire());

    DrivenWaiter waiter(clock, m_name);
    waiter.finish();

    // The holder never releases, so the waiter gives up after exactly the timeout in virtual time,
    // made of sleeps no longer than kStepMs that add up to it.
    EXPECT_FALSE(waiter.obtained);
    EXPECT_EQ(waiter.virtualWaitMs, kInstanceLockTimeoutMs);
    std::vector<uint64_t> steps = clock.steps();
    ASSERT_FALSE(steps.empty());
    for (uint64_t step : steps)
        EXPECT_LE(step, NamedLock::kStepMs);
    EXPECT_EQ(std::accumulate(steps.begin(), steps.end(), uint64_t{0}), kInstanceLockTimeoutMs);
    EXPECT_TRUE(held.heldByCurrentThread());
}

TEST_F(NamedLockTest, AWaiterObtainsItAtItsNextTryAfterTheHolderReleased)
{
    StepRecordingClock clock;
    plat::setClock(&clock);
    NamedLock held(m_name);
    ASSERT_TRUE(held.tryAcquire());

    DrivenWaiter waiter(clock, m_name);
    // Three sleeps run out; awaitSleeper then makes sure the thread is in its fourth sleep before
    // the holder releases.
    waiter.runSteps(3);
    ASSERT_TRUE(clock.awaitSleeper());
    EXPECT_FALSE(waiter.done);
    ASSERT_TRUE(held.release());
    waiter.finish();

    EXPECT_TRUE(waiter.obtained);
    // The try after the fourth sleep succeeds, so the wait is four full steps.
    EXPECT_EQ(clock.steps().size(), 4u);
    EXPECT_EQ(waiter.virtualWaitMs, 4 * NamedLock::kStepMs);
}

TEST_F(NamedLockTest, ASecondProcessWaitsTheTimeOutThenGetsItOnceTheHolderWasKilled)
{
    trvtest::ChildProcess holder("hold-lock", {m_name});
    ASSERT_EQ(holder.readLine(), "held");
    NamedLock here(m_name);
    // The child holds it, so this process is refused.
    EXPECT_FALSE(here.tryAcquire());

    auto waitInChild = [&] {
        trvtest::ChildProcess waiter("wait-for-lock", {m_name});
        std::optional<std::string> line = waiter.readLine();
        EXPECT_EQ(waiter.wait(), 0);
        std::pair<int, long> result{-1, -1};
        if (line)
            std::istringstream(*line) >> result.first >> result.second;
        return result;
    };

    // The first child waits the whole timeout in real time and fails.
    auto [obtained, waitedMs] = waitInChild();
    EXPECT_EQ(obtained, 0);
    EXPECT_GE(waitedMs, 3100);
    EXPECT_LT(waitedMs, 8000);  // generous: the machine may be busy, but the wait must end

    // SIGKILL gives the holder no chance to clean up; the second child must still get the lock
    // within the timeout, and once that child has exited this process gets it too.
    holder.kill(SIGKILL);
    EXPECT_EQ(holder.wait(), -SIGKILL);
    std::tie(obtained, waitedMs) = waitInChild();
    EXPECT_EQ(obtained, 1);
    EXPECT_LT(waitedMs, 3100);
    EXPECT_TRUE(here.tryAcquire());
}

TEST_F(NamedLockTest, RefusesARuntimeFolderOthersMayEnterAndALockFileThatIsALink)
{
    // A runtime folder that group and others may enter is not used; lockFolder falls back to a
    // per-user folder under /tmp named with the effective uid, which must be a real folder (lstat
    // does not follow links) without group or other permissions.
    ASSERT_EQ(chmod(m_runtime.path().c_str(), 0755), 0);
    std::optional<std::string> folder = NamedLock::lockFolder();
    ASSERT_TRUE(folder);
    EXPECT_NE(*folder, m_runtime.path());
    EXPECT_EQ(*folder, "/tmp/trevolan-" + std::to_string(geteuid()));
    struct stat st {};
    ASSERT_EQ(lstat(folder->c_str(), &st), 0);
    EXPECT_TRUE(S_ISDIR(st.st_mode));
    EXPECT_EQ(st.st_mode & 077, 0u);

    // With owner-only permissions the runtime folder is chosen again.
    ASSERT_EQ(chmod(m_runtime.path().c_str(), 0700), 0);
    ASSERT_EQ(NamedLock::lockFolder(), m_runtime.path());
    std::string victim = m_runtime.path() + "/victim";
    // A link sits exactly where the lock file for "Planted" goes, and acquiring through it is
    // refused.
    ASSERT_EQ(symlink(victim.c_str(), (m_runtime.path() + "/trevolan-lock-Planted").c_str()), 0);
    NamedLock planted("Planted");
    EXPECT_FALSE(planted.tryAcquire());
    EXPECT_NE(access(victim.c_str(), F_OK), 0);  // the link was not followed
}

}  // namespace
