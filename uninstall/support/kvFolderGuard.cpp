/*
 * Decides whether a folder, a mask's folder or a single file's folder may be deleted, by comparing
 * it with folders that must stay. A path is first brought to one canonical spelling by Normalise,
 * then RefusalOfNormalised tests it for a root, a device name and a match in ProtectedFolders;
 * FolderRefusal repeats that test on the path with junctions and links resolved. FileRefusal and
 * MaskRefusal cut off the last name and hand the folder to FolderRefusal. The protected list is
 * built once, on first use, and goes through the same normalisation, so both sides of a comparison
 * are spelled alike.
 */
#include "support/kvFolderGuard.h"

#include <shlobj.h>
#include <windows.h>

#include <set>
#include <vector>

#include "support/kvFiles.h"
#include "support/kvStrings.h"

namespace {

bool IsSeparator(char c) { return c == '\\' || c == '/'; }

// Each name of path (after its root) without trailing dots and blanks, which the file system
// drops as well: "C:\Windows." is the Windows folder.
std::string DropTrailingDotsAndBlanks(const std::string& path, size_t rootLength) {
    // The root is copied untouched, and the names after it are rebuilt one at a time. Empty names
    // vanish too, so with rootLength 3 "C:\a\\b." becomes "C:\a\b".
    std::string result = path.substr(0, rootLength);
    size_t pos = rootLength;
    while (pos <= path.size()) {
        size_t end = pos;
        // A double-byte character is stepped over whole, because its second byte can have the
        // value of a backslash and would otherwise split the name.
        while (end < path.size() && path[end] != '\\')
            end += IsLeadByte(path[end]) && end + 1 < path.size() ? 2 : 1;
        std::string name = path.substr(pos, end - pos);
        while (!name.empty() && (name.back() == '.' || name.back() == ' ')) name.pop_back();
        if (!name.empty()) {
            if (result.size() > rootLength && result.back() != '\\') result += '\\';
            result += name;
        }
        pos = end + 1;
    }
    return result;
}

// "\\?\C:\x" and "\\.\C:\x" are C:\x, "\\?\UNC\server\share" is \\server\share; any other
// device or volume form gives empty text.
bool UnwrapDevicePath(std::string& path) {
    // True means the caller can go on, not that something was unwrapped: an ordinary path returns
    // here unchanged. Both slashes are accepted because this first runs before "/" is turned into
    // "\".
    if (path.size() < 4 || !IsSeparator(path[0]) || !IsSeparator(path[1]) ||
        (path[2] != '?' && path[2] != '.') || !IsSeparator(path[3]))
        return true;
    const std::string rest = path.substr(4);
    if (rest.size() >= 2 && rest[1] == ':') {
        path = rest;
        return true;
    }
    // "\\?\UNC\server\share" leaves "UNC\server\share" as rest; cutting its first four characters
    // and putting two backslashes in front gives "\\server\share".
    if (rest.size() >= 4 && SameText(rest.substr(0, 3), "UNC") && IsSeparator(rest[3])) {
        path = "\\\\" + rest.substr(4);
        return true;
    }
    return false;
}

using ComputerNameExFn = BOOL(WINAPI*)(int, LPSTR, LPDWORD);

// The names this computer answers to in a UNC path: "localhost", its NetBIOS name and, where the
// system has them (Windows 2000 on), its DNS host name and full DNS name.
std::vector<std::string> OwnComputerNames() {
    // The second name is the IPv6 loopback address as a UNC host name, where colons cannot stand
    // and dashes take their place.
    std::vector<std::string> names{"localhost", "0--1.ipv6-literal.net"};
    char name[256];
    DWORD length = sizeof name;
    if (GetComputerNameA(name, &length)) names.emplace_back(name, length);
    // Looked up at run time, since a static import would keep the program from loading on a system
    // whose kernel32.dll lacks the function.
    const auto getEx = reinterpret_cast<ComputerNameExFn>(reinterpret_cast<void*>(
        GetProcAddress(GetModuleHandleA("kernel32.dll"), "GetComputerNameExA")));
    if (getEx != nullptr) {
        // ComputerNameDnsHostname, ComputerNameDnsFullyQualified
        for (int kind : {1, 3}) {
            // Each call overwrites length with the number of characters it wrote, so the buffer
            // size has to be set again before the next one.
            length = sizeof name;
            if (getEx(kind, name, &length) && length > 0) names.emplace_back(name, length);
        }
    }
    return names;
}

// "127.0.0.1", "127.1", "127.8.9.10": the whole loopback network.
bool IsLoopbackAddress(const std::string& host) {
    if (host.size() < 4 || host.compare(0, 4, "127.") != 0) return false;
    int parts = 1;
    bool digit = false;
    for (size_t i = 4; i < host.size(); ++i) {
        if (host[i] >= '0' && host[i] <= '9') {
            digit = true;
        } else if (host[i] == '.' && digit) {
            // Clearing digit makes a number compulsory after each dot: "127..1" stops at the
            // second dot, and "127." ends with digit still false.
            digit = false;
            ++parts;
        } else {
            return false;
        }
    }
    return digit && parts <= 4;
}

// The loopback test needs only the text, so the names are asked for when a host first fails it.
// They are then kept for the life of the process.
bool IsThisComputer(const std::string& host) {
    if (IsLoopbackAddress(host)) return true;
    static const std::vector<std::string> names = OwnComputerNames();
    for (const std::string& name : names)
        if (!name.empty() && SameText(host, name)) return true;
    return false;
}

std::string WindowsDirectory() {
    char folder[MAX_PATH + 1];
    const UINT n = GetWindowsDirectoryA(folder, sizeof folder);
    // On success n is the length without the terminator; when the buffer is too small it is the
    // size needed. The upper bound therefore rejects a folder that was never written.
    return n > 0 && n < sizeof folder ? std::string(folder, n) : std::string();
}

// GetFinalPathNameByHandleA came with Windows Vista; before it no junction can lead elsewhere
// unnoticed than the ones the path names.
using GetFinalPathFn = DWORD(WINAPI*)(HANDLE, LPSTR, DWORD, DWORD);

GetFinalPathFn FinalPathFunction() {
    // A null result is cached like a found one, and FinalPath then reports that it cannot tell.
    static const GetFinalPathFn function = reinterpret_cast<GetFinalPathFn>(reinterpret_cast<void*>(
        GetProcAddress(GetModuleHandleA("kernel32.dll"), "GetFinalPathNameByHandleA")));
    return function;
}

// The path an existing folder really has, with every junction and link on the way resolved;
// empty when that cannot be told.
std::string FinalPath(const std::string& normalised) {
    const GetFinalPathFn getFinalPath = FinalPathFunction();
    if (getFinalPath == nullptr || normalised.empty()) return std::string();
    // Backup semantics are what lets CreateFileA open a folder at all. Access 0 asks for no
    // reading or writing of its contents, and the full share mode leaves other users of the folder
    // undisturbed.
    const HANDLE handle =
        CreateFileA(normalised.c_str(), 0, FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE,
                    nullptr, OPEN_EXISTING, FILE_FLAG_BACKUP_SEMANTICS, nullptr);
    if (handle == INVALID_HANDLE_VALUE) return std::string();
    char buffer[MAX_PATH * 2];
    const DWORD length = getFinalPath(handle, buffer, sizeof buffer, 0);
    CloseHandle(handle);
    if (length == 0 || length >= sizeof buffer) return std::string();
    // The system answers in the "\\?\C:\..." or "\\?\UNC\..." form, so the result is normalised
    // again to become comparable with the other paths.
    return NormalisedFolderPath(std::string(buffer, length));
}

// Whatever goes into keys_ or windows_, or is looked up there, has to pass through here; a path in
// its own case would miss its entry.
std::string Key(const std::string& normalised) { return UpperCase(normalised); }

// An empty path counts as a root as well, since any length reaches its size of 0.
bool IsRoot(const std::string& normalised) {
    return QualifiedRootLength(normalised) >= normalised.size();
}

// The folders nothing may delete, as comparison keys.
class ProtectedFolders {
  public:
    // The sources overlap on purpose: a folder missing from one may be named by another, and the
    // sets absorb duplicates. AddSystemFolders is the one step that also fills windows_.
    ProtectedFolders() {
        AddSystemFolders();
        AddShellFolders();
        AddProfiles();
        AddEnvironment();
    }

