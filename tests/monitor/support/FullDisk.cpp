/*
 * Mounts a size-limited tmpfs over a temporary folder and uses up its space by writing. The
 * constructor decides once whether the mount stands, and the destructor undoes it only then.
 */
#include "support/FullDisk.h"

#include <fcntl.h>
#include <sys/mount.h>
#include <unistd.h>

#include <QFile>

namespace fixtures {

SmallFileSystem::SmallFileSystem(int kilobytes) {
    if (!dir_.isValid() || geteuid() != 0) return;
    const QByteArray options = "size=" + QByteArray::number(kilobytes) + "k,mode=0755";
    mounted_ = ::mount("tmpfs", QFile::encodeName(dir_.path()).constData(), "tmpfs", 0,
                       options.constData()) == 0;
}

SmallFileSystem::~SmallFileSystem() {
    // A lazy unmount succeeds even while a file in it is still open. It runs before dir_ is
    // destroyed, which then removes a plain folder.
    if (mounted_) ::umount2(QFile::encodeName(dir_.path()).constData(), MNT_DETACH);
}

bool SmallFileSystem::Put(const QString& name, const QByteArray& bytes) const {
    // Each step runs only if the one before it succeeded.
    QFile file(Folder() + u'/' + name);
    return file.open(QIODevice::WriteOnly) && file.write(bytes) == bytes.size() && file.flush() &&
           (file.close(), file.error() == QFileDevice::NoError);
}

void SmallFileSystem::Fill() const {
    const QByteArray path = QFile::encodeName(Folder() + QStringLiteral("/filling"));
    const int fd = ::open(path.constData(), O_WRONLY | O_CREAT | O_APPEND, 0600);
    if (fd < 0) return;
    const QByteArray block(4096, 'f');
    // Ends when write returns -1.
    while (::write(fd, block.constData(), block.size()) > 0) {
    }
    // The last partial page.
    while (::write(fd, "f", 1) > 0) {
    }
    ::close(fd);
}

}  // namespace fixtures
