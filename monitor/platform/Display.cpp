/*
 * Tests a display by connecting to its Unix socket and closing the connection at once, with
 * nothing sent. DisplayReachable first reads which platform Qt is told to use, then tries the
 * Wayland socket and after it the X one; the first that accepts settles the answer.
 */
#include "platform/Display.h"

#include <sys/socket.h>
#include <sys/un.h>
#include <unistd.h>

#include <QDir>
#include <QFile>
#include <QRegularExpression>
#include <cstddef>
#include <cstring>

namespace platform {

namespace {

bool ConnectUnix(const QByteArray& path, bool abstract) {
    sockaddr_un address{};
    address.sun_family = AF_UNIX;
    // An abstract name begins with a null byte, which the zeroed address already holds, so the
    // path is copied in behind it.
    const std::size_t offset = abstract ? 1 : 0;
    // The strict limit leaves a file path room for its closing null.
    if (path.isEmpty() || static_cast<std::size_t>(path.size()) + offset >= sizeof address.sun_path)
        return false;
    std::memcpy(address.sun_path + offset, path.constData(), static_cast<std::size_t>(path.size()));
    // Each counted byte belongs to an abstract name, so trailing zeros must stay out:
    // "/tmp/.X11-unix/X0" counts 1 + 17 bytes there, and 17 + 1 with its closing null as a file.
    const socklen_t length = static_cast<socklen_t>(offsetof(sockaddr_un, sun_path) + offset +
                                                    path.size() + (abstract ? 0 : 1));
    const int fd = ::socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0);
    if (fd < 0) return false;
    const bool connected = ::connect(fd, reinterpret_cast<const sockaddr*>(&address), length) == 0;
    ::close(fd);
    return connected;
}

bool WaylandReachable() {
    const QString name = qEnvironmentVariable("WAYLAND_DISPLAY");
    if (name.isEmpty()) return false;
    const QString path =
        QDir::isAbsolutePath(name) ? name : qEnvironmentVariable("XDG_RUNTIME_DIR") + u'/' + name;
    return ConnectUnix(QFile::encodeName(path), false);
}

// A local X display (":0", "unix:0", ":1.0") is tried on its socket; a
// display on another host is left to Qt, which reaches it over the network.
bool X11Reachable(bool& tried) {
    tried = false;
    const QString display = qEnvironmentVariable("DISPLAY");
    if (display.isEmpty()) return false;
    static const QRegularExpression local(QStringLiteral("^(?:unix)?:(\\d+)(?:\\.\\d+)?$"));
    const QRegularExpressionMatch match = local.match(display);
    if (!match.hasMatch()) return true;
    tried = true;
    // Only the display number names the socket: ":1.0" gives X1.
    const QByteArray socket = "/tmp/.X11-unix/X" + match.captured(1).toLatin1();
    return ConnectUnix(socket, true) || ConnectUnix(socket, false);
}

}  // namespace

bool DisplayReachable(QString* why) {
    // Only the first entry counts, and kind drops its options: "wayland-egl;xcb" gives
    // wayland-egl.
    const QString platform = qEnvironmentVariable("QT_QPA_PLATFORM").section(u';', 0, 0).trimmed();
    const QString kind = platform.section(u':', 0, 0);
    if (!kind.isEmpty() && kind != QLatin1String("xcb") &&
        !kind.startsWith(QLatin1String("wayland")))
        return true;
    // A named platform limits the test to its own kind of socket; with none named, both are tried.
    if (kind != QLatin1String("xcb") && WaylandReachable()) return true;
    bool tried = false;
    if (!kind.startsWith(QLatin1String("wayland")) && X11Reachable(tried)) return true;
    if (why) {
        const QString display = qEnvironmentVariable("DISPLAY");
        const QString wayland = qEnvironmentVariable("WAYLAND_DISPLAY");
        if (display.isEmpty() && wayland.isEmpty()) {
            *why = QStringLiteral("neither DISPLAY nor WAYLAND_DISPLAY is set");
        } else {
            QStringList parts;
            if (!display.isEmpty())
                parts << QStringLiteral("the X display %1 does not answer").arg(display);
            if (!wayland.isEmpty())
                parts << QStringLiteral("the Wayland display %1 does not answer").arg(wayland);
            *why = parts.join(QStringLiteral(" and "));
        }
    }
    return false;
}

}  // namespace platform
