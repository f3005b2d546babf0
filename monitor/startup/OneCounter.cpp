#include "startup/OneCounter.h"

#include <fcntl.h>
#include <sys/file.h>
#include <unistd.h>

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QThread>
#include <cerrno>
#include <csignal>
#include <cstdio>
#include <cstring>

#include "platform/PrivateFiles.h"
#include "startup/DataLocation.h"
#include "startup/ProgramName.h"

namespace {

// A holder writes its id just after taking the lock; a second start that
// comes in between waits this long for it.
constexpr int kIdWaitMs = 1000;

bool ReadHolder(int fd, pid_t& pid, CounterKind& kind) {
    char text[64] = {};
    const ssize_t got = ::pread(fd, text, sizeof text - 1, 0);
    if (got <= 0) return false;
    long number = 0;
    char what[16] = {};
    if (std::sscanf(text, "%ld %15s", &number, what) < 1 || number <= 0) return false;
    pid = static_cast<pid_t>(number);
    kind = std::strcmp(what, "headless") == 0 ? CounterKind::Headless : CounterKind::Windowed;
    return true;
}

}  // namespace

QString CounterClaim::Refusal() const {
    if (!StoreProblem.isEmpty())
        return QStringLiteral("%1: Database Init Error! %2").arg(ProgramName(), StoreProblem);
    if (!Problem.isEmpty())
        return QStringLiteral("%1: cannot check for another monitor on %2: %3")
            .arg(ProgramName(), Database, Problem);
    if (OtherPid > 0) {
        return QStringLiteral(
                   "%1: another monitor (process %2, %3) already counts into %4; "
                   "this one does not start.")
            .arg(ProgramName())
            .arg(OtherPid)
            .arg(OtherKind == CounterKind::Headless ? QStringLiteral("headless")
                                                    : QStringLiteral("windowed"))
            .arg(Database);
    }
    return QStringLiteral(
               "%1: another monitor already counts into %2; this one does not "
               "start.")
        .arg(ProgramName(), Database);
}

QString CounterLockPath(const QString& programFolder) {
    const DataLocation where = FindDataLocation(programFolder);
    const QString database = where.DatabasePath();
    QString real = QFileInfo(database).canonicalFilePath();
    // A database not made yet: its folder's real path, so that a folder
    // reached through a link meets the same lock too.
    if (real.isEmpty()) {
        const QString folder = QFileInfo(where.DataFolder).canonicalFilePath();
        if (!folder.isEmpty()) real = folder + u'/' + QFileInfo(database).fileName();
    }
    return (real.isEmpty() ? database : real) + QStringLiteral(".lock");
}

CounterClaim ClaimCounting(const QString& programFolder, CounterKind kind) {
    CounterClaim claim;
    const DataLocation where = FindDataLocation(programFolder);
    claim.Database = where.DatabasePath();
    // An installed program's data folder is made on its first start, open to
    // the user alone; what keeps it from being made is the reason the store
    // would give.
    if (!where.Portable) {
        claim.StoreProblem = MakeDataFolder(where);
        if (!claim.StoreProblem.isEmpty()) return claim;
    }
    const QString lockPath = CounterLockPath(programFolder);
    const QByteArray path = QFile::encodeName(lockPath);
    // Kept open, never closed: closing would let go of the lock.
    const int fd = ::open(path.constData(), O_RDWR | O_CREAT | O_CLOEXEC, 0600);
    if (fd < 0) {
        claim.Problem = QString::fromLocal8Bit(std::strerror(errno));
        return claim;
    }
    // A lock file an older monitor made readable by everyone tells nobody
    // else from now on who counts. (Where the mode cannot change, the lock
    // still works.)
    platform::KeepPrivate(path.toStdString());
    if (::flock(fd, LOCK_EX | LOCK_NB) == 0) {
        const QByteArray id = QByteArray::number(static_cast<qint64>(::getpid())) +
                              (kind == CounterKind::Headless ? " headless\n" : " windowed\n");
        if (::ftruncate(fd, 0) == 0) {
            [[maybe_unused]] const ssize_t written = ::pwrite(fd, id.constData(), id.size(), 0);
        }
        claim.Held = true;
        return claim;
    }
    const int error = errno;
    if (error != EWOULDBLOCK) {
        claim.Problem = QString::fromLocal8Bit(std::strerror(error));
        ::close(fd);
        return claim;
    }
    for (int waited = 0; waited < kIdWaitMs; waited += 50) {
        if (ReadHolder(fd, claim.OtherPid, claim.OtherKind) &&
            (::kill(claim.OtherPid, 0) == 0 || errno == EPERM)) {
            break;
        }
        claim.OtherPid = 0;
        QThread::msleep(50);
    }
    ::close(fd);
    return claim;
}
