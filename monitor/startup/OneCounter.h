#pragma once

#include <cstdint>
#include <string>

// One monitor counts into a database at a time, so the same traffic is never
// logged twice. The counting process holds an exclusive lock on a small file
// beside the database ("Bytewell.mdb.lock", found through the database's
// real path, so every way of naming the file meets the same lock) for as long
// as it runs, and writes its process id and kind there. The system lets go of
// the lock when the process ends in any way, kill -9 included, so a monitor
// that died never keeps the next one from starting (platform/ProcessLock.h).
// The command line's export and report do not take it.

enum class CounterKind { Windowed, Headless };

// The exit status of a start that does not count because another monitor
// already does: not a failure to retry, so the user unit does not restart on
// it (RestartPreventExitStatus).
inline constexpr int kExitAnotherCounts = 3;

struct CounterClaim {
    bool Held = false;          // this process now counts into the database
    std::int64_t OtherPid = 0;  // otherwise: the process that does, when known
    CounterKind OtherKind = CounterKind::Windowed;
    std::string Problem;  // the lock could not be tried at all (why)
    // The database's folder cannot be made (why, as the store would say it).
    std::string StoreProblem;

    // The claim failed for a reason of its own, not because another monitor
    // counts.
    bool Failed() const { return !Problem.empty() || !StoreProblem.empty(); }
    std::string Database;  // the database the claim is about

    // Why this process does not count, as a line for standard error.
    std::string Refusal() const;
};

// The lock file of the database that a program started from programFolder
// counts into (startup/DataLocation.h).
std::string CounterLockPath(const std::string& programFolder);

// Takes the lock for this process (kept until the process ends) or says which
// process holds it.
CounterClaim ClaimCounting(const std::string& programFolder, CounterKind kind);
