// core-test: portable
// Where a run keeps its database: a portable program folder, or the user's
// data folder made from the delivered copy of an installed program.

#include "startup/DataLocation.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <functional>
#include <optional>
#include <stdexcept>
#include <string>
#include <vector>

#include "platform/Database.h"
#include "platform/Files.h"
#include "platform/Places.h"
#include "startup/MonitorState.h"
#include "support/portable/ProgramFolder.h"

#ifdef _WIN32
#include <windows.h>
#else
#include <sys/stat.h>
#include <unistd.h>
#endif

namespace {

using fixtures::ReadAll;
using fixtures::ProgramFolder;
using fixtures::SetEnvironment;

constexpr char kSep = platform::kPathSeparator;
#ifdef _WIN32
constexpr const char* kFileExists = "";
#else
// The system's text for EEXIST with a full stop added. WhatStandsInTheWayIsNamed compares it as
// the end of the whole message outside Windows.
constexpr const char* kFileExists = "File exists.";
#endif

// The bytes go through u8string so that the path is read as UTF-8 on every platform. A plain
// std::string would be taken in the code page on Windows.
std::filesystem::path FsPath(const std::string& utf8) {
    return std::filesystem::path(std::u8string(utf8.begin(), utf8.end()));
}

void MakeFolder(const std::string& path) { std::filesystem::create_directories(FsPath(path)); }

// Lists direct entries only, in whatever order the file system gives them. The tests compare the
// result with an empty or a one-name list, so nothing is sorted; a longer expected list would need
// sorting first.
std::vector<std::string> Names(const std::string& folder) {
    std::vector<std::string> names;
    for (const auto& entry : std::filesystem::directory_iterator(FsPath(folder)))
        names.push_back(entry.path().filename().string());
    return names;
}

// A file or folder that cannot be written while the object lives (for root
// too, by the immutable attribute, where the file system has one).
class ReadOnly {
  public:
    // The path must exist, as its present mode is what the destructor puts back. Whether the
    // protection took hold is told by ok(), not by an exception.
    explicit ReadOnly(const std::string& path) : path_(path) {
#ifdef _WIN32
        ok_ = ::SetFileAttributesA(path.c_str(), FILE_ATTRIBUTE_READONLY) != 0;
#else
        struct stat status {};
        ::stat(path.c_str(), &status);
        // The mask drops the file type bits and keeps the permissions, the part chmod takes.
        // Clearing 0222 then turns 0644 into 0444 and 0755 into 0555.
        mode_ = status.st_mode & 07777;
        ::chmod(path.c_str(), mode_ & ~0222);
        // Root may write whatever the permission bits say, so for root the chmod alone proves
        // nothing and only a successful chattr counts.
        if (::geteuid() == 0) {
            immutable_ = std::system(("chattr +i '" + path + "' 2>/dev/null").c_str()) == 0;
            ok_ = immutable_;
        } else {
            ok_ = true;
        }
#endif
    }
    ~ReadOnly() {
#ifdef _WIN32
        ::SetFileAttributesA(path_.c_str(), FILE_ATTRIBUTE_NORMAL);
#else
        // The immutable attribute has to go first: while it is set the system refuses a change of
        // mode, even to root.
        if (immutable_) std::system(("chattr -i '" + path_ + "'").c_str());
        ::chmod(path_.c_str(), mode_);
#endif
    }
    // False when the path may still be writable; a test must then skip, since its expectations
    // would fail for no fault of the program.
    bool ok() const { return ok_; }

  private:
    std::string path_;
    bool ok_ = false;
#ifndef _WIN32
    mode_t mode_ = 0;
    bool immutable_ = false;
#endif
};

// The environment variables that name the user's data folder, restored when
// the test ends.
class DataVariables {
  public:
    DataVariables() {
        for (const char* name : kNames) {
            const char* value = std::getenv(name);
            // An unset variable is kept as nullopt, apart from one set to an empty string, so that
            // each comes back as it was.
            saved_.push_back(value ? std::optional<std::string>(value) : std::nullopt);
        }
    }
    ~DataVariables() {
        // Relies on saved_ having been filled in the order of kNames, one entry for each name.
        for (std::size_t i = 0; i < saved_.size(); ++i)
            SetEnvironment(kNames[i], saved_[i]);
    }

