#include "platform/gui/Shell.h"

#include <QDesktopServices>
#include <QFileInfo>
#include <QUrl>

namespace platform {
namespace {

ShellHandler& Handler() {
    static ShellHandler handler;
    return handler;
}

// An address with a scheme stays as it is; anything else is a path on this
// machine, where "#" or "?" are part of the name. A one-letter scheme is a
// drive letter.
QUrl TargetUrl(const QString& target) {
    const QUrl url(target, QUrl::StrictMode);
    if (url.isValid() && url.scheme().size() > 1) return url;
    return QUrl::fromLocalFile(target);
}

}  // namespace

ShellResult ShellOpen(const QString& target) {
    if (Handler()) return Handler()(target) ? ShellResult::Opened : ShellResult::NoHandler;
    if (target.isEmpty()) return ShellResult::NotFound;
    const QUrl url = TargetUrl(target);
    // A handler started for a missing file would only show an error of its
    // own, or nothing at all.
    if (url.isLocalFile() && !QFileInfo::exists(url.toLocalFile())) return ShellResult::NotFound;
    return QDesktopServices::openUrl(url) ? ShellResult::Opened : ShellResult::NoHandler;
}

void SetShellHandler(ShellHandler handler) { Handler() = std::move(handler); }

}  // namespace platform
