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

#include <string>
#include <vector>

enum class CommandMode { Monitor, Headless, Help, Version, Export, Report, Json, Quota, Invalid };

struct CommandLine {
    CommandMode Mode = CommandMode::Monitor;
    // Export and Report: the summary, 0 per day, 1 per week, 2 per month,
    // 3 per year.
    int View = 0;
    // Quota: the state as JSON instead of text.
    bool Json = false;
    // Export: the file written, or "-" for standard output, as the bytes it
    // was given.
    std::string File;
    // Monitor and Headless: the monitor's own arguments (such as "/debug").
    std::vector<std::string> MonitorArguments;
    // Invalid: what is wrong with the command line, for standard error.
    std::string Error;
};

// Exit codes of the command-line modes (--quota adds 3, 4 and 5,
// store/QuotaWindow.h; the monitor's 3 is startup/OneCounter.h's).
inline constexpr int kExitOk = 0;
inline constexpr int kExitFailed = 1;
inline constexpr int kExitUsage = 2;

// Reads the arguments that follow the program name, as the system passes
// them (bytes, UTF-8 when they are text). Words that are no option are the
// monitor's own arguments.
CommandLine ParseCommandLine(const std::vector<std::string>& arguments);

// The name of a summary on the command line: "day", "week", "month", "year".
const char* ViewName(int view);

// Runs a mode other than Monitor and Headless (which run an event loop) on the
// database of a program started from appFolder and returns the exit code.
// Results are appended to out; reasons for a failure, each on one line, to
// err. Both are UTF-8, the bytes of an export written to "-" as they are.
int RunCommand(const CommandLine& command, const std::string& appFolder, std::string& out,
               std::string& err);

// The command line's whole run: RunCommand, then its results written to
// standard output and its reasons to standard error. Output that cannot be
// written (a full disk, a closed pipe) fails the work, whatever RunCommand
// answered, with the reason on standard error.
int RunCommandLine(const CommandLine& command, const std::string& appFolder);
