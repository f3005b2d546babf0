// Where a run keeps its database: a portable program folder, or the user's
// data folder made from the delivered copy of an installed program.

#include "startup/DataLocation.h"

#include <gtest/gtest.h>
#include <sys/stat.h>

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <functional>
#include <stdexcept>

#include "startup/MonitorState.h"
#include "startup/StartUp.h"
#include "support/Fixtures.h"

using fixtures::TempProgramFolder;

namespace {

QByteArray Contents(const std::string& path) {
    QFile file(QString::fromStdString(path));
    return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray();
}

// An installed program beside the temporary program folder: prefix/bin with
// the executable's folder and prefix/share/bytewell with the delivered files.
class InstalledLayout : public ::testing::Test {
  public:
    void SetUp() override {
        ASSERT_TRUE(QDir().mkpath(QString::fromStdString(Bin())));
        ASSERT_TRUE(QDir().mkpath(QString::fromStdString(Share())));
        ASSERT_TRUE(
            QFile::copy(folder_.DatabasePath(), QString::fromStdString(Share()) + "/Bytewell.mdb"));
        // Delivered files are the system's, read-only for everyone.
        QFile::setPermissions(QString::fromStdString(Share()) + "/Bytewell.mdb",
                              QFile::ReadOwner | QFile::ReadGroup | QFile::ReadOther);
    }
    QString Prefix() const { return folder_.HomeFolder() + "/../prefix"; }
    std::string Bin() const { return QDir::cleanPath(Prefix() + "/bin").toStdString(); }
    std::string Share() const {
        return QDir::cleanPath(Prefix() + "/share/bytewell").toStdString();
    }
    std::string UserFolder() const {
        return (folder_.HomeFolder() + "/.local/share/Bytewell").toStdString();
    }

    TempProgramFolder folder_;
};

}  // namespace

TEST(DataLocation, AProgramFolderWithAWritableDatabaseKeepsEverythingThere) {
    TempProgramFolder folder;
    const DataLocation where = FindDataLocation(folder.Folder().toStdString());
    EXPECT_TRUE(where.Portable);
    EXPECT_EQ(where.DatabasePath(), folder.DatabasePath().toStdString());
    EXPECT_EQ(where.ShareFolder, folder.Folder().toStdString());
    EXPECT_EQ(where.TracePath(), folder.TracePath().toStdString());
    EXPECT_NO_THROW(ProvideDatabase(where));
    EXPECT_FALSE(QFileInfo::exists(folder.HomeFolder() + "/.local"));
}

TEST(DataLocation, AProgramFolderWhoseDatabaseOrFolderIsReadOnlyIsNoPortableFolder) {
    TempProgramFolder folder;
    for (const QString& path : {folder.DatabasePath(), folder.Folder()}) {
        SCOPED_TRACE(path.toStdString());
        fixtures::ReadOnlyPath readOnly(path);
        if (!readOnly.ok()) GTEST_SKIP() << "the file system cannot make files read-only";
        const DataLocation where = FindDataLocation(folder.Folder().toStdString());
        EXPECT_FALSE(where.Portable);
        EXPECT_EQ(where.DatabasePath(),
                  (folder.HomeFolder() + "/.local/share/Bytewell/Bytewell.mdb").toStdString());
        // Without a share folder the program folder's file is the copy a
        // first start is made from.
        EXPECT_EQ(where.DeliveredDatabasePath(), folder.DatabasePath().toStdString());
    }
}

TEST_F(InstalledLayout, TheDataFolderFollowsXdgDataHomeAndDefaultsToTheHomeFolder) {
    const DataLocation byDefault = FindDataLocation(Bin());
    EXPECT_FALSE(byDefault.Portable);
    EXPECT_EQ(byDefault.DataFolder, UserFolder());
    EXPECT_EQ(byDefault.ShareFolder, Share());
    EXPECT_EQ(byDefault.TracePath(), UserFolder() + "/bytewell.log");

    const std::string elsewhere = (folder_.HomeFolder() + "/data").toStdString();
    qputenv("XDG_DATA_HOME", elsewhere.c_str());
    const DataLocation chosen = FindDataLocation(Bin());
    qunsetenv("XDG_DATA_HOME");
    EXPECT_EQ(chosen.DatabasePath(), elsewhere + "/Bytewell/Bytewell.mdb");
    EXPECT_EQ(chosen.TracePath(), elsewhere + "/Bytewell/bytewell.log");
}

TEST_F(InstalledLayout, TheFirstStartCopiesTheDeliveredDatabaseForTheUserAlone) {
    const DataLocation where = FindDataLocation(Bin());
    ProvideDatabase(where);
    const QString database = QString::fromStdString(UserFolder()) + "/Bytewell.mdb";
    ASSERT_TRUE(QFileInfo::exists(database));
    EXPECT_EQ(Contents(database.toStdString()), Contents(Share() + "/Bytewell.mdb"));
    // The user bits repeat the owner's for the user running the test.
    const QFileDevice::Permissions user = QFile::ReadUser | QFile::WriteUser | QFile::ExeUser;
    EXPECT_EQ(QFile::permissions(database) & ~user, QFile::ReadOwner | QFile::WriteOwner);
    EXPECT_EQ(QDir(QString::fromStdString(UserFolder())).entryList(QDir::Files),
              QStringList{"Bytewell.mdb"})
        << "no partial copy is left behind";
}

