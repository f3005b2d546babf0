#pragma once

#include <QString>
#include <functional>

// The desktop's folder chooser.
namespace platform {

// Shows the folder chooser with the given title, starting in the user's home
// folder, and returns the chosen folder's path, or defaultPath when the user
// cancels or the choice is no local folder.
QString PickFolder(const QString& title, const QString& defaultPath);

// A test chooses instead of a user: the handler gets the title and returns the
// chosen folder, or an empty text for a cancelled chooser.
using FolderPickerHandler = std::function<QString(const QString& title)>;
void SetFolderPickerHandler(FolderPickerHandler handler);

}  // namespace platform
