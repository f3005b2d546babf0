#include "platform/gui/Shell.h"

#include <QDesktopServices>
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

void ShellOpen(const QString& target) {
    if (Handler()) {
        Handler()(target);
        return;
    }
    if (target.isEmpty()) return;
    QDesktopServices::openUrl(TargetUrl(target));
}

void SetShellHandler(ShellHandler handler) { Handler() = std::move(handler); }

}  // namespace platform
