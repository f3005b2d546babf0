// core-test: portable
// The one-counter lock: one process holds it, a second is refused and reads
// who holds it, and the lock goes with its process however that ends.
#include "platform/ProcessLock.h"

#include <gtest/gtest.h>

#include <chrono>
#include <cstdlib>
#include <string>
#include <thread>

#include "support/portable/Scratch.h"

#ifdef _WIN32
#include <windows.h>
#else
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>
#endif

namespace {

using platform::LockResult;

// A child process that takes the lock on the path in this variable and
// waits to be killed.
constexpr const char* kChildLockPath = "BYTEWELL_TEST_LOCK_CHILD";

// Waits (a bounded while) until done() holds.
template <typename Done>
bool WaitFor(Done done) {
    // The deadline uses the steady clock, so a change of the wall clock can't shorten or stretch
    // the wait. The condition is tested before the time, so one that already holds returns without
    // a sleep.
    const auto until = std::chrono::steady_clock::now() + std::chrono::seconds(30);
    while (!done()) {
        if (std::chrono::steady_clock::now() > until) return false;
        std::this_thread::sleep_for(std::chrono::milliseconds(20));
    }
    return true;
}

// Owns one process that holds the lock on a given path. On Windows this test program is started
// again with a filter that runs only ProcessLockChild; elsewhere the process forks and the copy
// takes the lock itself.
class Child {
  public:
    explicit Child(const std::string& lockPath) {
#ifdef _WIN32
        char program[MAX_PATH];
        ::GetModuleFileNameA(nullptr, program, MAX_PATH);
        ::SetEnvironmentVariableA(kChildLockPath, lockPath.c_str());
        // The program path is quoted because it may contain spaces. The variable is set just
        // before the start so that the child inherits it, and removed afterwards so that this
        // process's own run of the child test skips.
        std::string command = std::string("\"") + program +
                              "\" --gtest_filter=ProcessLockChild.HoldsTheLockUntilKilled";
        STARTUPINFOA startup{};
        startup.cb = sizeof startup;
        PROCESS_INFORMATION info{};
        if (::CreateProcessA(nullptr, command.data(), nullptr, nullptr, FALSE, 0, nullptr,
                             nullptr, &startup, &info)) {
            // The process handle stays open because Kill() needs it to end the child and wait for
            // it.
            process_ = info.hProcess;
            ::CloseHandle(info.hThread);
            pid_ = info.dwProcessId;
        }
        ::SetEnvironmentVariableA(kChildLockPath, nullptr);
#else
        pid_ = ::fork();
        if (pid_ == 0) {
            // The result is not looked at here: a parent that never sees "child\n" in the file
            // gives up in WaitFor. The endless pause keeps the forked copy from returning into the
            // test runner and running the tests a second time.
            platform::TakeProcessLock(lockPath, "child\n", nullptr, nullptr);
            for (;;) ::pause();
        }
#endif
    }
    ~Child() { Kill(); }
    std::int64_t Pid() const { return pid_; }
    void Kill() {
#ifdef _WIN32
        if (!process_) return;
        ::TerminateProcess(process_, 9);
        ::WaitForSingleObject(process_, INFINITE);
        ::CloseHandle(process_);
        process_ = nullptr;
#else
        // Covers a failed fork (-1) as well as a child already killed.
        if (pid_ <= 0) return;
        ::kill(static_cast<pid_t>(pid_), SIGKILL);
        ::waitpid(static_cast<pid_t>(pid_), nullptr, 0);
        // waitpid has reaped the child, so its number may be given to another process. With 4321
        // turned into -4321, the destructor's Kill() sends no second signal.
        pid_ = -pid_;
#endif
    }

  private:
    std::int64_t pid_ = 0;
#ifdef _WIN32
    HANDLE process_ = nullptr;
#endif
};

TEST(ProcessLockChild, HoldsTheLockUntilKilled) {
    const char* path = std::getenv(kChildLockPath);
    if (!path) GTEST_SKIP() << "run by ProcessLock.GoesWithItsProcessHoweverThatEnds";
    ASSERT_EQ(platform::TakeProcessLock(path, "child\n", nullptr, nullptr), LockResult::Held);
    // 600 waits of 100 ms make 60 seconds, longer than the parent's 30 second wait, yet a child
    // left alone still ends.
    for (int i = 0; i < 600; ++i) std::this_thread::sleep_for(std::chrono::milliseconds(100));
}

TEST(ProcessLock, ASecondTakerIsRefusedAndReadsTheHoldersLine) {
    fixtures::ScratchFolder folder;
    const std::string path = folder.File("Bytewell.mdb.lock");
    std::string other;
    std::string error;
    ASSERT_EQ(platform::TakeProcessLock(path, "1234 headless\n", &other, &error), LockResult::Held)
        << error;
    EXPECT_EQ(fixtures::ReadAll(path), "1234 headless\n");
    // The second taker is this same process, so the lock is refused by path even to its own
    // holder, and the refusal leaves the holder's line in place.
    EXPECT_EQ(platform::TakeProcessLock(path, "5678 windowed\n", &other, &error),
              LockResult::HeldByOther);
    EXPECT_EQ(other, "1234 headless\n");
    EXPECT_EQ(fixtures::ReadAll(path), "1234 headless\n");
}

TEST(ProcessLock, GoesWithItsProcessHoweverThatEnds) {
    fixtures::ScratchFolder folder;
    const std::string path = folder.File("Bytewell.mdb.lock");
    Child child(path);
    ASSERT_GT(child.Pid(), 0);
    // The child writes its line once it holds the lock.
    ASSERT_TRUE(WaitFor([&] { return fixtures::ReadAll(path) == "child\n"; }));
    std::string other;
    EXPECT_EQ(platform::TakeProcessLock(path, "parent\n", &other, nullptr),
              LockResult::HeldByOther);
    EXPECT_EQ(other, "child\n");
    // Copied before Kill(), which negates the stored number on systems that fork.
    const std::int64_t pid = child.Pid();
    EXPECT_TRUE(platform::ProcessRunning(pid));
    child.Kill();
    EXPECT_FALSE(platform::ProcessRunning(pid));
    // The child's file is still there, so a leftover file alone does not count as a held lock; the
    // new holder's line replaces the old one.
    EXPECT_EQ(platform::TakeProcessLock(path, "parent\n", &other, nullptr), LockResult::Held);
    EXPECT_EQ(fixtures::ReadAll(path), "parent\n");
}

TEST(ProcessLock, AFileThatCannotBeMadeIsAFailureWithItsReason) {
    fixtures::ScratchFolder folder;
    std::string error;
    // The folder "missing" does not exist. That must come back as Failed, not as HeldByOther, or
    // the caller would report a holder that isn't there.
    EXPECT_EQ(platform::TakeProcessLock(folder.File("missing/Bytewell.mdb.lock"), "x", nullptr,
                                        &error),
              LockResult::Failed);
    EXPECT_FALSE(error.empty());
}

TEST(ProcessRunning, KnowsThisProcess) {
    EXPECT_TRUE(platform::ProcessRunning(platform::CurrentProcessId()));
    EXPECT_FALSE(platform::ProcessRunning(0));
}

}  // namespace
