#include "platform/Places.h"

#include <pwd.h>
#include <unistd.h>

#include <climits>
#include <cstdlib>
#include <vector>

namespace platform {

std::string ProgramFile() {
    char path[PATH_MAX];
    const ssize_t length = ::readlink("/proc/self/exe", path, sizeof path - 1);
    return length > 0 ? std::string(path, static_cast<std::size_t>(length)) : std::string();
}

std::string HomeFolder(std::string* error) {
    const char* home = std::getenv("HOME");
    std::string folder = home ? home : "";
    if (folder.empty()) {
        std::vector<char> buffer(16384);
        passwd entry{};
        passwd* found = nullptr;
        if (::getpwuid_r(::getuid(), &entry, buffer.data(), buffer.size(), &found) == 0 && found &&
            found->pw_dir)
            folder = found->pw_dir;
    }
    while (folder.size() > 1 && folder.back() == '/') folder.pop_back();
    if (folder.empty() || folder.front() != '/') {
        if (error) *error = "HOME is not set and the account has no home folder";
        return {};
    }
    return folder;
}

std::string UserDataFolder(std::string* error) {
    const char* xdg = std::getenv("XDG_DATA_HOME");
    std::string folder = xdg ? xdg : "";
    if (!folder.empty() && folder.front() == '/') {
        while (folder.size() > 1 && folder.back() == '/') folder.pop_back();
        return folder;
    }
    const std::string home = HomeFolder(error);
    return home.empty() ? std::string() : (home == "/" ? "" : home) + "/.local/share";
}

}  // namespace platform
