/*
 * Keeps a lock that one process at a time can hold, and tells whether a process exists. The lock
 * is the kernel's flock on the file, not the file's presence, so a file left behind by an ended
 * process blocks nobody.
 */
#include "platform/ProcessLock.h"

#include <fcntl.h>
#include <signal.h>
#include <sys/file.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>

#include "platform/linux/ErrorText.h"

namespace platform {

LockResult TakeProcessLock(const std::string& path, const std::string& holderText,
                           std::string* otherText, std::string* error) {
    // Kept open, never closed: closing would let go of the lock.
    const int fd = ::open(path.c_str(), O_RDWR | O_CREAT | O_CLOEXEC, 0600);
    if (fd < 0) {
        if (error) *error = ErrorText(errno);
        return LockResult::Failed;
    }
    if (::flock(fd, LOCK_EX | LOCK_NB) == 0) {
        // Written only under the lock, so a process that fails to get it never wipes the holder's
        // text. Truncating first leaves no tail of a longer old text.
        if (::ftruncate(fd, 0) == 0) {
            [[maybe_unused]] const ssize_t written =
                ::pwrite(fd, holderText.data(), holderText.size(), 0);
        }
        return LockResult::Held;
    }
    const int failure = errno;
    if (failure != EWOULDBLOCK) {
        if (error) *error = ErrorText(failure);
        ::close(fd);
        return LockResult::Failed;
    }
    if (otherText) {
        char text[256];
        const ssize_t got = ::pread(fd, text, sizeof text, 0);
        otherText->assign(text, got > 0 ? static_cast<std::size_t>(got) : 0);
    }
    ::close(fd);
    return LockResult::HeldByOther;
}

std::int64_t CurrentProcessId() { return ::getpid(); }

bool ProcessRunning(std::int64_t pid) {
    // Signal 0 only checks. EPERM means that the process exists but belongs to someone else; 0 and
    // negative numbers would address process groups.
    return pid > 0 && (::kill(static_cast<pid_t>(pid), 0) == 0 || errno == EPERM);
}

}  // namespace platform