    // True when folder (a key) is the Windows folder or lies inside it.
    bool InsideWindows(const std::string& folder) const {
        for (const std::string& windows : windows_) {
            // The character after the prefix must be a backslash, so "C:\WINDOWS\INF" is inside
            // "C:\WINDOWS" but "C:\WINDOWS2" is not.
            if (folder.compare(0, windows.size(), windows) == 0 &&
                (folder.size() == windows.size() || folder[windows.size()] == '\\'))
                return true;
        }
        return false;
    }

    // True when folder (a key) is one of the folders or holds one.
    bool HoldsAny(const std::string& folder) const {
        // Two lookups are needed because a blank sorts before a backslash: "C:\DATA OLD" stands
        // between "C:\DATA" and "C:\DATA\X". Searching from "C:\DATA\" skips such neighbours, and
        // the first key found there begins with that text if any key does. A root such as "C:\"
        // already ends in a backslash and must not get a second.
        const std::string below = EndsWithBackslash(folder) ? folder : folder + "\\";
        auto it = keys_.lower_bound(folder);
        if (it != keys_.end() && *it == folder) return true;
        it = keys_.lower_bound(below);
        return it != keys_.end() && it->compare(0, below.size(), below) == 0;
    }

  private:
    void Add(const std::string& path) {
        if (path.empty()) return;
        char expanded[MAX_PATH * 2];
        // Registry values may hold variables such as %USERPROFILE%. The returned count includes
        // the terminator, hence n <= sizeof here where the folder functions need n < sizeof. If
        // expansion fails or does not fit, the raw text is tried.
        const DWORD n = ExpandEnvironmentStringsA(path.c_str(), expanded, sizeof expanded);
        const std::string text = n > 0 && n <= sizeof expanded ? std::string(expanded) : path;
        const std::string normalised = NormalisedFolderPath(text);
        if (normalised.empty()) return;
        keys_.insert(Key(normalised));
        // The folder is entered under its spelled and its real path, so a redirected folder is
        // recognised from either side.
        const std::string final = FinalPath(normalised);
        if (!final.empty()) keys_.insert(Key(final));
    }

