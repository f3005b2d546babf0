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

// The folder in which programs keep the user's data: $XDG_DATA_HOME when it
// is an absolute path, otherwise ~/.local/share, on Linux; the user's
// application-data folder (%APPDATA%) on Windows.
std::string UserDataFolder(std::string* error = nullptr);

// The system's path separator.
#ifdef _WIN32
inline constexpr char kPathSeparator = '\\';
#else
inline constexpr char kPathSeparator = '/';
#endif

}  // namespace platform
