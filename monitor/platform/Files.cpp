/*
 * Takes paths apart and tidies them as plain text, and makes missing folders. Only MakeFolders
 * asks the file system, through KindOf and MakeOneFolder; the other functions look at characters
 * alone, so their paths need not exist and links are not followed. CleanPath relies on RootOf for
 * the front part that ".." must not remove.
 */
#include "platform/Files.h"

#include <algorithm>
#include <vector>

#include "platform/Places.h"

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
    // Testing before the decrement lets the unsigned index reach 0 without wrapping.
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
    // The recursion stops at a root, which is its own folder, or at "." for a bare name. With only
    // "a" there, "a/b/c" makes "a/b" and then itself.
    if (above != path && above != "." && !MakeFolders(above, error)) return false;
    return MakeOneFolder(path, error);
}

std::string FolderOf(const std::string& path) {
    const std::size_t at = LastSeparator(path);
    if (at == std::string::npos) return ".";
    // Keeps the root's separator: "/etc" gives "/", not an empty path.
    if (at == 0) return path.substr(0, 1);
#ifdef _WIN32
    // "C:\x" gives "C:\", since "C:" alone means the drive's current folder.
    if (at == 2 && path[1] == ':') return path.substr(0, 3);
#endif
    return path.substr(0, at);
}

std::string NameOf(const std::string& path) {
    const std::size_t at = LastSeparator(path);
    return at == std::string::npos ? path : path.substr(at + 1);
}

namespace {

// The part of a path that names its root: "/" on Linux; C:\ or C: (a drive),
// \ (the current drive's root) or \\server\share\ (a share) on Windows.
// Empty for a relative path.
std::string RootOf(const std::string& path) {
#ifdef _WIN32
    if (path.size() >= 2 && IsSeparator(path[0]) && IsSeparator(path[1])) {
        // A share: the server and the share's name are the root.
        std::size_t at = 2;
        for (int part = 0; part < 2 && at < path.size(); ++part) {
            while (at < path.size() && !IsSeparator(path[at])) ++at;
            // Steps over the separator between server and share.
            if (part == 0 && at < path.size()) ++at;
        }
        std::string root = path.substr(0, at);
        for (char& c : root)
            if (c == '/') c = '\\';
        return root + '\\';
    }
    if (path.size() >= 2 && path[1] == ':') {
        return path.substr(0, 2) + (path.size() >= 3 && IsSeparator(path[2]) ? "\\" : "");
    }
    if (!path.empty() && IsSeparator(path[0])) return "\\";
    return {};
#else
    return !path.empty() && path[0] == '/' ? "/" : "";
#endif
}

}  // namespace

bool IsAbsolutePath(const std::string& path) {
#ifdef _WIN32
    const std::string root = RootOf(path);
    // "C:" and "\" are too short to pass: they still depend on the current folder or drive.
    return root.size() >= 3 || root.rfind("\\\\", 0) == 0;
#else
    return !path.empty() && path[0] == '/';
#endif
}

std::string CleanPath(const std::string& path) {
    const std::string root = RootOf(path);
    std::size_t at = root.size();
#ifdef _WIN32
    // A share's root ends in a separator it was given: the path goes on at
    // the share name's end.
    if (root.rfind("\\\\", 0) == 0) at = std::min(path.size(), root.size() - 1);
#endif
    std::vector<std::string> parts;
    while (at < path.size()) {
        std::size_t end = at;
        while (end < path.size() && !IsSeparator(path[end])) ++end;
        const std::string part = path.substr(at, end - at);
        if (part == "..") {
            // A relative path keeps the ".." it cannot cancel ("a/../../b" gives "../b"); below a
            // root it is dropped ("/../a" gives "/a").
            if (!parts.empty() && parts.back() != "..")
                parts.pop_back();
            else if (root.empty())
                parts.push_back(part);
        } else if (!part.empty() && part != ".") {
            parts.push_back(part);
        }
        at = end + 1;
    }
    std::string clean = root;
    for (std::size_t i = 0; i < parts.size(); ++i) {
        // The first part joins the root directly, so "C:x" does not turn into "C:\x".
        if (i > 0) clean += kPathSeparator;
        clean += parts[i];
    }
    // "a/.." cancels out to nothing, as does an empty path.
    if (clean.empty()) return ".";
    return clean;
}

}  // namespace platform
