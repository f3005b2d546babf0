/*
 * Finds the program file and the user's folders and hands each path back as UTF-8. Every lookup
 * uses the wide functions on the NT family and the ANSI ones on Windows 9x. Environment and
 * ShellFolder report failure as an empty string, which the functions above them answer with
 * another place, an error text or an empty result.
 */
#include "platform/Places.h"

#include <windows.h>
#include <shlobj.h>

#include "platform/windows/Text.h"

namespace platform {
namespace {

std::string Environment(const char* name) {
    if (windows::IsNtFamily()) {
        wchar_t value[MAX_PATH * 4];
        const DWORD length =
            ::GetEnvironmentVariableW(windows::Wide(name).c_str(), value, MAX_PATH * 4);
        // On success the length leaves out the terminating null. When the buffer is too small it
        // is the size needed instead, so a length at or above the limit means value holds no
        // usable text; an unset variable gives 0.
        return length && length < MAX_PATH * 4 ? windows::Utf8(std::wstring(value, length))
                                               : std::string();
    }
    char value[MAX_PATH];
    const DWORD length = ::GetEnvironmentVariableA(name, value, MAX_PATH);
    return length && length < MAX_PATH ? windows::FromAnsi(std::string(value, length))
                                       : std::string();
}

std::string ShellFolder(int which) {
    if (windows::IsNtFamily()) {
        wchar_t path[MAX_PATH];
        // TRUE makes the folder when it does not exist yet.
        if (::SHGetSpecialFolderPathW(nullptr, path, which, TRUE)) return windows::Utf8(path);
        return {};
    }
    char path[MAX_PATH];
    if (::SHGetSpecialFolderPathA(nullptr, path, which, TRUE)) return windows::FromAnsi(path);
    return {};
}

// Three characters are kept because "C:\" is the root, while "C:" would mean the drive's current
// folder. "C:\Users\" becomes "C:\Users".
std::string WithoutSeparator(std::string path) {
    while (path.size() > 3 && (path.back() == '\\' || path.back() == '/')) path.pop_back();
    return path;
}

}  // namespace

std::string ProgramFile() {
    if (windows::IsNtFamily()) {
        wchar_t path[MAX_PATH * 4];
        const DWORD length = ::GetModuleFileNameW(nullptr, path, MAX_PATH * 4);
        return length ? windows::Utf8(std::wstring(path, length)) : std::string();
    }
    char path[MAX_PATH];
    const DWORD length = ::GetModuleFileNameA(nullptr, path, MAX_PATH);
    return length ? windows::FromAnsi(std::string(path, length)) : std::string();
}

std::string AccountHomeFolder() { return WithoutSeparator(Environment("USERPROFILE")); }

std::string HomeFolder(std::string* error) {
    std::string home = Environment("USERPROFILE");
    if (home.empty()) home = "C:\\";
    (void)error;
    return WithoutSeparator(home);
}

std::string UserDataFolder(std::string* error) {
    std::string folder = Environment("APPDATA");
    if (folder.empty()) folder = ShellFolder(CSIDL_APPDATA);
    if (folder.empty()) {
        if (error) *error = "the system names no application-data folder for the user";
        return {};
    }
    return WithoutSeparator(folder);
}

}  // namespace platform
