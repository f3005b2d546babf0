#pragma once

#include <string>

// Starting the program when the user logs in. The system's own record is the
// setting: nothing about it is kept in the database, so an entry the user or
// the desktop removed, or disabled, reads as off.
//
// On Linux the record is a desktop entry in the user's autostart folder,
// $XDG_CONFIG_HOME/autostart/bytewell.desktop (by default ~/.config/autostart),
// off when it is missing or says Hidden=true. On Windows it is the value
// "Bytewell" of the user's Run key, which holds the program's quoted path:
// HKEY_CURRENT_USER\Software\Microsoft\Windows\CurrentVersion\Run.
namespace platform {

// Where the record is: the desktop entry's path, the Run key's value.
std::string AutostartPlace();

// Whether the record is there and not disabled.
bool AutostartEnabled();

// The record's content for a program started as programPath: the desktop
// entry's text, the Run value's command.
std::string AutostartEntry(const std::string& programPath);

// Writes the record (a desktop entry whole, or not at all) or removes it.
// Throws std::runtime_error with a text for the user, naming the place, when
// it cannot.
void SetAutostart(bool enabled, const std::string& programPath);

}  // namespace platform
