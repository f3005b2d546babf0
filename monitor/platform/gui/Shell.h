#pragma once

#include <QString>
#include <functional>

// Opening documents and web pages with the desktop's handler.
namespace platform {

// A path or a web address; failures are ignored.
void ShellOpen(const QString& target);

using ShellHandler = std::function<void(const QString& target)>;
void SetShellHandler(ShellHandler handler);

}  // namespace platform
