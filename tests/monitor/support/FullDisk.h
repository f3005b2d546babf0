#pragma once

// A small file system of its own (a tmpfs of a few KB, mounted in a
// temporary folder) that a test fills to the last byte, so that writes fail
// with ENOSPC as on a full disk. Mounting needs root; ok() tells whether it
// worked.

#include <QByteArray>
#include <QString>
#include <QTemporaryDir>

namespace fixtures {

class SmallFileSystem {
  public:
    explicit SmallFileSystem(int kilobytes = 64);
    ~SmallFileSystem();
    SmallFileSystem(const SmallFileSystem&) = delete;
    SmallFileSystem& operator=(const SmallFileSystem&) = delete;

    bool ok() const { return mounted_; }
    QString Folder() const { return dir_.path(); }
    // Writes a file of these bytes (checked), outside the filling.
    bool Put(const QString& name, const QByteArray& bytes) const;
    // Takes every byte that is left, so the next write fails.
    void Fill() const;

  private:
    QTemporaryDir dir_;
    bool mounted_ = false;
};

}  // namespace fixtures
