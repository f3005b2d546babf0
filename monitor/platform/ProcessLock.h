#pragma once

#include <cstdint>
#include <string>

// A lock that one process at a time holds on a file for the rest of its run,
// and that the system lets go of when the process ends in any way (killed
// included), so a process that died never keeps the next one out. The holder
// writes a line about itself into the file, which a refused process reads.
namespace platform {

enum class LockResult {
    Held,         // this process holds the lock now
    HeldByOther,  // another process holds it
    Failed,       // the file could not be opened or the lock not tried
};

// Takes the lock on path, made when missing (readable and writable by the
// user alone), and writes holderText into it. On HeldByOther, otherText gets
// what the holder wrote (empty while it has not written yet); on Failed,
// error says why. The lock is never given back before the process ends.
LockResult TakeProcessLock(const std::string& path, const std::string& holderText,
                           std::string* otherText, std::string* error);

std::int64_t CurrentProcessId();
// Whether a process of that id is running (also one of another user).
bool ProcessRunning(std::int64_t pid);

}  // namespace platform
