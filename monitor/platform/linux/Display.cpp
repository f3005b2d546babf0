/*
 * Finds out whether a window could be shown by connecting to the display server's socket and
 * closing it at once, without speaking its protocol. DisplayReachable reads QT_QPA_PLATFORM to see
 * which kinds to try, then tests Wayland before X11, and one that connects is enough. A platform
 * other than these two, or an X display on another host, is taken as reachable without a test.
 */
#include "platform/Display.h"

#include <sys/socket.h>
#include <sys/un.h>
#include <unistd.h>

#include <cstddef>
#include <cstdlib>
#include <cstring>
#include <string_view>

namespace platform {

namespace {

std::string Environment(const char* name) {
    const char* value = std::getenv(name);
    return value ? value : "";
}

bool ConnectUnix(const std::string& path, bool abstract) {
    sockaddr_un address{};
    address.sun_family = AF_UNIX;
    // An abstract name begins with a null byte. The zeroed address already holds it, so the name
    // itself goes in at index 1.
    const std::size_t offset = abstract ? 1 : 0;
    // The ">=" keeps a byte free for the closing null of a file path: with Linux's 108 bytes, at
    // most 107 can be used.
    if (path.empty() || path.size() + offset >= sizeof address.sun_path) return false;
    std::memcpy(address.sun_path + offset, path.data(), path.size());
    // The length decides where an abstract name ends, so a null counted here would become part of
    // the name. A file path does count its closing null.
    const socklen_t length = static_cast<socklen_t>(offsetof(sockaddr_un, sun_path) + offset +
                                                    path.size() + (abstract ? 0 : 1));
    const int fd = ::socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0);
    if (fd < 0) return false;
    const bool connected = ::connect(fd, reinterpret_cast<const sockaddr*>(&address), length) == 0;
    ::close(fd);
    return connected;
}

bool WaylandReachable() {
    const std::string name = Environment("WAYLAND_DISPLAY");
    if (name.empty()) return false;
    // A name without a leading slash is a socket in the runtime folder: "wayland-0" with
    // "/run/user/1000" gives "/run/user/1000/wayland-0".
    const std::string path =
        name.front() == '/' ? name : Environment("XDG_RUNTIME_DIR") + '/' + name;
    return ConnectUnix(path, false);
}

bool AllDigits(std::string_view text) {
    if (text.empty()) return false;
    for (const char c : text)
        if (c < '0' || c > '9') return false;
    return true;
}

// The display number of a local X display (":0", "unix:0", ":1.0"); empty
// for a display on another host.
std::string LocalDisplayNumber(std::string_view display) {
    if (display.substr(0, 5) == "unix:") {
        // Drops four of the five matched characters and keeps the colon that the next test looks
        // for: "unix:0" becomes ":0".
        display.remove_prefix(4);
    }
    if (display.empty() || display.front() != ':') return {};
    display.remove_prefix(1);
    const std::size_t dot = display.find('.');
    const std::string_view number = display.substr(0, dot);
    if (!AllDigits(number)) return {};
    if (dot != std::string_view::npos && !AllDigits(display.substr(dot + 1))) return {};
    return std::string(number);
}

// A local X display is tried on its socket; a display on another host is
// left to the toolkit, which reaches it over the network.
bool X11Reachable() {
    const std::string display = Environment("DISPLAY");
    if (display.empty()) return false;
    const std::string number = LocalDisplayNumber(display);
    if (number.empty()) return true;
    const std::string socket = "/tmp/.X11-unix/X" + number;
    // Either socket will do, since a server may listen on just one of them.
    return ConnectUnix(socket, true) || ConnectUnix(socket, false);
}

std::string Trimmed(std::string text) {
    const std::size_t first = text.find_first_not_of(" \t");
    if (first == std::string::npos) return {};
    const std::size_t last = text.find_last_not_of(" \t");
    return text.substr(first, last - first + 1);
}

}  // namespace

bool DisplayReachable(std::string* why) {
    const std::string requested = Environment("QT_QPA_PLATFORM");
    // Only the first entry of a list counts, and options after a colon are cut off next:
    // "wayland-egl;xcb" gives the kind "wayland-egl".
    const std::string platform = Trimmed(requested.substr(0, requested.find(';')));
    const std::string kind = platform.substr(0, platform.find(':'));
    const bool wayland = kind.rfind("wayland", 0) == 0;
    // A kind such as "offscreen" needs no display server, so nothing is tried.
    if (!kind.empty() && kind != "xcb" && !wayland) return true;
    // With no kind requested both tests may run; "xcb" rules out the Wayland one, and a Wayland
    // kind rules out the X11 one.
    if (kind != "xcb" && WaylandReachable()) return true;
    if (!wayland && X11Reachable()) return true;
    // The caller may pass null when it needs no reason; on success the text is left untouched.
    if (why) {
        const std::string display = Environment("DISPLAY");
        const std::string waylandDisplay = Environment("WAYLAND_DISPLAY");
        if (display.empty() && waylandDisplay.empty()) {
            *why = "neither DISPLAY nor WAYLAND_DISPLAY is set";
        } else {
            std::string parts;
            if (!display.empty()) parts = "the X display " + display + " does not answer";
            if (!waylandDisplay.empty()) {
                if (!parts.empty()) parts += " and ";
                parts += "the Wayland display " + waylandDisplay + " does not answer";
            }
            *why = parts;
        }
    }
    return false;
}

}  // namespace platform
