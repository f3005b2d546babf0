// File and folder utilities: unique names for temporary files, searches filtered by attribute
// masks, folder creation and tree deletion. None of them throws; failures show in the result.
#pragma once

#include <windows.h>

#include <cstdint>
#include <string>
#include <string_view>

// Every attribute a search can ask for: read-only, hidden, system, volume label, directory and
// archive. An include mask of 0 stands for this.
constexpr DWORD kAnyFileAttribute = 63;
// What FindFirstEx and FindNextEx return when the search has run out of matches.
constexpr DWORD kNoMoreFiles = ERROR_NO_MORE_FILES;

// A file search that returns only matches whose attributes pass the include and exclude masks.
// "." and ".." are never returned. The search handle is closed by FindCloseEx, and at the latest
// when the record goes, so a caller leaving a loop early leaks nothing.
struct TSearchRecEx {
    TSearchRecEx() = default;
    TSearchRecEx(const TSearchRecEx&) = delete;
    TSearchRecEx& operator=(const TSearchRecEx&) = delete;
    ~TSearchRecEx();

    DWORD IncludeMask = kAnyFileAttribute;
    DWORD ExcludeMask = 0;
    std::string Folder;   // the folder part of the search mask, as given, with its separator
    std::string Pattern;  // the name part of the mask when it holds wildcards, else empty
    HANDLE FindHandle = INVALID_HANDLE_VALUE;
    WIN32_FIND_DATAA FindData{};

    // The current match.
    int32_t Time = 0;   // last write, local time, DOS date in the high word and time in the low
    uint32_t Size = 0;  // low 32 bits
    DWORD Attr = 0;
    std::string Name;
    std::string FullPath;  // Folder + Name
};

// Starts a search for mask (a folder part and a name pattern, e.g. "c:\dir\*.*"). A pattern
// with wildcards matches long names only, never a file through its 8.3 alias. A name that the
// ANSI functions can only show converted ("?" for characters the code page lacks, "/" or "\"
// for look-alikes), which would name another file or a path outside the folder, is returned by
// its 8.3 alias (Name and FullPath), or skipped when it has none. Returns 0
// with the first match in rec, or a system error code: kNoMoreFiles when nothing passed the
// masks, or the code of the failed search (e.g. a missing folder). Call FindCloseEx afterwards
// in every case.
DWORD FindFirstEx(const std::string& mask, DWORD includeMask, DWORD excludeMask, TSearchRecEx& rec);
DWORD FindNextEx(TSearchRecEx& rec);
void FindCloseEx(TSearchRecEx& rec);

// A name, without the folder, of the form prefix + 8-character time code + extension that
// names nothing in folder yet. The code is the day within the decade (3 base-32 digits) and the
// hundredth of a second of the day (5 digits), digits 0-9 then A-V. With shortNames the prefix
// is cut to 4 characters and prefix and code together are 8 characters, for 8.3 names. While
// the name is taken the clock is read again, so calls made within one hundredth of a second
// wait for the next one once the first name exists.
std::string UniqueFileName(const std::string& folder, const std::string& prefix,
                           const std::string& extension, bool shortNames);
// The 8-character code of UniqueFileName for a local time: the day within the decade
// (year mod 10 times 365, plus a leap day for every fourth of those years, plus the day of the
// year) in 3 base-32 digits, then the hundredths of a second of the day in 5.
std::string UniqueFileTimeCode(const SYSTEMTIME& when);

bool DirectoryExists(const std::string& path);
// Creates every missing folder of path, parents first. Failures are not reported; the result is
// whether path is a folder afterwards. A path of MAX_PATH characters or more creates nothing.
bool ForceDirectories(const std::string& path);
// Clears the file's attributes (so read-only files go as well), then deletes it. A device name
// (IsDeviceName in kvFolderGuard.h: "C:\App\con.txt") is never touched, and gives false.
bool DeleteFileForce(const std::string& path);
// Deletes every file below folder. Entries whose names start with "." are left alone, and so
// are volume labels. With removeFolders the emptied folders are removed too, folder itself
// included, which fails when anything was left in it. True when everything asked for was done;
// false as well when folder is not a folder, and when it is protected (IsProtectedFolder, in
// kvFolderGuard.h: a drive root, a system, profile or shell folder, or one holding any of them),
// in which case nothing is touched.
// Links and junctions inside the tree are removed as links (with removeFolders) and never
// entered. The NT family walks the tree with the wide functions, so names the ANSI code page
// cannot hold are deleted too and no converted name can point out of the tree; on Windows 95, 98
// and Me a name holding a character no file name has (such a converted one) is left, and the
// result is false.
bool DeleteTree(const std::string& folder, bool removeFolders);
// The file system's short (8.3) form of path, or path unchanged when there is none.
std::string ShortPathName(const std::string& path);
// path (fully qualified: "X:\..." or "\\server\share\...", without "." or "..") with every
// 8.3 alias it holds replaced by the long name, up to the first name that does not exist; the
// rest as given. Names other than aliases (which hold a "~") are kept as written, their case
// included. A path that is not fully qualified comes back unchanged. Windows 95 and NT 4 have
// no GetLongPathName, so the aliases are looked up one by one.
std::string LongPathName(const std::string& path);
// The length of the root of a fully qualified path: 3 for "X:\" (or "X:/"), the length of
// "\\server\share" plus its separator, if any, for a network path; 0 for any other path
// (relative, "X:name", "\name", "\\server" alone).
size_t QualifiedRootLength(std::string_view path);
// The size of the file in bytes, or -1 when path names no file (a folder, a mask).
int64_t FileSizeByName(const std::string& path);
// The full path of the running program as the ANSI functions reach it exactly. The ANSI form
// of a name the code page cannot hold would hold "?" or a look-alike of "\" or "/" and name
// another file or folder: then the short (8.3) form stands in, and without an exact one of
// those the result is empty.
std::string RunningProgramPath();
