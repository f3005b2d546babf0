#include "platform/Files.h"

namespace platform {
namespace {

bool IsSeparator(char c) {
#ifdef _WIN32
    return c == '/' || c == '\\';
#else
    return c == '/';
#endif
}

std::size_t LastSeparator(const std::string& path) {
    for (std::size_t i = path.size(); i-- > 0;)
        if (IsSeparator(path[i])) return i;
    return std::string::npos;
}

}  // namespace

bool MakeFolders(const std::string& path, std::string* error) {
    if (path.empty()) {
        if (error) *error = "no folder named";
        return false;
    }
    if (KindOf(path) == PathKind::Folder) return true;
    const std::string above = FolderOf(path);
    if (above != path && above != "." && !MakeFolders(above, error)) return false;
    return MakeOneFolder(path, error);
}

std::string FolderOf(const std::string& path) {
    const std::size_t at = LastSeparator(path);
    if (at == std::string::npos) return ".";
    if (at == 0) return path.substr(0, 1);
#ifdef _WIN32
    if (at == 2 && path[1] == ':') return path.substr(0, 3);
#endif
    return path.substr(0, at);
}

std::string NameOf(const std::string& path) {
    const std::size_t at = LastSeparator(path);
    return at == std::string::npos ? path : path.substr(at + 1);
}

}  // namespace platform
