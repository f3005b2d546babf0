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
    std::string result = path.substr(0, rootLength);
    size_t pos = rootLength;
    while (pos <= path.size()) {
        size_t end = pos;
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
    if (path.size() < 4 || !IsSeparator(path[0]) || !IsSeparator(path[1]) ||
        (path[2] != '?' && path[2] != '.') || !IsSeparator(path[3]))
        return true;
    const std::string rest = path.substr(4);
    if (rest.size() >= 2 && rest[1] == ':') {
        path = rest;
        return true;
    }
    if (rest.size() >= 4 && SameText(rest.substr(0, 3), "UNC") && IsSeparator(rest[3])) {
        path = "\\\\" + rest.substr(4);
        return true;
    }
    return false;
}

// GetFinalPathNameByHandleA came with Windows Vista; before it no junction can lead elsewhere
// unnoticed than the ones the path names.
using GetFinalPathFn = DWORD(WINAPI*)(HANDLE, LPSTR, DWORD, DWORD);

GetFinalPathFn FinalPathFunction() {
    static const GetFinalPathFn function = reinterpret_cast<GetFinalPathFn>(reinterpret_cast<void*>(
        GetProcAddress(GetModuleHandleA("kernel32.dll"), "GetFinalPathNameByHandleA")));
    return function;
}

// The path an existing folder really has, with every junction and link on the way resolved;
// empty when that cannot be told.
std::string FinalPath(const std::string& normalised) {
    const GetFinalPathFn getFinalPath = FinalPathFunction();
    if (getFinalPath == nullptr || normalised.empty()) return std::string();
    const HANDLE handle =
        CreateFileA(normalised.c_str(), 0, FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE,
                    nullptr, OPEN_EXISTING, FILE_FLAG_BACKUP_SEMANTICS, nullptr);
    if (handle == INVALID_HANDLE_VALUE) return std::string();
    char buffer[MAX_PATH * 2];
    const DWORD length = getFinalPath(handle, buffer, sizeof buffer, 0);
    CloseHandle(handle);
    if (length == 0 || length >= sizeof buffer) return std::string();
    return NormalisedFolderPath(std::string(buffer, length));
}

std::string Key(const std::string& normalised) { return UpperCase(normalised); }

bool IsRoot(const std::string& normalised) {
    return QualifiedRootLength(normalised) >= normalised.size();
}

// The folders nothing may delete, as comparison keys.
class ProtectedFolders {
  public:
    ProtectedFolders() {
        AddSystemFolders();
        AddShellFolders();
        AddProfiles();
        AddEnvironment();
    }

    // True when folder (a key) is one of the folders or holds one.
    bool HoldsAny(const std::string& folder) const {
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
        const DWORD n = ExpandEnvironmentStringsA(path.c_str(), expanded, sizeof expanded);
        const std::string text = n > 0 && n <= sizeof expanded ? std::string(expanded) : path;
        const std::string normalised = NormalisedFolderPath(text);
        if (normalised.empty()) return;
        keys_.insert(Key(normalised));
        const std::string final = FinalPath(normalised);
        if (!final.empty()) keys_.insert(Key(final));
    }

    using FolderFn = UINT(WINAPI*)(LPSTR, UINT);

    void AddFolderFrom(const char* function) {
        const auto get = reinterpret_cast<FolderFn>(
            reinterpret_cast<void*>(GetProcAddress(GetModuleHandleA("kernel32.dll"), function)));
        char folder[MAX_PATH + 1];
        if (get == nullptr) return;
        const UINT n = get(folder, sizeof folder);
        if (n > 0 && n < sizeof folder) Add(std::string(folder, n));
    }

    void AddSystemFolders() {
        char folder[MAX_PATH + 1];
        UINT n = GetWindowsDirectoryA(folder, sizeof folder);
        if (n > 0 && n < sizeof folder) Add(std::string(folder, n));
        n = GetSystemDirectoryA(folder, sizeof folder);
        if (n > 0 && n < sizeof folder) Add(std::string(folder, n));
        // Newer than Windows 95 and NT 4: bound when the system has them.
        AddFolderFrom("GetSystemWindowsDirectoryA");
        AddFolderFrom("GetSystemWow64DirectoryA");
        DWORD length = GetTempPathA(sizeof folder, folder);
        if (length > 0 && length < sizeof folder) Add(std::string(folder, length));

        static const char* const kVersionValues[] = {
            "ProgramFilesDir",      "CommonFilesDir",  "ProgramFilesDir (x86)",
            "CommonFilesDir (x86)", "ProgramW6432Dir", "CommonW6432Dir",
            "ProgramFilesPath",     "MediaPath",       "DevicePath"};
        AddRegistryValues(HKEY_LOCAL_MACHINE, "SOFTWARE\\Microsoft\\Windows\\CurrentVersion",
                          kVersionValues, sizeof kVersionValues / sizeof *kVersionValues);
    }

