#pragma once

#include <QString>
#include <functional>

// Opening documents and web pages with the desktop's handler.
namespace platform {

enum class ShellResult { Opened, NotFound, NoHandler };

// A path or a web address. NotFound: a path that names no file; NoHandler:
// the desktop has no program that opens it (or refused to start one).
ShellResult ShellOpen(const QString& target);

// Stands in for the desktop: answers true when it opened the target.
using ShellHandler = std::function<bool(const QString& target)>;
void SetShellHandler(ShellHandler handler);

}  // namespace platform