    using FolderFn = UINT(WINAPI*)(LPSTR, UINT);

    void AddFolderFrom(const char* function) {
        const auto get = reinterpret_cast<FolderFn>(
            reinterpret_cast<void*>(GetProcAddress(GetModuleHandleA("kernel32.dll"), function)));
        char folder[MAX_PATH + 1];
        if (get == nullptr) return;
        // A function that exists but has no folder to report returns 0, as
        // GetSystemWow64DirectoryA does on 32-bit Windows, and nothing is added.
        const UINT n = get(folder, sizeof folder);
        if (n > 0 && n < sizeof folder) Add(std::string(folder, n));
    }

    // The Windows folder as the system and the environment name it (a terminal server gives
    // each user a Windows folder of their own besides the system's).
    void AddWindows(const std::string& path) {
        const std::string normalised = NormalisedFolderPath(path);
        // A drive or share root is never accepted as the Windows folder, whatever an environment
        // variable says.
        if (normalised.empty() || IsRoot(normalised)) return;
        windows_.insert(Key(normalised));
        const std::string final = FinalPath(normalised);
        if (!final.empty() && !IsRoot(final)) windows_.insert(Key(final));
    }

    void AddSystemFolders() {
        char folder[MAX_PATH + 1];
        UINT n = GetWindowsDirectoryA(folder, sizeof folder);
        if (n > 0 && n < sizeof folder) {
            Add(std::string(folder, n));
            AddWindows(std::string(folder, n));
        }
        const auto getSystemWindows = reinterpret_cast<FolderFn>(reinterpret_cast<void*>(
            GetProcAddress(GetModuleHandleA("kernel32.dll"), "GetSystemWindowsDirectoryA")));
        // This call feeds windows_, which covers the whole tree; AddFolderFrom further down enters
        // the same folder in keys_, which covers the folder itself and those above it.
        if (getSystemWindows != nullptr) {
            n = getSystemWindows(folder, sizeof folder);
            if (n > 0 && n < sizeof folder) AddWindows(std::string(folder, n));
        }
        for (const char* variable : {"SystemRoot", "windir"}) {
            const DWORD length = GetEnvironmentVariableA(variable, folder, sizeof folder);
            if (length > 0 && length < sizeof folder) AddWindows(std::string(folder, length));
        }
        n = GetSystemDirectoryA(folder, sizeof folder);
        if (n > 0 && n < sizeof folder) Add(std::string(folder, n));
        // Newer than Windows 95 and NT 4: bound when the system has them.
        AddFolderFrom("GetSystemWindowsDirectoryA");
        AddFolderFrom("GetSystemWow64DirectoryA");
        // GetTempPathA takes the size first, unlike the calls above, and its answer ends in a
        // backslash, which normalisation in Add removes.
        DWORD length = GetTempPathA(sizeof folder, folder);
        if (length > 0 && length < sizeof folder) Add(std::string(folder, length));

        static const char* const kVersionValues[] = {
            "ProgramFilesDir",      "CommonFilesDir",  "ProgramFilesDir (x86)",
            "CommonFilesDir (x86)", "ProgramW6432Dir", "CommonW6432Dir",
            "ProgramFilesPath",     "MediaPath",       "DevicePath"};
        // Values that a given Windows version does not have read as empty text, which Add ignores,
        // so the list can name those of all versions.
        AddRegistryValues(HKEY_LOCAL_MACHINE, "SOFTWARE\\Microsoft\\Windows\\CurrentVersion",
                          kVersionValues, sizeof kVersionValues / sizeof *kVersionValues);
    }