    // Every folder the shell knows by number, read through its item list: the path functions
    // by number came only with later shells.
    void AddShellFolders() {
        for (int csidl = 0; csidl < 0x40; ++csidl) {
            LPITEMIDLIST item = nullptr;
            if (FAILED(SHGetSpecialFolderLocation(nullptr, csidl, &item)) || item == nullptr)
                continue;
            char path[MAX_PATH] = "";
            if (SHGetPathFromIDListA(item, path)) Add(path);
            CoTaskMemFree(item);
        }
        // Folders newer shells know only by name (Downloads, Saved Games, Links...).
        const char* const kShellKeys[] = {
            "Software\\Microsoft\\Windows\\CurrentVersion\\Explorer\\Shell Folders",
            "Software\\Microsoft\\Windows\\CurrentVersion\\Explorer\\User Shell Folders"};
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
                if (!name.empty() && !profiles.empty())
                    Add(IncludeTrailingBackslash(profiles) + name);
            }
            char name[256];
            for (DWORD index = 0;; ++index) {
                DWORD length = sizeof name;
                if (RegEnumKeyExA(list, index, name, &length, nullptr, nullptr, nullptr, nullptr) !=
                    ERROR_SUCCESS)
                    break;
                HKEY profile;
                if (RegOpenKeyExA(list, name, 0, KEY_READ, &profile) != ERROR_SUCCESS) continue;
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
        for (const char* variable : kVariables) {
            char value[MAX_PATH * 2];
            const DWORD n = GetEnvironmentVariableA(variable, value, sizeof value);
            if (n > 0 && n < sizeof value) Add(std::string(value, n));
        }
    }

    static std::string ReadValue(HKEY key, const char* name) {
        char value[MAX_PATH * 2];
        DWORD type = 0;
        DWORD size = sizeof value - 1;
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
            char name[256];
            DWORD nameLength = sizeof name;
            char value[MAX_PATH * 2];
            DWORD type = 0;
            DWORD size = sizeof value - 1;
            const LONG rc = RegEnumValueA(key, index, name, &nameLength, nullptr, &type,
                                          reinterpret_cast<BYTE*>(value), &size);
            if (rc == ERROR_MORE_DATA) continue;
            if (rc != ERROR_SUCCESS) break;
            if (type != REG_SZ && type != REG_EXPAND_SZ) continue;
            value[size] = '\0';
            Add(value);
        }
        RegCloseKey(key);
    }

    std::set<std::string> keys_;
};

// Read once: the folders of the system and the users do not move while the uninstaller runs.
const ProtectedFolders& Folders() {
    static const ProtectedFolders folders;
    return folders;
}

}  // namespace

std::string NormalisedFolderPath(const std::string& path) {
    std::string text = path;
    if (!UnwrapDevicePath(text)) return std::string();
    if (text.find_first_of("*?") != std::string::npos) return std::string();
    if (QualifiedRootLength(text) == 0) return std::string();
    char full[MAX_PATH * 2];
    char* filePart = nullptr;
    const DWORD n = GetFullPathNameA(text.c_str(), sizeof full, full, &filePart);
    if (n == 0 || n >= sizeof full) return std::string();
    text.assign(full, n);
    for (char& c : text)
        if (c == '/') c = '\\';
    const size_t rootLength = QualifiedRootLength(text);
    if (rootLength == 0) return std::string();
    text = LongPathName(DropTrailingDotsAndBlanks(text, rootLength));
    if (text.size() > 3 && EndsWithBackslash(text)) text.pop_back();
    return text;
}

bool IsProtectedFolder(const std::string& path) {
    const std::string normalised = NormalisedFolderPath(path);
    if (normalised.empty() || IsRoot(normalised)) return true;
    const ProtectedFolders& folders = Folders();
    if (folders.HoldsAny(Key(normalised))) return true;
    const std::string final = FinalPath(normalised);
    return !final.empty() && (IsRoot(final) || folders.HoldsAny(Key(final)));
}
