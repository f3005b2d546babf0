// The one check every folder-tree deletion passes: a folder that the system, a user profile or
// the shell needs, or a folder holding one, is never deleted, however the path to it is spelled.
#pragma once

#include <string>

// True when path must not be deleted as a tree (nor removed as a folder):
//  - a drive root in any spelling ("C:", "C:\", "C:/", "\", "C:\App\..", "\\?\C:\", "\\.\C:\")
//    and a network share root ("\\server\share", "\\?\UNC\server\share");
//  - a path that is not fully qualified ("App", "C:App", "\App"): it names a different folder
//    for every current folder;
//  - a device or volume path other than a drive's ("\\?\Volume{...}\", "\\.\PhysicalDrive0"),
//    which cannot be compared with the folders below;
//  - the Windows folder, its system folders, the Program Files and Common Files roots, the
//    profile root, every user profile listed by the system (All Users, Public, Default too), the
//    temporary folder and every folder of the shell (Desktop, Documents, AppData, Start Menu...);
//  - any folder holding one of those.
// Paths are compared as full long paths, ignoring case: "." and "..", "/" for "\", 8.3 names,
// trailing dots and blanks and a trailing backslash make no difference, and a folder reached
// through a junction or link is compared by the path it really has as well.
bool IsProtectedFolder(const std::string& path);

// The fully qualified form of path that the deletion works on and the guard compares: "\\?\"
// and "\\.\" forms of drive and UNC paths unwrapped, "." and ".." resolved, "/" made "\",
// trailing dots and blanks of each name dropped, every existing name in its long form, no
// trailing backslash except after a drive ("C:\"). Empty when path is not fully qualified or
// holds "*" or "?".
std::string NormalisedFolderPath(const std::string& path);
