#pragma once

#include <QString>
#include <QStringList>

// The program's entry: prepares the hidden monitor window, the tray icon, the
// database and the settings, inserts the run marker and starts the timer.
// arguments are the command-line arguments after the program name; appFolder
// is the folder of the program file. Returns true with the program running,
// false after the failure path with every form unloaded.
bool Main(const QStringList& arguments, const QString& appFolder);
