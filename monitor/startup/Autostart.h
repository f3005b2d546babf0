#pragma once

#include <QString>

// Starting Bytewell when the user logs in: a desktop entry in the user's
// autostart folder, $XDG_CONFIG_HOME/autostart/bytewell.desktop (by default
// ~/.config/autostart). The file itself is the setting: nothing about it is
// kept in the database, so a file the user or the desktop removed, or
// disabled with Hidden=true, reads as off.

QString AutostartFilePath();

// Whether the file is there and not disabled.
bool AutostartEnabled();

// The entry's text for a program started as programPath.
QString AutostartEntry(const QString& programPath);

// Writes the entry (whole, or not at all) or removes the file. Throws
// std::runtime_error with a text for the user when it cannot.
void SetAutostart(bool enabled, const QString& programPath);
