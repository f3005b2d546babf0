#pragma once

#include <string>

// The monitor's own files hold the user's traffic history: the database, its
// journal, the counter lock and the trace are the user's alone (the folders
// for them are made so by MakeFolders, platform/Files.h). Paths are in the
// system's encoding for file names.
namespace platform {

// Takes every access of the group and of others away from a file the user
// owns (0644 becomes 0600; on Windows a file inherits its folder's access and
// there is nothing to take away). A missing file, or one that somebody else
// owns (a folder shared on purpose), is left alone. Returns an empty text, or
// the reason the change failed.
std::string KeepPrivate(const std::string& file);

}  // namespace platform