    // Every folder the shell knows by number, read through its item list: the path functions
    // by number came only with later shells.
    void AddShellFolders() {
        for (int csidl = 0; csidl < 0x40; ++csidl) {
            LPITEMIDLIST item = nullptr;
            // Numbers with no folder behind them, or folders this system lacks, fail here and are
            // passed over.
            if (FAILED(SHGetSpecialFolderLocation(nullptr, csidl, &item)) || item == nullptr)
                continue;
            char path[MAX_PATH] = "";
            // Virtual folders such as the Control Panel have an item list but no path; the
            // conversion fails for them. The list itself belongs to the caller and is freed in
            // both cases.
            if (SHGetPathFromIDListA(item, path)) Add(path);
            CoTaskMemFree(item);
        }
        // Folders newer shells know only by name (Downloads, Saved Games, Links...).
        const char* const kShellKeys[] = {
            "Software\\Microsoft\\Windows\\CurrentVersion\\Explorer\\Shell Folders",
            "Software\\Microsoft\\Windows\\CurrentVersion\\Explorer\\User Shell Folders"};
        // The "User Shell Folders" values are usually unexpanded, for example with %USERPROFILE%
        // in front; Add expands them. The current user's key holds personal folders, the machine's
        // key the common ones.
        for (const char* key : kShellKeys) {
            AddAllValues(HKEY_CURRENT_USER, key);
            AddAllValues(HKEY_LOCAL_MACHINE, key);
        }
    }

