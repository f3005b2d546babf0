/*
 * Finds the program's file, the user's home and the folder for the user's data from /proc, the
 * environment and the password database. An empty string means that no answer was found.
 */
#include "platform/Places.h"

#include <pwd.h>
#include <unistd.h>

#include <climits>
#include <cstdlib>
#include <vector>

#include "platform/Files.h"

namespace platform {

std::string ProgramFile() {
    char path[PATH_MAX];
    // readlink adds no terminating zero, so the text is built from the returned length.
    const ssize_t length = ::readlink("/proc/self/exe", path, sizeof path - 1);
    return length > 0 ? std::string(path, static_cast<std::size_t>(length)) : std::string();
}

std::string AccountHomeFolder() {
    const long suggested = ::sysconf(_SC_GETPW_R_SIZE_MAX);
    // sysconf gives -1 when it has no size to suggest.
    std::vector<char> buffer(suggested > 0 ? static_cast<std::size_t>(suggested) : 16384);
    passwd entry{};
    passwd* found = nullptr;
    // A user without an entry gives 0 and a null found. The entry's strings lie in buffer, so the
    // folder is returned as a copy.
    if (::getpwuid_r(::getuid(), &entry, buffer.data(), buffer.size(), &found) != 0 || !found ||
        !found->pw_dir)
        return {};
    return found->pw_dir;
}

// The account's folder stands in only for an unset or empty HOME; a relative HOME is an error.
// Trailing slashes go, but "/" stays.
std::string HomeFolder(std::string* error) {
    const char* home = std::getenv("HOME");
    std::string folder = home ? home : "";
    if (folder.empty()) folder = AccountHomeFolder();
    while (folder.size() > 1 && folder.back() == '/') folder.pop_back();
    if (folder.empty() || folder.front() != '/') {
        if (error) *error = "HOME is not set and the account has no home folder";
        return {};
    }
    return folder;
}

// A relative XDG_DATA_HOME is passed over. With HOME=/home/u the result is /home/u/.local/share.
std::string UserDataFolder(std::string* error) {
    const char* xdg = std::getenv("XDG_DATA_HOME");
    const std::string data = xdg ? xdg : "";
    if (IsAbsolutePath(data)) return CleanPath(data);
    const char* home = std::getenv("HOME");
    const std::string folder = home ? home : "";
    if (IsAbsolutePath(folder)) return CleanPath(folder + "/.local/share");
    if (error) {
        *error =
            "neither XDG_DATA_HOME nor HOME is set, and the password database names no home "
            "folder for this user";
    }
    return {};
}

}  // namespace platform