TEST_F(InstalledLayout, TheDataFolderAndTheFoldersMadeForItAreTheUsersAlone) {
    const mode_t umaskBefore = ::umask(022);
    // The home folder is there and keeps its mode; what lies below it is
    // made for the data.
    const QString home = folder_.HomeFolder();
    ASSERT_EQ(::chmod(QFile::encodeName(home).constData(), 0755), 0);
    ProvideDatabase(FindDataLocation(Bin()));
    ::umask(umaskBefore);
    for (const QString& folder :
         {home + "/.local", home + "/.local/share", QString::fromStdString(UserFolder())}) {
        SCOPED_TRACE(folder.toStdString());
        struct stat status {};
        ASSERT_EQ(::stat(QFile::encodeName(folder).constData(), &status), 0);
        EXPECT_EQ(status.st_mode & 0777, 0700u);
    }
    struct stat status {};
    ASSERT_EQ(::stat(QFile::encodeName(home).constData(), &status), 0);
    EXPECT_EQ(status.st_mode & 0777, 0755u) << "a folder that was there keeps its mode";
}

TEST_F(InstalledLayout, ALaterStartKeepsTheUsersDatabase) {
    UseDataLocation(Bin());
    ProvideDatabase(Location());
    {
        DbConnection db;
        db.Open(QString::fromStdString(State().ConnectionString));
        db.Execute(
            "INSERT INTO Log VALUES ('2026-01-02 03:04:05', '2026-01-02 04:00:00', 1, 2, 0)");
    }
    const QByteArray written = Contents(Location().DatabasePath());
    UseDataLocation(Bin());
    ProvideDatabase(Location());
    EXPECT_EQ(Contents(Location().DatabasePath()), written);
    EXPECT_NE(written, Contents(Share() + "/Bytewell.mdb"));
}

TEST_F(InstalledLayout, StartUpCountsIntoTheUsersDatabase) {
    PrepareRun({}, Bin());
    OpenTrafficStore();
    DbConnection db;
    db.Open(QString::fromStdString(State().ConnectionString));
    EXPECT_EQ(db.OpenRecordset("SELECT * FROM Log").RecordCount(), 1) << "the run's marker";
    EXPECT_NE(State().ConnectionString.find(UserFolder() + "/Bytewell.mdb"), std::string::npos);
}

TEST_F(InstalledLayout, WithoutXdgDataHomeAndAHomeThereIsNoDataFolder) {
    // A HOME the program could not fill in from the password database, or a
    // relative one, is no home: nothing may be made under "/" or the
    // working folder.
    for (const char* home : {"", "relative/home"}) {
        SCOPED_TRACE(home);
        qputenv("HOME", home);
        qputenv("XDG_DATA_HOME", "relative/data");
        const DataLocation where = FindDataLocation(Bin());
        qputenv("HOME", folder_.HomeFolder().toLocal8Bit());
        qunsetenv("XDG_DATA_HOME");
        EXPECT_FALSE(where.Portable);
        EXPECT_TRUE(where.DataFolder.empty());
        EXPECT_NE(where.Problem.find("neither XDG_DATA_HOME nor HOME"), std::string::npos)
            << where.Problem;
        try {
            ProvideDatabase(where);
            ADD_FAILURE() << "no failure";
        } catch (const std::runtime_error& failure) {
            EXPECT_EQ(failure.what(), where.Problem);
        }
        EXPECT_EQ(MakeDataFolder(where), where.Problem);
    }
}

TEST_F(InstalledLayout, WhatStandsInTheWayIsNamed) {
    struct Case {
        const char* what;
        std::function<void(InstalledLayout&)> prepare;
        const char* message;  // %1 the user's database, %2 the delivered copy
    };
    const Case cases[] = {
        {"the data folder is a file",
         [](InstalledLayout& t) {
             QDir().mkpath(t.folder_.HomeFolder() + "/.local/share");
             QFile file(QString::fromStdString(t.UserFolder()));
             file.open(QIODevice::WriteOnly);
         },
         "The folder \"%3\" for the database could not be made: File exists."},
        {"no delivered copy",
         [](InstalledLayout& t) {
             QFile::remove(QString::fromStdString(t.Share()) + "/Bytewell.mdb");
         },
         "The database file \"%1\" was not found, and there is no delivered copy \"%2\" to make "
         "it from."},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        c.prepare(*this);
        const DataLocation where = FindDataLocation(Bin());
        try {
            ProvideDatabase(where);
            ADD_FAILURE() << "no failure";
        } catch (const std::runtime_error& failure) {
            EXPECT_EQ(QString::fromStdString(failure.what()),
                      QString::fromUtf8(c.message)
                          .replace("%1", QString::fromStdString(where.DatabasePath()))
                          .replace("%2", QString::fromStdString(where.DeliveredDatabasePath()))
                          .replace("%3", QString::fromStdString(where.DataFolder)));
        }
    }
}
