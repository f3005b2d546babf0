/*
 * Reads, writes, copies and renames files through POSIX calls. A WholeFileWriter goes through
 * Open, any number of Write calls, then Commit: the content gathers in a temporary file beside the
 * target and takes the target's name only once it is complete, while a device is written directly.
 * Discard, which the destructor, Open and Commit also run, drops whatever was not committed. The
 * functions that put out bytes share WriteAll, and failures become text through ErrorText, which
 * has to read errno before another call changes it.
 */
#include "platform/Files.h"

#include <fcntl.h>
#include <locale.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <climits>
#include <cstdio>
#include <cstdlib>
#include <cstring>

#include "platform/linux/ErrorText.h"

namespace platform {

struct WholeFileWriter::Native {
    int fd = -1;
    bool inPlace = false;
    std::string target;     // the file the content is for, links resolved
    std::string temporary;  // beside it, until the rename
    bool failed = false;
};

std::string ErrorText(int error) {
    // Loaded once, on the first call, and kept for the life of the process. The character type
    // category goes with the messages because it sets the character set they come out in. If the
    // locale cannot be loaded, strerror answers in the program's own one.
    static const locale_t user = ::newlocale(LC_MESSAGES_MASK | LC_CTYPE_MASK, "", nullptr);
    return user ? ::strerror_l(error, user) : std::strerror(error);
}

namespace {

// The file a link names, so the rename replaces the file and keeps the link.
std::string ResolvedTarget(const std::string& path) {
    char real[PATH_MAX];
    if (::realpath(path.c_str(), real)) return real;
    return path;
}

// A write may take only part of the bytes, so the rest is offered again: if 4 of 10 are taken, the
// next round starts at the fifth with 6 left. An interrupted call is repeated; any other failure
// ends the loop, with the earlier bytes already written. Empty input succeeds without a call.
bool WriteAll(int fd, std::string_view bytes, std::string& error) {
    while (!bytes.empty()) {
        const ssize_t written = ::write(fd, bytes.data(), bytes.size());
        if (written < 0) {
            if (errno == EINTR) continue;
            error = ErrorText(errno);
            return false;
        }
        bytes.remove_prefix(static_cast<std::size_t>(written));
    }
    return true;
}

}  // namespace

// Links are followed, so a link to a file is a File and a link to nothing is Missing. A path that
// cannot be examined for another reason is Missing too, and Device stands for all that is neither
// file nor folder, such as a FIFO.
PathKind KindOf(const std::string& path) {
    struct stat info {};
    if (::stat(path.c_str(), &info) != 0) return PathKind::Missing;
    if (S_ISREG(info.st_mode)) return PathKind::File;
    if (S_ISDIR(info.st_mode)) return PathKind::Folder;
    return PathKind::Device;
}

// -1 means the path could not be examined, which keeps it apart from an empty file's 0.
std::int64_t FileSize(const std::string& path) {
    struct stat info {};
    if (::stat(path.c_str(), &info) != 0) return -1;
    return static_cast<std::int64_t>(info.st_size);
}

WholeFileWriter::WholeFileWriter() = default;

WholeFileWriter::~WholeFileWriter() { Discard(); }

bool WholeFileWriter::Open(const std::string& path) {
    Discard();
    error_.clear();
    native_ = std::make_unique<Native>();
    Native& n = *native_;
    const PathKind kind = KindOf(path);
    if (kind == PathKind::Folder) {
        error_ = "\"" + path + "\" is a folder";
        native_.reset();
        return false;
    }
    // A rename would put a regular file in the device's place, so the device itself is opened and
    // there is no temporary. O_NOCTTY keeps a terminal from becoming the process's controlling
    // one.
    if (kind == PathKind::Device) {
        n.inPlace = true;
        n.target = path;
        n.fd = ::open(path.c_str(), O_WRONLY | O_CLOEXEC | O_NOCTTY);
        if (n.fd < 0) {
            error_ = ErrorText(errno);
            native_.reset();
            return false;
        }
        return true;
    }
    n.target = kind == PathKind::File ? ResolvedTarget(path) : path;
    // In the target's own folder, because a rename cannot cross file systems. mkostemp replaces
    // the X's in the string itself, so afterwards it holds the name that Commit renames and
    // Discard removes.
    n.temporary = n.target + ".XXXXXX";
    n.fd = ::mkostemp(n.temporary.data(), O_CLOEXEC);
    if (n.fd < 0) {
        error_ = ErrorText(errno);
        native_.reset();
        return false;
    }
    // A replaced file keeps its permissions; a new one gets the usual ones.
    struct stat old {};
    mode_t mode = 0;
    if (kind == PathKind::File && ::stat(n.target.c_str(), &old) == 0) {
        mode = old.st_mode & 07777;
    } else {
        // The mask can only be read by setting it, so it is put back at once. A mask of 022 makes
        // 0666 into 0644. Without this the new file would keep the 0600 that mkostemp gives.
        const mode_t mask = ::umask(0);
        ::umask(mask);
        mode = 0666 & ~mask;
    }
    if (::fchmod(n.fd, mode) != 0) {
        error_ = ErrorText(errno);
        Discard();
        return false;
    }
    return true;
}

// A failure sticks: later calls write nothing and Commit refuses, so content with a gap never
// replaces the target. The error text stays that of the first failure.
bool WholeFileWriter::Write(std::string_view bytes) {
    if (!native_ || native_->failed) return false;
    if (!WriteAll(native_->fd, bytes, error_)) native_->failed = true;
    return !native_->failed;
}

// The order matters: the content is flushed and closed before the rename, so the target's name
// never passes to data whose writing failed. Whatever the result, the writer is closed afterwards
// and needs a new Open.
bool WholeFileWriter::Commit() {
    if (!native_) {
        if (error_.empty()) error_ = "no file is open";
        return false;
    }
    Native& n = *native_;
    bool ok = !n.failed;
    // A device or a FIFO may have nothing to flush to.
    if (ok && ::fsync(n.fd) != 0 && !(n.inPlace && (errno == EINVAL || errno == EROFS))) {
        error_ = ErrorText(errno);
        ok = false;
    }
    const int fd = n.fd;
    // Cleared before the close, so that Discard does not close the same number a second time.
    n.fd = -1;
    if (::close(fd) != 0 && ok) {
        error_ = ErrorText(errno);
        ok = false;
    }
    if (ok && !n.inPlace && ::rename(n.temporary.c_str(), n.target.c_str()) != 0) {
        error_ = ErrorText(errno);
        ok = false;
    }
    // The temporary name is gone after the rename; clearing it keeps Discard from unlinking that
    // name.
    if (ok) n.temporary.clear();
    Discard();
    return ok;
}

// Does nothing when no file is open. What was already written to a device stays there, as it has
// no temporary to remove. The error text is left alone, so it can still be read after a failed
// Commit.
void WholeFileWriter::Discard() {
    if (!native_) return;
    if (native_->fd >= 0) ::close(native_->fd);
    if (!native_->temporary.empty()) ::unlink(native_->temporary.c_str());
    native_.reset();
}

bool WholeFileWriter::InPlace() const { return native_ && native_->inPlace; }

bool AppendToFile(const std::string& path, std::string_view bytes) {
    const int fd = ::open(path.c_str(), O_WRONLY | O_APPEND | O_CREAT | O_CLOEXEC, 0600);
    if (fd < 0) return false;
    std::string ignored;
    const bool written = WriteAll(fd, bytes, ignored);
    // The close comes first in the condition so that it also happens after a failed write.
    return ::close(fd) == 0 && written;
}

// Makes the last part of the path only; the parent must exist. A folder already there counts as
// success, a file of that name does not.
bool MakeOneFolder(const std::string& path, std::string* error) {
    if (::mkdir(path.c_str(), 0700) == 0 || (errno == EEXIST && KindOf(path) == PathKind::Folder))
        return true;
    if (error) *error = ErrorText(errno);
    return false;
}

bool FolderWritable(const std::string& folder) { return ::access(folder.c_str(), W_OK) == 0; }

std::string CanonicalPath(const std::string& path) {
    char real[PATH_MAX];
    return ::realpath(path.c_str(), real) ? std::string(real) : std::string();
}

// Device and inode together identify a file, so two hard links, or a link and its target, are the
// same. False if either path cannot be examined.
bool SameFile(const std::string& a, const std::string& b) {
    struct stat first {};
    struct stat second {};
    if (::stat(a.c_str(), &first) != 0 || ::stat(b.c_str(), &second) != 0) return false;
    return first.st_dev == second.st_dev && first.st_ino == second.st_ino;
}

std::optional<FileIdentity> IdentityOf(const std::string& path) {
    struct stat info {};
    if (::stat(path.c_str(), &info) != 0 || !S_ISREG(info.st_mode)) return std::nullopt;
    return FileIdentity{static_cast<std::uint64_t>(info.st_dev),
                        static_cast<std::uint64_t>(info.st_ino)};
}

// An open descriptor follows the file, not its name, so a rename does not disturb it.
bool OpenFilesCanBeMoved() { return true; }

bool WriteStandardOutput(std::string_view bytes, std::string* error) {
    std::string reason;
    if (WriteAll(STDOUT_FILENO, bytes, reason)) return true;
    if (error) *error = reason;
    return false;
}

bool WriteStandardError(std::string_view bytes, std::string* error) {
    std::string reason;
    if (WriteAll(STDERR_FILENO, bytes, reason)) return true;
    if (error) *error = reason;
    return false;
}

// Call it straight after the failed call, before anything else can change errno.
std::string LastErrorText() { return ErrorText(errno); }

}  // namespace platform