    void AddProfiles() {
        static const char* const kListValues[] = {"ProfilesDirectory", "ProgramData", "Public",
                                                  "Default"};
        const char* const kListKeys[] = {
            "SOFTWARE\\Microsoft\\Windows NT\\CurrentVersion\\ProfileList",
            "SOFTWARE\\Microsoft\\Windows\\CurrentVersion\\ProfileList"};
        for (const char* listKey : kListKeys) {
            AddRegistryValues(HKEY_LOCAL_MACHINE, listKey, kListValues,
                              sizeof kListValues / sizeof *kListValues);
            HKEY list;
            if (RegOpenKeyExA(HKEY_LOCAL_MACHINE, listKey, 0, KEY_READ, &list) != ERROR_SUCCESS)
                continue;
            // Windows XP names these two inside the profiles folder.
            const std::string profiles = ReadValue(list, "ProfilesDirectory");
            for (const char* relative : {"AllUsersProfile", "DefaultUserProfile"}) {
                const std::string name = ReadValue(list, relative);
                // Both values are needed, because the name alone is no full path. A variable
                // inside the profiles folder is still unexpanded at this point and is resolved by
                // Add.
                if (!name.empty() && !profiles.empty())
                    Add(IncludeTrailingBackslash(profiles) + name);
            }
            char name[256];
            for (DWORD index = 0;; ++index) {
                // RegEnumKeyExA replaces length with the length of the name it found, so a short
                // name would shrink the room for the next one if this were not reset.
                DWORD length = sizeof name;
                if (RegEnumKeyExA(list, index, name, &length, nullptr, nullptr, nullptr, nullptr) !=
                    ERROR_SUCCESS)
                    break;
                HKEY profile;
                if (RegOpenKeyExA(list, name, 0, KEY_READ, &profile) != ERROR_SUCCESS) continue;
                // Each subkey stands for one user, so profiles of users who are not logged on are
                // covered too.
                Add(ReadValue(profile, "ProfileImagePath"));
                RegCloseKey(profile);
            }
            RegCloseKey(list);
        }
        // The folder holding the current user's profile is the profile root, wherever the list
        // puts it.
        LPITEMIDLIST item = nullptr;
        if (SUCCEEDED(SHGetSpecialFolderLocation(nullptr, CSIDL_PROFILE, &item)) && item) {
            char path[MAX_PATH] = "";
            if (SHGetPathFromIDListA(item, path)) {
                const std::string profile = NormalisedFolderPath(path);
                const size_t cut = FindLastPathDelimiter(profile);
                // "C:\Users\Me" is cut to "C:\Users". A profile directly below a root has no
                // folder in between, and roots are refused by IsRoot without being listed.
                if (cut != std::string::npos && cut >= QualifiedRootLength(profile))
                    Add(profile.substr(0, cut));
            }
            CoTaskMemFree(item);
        }
    }

    void AddEnvironment() {
        static const char* const kVariables[] = {"SystemRoot",
                                                 "windir",
                                                 "ProgramFiles",
                                                 "ProgramFiles(x86)",
                                                 "ProgramW6432",
                                                 "CommonProgramFiles",
                                                 "CommonProgramFiles(x86)",
                                                 "CommonProgramW6432",
                                                 "USERPROFILE",
                                                 "ALLUSERSPROFILE",
                                                 "PUBLIC",
                                                 "ProgramData",
                                                 "APPDATA",
                                                 "LOCALAPPDATA",
                                                 "TEMP",
                                                 "TMP"};
        // TEMP and TMP are both read because GetTempPathA reports just one of them. An unset
        // variable gives 0 and a value too long for the buffer gives the size needed; both are
        // skipped.
        for (const char* variable : kVariables) {
            char value[MAX_PATH * 2];
            const DWORD n = GetEnvironmentVariableA(variable, value, sizeof value);
            if (n > 0 && n < sizeof value) Add(std::string(value, n));
        }
    }

    static std::string ReadValue(HKEY key, const char* name) {
        char value[MAX_PATH * 2];
        DWORD type = 0;
        // One byte is held back because registry text need not be stored with a terminator;
        // value[size] below then stays within the buffer even when the data fills it.
        DWORD size = sizeof value - 1;
        // A missing value, one too long for the buffer and one that is not text all come back as
        // empty text, so callers have a single case to handle.
        if (RegQueryValueExA(key, name, nullptr, &type, reinterpret_cast<BYTE*>(value), &size) !=
                ERROR_SUCCESS ||
            (type != REG_SZ && type != REG_EXPAND_SZ))
            return std::string();
        value[size] = '\0';
        return value;
    }

