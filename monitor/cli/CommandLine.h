#pragma once

// The program's command line. Without options the program is the monitor in
// the tray; an option asks instead for one piece of work on the traffic log,
// done with the core alone: no window, no run marker, nothing written to the
// database, which is opened for reading only and may be in use by the monitor.
//
//     Bytewell [/debug]
//     Bytewell --headless [/debug]
//     Bytewell --export day|week|month|year FILE
//     Bytewell --report day|week|month|year
//     Bytewell --json day|week|month|year
//     Bytewell --quota [--json]
//     Bytewell --help | --version

#include <QString>
#include <QStringList>

class QTextStream;

enum class CommandMode { Monitor, Headless, Help, Version, Export, Report, Json, Quota, Invalid };

struct CommandLine {
    CommandMode Mode = CommandMode::Monitor;
    // Export and Report: the summary, 0 per day, 1 per week, 2 per month,
    // 3 per year.
    int View = 0;
    // Quota: the state as JSON instead of text.
    bool Json = false;
    // Export: the file written, or "-" for standard output.
    QString File;
    // Monitor and Headless: the monitor's own arguments (such as "/debug").
    QStringList MonitorArguments;
    // Invalid: what is wrong with the command line, for standard error.
    QString Error;
};

// Exit codes of the command-line modes (--quota adds 3, 4 and 5,
// store/QuotaWindow.h; the monitor's 3 is startup/OneCounter.h's).
inline constexpr int kExitOk = 0;
inline constexpr int kExitFailed = 1;
inline constexpr int kExitUsage = 2;

// Reads the arguments that follow the program name. Words that are no option
// are the monitor's own arguments.
CommandLine ParseCommandLine(const QStringList& arguments);

// Runs a mode other than Monitor and Headless (which run an event loop) on the database in
// appFolder and returns the exit code. Results go to out; reasons for a failure, each on one line,
// to err.
int RunCommand(const CommandLine& command, const QString& appFolder, QTextStream& out,
               QTextStream& err);