namespace platform {

// O_EXCL makes an existing target an error and leaves it untouched. Past that point the target is
// this function's own, so a later failure can remove the partial copy. The copy is readable by its
// owner only, whatever the source allows.
bool CopyToNewFile(const std::string& source, const std::string& target, std::string* error) {
    const int from = ::open(source.c_str(), O_RDONLY | O_CLOEXEC);
    if (from < 0) {
        if (error) *error = ErrorText(errno);
        return false;
    }
    const int to = ::open(target.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0600);
    if (to < 0) {
        if (error) *error = ErrorText(errno);
        ::close(from);
        return false;
    }
    std::string reason;
    bool ok = true;
    char buffer[65536];
    while (ok) {
        const ssize_t got = ::read(from, buffer, sizeof buffer);
        if (got < 0 && errno == EINTR) continue;
        if (got < 0) {
            reason = ErrorText(errno);
            ok = false;
        } else if (got == 0) {
            break;
        } else {
            ok = WriteAll(to, std::string_view(buffer, static_cast<std::size_t>(got)), reason);
        }
    }
    if (ok && ::fsync(to) != 0) {
        reason = ErrorText(errno);
        ok = false;
    }
    if (::close(to) != 0 && ok) {
        reason = ErrorText(errno);
        ok = false;
    }
    ::close(from);
    if (!ok) {
        ::unlink(target.c_str());
        if (error) *error = reason;
    }
    return ok;
}

bool RenameWithoutReplacing(const std::string& from, const std::string& to, std::string* error) {
    if (::renameat2(AT_FDCWD, from.c_str(), AT_FDCWD, to.c_str(), RENAME_NOREPLACE) == 0)
        return true;
    // These two say that the flag or the call is not supported, and lead to the fallback below.
    // Anything else, such as EEXIST for a taken name, is the final answer.
    if (errno != EINVAL && errno != ENOSYS) {
        if (error) *error = ErrorText(errno);
        return false;
    }
    // A file system that cannot refuse the replacement itself: a second name
    // is never given over a taken one.
    if (::link(from.c_str(), to.c_str()) != 0) {
        if (error) *error = ErrorText(errno);
        return false;
    }
    ::unlink(from.c_str());
    return true;
}

// A file that is already gone counts as removed.
bool RemoveFile(const std::string& path) { return ::unlink(path.c_str()) == 0 || errno == ENOENT; }

bool FileWritable(const std::string& path) {
    return KindOf(path) == PathKind::File && ::access(path.c_str(), W_OK) == 0;
}

}  // namespace platform
