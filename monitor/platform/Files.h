#pragma once

#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <string_view>

// Files and folders for the core, named by UTF-8 paths: a file's whole new
// content written so that it is either the old file or the whole new one,
// lines appended to a file, folders made, and what a path names.
namespace platform {

enum class PathKind {
    Missing,
    File,  // a regular file (a link is followed)
    Folder,
    Device,  // a device, a FIFO, a socket: written in place, never replaced
};

PathKind KindOf(const std::string& path);

// The size in bytes of an existing file; -1 when it cannot be told.
std::int64_t FileSize(const std::string& path);

// Writes a file's whole new content. A regular file, or a name not taken yet,
// is written beside itself under a temporary name, flushed to the disk and
// renamed over the old file only when every write, the flush and the close
// succeeded; a file replaced keeps its permissions. A device or a FIFO is
// written in place, as it is. Every step is checked: a failure is kept in
// Error(), the old file stays as it was, and the temporary file goes.
class WholeFileWriter {
  public:
    WholeFileWriter();
    ~WholeFileWriter();  // discards what was not committed
    WholeFileWriter(const WholeFileWriter&) = delete;
    WholeFileWriter& operator=(const WholeFileWriter&) = delete;

    bool Open(const std::string& path);
    bool Write(std::string_view bytes);
    // Flushes, closes and puts the new content in place; false (with the
    // reason in Error()) when any step since Open failed.
    bool Commit();
    // Drops the new content; the old file stays.
    void Discard();

    // True when the target is written in place (a device, a FIFO).
    bool InPlace() const;
    const std::string& Error() const { return error_; }

    struct Native;

  private:
    std::unique_ptr<Native> native_;
    std::string error_;
};

// Appends bytes to the file, made when missing (readable and writable by
// the user alone), and flushes them; false when any of it failed.
bool AppendToFile(const std::string& path, std::string_view bytes);

// Makes a folder and the folders above it that are missing; the ones it
// makes are the user's alone. True when the folder is there afterwards;
// otherwise false with the reason in error.
bool MakeFolders(const std::string& path, std::string* error = nullptr);

// Whether the folder takes new files.
bool FolderWritable(const std::string& folder);

// The absolute path with every link and "." or ".." resolved; empty when the
// path does not exist.
std::string CanonicalPath(const std::string& path);

// Whether two paths name the same existing file (the same device and inode,
// the same volume and file index), however named: links, a second hard link,
// "..", another spelling. False when either does not exist.
bool SameFile(const std::string& a, const std::string& b);

// What tells an existing regular file from every other file while it
// exists: its device and inode on Linux, its volume and file index on
// Windows. None when the path names no regular file.
struct FileIdentity {
    std::uint64_t Volume = 0;
    std::uint64_t Index = 0;
    friend bool operator==(const FileIdentity&, const FileIdentity&) = default;
};
std::optional<FileIdentity> IdentityOf(const std::string& path);

// Whether others may still rename or remove a file that the program holds
// open: on Linux they may; on Windows an open file cannot be moved, so no
// file is kept open longer than its use.
bool OpenFilesCanBeMoved();

// Writes every byte to standard output; false with the reason in error.
bool WriteStandardOutput(std::string_view bytes, std::string* error = nullptr);
// The same for standard error, where reasons go.
bool WriteStandardError(std::string_view bytes, std::string* error = nullptr);

// The folder part of a path ("a/b/c.txt" gives "a/b"), and the last part.
std::string FolderOf(const std::string& path);
std::string NameOf(const std::string& path);

// The system's message for its last error (errno, GetLastError).
std::string LastErrorText();

// The system's piece of MakeFolders: one folder whose parent exists (the
// user's alone on Linux); true when it is there afterwards.
bool MakeOneFolder(const std::string& path, std::string* error);

// A file copied whole under a name not taken yet: made readable and writable
// by the user alone, every byte written and flushed. False (with the reason
// in error) when the copy could not be made; nothing of it is left then.
bool CopyToNewFile(const std::string& source, const std::string& target,
                   std::string* error = nullptr);

// Gives a file another name, never replacing a file that has that name
// already; false (with the reason in error) when it did not.
bool RenameWithoutReplacing(const std::string& from, const std::string& to,
                            std::string* error = nullptr);

// Removes a file; true when it is gone (also when it was never there).
bool RemoveFile(const std::string& path);

// Whether the file is there and may be written (by this user, on Linux; its
// read-only attribute on Windows).
bool FileWritable(const std::string& path);

// The path with "." and ".." taken out and no separator doubled or trailing
// ("/a/./b/../c/" gives "/a/c"); a relative path stays relative.
std::string CleanPath(const std::string& path);

// Whether the path names its place from the root (a drive or a share on
// Windows).
bool IsAbsolutePath(const std::string& path);

}  // namespace platform