    void AddRegistryValues(HKEY root, const char* path, const char* const* names, size_t count) {
        HKEY key;
        if (RegOpenKeyExA(root, path, 0, KEY_READ, &key) != ERROR_SUCCESS) return;
        for (size_t i = 0; i < count; ++i) Add(ReadValue(key, names[i]));
        RegCloseKey(key);
    }

    void AddAllValues(HKEY root, const char* path) {
        HKEY key;
        if (RegOpenKeyExA(root, path, 0, KEY_READ, &key) != ERROR_SUCCESS) return;
        for (DWORD index = 0;; ++index) {
            // The buffers and both sizes are set up afresh on each turn, since RegEnumValueA
            // overwrites the sizes with what it found.
            char name[256];
            DWORD nameLength = sizeof name;
            char value[MAX_PATH * 2];
            DWORD type = 0;
            DWORD size = sizeof value - 1;
            const LONG rc = RegEnumValueA(key, index, name, &nameLength, nullptr, &type,
                                          reinterpret_cast<BYTE*>(value), &size);
            // An entry too large for the buffers is skipped rather than ending the loop; the index
            // still advances, so the values after it are read.
            if (rc == ERROR_MORE_DATA) continue;
            if (rc != ERROR_SUCCESS) break;
            if (type != REG_SZ && type != REG_EXPAND_SZ) continue;
            value[size] = '\0';
            Add(value);
        }
        RegCloseKey(key);
    }

    // These folders and the ones above them are refused, but not what lies below: with "C:\PROGRAM
    // FILES" listed, "C:\PROGRAM FILES\APP" can still be deleted. HoldsAny relies on the sorted
    // order of the set.
    std::set<std::string> keys_;
    // Here everything below an entry is refused as well, which is why it is kept apart from keys_.
    std::set<std::string> windows_;
};

// Read once: the folders of the system and the users do not move while the uninstaller runs.
const ProtectedFolders& Folders() {
    // The constructor runs Normalise and FinalPath for its entries, so neither of them may ever
    // call Folders(): that would re-enter this initialisation before it has finished.
    static const ProtectedFolders folders;
    return folders;
}

}  // namespace

namespace {

// The normalised path, or empty with the reason why there is none.
std::string Normalise(const std::string& path, TGuardRule& why) {
    std::string text = path;
    why = TGuardRule::kAllowed;
    // This has to come before the wildcard test, because the "?" of a "\\?\" prefix would
    // otherwise be taken for a wildcard.
    if (!UnwrapDevicePath(text)) {
        why = TGuardRule::kDevicePath;
        return std::string();
    }
    if (text.find_first_of("*?") != std::string::npos) {
        why = TGuardRule::kWildcards;
        return std::string();
    }
    // Tested before GetFullPathNameA, which would complete "App" or "C:App" from the current
    // folder and make it look like a full path.
    if (QualifiedRootLength(text) == 0) {
        why = TGuardRule::kNotFullPath;
        return std::string();
    }
    char full[MAX_PATH * 2];
    char* filePart = nullptr;
    const DWORD n = GetFullPathNameA(text.c_str(), sizeof full, full, &filePart);
    // A result that does not fit is refused instead of being compared in part.
    if (n == 0 || n >= sizeof full) {
        why = TGuardRule::kNotFullPath;
        return std::string();
    }
    text.assign(full, n);
    // LocalPathOfShare recognises backslashes only, so this must be done before it is called.
    for (char& c : text)
        if (c == '/') c = '\\';
    // GetFullPathNameA takes "\\.\" and "\\?\" apart only partly, and makes "\\.\CON" of a
    // device name: a path it answers in such a form is no folder of a drive.
    if (!UnwrapDevicePath(text)) {
        why = TGuardRule::kDevicePath;
        return std::string();
    }
    text = LocalPathOfShare(text);
    if (text.empty()) {
        why = TGuardRule::kShareOfThisComputer;
        return std::string();
    }
    // Measured again, since the root may have changed: "\\localhost\C$\x" has become "C:\x".
    const size_t rootLength = QualifiedRootLength(text);
    if (rootLength == 0) {
        why = TGuardRule::kNotFullPath;
        return std::string();
    }
    text = LongPathName(DropTrailingDotsAndBlanks(text, rootLength));
    // "C:\" is three characters long and keeps its backslash, because "C:" alone means the current
    // folder of that drive.
    if (text.size() > 3 && EndsWithBackslash(text)) text.pop_back();
    return text;
}

TGuardRule RefusalOfNormalised(const std::string& normalised) {
    if (IsRoot(normalised)) return TGuardRule::kRoot;
    // FolderRefusal has already tested the path as given, but a name followed by a backslash, as
    // in "C:\App\con\", shows up only once that backslash is gone. A resolved link target is
    // tested here for the first time.
    if (IsDeviceName(normalised)) return TGuardRule::kDeviceName;
    const ProtectedFolders& folders = Folders();
    const std::string key = Key(normalised);
    // Asked before InsideWindows, so the Windows folder itself is reported as a system folder and
    // kInsideWindows is left for unlisted folders below it.
    if (folders.HoldsAny(key)) return TGuardRule::kSystemFolder;
    if (folders.InsideWindows(key)) return TGuardRule::kInsideWindows;
    return TGuardRule::kAllowed;
}

}  // namespace

