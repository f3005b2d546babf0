// The uninstaller's command line: its switches, and the arguments that may name a log.
//
// A switch starts with "/" or "-" and is recognised in any case: "s" (silent), "log=FILE" (the
// report; FILE may be quoted and hold blanks), "preview", "norestart", and "?" or "help". Every
// other argument is tried as a log, in order; a switch never is.
#pragma once

#include <string>
#include <vector>

struct TCommandLine {
    bool Silent = false;
    bool Preview = false;
    bool NoRestart = false;
    bool Help = false;
    // "/log=FILE": the report's file as given (quotes removed), empty without the switch.
    std::string ReportFile;
    // The arguments that are no switch, in order: each may name the log.
    std::vector<std::string> LogCandidates;
    // Not empty when the switches cannot be used together as given ("/preview" without
    // "/log=FILE", "/log" without a file): what is wrong, for the usage box.
    std::string Misuse;
};

TCommandLine ParseCommandLine(const std::vector<std::string>& args);

// The usage box's text: every switch and every exit code.
std::string UsageText();

// The process exit codes.
inline constexpr int kExitSucceeded = 0;
inline constexpr int kExitFailed = -1;
// The switches were misused (ERROR_INVALID_PARAMETER).
inline constexpr int kExitUsage = 87;
// Done, but the report asked for with "/log=FILE" could not be written (ERROR_WRITE_FAULT).
inline constexpr int kExitReportNotWritten = 29;
// Done, and Windows must restart to finish; with "/norestart" only (ERROR_SUCCESS_REBOOT_REQUIRED).
inline constexpr int kExitRestartNeeded = 3010;