  private:
#ifdef _WIN32
    static constexpr const char* kNames[] = {"APPDATA"};
#else
    static constexpr const char* kNames[] = {"XDG_DATA_HOME", "HOME"};
#endif
    std::vector<std::optional<std::string>> saved_;
};

// An installed program beside the test's program folder: prefix/bin with the
// executable's folder and prefix/share/bytewell with the delivered files. The
// user's data folder is in the test's home folder (%APPDATA% on Windows
// pointed there).
class InstalledLayout : public ::testing::Test {
  public:
    // Both folders must be there before the copy, as copy_file makes none. The delivered file
    // starts as a byte copy of the database in run_, which later tests compare against.
    void SetUp() override {
        MakeFolder(Bin());
        MakeFolder(Share());
        std::filesystem::copy_file(FsPath(run_.DatabasePath()), FsPath(Delivered()));
        // Delivered files are the system's, read-only for everyone.
#ifdef _WIN32
        ::SetFileAttributesA(Delivered().c_str(), FILE_ATTRIBUTE_READONLY);
        SetEnvironment("APPDATA", run_.HomeFolder() + "\\Application Data");
#else
        ::chmod(Delivered().c_str(), 0444);
        // Clears a value from the environment of whoever runs the tests; with it set, the data
        // folder would not be the one UserFolder() expects.
        SetEnvironment("XDG_DATA_HOME", std::nullopt);
#endif
    }
    // Windows refuses to delete a file with the read-only attribute, so it is lifted before the
    // folder is cleaned up. Elsewhere deleting depends on the folder's mode, and nothing needs
    // doing.
    void TearDown() override {
#ifdef _WIN32
        ::SetFileAttributesA(Delivered().c_str(), FILE_ATTRIBUTE_NORMAL);
#endif
    }
    // Expected paths are compared as text with what FindDataLocation returns, so the ".." goes
    // through CleanPath here.
    std::string Prefix() const { return platform::CleanPath(run_.Folder() + kSep + ".." + kSep + "prefix"); }
    std::string Bin() const { return Prefix() + kSep + "bin"; }
    std::string Share() const { return Prefix() + kSep + "share" + kSep + "bytewell"; }
    std::string Delivered() const { return Share() + kSep + "Bytewell.mdb"; }
    std::string UserFolder() const {
#ifdef _WIN32
        return run_.HomeFolder() + "\\Application Data\\Bytewell";
#else
        return run_.HomeFolder() + "/.local/share/Bytewell";
#endif
    }

    // Must stay declared before run_. Members are built in this order and destroyed in reverse, so
    // the environment is saved before run_ exists and restored after it is gone.
    DataVariables variables_;
    ProgramFolder run_;
};

}  // namespace

TEST(DataLocation, AProgramFolderWithAWritableDatabaseKeepsEverythingThere) {
    ProgramFolder folder;
    const DataLocation where = FindDataLocation(folder.Folder());
    EXPECT_TRUE(where.Portable);
    EXPECT_EQ(where.DatabasePath(), folder.DatabasePath());
    EXPECT_EQ(where.ShareFolder, folder.Folder());
    EXPECT_EQ(where.TracePath(), folder.TracePath());
    // A start calls this for a portable folder too, where it must neither fail nor, as the next
    // check shows, make anything in the home folder.
    EXPECT_NO_THROW(ProvideDatabase(where));
    EXPECT_EQ(Names(folder.HomeFolder()), std::vector<std::string>{}) << "nothing made at home";
}

TEST(DataLocation, AProgramFolderWhoseDatabaseOrFolderIsReadOnlyIsNoPortableFolder) {
    ProgramFolder folder;
#ifdef _WIN32
    // A folder's read-only attribute says nothing about its files.
    const std::vector<std::string> paths = {folder.DatabasePath()};
#else
    // The folder counts as well as the file: SQLite makes its journal beside the database, so a
    // writable file in a folder closed to writing is not enough.
    const std::vector<std::string> paths = {folder.DatabasePath(), folder.Folder()};
#endif
    for (const std::string& path : paths) {
        SCOPED_TRACE(path);
        // Lives for one pass of the loop, so the database file is writable again when the folder's
        // turn comes and each cause is tested alone.
        ReadOnly readOnly(path);
        if (!readOnly.ok()) GTEST_SKIP() << "the file system cannot make files read-only";
        const DataLocation where = FindDataLocation(folder.Folder());
        EXPECT_FALSE(where.Portable);
        EXPECT_NE(where.DatabasePath(), folder.DatabasePath());
        // Without a share folder the program folder's file is the copy a
        // first start is made from.
        EXPECT_EQ(where.DeliveredDatabasePath(), folder.DatabasePath());
#ifndef _WIN32
        EXPECT_EQ(where.DatabasePath(), folder.HomeFolder() + "/.local/share/Bytewell/Bytewell.mdb");
#endif
    }
}

