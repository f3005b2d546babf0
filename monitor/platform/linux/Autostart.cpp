/*
 * Turns the start at login on and off by writing or removing a desktop entry in the user's
 * autostart folder, and reads that entry to tell whether it is on. SetAutostart and
 * AutostartEnabled both take the path from AutostartPlace, so they agree as long as the
 * environment stays the same. The file alone holds the state; nothing is cached. A failure to
 * write or remove is thrown, while an entry that cannot be opened counts as off.
 */
#include "platform/Autostart.h"

#include <fcntl.h>
#include <unistd.h>

#include <cerrno>
#include <cstdlib>
#include <stdexcept>
#include <string_view>

#include "platform/Files.h"
#include "platform/Places.h"

namespace platform {
namespace {

// Accepts only characters that need neither quotes nor escapes. A space, a "%" or a byte outside
// ASCII sends the path through the quoting in ExecArgument.
bool IsPlain(const std::string& path) {
    if (path.empty()) return false;
    for (const char c : path) {
        const bool plain = (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z') ||
                           (c >= '0' && c <= '9') || c == '_' || c == '.' || c == '/' ||
                           c == '+' || c == '-';
        if (!plain) return false;
    }
    return true;
}

// An Exec value names the program as one argument: quoted when it holds
// anything the desktop would split or expand, with the characters that stay
// special inside quotes escaped, and "%" doubled as field codes require.
std::string ExecArgument(const std::string& path) {
    if (IsPlain(path)) return path;
    std::string quoted;
    // The two passes must keep this order, as the second also doubles the backslashes the first
    // one adds. A "$" ends up behind two backslashes, and one backslash in the path becomes four.
    for (const char c : path) {
        if (c == '"' || c == '`' || c == '$' || c == '\\') quoted += '\\';
        quoted += c;
    }
    std::string fielded;
    for (const char c : quoted) {
        if (c == '%') fielded += '%';
        // The desktop file's own escape level doubles every backslash.
        if (c == '\\') fielded += '\\';
        fielded += c;
    }
    return '"' + fielded + '"';
}

std::string Quoted(const std::string& text) { return "\"" + text + "\""; }

bool IsSpace(char c) { return c == ' ' || (c >= '\t' && c <= '\r'); }

std::string_view Trimmed(std::string_view text) {
    while (!text.empty() && IsSpace(text.front())) text.remove_prefix(1);
    while (!text.empty() && IsSpace(text.back())) text.remove_suffix(1);
    return text;
}

// A line "Hidden=true", with white space allowed around its parts.
bool IsHiddenLine(std::string_view line) {
    line = Trimmed(line);
    const std::size_t equals = line.find('=');
    if (equals == std::string_view::npos) return false;
    // Both parts are compared in exact case. "#Hidden=true" does not match, because the "#" stays
    // part of the key.
    return Trimmed(line.substr(0, equals)) == "Hidden" &&
           Trimmed(line.substr(equals + 1)) == "true";
}

}  // namespace

std::string AutostartPlace() {
    // $XDG_CONFIG_HOME when it names a folder from the root, else ~/.config.
    const char* config = std::getenv("XDG_CONFIG_HOME");
    std::string folder = config && IsAbsolutePath(config) ? CleanPath(config) : std::string();
    if (folder.empty()) {
        const std::string home = HomeFolder();
        // For a home of "/" the prefix is dropped, which gives "/.config" and not "//.config".
        folder = (home == "/" ? std::string() : home) + "/.config";
    }
    return folder + "/autostart/bytewell.desktop";
}

bool AutostartEnabled() {
    const std::string path = AutostartPlace();
    if (KindOf(path) != PathKind::File) return false;
    const int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC);
    if (fd < 0) return false;
    std::string text;
    char buffer[4096];
    for (;;) {
        const ssize_t got = ::read(fd, buffer, sizeof buffer);
        // A read interrupted by a signal is tried again; other errors end the loop just as the end
        // of the file does.
        if (got < 0 && errno == EINTR) continue;
        if (got <= 0) break;
        text.append(buffer, static_cast<std::size_t>(got));
    }
    ::close(fd);
    std::size_t from = 0;
    // With "<=" the loop also ends cleanly on a last line without a newline: end is then the
    // text's size and from becomes one more. A file without a hidden line, even an empty one,
    // counts as on.
    while (from <= text.size()) {
        std::size_t end = text.find('\n', from);
        if (end == std::string::npos) end = text.size();
        if (IsHiddenLine(std::string_view(text).substr(from, end - from))) return false;
        from = end + 1;
    }
    return true;
}

std::string AutostartEntry(const std::string& programPath) {
    return "[Desktop Entry]\n"
           "Type=Application\n"
           "Name=Bytewell\n"
           "Comment=Keep an eye on your downloads\n"
           "Exec=" +
           ExecArgument(programPath) +
           "\n"
           "Icon=bytewell\n"
           "Terminal=false\n"
           "Categories=Network;Monitor;\n"
           "X-GNOME-Autostart-enabled=true\n";
}

void SetAutostart(bool enabled, const std::string& programPath) {
    const std::string path = AutostartPlace();
    if (!enabled) {
        // An entry that is already missing is no error, so turning autostart off twice works.
        if (KindOf(path) != PathKind::Missing && ::unlink(path.c_str()) != 0)
            throw std::runtime_error(Quoted(path) + " could not be removed.");
        return;
    }
    const std::string folder = FolderOf(path);
    if (!MakeFolders(folder))
        throw std::runtime_error("The folder " + Quoted(folder) + " could not be made.");
    WholeFileWriter file;
    // The steps stop at the first one that fails, and the message is put together only after that,
    // so it carries that step's error.
    if (!file.Open(path) || !file.Write(AutostartEntry(programPath)) || !file.Commit())
        throw std::runtime_error(Quoted(path) + " could not be written: " + file.Error());
}

}  // namespace platform
