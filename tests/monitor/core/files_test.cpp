// core-test: portable
// The core's file piece: a whole new content replaces a file only when all of
// it was written, devices and FIFOs are written in place, and every failure is
// said.
#include "platform/Files.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <string>
#include <thread>
#include <vector>

#include "support/portable/Scratch.h"

#ifndef _WIN32
#include <sched.h>
#include <sys/mount.h>
#include <sys/stat.h>
#include <unistd.h>
#endif

namespace {

using fixtures::ReadAll;
using fixtures::ScratchFolder;
using fixtures::WriteAll;
using platform::PathKind;
using platform::WholeFileWriter;

// Goes through a u8string so that the bytes are taken as UTF-8 on Windows too, where a plain
// std::string would be read in the local code page.
std::filesystem::path Path(const std::string& utf8) {
    return std::filesystem::path(std::u8string(utf8.begin(), utf8.end()));
}

// Lists the folder's direct entries, temporary files included. The order of a directory_iterator
// is unspecified, so callers compare the list only where a single name is expected.
std::vector<std::string> Names(const std::string& folder) {
    std::vector<std::string> names;
    for (const auto& entry : std::filesystem::directory_iterator(Path(folder)))
        names.push_back(entry.path().filename().string());
    return names;
}

// Writes the pieces in order and skips the rest after the first failure. Commit is called even
// then, because it stands left of the &&, but an earlier failure still makes the result false. The
// error is read after Commit, so it covers all three steps.
bool WriteWhole(const std::string& path, const std::vector<std::string>& pieces,
                std::string* error = nullptr) {
    WholeFileWriter writer;
    bool ok = writer.Open(path);
    for (const std::string& piece : pieces) ok = ok && writer.Write(piece);
    ok = writer.Commit() && ok;
    if (error) *error = writer.Error();
    return ok;
}

TEST(WholeFile, ANewFileGetsAllItsContentAndNothingIsLeftBeside) {
    ScratchFolder folder;
    const std::string target = folder.File("export.csv");
    ASSERT_TRUE(WriteWhole(target, {"Period,KBDown\r\n", "2024-03-07,12.50\r\n"}));
    EXPECT_EQ(ReadAll(target), "Period,KBDown\r\n2024-03-07,12.50\r\n");
    // A temporary file left behind would show up as a second name in the folder.
    EXPECT_EQ(Names(folder.Path()), std::vector<std::string>{"export.csv"});
    EXPECT_EQ(platform::KindOf(target), PathKind::File);
}

TEST(WholeFile, AReplacedFileHasOnlyTheNewContent) {
    ScratchFolder folder;
    const std::string target = folder.File("export.csv");
    // The old content is much longer than the new: writing over it without cutting it off would
    // leave 4997 of the old bytes behind the three new ones.
    ASSERT_TRUE(WriteAll(target, std::string(5000, 'o')));
    ASSERT_TRUE(WriteWhole(target, {"new"}));
    EXPECT_EQ(ReadAll(target), "new");
    EXPECT_EQ(Names(folder.Path()).size(), 1u);
}

TEST(WholeFile, WhatIsNotCommittedLeavesTheOldFileAsItWas) {
    ScratchFolder folder;
    const std::string target = folder.File("kept.csv");
    ASSERT_TRUE(WriteAll(target, "old"));
    {
        // This writer goes out of scope without a Commit, and the next one is discarded by hand.
        // Both ways must drop the temporary file and leave the target alone.
        WholeFileWriter writer;
        ASSERT_TRUE(writer.Open(target));
        ASSERT_TRUE(writer.Write("half of the new"));
    }
    WholeFileWriter discarded;
    ASSERT_TRUE(discarded.Open(target));
    ASSERT_TRUE(discarded.Write("other"));
    discarded.Discard();
    EXPECT_EQ(ReadAll(target), "old");
    EXPECT_EQ(Names(folder.Path()), std::vector<std::string>{"kept.csv"});
}

TEST(WholeFile, ARenameThatFailsIsSaidAndTakesItsTemporaryFileAlong) {
    ScratchFolder folder;
    const std::string target = folder.File("target");
    ASSERT_TRUE(WriteAll(target, "old"));
    // The writer is opened while the target is still a file, so it is not Open's refusal of
    // folders that is met but the rename inside Commit.
    WholeFileWriter writer;
    ASSERT_TRUE(writer.Open(target));
    ASSERT_TRUE(writer.Write("new"));
    // Meanwhile the name became a folder with a file in it: nothing may
    // replace it.
    std::filesystem::remove(Path(target));
    std::filesystem::create_directory(Path(target));
    ASSERT_TRUE(WriteAll(folder.File("target/inside"), "inside"));
    EXPECT_FALSE(writer.Commit());
    EXPECT_FALSE(writer.Error().empty());
    EXPECT_EQ(ReadAll(folder.File("target/inside")), "inside");
    EXPECT_EQ(Names(folder.Path()), std::vector<std::string>{"target"});
}

TEST(WholeFile, AFolderIsRefusedAtOnce) {
    ScratchFolder folder;
    WholeFileWriter writer;
    EXPECT_FALSE(writer.Open(folder.Path()));
    EXPECT_FALSE(writer.Error().empty());
    // A Commit after a refused Open must fail as well, or a caller that looks only at Commit would
    // take the file as written.
    EXPECT_FALSE(writer.Commit());
}

TEST(WholeFile, AFileInAMissingFolderIsRefusedWithTheReason) {
    ScratchFolder folder;
    WholeFileWriter writer;
    // Open does not make the missing folder.
    EXPECT_FALSE(writer.Open(folder.File("missing/export.csv")));
    EXPECT_FALSE(writer.Error().empty());
}

#ifdef _WIN32
TEST(WholeFile, TheNullDeviceIsWrittenInPlace) {
    EXPECT_EQ(platform::KindOf("NUL"), PathKind::Device);
    WholeFileWriter writer;
    ASSERT_TRUE(writer.Open("NUL"));
    // A device has no content to swap for a temporary file, so the bytes go straight to it.
    EXPECT_TRUE(writer.InPlace());
    ASSERT_TRUE(writer.Write("discarded"));
    EXPECT_TRUE(writer.Commit()) << writer.Error();
}
#else
TEST(WholeFile, ALinkKeepsPointingAtTheFileItNames) {
    ScratchFolder folder;
    const std::string real = folder.File("real.csv");
    const std::string link = folder.File("link.csv");
    ASSERT_TRUE(WriteAll(real, "old"));
    std::filesystem::create_symlink(Path(real), Path(link));
    // Renaming a new file onto the link's own name would turn the link into a plain file and leave
    // real.csv with the old content. The writer has to replace the file the link leads to.
    ASSERT_TRUE(WriteWhole(link, {"new"}));
    EXPECT_TRUE(std::filesystem::is_symlink(Path(link)));
    EXPECT_EQ(ReadAll(real), "new");
}

TEST(WholeFile, AReplacedFileKeepsItsPermissions) {
    ScratchFolder folder;
    const std::string target = folder.File("shared.csv");
    ASSERT_TRUE(WriteAll(target, "old"));
    ASSERT_EQ(::chmod(target.c_str(), 0640), 0);
    ASSERT_TRUE(WriteWhole(target, {"new"}));
    struct stat info {};
    ASSERT_EQ(::stat(target.c_str(), &info), 0);
    // The mask keeps the permission bits together with setuid, setgid and sticky, and drops the
    // file type that st_mode also holds.
    EXPECT_EQ(info.st_mode & 07777, 0640u);
}

TEST(WholeFile, DevicesAreWrittenInPlaceAndAFullOneIsSaid) {
    WholeFileWriter writer;
    ASSERT_TRUE(writer.Open("/dev/null"));
    EXPECT_TRUE(writer.InPlace());
    ASSERT_TRUE(writer.Write("discarded"));
    EXPECT_TRUE(writer.Commit()) << writer.Error();
    EXPECT_EQ(platform::KindOf("/dev/null"), PathKind::Device);

    std::string error;
    // /dev/full can be opened, but writing to it fails with "No space left on device". WriteWhole
    // accepts the failure from Write or from Commit, so it does not matter whether the writer
    // buffers.
    EXPECT_FALSE(WriteWhole("/dev/full", {"no room"}, &error));
    EXPECT_NE(error.find("No space"), std::string::npos) << error;
    // The failure must not have removed the device or put a plain file in its place.
    EXPECT_EQ(platform::KindOf("/dev/full"), PathKind::Device);
}

TEST(WholeFile, AFifoIsWrittenThroughNotReplaced) {
    ScratchFolder folder;
    const std::string fifo = folder.File("pipe");
    ASSERT_EQ(::mkfifo(fifo.c_str(), 0600), 0);
    std::string received;
    // Opening a FIFO for writing waits until someone opens it for reading, so the reader needs its
    // own thread. It ends when the writer closes its end, and only after the join may received be
    // read.
    std::thread reader([&] { received = ReadAll(fifo); });
    const bool written = WriteWhole(fifo, {"through ", "the pipe"});
    reader.join();
    EXPECT_TRUE(written);
    EXPECT_EQ(received, "through the pipe");
    EXPECT_EQ(platform::KindOf(fifo), PathKind::Device);
}

// A file system that is full: a tmpfs of 64 KB, mounted in a mount
// namespace of the test's own (needs root).
TEST(WholeFile, AFullFileSystemKeepsTheOldFileAndSaysWhy) {
    // unshare is tried only for root and gives the process its own view of the mounts. Without it
    // the test is skipped.
    if (::geteuid() != 0 || ::unshare(CLONE_NEWNS) != 0)
        GTEST_SKIP() << "needs root to mount a small file system";
    // Makes the mounts private, from the root down. A new namespace can still share mount events
    // with the one it came from, and the tmpfs would then appear there too.
    ASSERT_EQ(::mount(nullptr, "/", nullptr, MS_REC | MS_PRIVATE, nullptr), 0);
    ScratchFolder folder;
    // Mounted over the scratch folder itself, so that the target and a temporary file beside it
    // share the 64 KB.
    ASSERT_EQ(::mount("tmpfs", folder.Path().c_str(), "tmpfs", 0, "size=64k"), 0);
    const std::string target = folder.File("export.csv");
    ASSERT_TRUE(WriteAll(target, "the older export"));
    std::string error;
    // 200 KB cannot fit into 64 KB, so the new content runs out of room before it is complete. The
    // old file must survive, and the unfinished temporary file must be gone from the folder.
    EXPECT_FALSE(WriteWhole(target, {std::string(200 * 1024, 'x')}, &error));
    EXPECT_NE(error.find("No space"), std::string::npos) << error;
    EXPECT_EQ(ReadAll(target), "the older export");
    EXPECT_EQ(Names(folder.Path()), std::vector<std::string>{"export.csv"});
    ::umount(folder.Path().c_str());
}
#endif

TEST(AppendToFile, AddsToTheEndAndMakesAMissingFile) {
    ScratchFolder folder;
    const std::string trace = folder.File("bytewell.log");
    ASSERT_TRUE(platform::AppendToFile(trace, "first\r\n"));
    ASSERT_TRUE(platform::AppendToFile(trace, "second\r\n"));
    EXPECT_EQ(ReadAll(trace), "first\r\nsecond\r\n");
    // A missing file is made, but a missing folder is not.
    EXPECT_FALSE(platform::AppendToFile(folder.File("missing/bytewell.log"), "x"));
#ifndef _WIN32
    struct stat info {};
    ASSERT_EQ(::stat(trace.c_str(), &info), 0);
    // The new file is for its owner alone, whatever the usual umask would have let others read.
    EXPECT_EQ(info.st_mode & 0777, 0600u);
#endif
}

TEST(MakeFolders, MakesEveryMissingFolderAndSaysWhatStopsIt) {
    ScratchFolder folder;
    const std::string deep = folder.File("a/b/c");
    ASSERT_TRUE(platform::MakeFolders(deep));
    EXPECT_EQ(platform::KindOf(deep), PathKind::Folder);
    // Folders that exist already count as success, so callers need not look first.
    EXPECT_TRUE(platform::MakeFolders(deep));
#ifndef _WIN32
    struct stat info {};
    ASSERT_EQ(::stat(deep.c_str(), &info), 0);
    EXPECT_EQ(info.st_mode & 0777, 0700u);
#endif
    // A plain file stands where a parent folder would have to be, and no folder can be made below
    // it.
    ASSERT_TRUE(WriteAll(folder.File("file"), "x"));
    std::string error;
    EXPECT_FALSE(platform::MakeFolders(folder.File("file/below"), &error));
    EXPECT_FALSE(error.empty());
}

TEST(CanonicalPath, ResolvesDotsAndIsEmptyForWhatIsMissing) {
    ScratchFolder folder;
    ASSERT_TRUE(platform::MakeFolders(folder.File("a")));
    ASSERT_TRUE(WriteAll(folder.File("b.db"), "x"));
    const std::string canonical = platform::CanonicalPath(folder.File("b.db"));
    EXPECT_FALSE(canonical.empty());
    // Compared with another canonical path and not with the name the scratch folder gives, which
    // may itself lead through a link. Folder a has to exist, because the system steps into it
    // before it goes back up.
    EXPECT_EQ(platform::CanonicalPath(folder.File("a/../b.db")), canonical);
    EXPECT_EQ(platform::CanonicalPath(folder.File("missing.db")), "");
}

TEST(SameFile, TheSameFileUnderAnotherNameOnlyIsTheSame) {
    ScratchFolder folder;
    ASSERT_TRUE(WriteAll(folder.File("Bytewell.mdb"), "database"));
    ASSERT_TRUE(WriteAll(folder.File("copy.mdb"), "database"));
    ASSERT_TRUE(platform::MakeFolders(folder.File("a")));
    EXPECT_TRUE(platform::SameFile(folder.File("Bytewell.mdb"), folder.File("a/../Bytewell.mdb")));
    EXPECT_FALSE(platform::SameFile(folder.File("Bytewell.mdb"), folder.File("copy.mdb")))
        << "the same bytes are not the same file";
    EXPECT_FALSE(platform::SameFile(folder.File("Bytewell.mdb"), folder.File("missing.mdb")));
    // The two names are equal here, but without a file behind them there is nothing to be the
    // same.
    EXPECT_FALSE(platform::SameFile(folder.File("missing.mdb"), folder.File("missing.mdb")));
#ifndef _WIN32
    // A hard link is a second name of the same file, and a symbolic link is followed to it.
    // Comparing path texts would tell both apart from the original.
    std::filesystem::create_hard_link(Path(folder.File("Bytewell.mdb")),
                                      Path(folder.File("hard.mdb")));
    std::filesystem::create_symlink(Path(folder.File("Bytewell.mdb")),
                                    Path(folder.File("soft.mdb")));
    EXPECT_TRUE(platform::SameFile(folder.File("hard.mdb"), folder.File("Bytewell.mdb")));
    EXPECT_TRUE(platform::SameFile(folder.File("soft.mdb"), folder.File("Bytewell.mdb")));
#endif
}

TEST(IdentityOf, TellsAFileFromItsCopyAndFromWhatTakesItsName) {
    ScratchFolder folder;
    const std::string file = folder.File("Bytewell.mdb");
    ASSERT_TRUE(WriteAll(file, "database"));
    ASSERT_TRUE(WriteAll(folder.File("copy.mdb"), "database"));
    ASSERT_TRUE(platform::MakeFolders(folder.File("a")));
    const std::optional<platform::FileIdentity> identity = platform::IdentityOf(file);
    // The test stops here without an identity, since two empty optionals compare equal and the
    // checks below would then prove nothing.
    ASSERT_TRUE(identity);
    EXPECT_EQ(platform::IdentityOf(folder.File("a/../Bytewell.mdb")), identity);
    EXPECT_NE(platform::IdentityOf(folder.File("copy.mdb")), identity);
    EXPECT_FALSE(platform::IdentityOf(folder.File("missing.mdb")));
    EXPECT_FALSE(platform::IdentityOf(folder.File("a"))) << "a folder is no file";
    ASSERT_TRUE(platform::RenameWithoutReplacing(file, folder.File("moved.mdb")));
    EXPECT_EQ(platform::IdentityOf(folder.File("moved.mdb")), identity) << "moved, still the file";
    // The copy takes the name that the move has just freed. The path is the same as at the start,
    // but the identity is not, so it belongs to the file and not to its name.
    ASSERT_TRUE(platform::RenameWithoutReplacing(folder.File("copy.mdb"), file));
    EXPECT_NE(platform::IdentityOf(file), identity) << "another file under the name";
}

TEST(PathParts, SplitAtTheLastSeparator) {
    EXPECT_EQ(platform::FolderOf("a/b/c.txt"), "a/b");
    EXPECT_EQ(platform::NameOf("a/b/c.txt"), "c.txt");
    // The root keeps its separator, since cutting it off would leave an empty path. A bare name
    // lies in the current folder, ".".
    EXPECT_EQ(platform::FolderOf("/c.txt"), "/");
    EXPECT_EQ(platform::FolderOf("c.txt"), ".");
#ifdef _WIN32
    EXPECT_EQ(platform::FolderOf("C:\\Bytewell\\Bytewell.mdb"), "C:\\Bytewell");
    // The backslash stays, because "C:" alone means the current folder on that drive.
    EXPECT_EQ(platform::FolderOf("C:\\Bytewell.mdb"), "C:\\");
#endif
}

TEST(CleanPath, TakesOutDotsAndDoubledOrTrailingSeparators) {
    struct Case {
        const char* path;
        const char* clean;
    };
#ifdef _WIN32
    // Forward slashes turn into backslashes. The drive and the \\server\share part are roots that
    // ".." cannot climb above.
    const Case cases[] = {
        {"C:\\Program Files\\Bytewell\\..\\share\\bytewell", "C:\\Program Files\\share\\bytewell"},
        {"C:/a//b/./c/", "C:\\a\\b\\c"},
        {"C:\\..\\a", "C:\\a"},
        {"\\\\server\\share\\x\\..\\y", "\\\\server\\share\\y"},
        {"a\\..\\..\\b", "..\\b"},
        {"a\\..", "."},
    };
#else
    // These paths need not exist, so the work is done on the text alone. At the root ".." has
    // nowhere to go and falls away. In a/../../b the first ".." cancels a and the second has
    // nothing left to cancel, so it stays: ../b. When nothing remains, the result is ".".
    const Case cases[] = {
        {"/opt/bytewell/bin/../share/bytewell", "/opt/bytewell/share/bytewell"},
        {"/home/u//data/./Bytewell/", "/home/u/data/Bytewell"},
        {"/../a", "/a"},
        {"/", "/"},
        {"build/Bytewell/../share", "build/share"},
        {"a/../../b", "../b"},
        {"a/..", "."},
    };
#endif
    for (const Case& c : cases) EXPECT_EQ(platform::CleanPath(c.path), c.clean) << c.path;
    // The first case is an absolute path in both lists, so this check works on either system.
    EXPECT_TRUE(platform::IsAbsolutePath(cases[0].path));
    EXPECT_FALSE(platform::IsAbsolutePath("relative/home"));
    EXPECT_FALSE(platform::IsAbsolutePath(""));
}

TEST(CopyToNewFile, CopiesWholeForTheUserAloneAndNeverOverAFile) {
    ScratchFolder folder;
    // Long enough to need several rounds in a copy with a common buffer: with 64 KB, 200000 bytes
    // take four.
    const std::string bytes(200000, 'Z');
    ASSERT_TRUE(WriteAll(folder.File("source.mdb"), bytes));
    std::string error;
    ASSERT_TRUE(platform::CopyToNewFile(folder.File("source.mdb"), folder.File("copy.mdb"), &error))
        << error;
    EXPECT_EQ(ReadAll(folder.File("copy.mdb")), bytes);
    EXPECT_TRUE(platform::FileWritable(folder.File("copy.mdb")));
#ifndef _WIN32
    struct stat status {};
    ASSERT_EQ(::stat(folder.File("copy.mdb").c_str(), &status), 0);
    // The copy is readable and writable for its owner only.
    EXPECT_EQ(status.st_mode & 0777, 0600u);
#endif
    ASSERT_TRUE(WriteAll(folder.File("taken.mdb"), "mine"));
    EXPECT_FALSE(
        platform::CopyToNewFile(folder.File("source.mdb"), folder.File("taken.mdb"), &error));
    EXPECT_FALSE(error.empty());
    EXPECT_EQ(ReadAll(folder.File("taken.mdb")), "mine");
    EXPECT_FALSE(platform::CopyToNewFile(folder.File("missing.mdb"), folder.File("new.mdb")));
    // A copy that fails on its source must not leave an empty target behind, which would block the
    // name for the next try.
    EXPECT_EQ(platform::KindOf(folder.File("new.mdb")), PathKind::Missing);
}

TEST(RenameWithoutReplacing, GivesAFreeNameAndKeepsATakenOne) {
    ScratchFolder folder;
    ASSERT_TRUE(WriteAll(folder.File("part"), "copy"));
    ASSERT_TRUE(WriteAll(folder.File("taken"), "first"));
    std::string error;
    // A plain rename on Linux would replace the taken file without a word. Here the refusal must
    // leave both files with their own content.
    EXPECT_FALSE(
        platform::RenameWithoutReplacing(folder.File("part"), folder.File("taken"), &error));
    EXPECT_FALSE(error.empty());
    EXPECT_EQ(ReadAll(folder.File("taken")), "first");
    EXPECT_EQ(ReadAll(folder.File("part")), "copy");
    EXPECT_TRUE(platform::RenameWithoutReplacing(folder.File("part"), folder.File("free"), &error))
        << error;
    EXPECT_EQ(ReadAll(folder.File("free")), "copy");
    EXPECT_EQ(platform::KindOf(folder.File("part")), PathKind::Missing);
    EXPECT_TRUE(platform::RemoveFile(folder.File("free")));
    // Removing counts as done when the file is not there, so cleaning up twice is no error.
    EXPECT_TRUE(platform::RemoveFile(folder.File("free"))) << "a file that is gone stays gone";
    EXPECT_EQ(platform::KindOf(folder.File("free")), PathKind::Missing);
    EXPECT_FALSE(platform::FileWritable(folder.File("free")));
    EXPECT_FALSE(platform::FileWritable(folder.Path())) << "a folder is no file";
}

}  // namespace