#ifdef _WIN32
TEST_F(InstalledLayout, TheDataFolderIsTheUsersApplicationDataFolder) {
    const DataLocation where = FindDataLocation(Bin());
    EXPECT_FALSE(where.Portable);
    EXPECT_EQ(where.DataFolder, UserFolder());
    EXPECT_EQ(where.ShareFolder, Share());
    EXPECT_EQ(where.TracePath(), UserFolder() + "\\bytewell.log");
}
#else
TEST_F(InstalledLayout, TheDataFolderFollowsXdgDataHomeAndDefaultsToTheHomeFolder) {
    const DataLocation byDefault = FindDataLocation(Bin());
    EXPECT_FALSE(byDefault.Portable);
    EXPECT_EQ(byDefault.DataFolder, UserFolder());
    EXPECT_EQ(byDefault.ShareFolder, Share());
    EXPECT_EQ(byDefault.TracePath(), UserFolder() + "/bytewell.log");

    const std::string elsewhere = run_.HomeFolder() + "/data";
    // The tail "/./" checks that the value is tidied before use: the paths expected below continue
    // straight from "/data" to "/Bytewell".
    SetEnvironment("XDG_DATA_HOME", elsewhere + "/./");
    const DataLocation chosen = FindDataLocation(Bin());
    SetEnvironment("XDG_DATA_HOME", std::nullopt);
    EXPECT_EQ(chosen.DatabasePath(), elsewhere + "/Bytewell/Bytewell.mdb");
    EXPECT_EQ(chosen.TracePath(), elsewhere + "/Bytewell/bytewell.log");
}
#endif

TEST_F(InstalledLayout, TheFirstStartCopiesTheDeliveredDatabaseForTheUserAlone) {
    const DataLocation where = FindDataLocation(Bin());
    ProvideDatabase(where);
    const std::string database = UserFolder() + kSep + "Bytewell.mdb";
    ASSERT_EQ(platform::KindOf(database), platform::PathKind::File);
    EXPECT_EQ(ReadAll(database), ReadAll(Delivered()));
    // A plain file copy may carry the source's mode along, and the user could then never write to
    // the new database.
    EXPECT_TRUE(platform::FileWritable(database)) << "the delivered copy was read-only";
#ifndef _WIN32
    struct stat status {};
    ASSERT_EQ(::stat(database.c_str(), &status), 0);
    // The delivered file is 0444, so 0600 shows that the mode was chosen for the copy: the owner
    // may write, and nobody else may read.
    EXPECT_EQ(status.st_mode & 0777, 0600u);
#endif
    EXPECT_EQ(Names(UserFolder()), std::vector<std::string>{"Bytewell.mdb"})
        << "no partial copy is left behind";
}

#ifndef _WIN32
TEST_F(InstalledLayout, TheDataFolderAndTheFoldersMadeForItAreTheUsersAlone) {
    // With 022, folders made without care come out as 0755, so the 0700 expected below must come
    // from the program. Under a tester's own 077 the check would pass by luck.
    const mode_t umaskBefore = ::umask(022);
    // The home folder is there and keeps its mode; what lies below it is
    // made for the data.
    const std::string home = run_.HomeFolder();
    // Gives the home folder a known mode that differs from 0700, so that a change to it would show
    // at the end.
    ASSERT_EQ(::chmod(home.c_str(), 0755), 0);
    ProvideDatabase(FindDataLocation(Bin()));
    ::umask(umaskBefore);
    // Each level is checked, as a call that makes a whole path may give the chosen mode to the
    // last folder only.
    for (const std::string& folder : {home + "/.local", home + "/.local/share", UserFolder()}) {
        SCOPED_TRACE(folder);
        struct stat status {};
        ASSERT_EQ(::stat(folder.c_str(), &status), 0);
        EXPECT_EQ(status.st_mode & 0777, 0700u);
    }
    struct stat status {};
    ASSERT_EQ(::stat(home.c_str(), &status), 0);
    EXPECT_EQ(status.st_mode & 0777, 0755u) << "a folder that was there keeps its mode";
}
#endif

