#include "startup/OneCounter.h"

#include <chrono>
#include <cstdio>
#include <cstring>
#include <thread>

#include "platform/Files.h"
#include "platform/Places.h"
#include "platform/PrivateFiles.h"
#include "platform/ProcessLock.h"
#include "startup/DataLocation.h"
#include "startup/ProgramName.h"

namespace {

// A holder writes its id just after taking the lock; a second start that
// comes in between waits this long for it.
constexpr int kIdWaitMs = 1000;
constexpr int kIdPollMs = 50;

// The holder's line: its process id and its kind.
bool ReadHolder(const std::string& text, std::int64_t& pid, CounterKind& kind) {
    long long number = 0;
    char what[16] = {};
    if (std::sscanf(text.c_str(), "%lld %15s", &number, what) < 1 || number <= 0) return false;
    pid = number;
    kind = std::strcmp(what, "headless") == 0 ? CounterKind::Headless : CounterKind::Windowed;
    return true;
}

}  // namespace

std::string CounterClaim::Refusal() const {
    if (!StoreProblem.empty()) return ProgramName() + ": Database Init Error! " + StoreProblem;
    if (!Problem.empty())
        return ProgramName() + ": cannot check for another monitor on " + Database + ": " + Problem;
    if (OtherPid > 0) {
        return ProgramName() + ": another monitor (process " + std::to_string(OtherPid) + ", " +
               (OtherKind == CounterKind::Headless ? "headless" : "windowed") +
               ") already counts into " + Database + "; this one does not start.";
    }
    return ProgramName() + ": another monitor already counts into " + Database +
           "; this one does not start.";
}

std::string CounterLockPath(const std::string& programFolder) {
    const DataLocation where = FindDataLocation(programFolder);
    const std::string database = where.DatabasePath();
    std::string real = platform::CanonicalPath(database);
    // A database not made yet: its folder's real path, so that a folder
    // reached through a link meets the same lock too.
    if (real.empty()) {
        const std::string folder = platform::CanonicalPath(where.DataFolder);
        if (!folder.empty()) real = folder + platform::kPathSeparator + platform::NameOf(database);
    }
    return (real.empty() ? database : real) + ".lock";
}

CounterClaim ClaimCounting(const std::string& programFolder, CounterKind kind) {
    CounterClaim claim;
    const DataLocation where = FindDataLocation(programFolder);
    claim.Database = where.DatabasePath();
    // An installed program's data folder is made on its first start, open to
    // the user alone; what keeps it from being made is the reason the store
    // would give.
    if (!where.Portable) {
        claim.StoreProblem = MakeDataFolder(where);
        if (!claim.StoreProblem.empty()) return claim;
    }
    const std::string lockPath = CounterLockPath(programFolder);
    // A lock file an older monitor made readable by everyone tells nobody
    // else from now on who counts. (Where the mode cannot change, the lock
    // still works.)
    platform::KeepPrivate(lockPath);
    const std::string id = std::to_string(platform::CurrentProcessId()) +
                           (kind == CounterKind::Headless ? " headless\n" : " windowed\n");
    for (int waited = 0;; waited += kIdPollMs) {
        std::string other;
        std::string error;
        switch (platform::TakeProcessLock(lockPath, id, &other, &error)) {
            case platform::LockResult::Held:
                claim.Held = true;
                claim.OtherPid = 0;
                return claim;
            case platform::LockResult::Failed:
                claim.Problem = error;
                claim.OtherPid = 0;
                return claim;
            case platform::LockResult::HeldByOther:
                break;
        }
        if (ReadHolder(other, claim.OtherPid, claim.OtherKind) &&
            platform::ProcessRunning(claim.OtherPid))
            return claim;
        claim.OtherPid = 0;
        if (waited >= kIdWaitMs) return claim;
        std::this_thread::sleep_for(std::chrono::milliseconds(kIdPollMs));
    }
}