// The texts are literals and need no freeing. A value outside the enumeration falls through to
// "refused", so it never reads like the empty text of kAllowed.
const char* GuardRuleText(TGuardRule rule) {
    switch (rule) {
        case TGuardRule::kAllowed:
            return "";
        case TGuardRule::kNotFullPath:
            return "not a full path";
        case TGuardRule::kWildcards:
            return "wildcards in a folder name";
        case TGuardRule::kDevicePath:
            return "a device or volume path";
        case TGuardRule::kShareOfThisComputer:
            return "a share of this computer";
        case TGuardRule::kRoot:
            return "a drive or share root";
        case TGuardRule::kSystemFolder:
            return "a system, profile or shell folder, or one holding one";
        case TGuardRule::kInsideWindows:
            return "inside the Windows folder";
        case TGuardRule::kDeviceName:
            return "a device name";
        case TGuardRule::kNotAFile:
            return "not a file";
        case TGuardRule::kNotOneKeyName:
            return "not one key name";
        case TGuardRule::kSystemVariable:
            return "a variable of the system";
    }
    return "refused";
}

// The reason for an empty result is dropped here; FolderRefusal calls Normalise directly because
// it has to report it.
std::string NormalisedFolderPath(const std::string& path) {
    TGuardRule why;
    return Normalise(path, why);
}

std::string LocalPathOfShare(const std::string& path) {
    if (path.size() < 3 || path[0] != '\\' || path[1] != '\\') return path;
    // In "\\localhost\C$\Windows" the host ends at index 11 and the share at 14, leaving
    // "\Windows" as rest with its leading backslash. The result is "C:" + "\Windows".
    const size_t hostEnd = path.find('\\', 2);
    const std::string host =
        path.substr(2, hostEnd == std::string::npos ? std::string::npos : hostEnd - 2);
    if (host.empty() || !IsThisComputer(host)) return path;
    if (hostEnd == std::string::npos) return std::string();
    const size_t shareEnd = path.find('\\', hostEnd + 1);
    const std::string share = path.substr(
        hostEnd + 1, shareEnd == std::string::npos ? std::string::npos : shareEnd - hostEnd - 1);
    const std::string rest = shareEnd == std::string::npos ? std::string() : path.substr(shareEnd);
    // Setting bit 0x20 folds a letter to lower case for the range test, and clearing it gives the
    // upper-case drive letter. Without a rest a backslash is added, so "\\localhost\c$" becomes
    // the root "C:\".
    if (share.size() == 2 && share[1] == '$' &&
        ((share[0] | 0x20) >= 'a' && (share[0] | 0x20) <= 'z'))
        return std::string(1, static_cast<char>(share[0] & ~0x20)) + ":" +
               (rest.empty() ? std::string("\\") : rest);
    if (SameText(share, "ADMIN$")) {
        // If the Windows folder cannot be found out, the empty result makes Normalise refuse the
        // path as a share of this computer.
        const std::string windows = WindowsDirectory();
        return windows.empty() ? std::string() : windows + rest;
    }
    return std::string();
}

