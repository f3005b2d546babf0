// The one check every deletion that reaches beyond a named file passes: a folder that the
// system, a user profile or the shell needs, or a folder holding one, is never deleted, however
// the path to it is spelled; a mask is searched only in a folder a tree deletion could take; a
// device is never taken for a file.
#pragma once

#include <string>

// Why the guard refused a path; kAllowed when it did not. GuardRuleText gives the short reason a
// removal report prints beside the refused line.
enum class TGuardRule {
    kAllowed,
    kNotFullPath,          // "App", "C:App", "\App": another folder for every current folder
    kWildcards,            // "*" or "?" in a folder name
    kDevicePath,           // "\\?\Volume{...}\", "\\.\PhysicalDrive0"
    kShareOfThisComputer,  // "\\localhost\Users": a share of this computer that is not C$ or ADMIN$
    kRoot,                 // a drive or share root
    kSystemFolder,         // a system, profile or shell folder, or one holding one
    kInsideWindows,        // at or below the Windows folder
    kDeviceName,           // CON, PRN, AUX, NUL, COM1-COM9, LPT1-LPT9, with or without extension
    kNotAFile,             // a folder where a file was named
    kNotOneKeyName,        // a registry name holding a backslash (another key's path)
    kSystemVariable,       // a variable the system itself needs (Path, ComSpec, PATHEXT...)
};
const char* GuardRuleText(TGuardRule rule);

// Whether a tree below path may be deleted (or path removed as a folder), and if not, why:
//  - a path that is not fully qualified, or holds wildcards;
//  - a drive root in any spelling ("C:", "C:\", "C:/", "\", "C:\App\..", "\\?\C:\", "\\.\C:\")
//    and a network share root ("\\server\share", "\\?\UNC\server\share");
//  - a device or volume path other than a drive's ("\\?\Volume{...}\", "\\.\PhysicalDrive0"),
//    which cannot be compared with the folders below, and a path whose last name is a device;
//  - the Windows folder, its system folders, the Program Files and Common Files roots, the
//    profile root, every user profile listed by the system (All Users, Public, Default too), the
//    temporary folder and every folder of the shell (Desktop, Documents, AppData, Start Menu...),
//    and any folder holding one of those;
//  - every folder inside the Windows folder (drivers, inf, fonts...): what the system keeps
//    there is not a product's to take as a whole;
//  - a share of this computer other than its administrative ones, whose folder cannot be told.
// Paths are compared as full long paths, ignoring case: "." and "..", "/" for "\", 8.3 names,
// trailing dots and blanks, a trailing backslash and the administrative shares of this computer
// ("\\localhost\C$\Windows") make no difference, and a folder reached through a junction or link
// is compared by the path it really has as well.
TGuardRule FolderRefusal(const std::string& path);
inline bool IsProtectedFolder(const std::string& path) {
    return FolderRefusal(path) != TGuardRule::kAllowed;
}

// Whether the files a mask (a folder and a name pattern, "C:\App\*.txt") matches may be
// searched for and deleted: only when its folder passes FolderRefusal. A path whose name holds
// no wildcard is no mask and always passes: files named one by one are deleted as written.
TGuardRule MaskRefusal(const std::string& mask);

// Whether one file that no file list of the log names (the settings file of the installation's
// entry) may be deleted: only a file (a missing one passes, there is nothing to do) that is not
// a folder, a device or a mask, whose folder passes FolderRefusal.
TGuardRule FileRefusal(const std::string& path);

// True when the last name of path is a device of the system (CON, PRN, AUX, NUL, COM1-COM9,
// LPT1-LPT9, in any case, with or without an extension, trailing blanks and dots): opening it
// opens the device wherever the folder, and deleting it can only fail.
bool IsDeviceName(const std::string& path);

// The fully qualified form of path that the deletion works on and the guard compares: "\\?\"
// and "\\.\" forms of drive and UNC paths unwrapped, administrative shares of this computer made
// local, "." and ".." resolved, "/" made "\", trailing dots and blanks of each name dropped,
// every existing name in its long form, no trailing backslash except after a drive ("C:\").
// Empty when path is not fully qualified, holds "*" or "?", or is another share of this computer.
std::string NormalisedFolderPath(const std::string& path);

// path (fully qualified, "\" as separator) with an administrative share of this computer made
// the local path: "\\localhost\C$\x", "\\127.0.0.1\c$\x", "\\<this computer>\d$\x" (its
// NetBIOS, DNS or full DNS name) give "C:\x" or "D:\x"; "\\...\ADMIN$\x" gives the Windows
// folder + "\x". Empty for another share of this computer ("\\localhost\Users"); any other path
// comes back unchanged.
std::string LocalPathOfShare(const std::string& path);
