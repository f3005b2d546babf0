#pragma once

#include <string>

// Where the system keeps what the core needs to find: the program file, the
// user's home and the user's data folder. UTF-8 paths without a trailing
// separator; empty (with the reason in error) when the system does not say.
namespace platform {

// The running program's own file.
std::string ProgramFile();

// The user's home: $HOME, or the account's home in the password database
// when $HOME is unset or empty, on Linux; the user's profile folder on
// Windows (%USERPROFILE%), or the root of drive C: where there is none
// (Windows 98 without profiles).
std::string HomeFolder(std::string* error = nullptr);

// The home folder the system's account records name for this user (the
// password database on Linux, the profile folder on Windows); empty when
// they name none. Start-up puts it into a HOME that is missing.
std::string AccountHomeFolder();

// The folder in which programs keep the user's data: $XDG_DATA_HOME when it
// is an absolute path, otherwise $HOME/.local/share, on Linux, with "." and
// ".." taken out; empty when HOME is no absolute path either (start-up has
// filled in a missing one). The user's application-data folder (%APPDATA%)
// on Windows.
std::string UserDataFolder(std::string* error = nullptr);

// The system's path separator.
#ifdef _WIN32
inline constexpr char kPathSeparator = '\\';
#else
inline constexpr char kPathSeparator = '/';
#endif

}  // namespace platform