bool IsDeviceName(const std::string& path) {
    const size_t cut = FindLastPathDelimiter(path);
    std::string name = cut == std::string::npos ? path : path.substr(cut + 1);
    // Without a separator a drive may stand directly before the name, as in "C:con"; left in
    // place, its colon would end the name at "C" below.
    if (cut == std::string::npos && name.size() >= 2 && name[1] == ':') name.erase(0, 2);
    // "con.txt", "nul:", "aux  ", "com1.tar.gz": the device is the name before the first dot
    // or colon, trailing blanks dropped.
    const size_t end = name.find_first_of(".:");
    if (end != std::string::npos) name.resize(end);
    while (!name.empty() && name.back() == ' ') name.pop_back();
    if (name.size() == 3) {
        for (const char* device : {"CON", "PRN", "AUX", "NUL"})
            if (SameText(name, device)) return true;
        return false;
    }
    // The digit must be 1 to 9 and the last of four characters, so "COM1" is a device while "COM0"
    // and "COM10" are ordinary names.
    if (name.size() == 4 && name[3] >= '1' && name[3] <= '9')
        return SameText(name.substr(0, 3), "COM") || SameText(name.substr(0, 3), "LPT");
    return false;
}

TGuardRule FolderRefusal(const std::string& path) {
    // The system answers a device name with the device's own path ("\\.\aux").
    if (IsDeviceName(path)) return TGuardRule::kDeviceName;
    TGuardRule why;
    const std::string normalised = Normalise(path, why);
    // Normalisation can end empty without having set a reason; it is then reported as no full
    // path, so an empty result never counts as allowed.
    if (normalised.empty()) return why == TGuardRule::kAllowed ? TGuardRule::kNotFullPath : why;
    TGuardRule rule = RefusalOfNormalised(normalised);
    if (rule != TGuardRule::kAllowed) return rule;
    // A folder "C:\App\link" that leads to the Windows folder passes the first test and is refused
    // by this one. Where no real path can be had, for instance because the folder does not exist,
    // the first answer stands.
    const std::string final = FinalPath(normalised);
    return final.empty() ? TGuardRule::kAllowed : RefusalOfNormalised(final);
}

TGuardRule FileRefusal(const std::string& path) {
    if (IsDeviceName(path)) return TGuardRule::kDeviceName;
    const size_t cut = FindLastPathDelimiter(path);
    if (cut == std::string::npos) return TGuardRule::kNotFullPath;
    // Only the file name is searched here; wildcards in the folder part are found by
    // FolderRefusal.
    if (path.find_first_of("*?", cut + 1) != std::string::npos) return TGuardRule::kWildcards;
    const DWORD attributes = GetFileAttributesA(path.c_str());
    if (attributes != INVALID_FILE_ATTRIBUTES && (attributes & FILE_ATTRIBUTE_DIRECTORY))
        return TGuardRule::kNotAFile;
    // For "C:\setup.ini" cut is 2, and three characters are kept so that the folder is "C:\" and
    // not "C:". FolderRefusal then answers kRoot, so a file directly in a drive root is refused.
    return FolderRefusal(path.substr(0, cut == 2 && path[1] == ':' ? 3 : cut));
}

TGuardRule MaskRefusal(const std::string& mask) {
    const size_t cut = FindLastPathDelimiter(mask);
    const size_t nameStart = cut == std::string::npos ? 0 : cut + 1;
    if (mask.find_first_of("*?", nameStart) == std::string::npos) return TGuardRule::kAllowed;
    // A bare "*.txt" would be searched in whatever folder is current, so it is refused before
    // there is a folder to check.
    if (cut == std::string::npos) return TGuardRule::kNotFullPath;
    // "C:\*" searches the root itself: its folder is "C:\", not "C:".
    return FolderRefusal(mask.substr(0, cut == 2 && mask[1] == ':' ? 3 : cut));
}