TEST_F(InstalledLayout, ALaterStartKeepsTheUsersDatabase) {
    // Sets what Location() and State() return from here on, so it has to come before both.
    UseDataLocation(Bin());
    ProvideDatabase(Location());
    {
        // The inner block closes the connection before the file is read as bytes below.
        platform::DbConnection db;
        db.Open(State().ConnectionString);
        db.Execute(
            "INSERT INTO Log VALUES ('2026-01-02 03:04:05', '2026-01-02 04:00:00', 1, 2, 0)");
    }
    const std::string written = ReadAll(Location().DatabasePath());
    // The same two calls again stand for a second start; copying the delivered file once more
    // would lose the row just written.
    UseDataLocation(Bin());
    ProvideDatabase(Location());
    EXPECT_EQ(ReadAll(Location().DatabasePath()), written);
    // Guards the test itself: had the insert left the file unchanged, a fresh copy would pass the
    // check above.
    EXPECT_NE(written, ReadAll(Delivered()));
    EXPECT_NE(State().ConnectionString.find(UserFolder() + kSep + "Bytewell.mdb"), std::string::npos);
}

#ifndef _WIN32
TEST_F(InstalledLayout, WithoutXdgDataHomeAndAHomeThereIsNoDataFolder) {
    // A HOME the program could not fill in from the password database, or a
    // relative one, is no home: nothing may be made under "/" or the
    // working folder.
    for (const char* home : {"", "relative/home"}) {
        SCOPED_TRACE(home);
        SetEnvironment("HOME", home);
        // A relative XDG_DATA_HOME counts as none, so it must not rescue the lookup when HOME is
        // unusable too.
        SetEnvironment("XDG_DATA_HOME", "relative/data");
        const DataLocation where = FindDataLocation(Bin());
        SetEnvironment("HOME", run_.HomeFolder());
        SetEnvironment("XDG_DATA_HOME", std::nullopt);
        EXPECT_FALSE(where.Portable);
        // FindDataLocation does not throw here. It leaves the folder empty and puts the reason in
        // Problem, which ProvideDatabase throws and MakeDataFolder returns, word for word.
        EXPECT_TRUE(where.DataFolder.empty());
        EXPECT_EQ(where.Problem,
                  "There is no folder for the database: neither XDG_DATA_HOME nor HOME is set, "
                  "and the password database names no home folder for this user.");
        try {
            ProvideDatabase(where);
            ADD_FAILURE() << "no failure";
        } catch (const std::runtime_error& failure) {
            EXPECT_EQ(failure.what(), where.Problem);
        }
        EXPECT_EQ(MakeDataFolder(where), where.Problem);
    }
}
#endif

TEST_F(InstalledLayout, WhatStandsInTheWayIsNamed) {
    struct Case {
        const char* what;
        // Breaks the layout in one way. It reaches the fixture through a reference to the base
        // class, which is why the helpers of InstalledLayout are public.
        std::function<void(InstalledLayout&)> prepare;
        // Builds the expected text from the location found after prepare has run, as the paths in
        // it differ from run to run.
        std::function<std::string(const DataLocation&)> message;
    };
    const Case cases[] = {
        {"the data folder is a file",
         [](InstalledLayout& t) {
             // Only the parent is made, so that a plain file can take the place of the data folder
             // itself.
             MakeFolder(platform::FolderOf(t.UserFolder()));
             ASSERT_TRUE(fixtures::WriteAll(t.UserFolder(), "a file"));
         },
         [](const DataLocation& where) {
             // The system's reason follows (on Windows in the system's words).
             return "The folder \"" + where.DataFolder + "\" for the database could not be made: " +
                    kFileExists;
         }},
        {"no delivered copy",
         [](InstalledLayout& t) {
#ifdef _WIN32
             ::SetFileAttributesA(t.Delivered().c_str(), FILE_ATTRIBUTE_NORMAL);
#endif
             // The file from the first case still stands where the data folder should be, so the
             // message expected here also shows that a lack of the delivered copy is reported
             // before any folder is made.
             ASSERT_TRUE(platform::RemoveFile(t.Delivered()));
         },
         [](const DataLocation& where) {
             return "The database file \"" + where.DatabasePath() +
                    "\" was not found, and there is no delivered copy \"" +
                    where.DeliveredDatabasePath() + "\" to make it from.";
         }},
    };
    // The cases share one fixture and their order matters: were the delivered copy removed first,
    // the first case could not get as far as making the folder.
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        c.prepare(*this);
        const DataLocation where = FindDataLocation(Bin());
        try {
            ProvideDatabase(where);
            ADD_FAILURE() << "no failure";
        } catch (const std::runtime_error& failure) {
            const std::string expected = c.message(where);
            // Compares only the beginning, since on Windows the system's own wording follows; the
            // check below asks for the full text elsewhere.
            EXPECT_EQ(std::string(failure.what()).substr(0, expected.size()), expected);
#ifndef _WIN32
            EXPECT_EQ(failure.what(), expected);
#endif
        }
    }
}
