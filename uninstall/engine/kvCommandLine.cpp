/*
 * Sorts the program's arguments into switches and possible log names, then checks whether the
 * switches make sense together. Parsing only records: it opens no file and shows no message, so
 * the caller has to act on Help and Misuse before it starts a removal. The usage text repeats the
 * switches and exit codes by hand and must change along with them.
 */
#include "engine/kvCommandLine.h"

#include "support/kvStrings.h"

namespace {

// The part of a switch after its "/" or "-", or empty when arg is no switch.
std::string_view SwitchName(const std::string& arg) {
    // A lone "/" or "-" is no switch. The empty result matches none of the names, so the argument
    // ends up among the log candidates.
    if (arg.size() < 2 || (arg[0] != '/' && arg[0] != '-')) return std::string_view();
    return std::string_view(arg).substr(1);
}

std::string Unquoted(std::string_view text) {
    // Blanks outside the quotes go, those inside stay. The size test keeps a single quote mark
    // from counting as both the opening and the closing one.
    std::string s = Trim(text);
    if (s.size() >= 2 && s.front() == '"' && s.back() == '"') s = s.substr(1, s.size() - 2);
    return s;
}

}  // namespace

TCommandLine ParseCommandLine(const std::vector<std::string>& args) {
    TCommandLine line;
    bool logSwitch = false;
    for (const std::string& arg : args) {
        const std::string_view name = SwitchName(arg);
        if (SameText(name, "s")) {
            line.Silent = true;
        } else if (SameText(name, "preview")) {
            line.Preview = true;
        } else if (SameText(name, "norestart")) {
            line.NoRestart = true;
        } else if (name == "?" || SameText(name, "help")) {
            line.Help = true;
        } else if (SameText(name, "log") ||
                   (name.size() >= 4 && SameText(name.substr(0, 4), "log="))) {
            logSwitch = true;
            // "log=out.txt" gives "out.txt"; "log" and "log=" have nothing after the fourth
            // character and give an empty name. The last such switch wins, so a bare "/log" after
            // "/log=a.txt" clears the name again.
            line.ReportFile = name.size() > 4 ? Unquoted(name.substr(4)) : std::string();
        } else {
            // An unknown switch such as "/x" lands here too and is not reported as misuse.
            line.LogCandidates.push_back(arg);
        }
    }
    // Checked after the loop, so the order of the switches does not matter. Only one message is
    // kept: "/preview /log" gets the one about "/log".
    if (logSwitch && line.ReportFile.empty()) {
        line.Misuse = "/log needs the name of the report file: /log=FILE";
    } else if (line.Preview && line.ReportFile.empty()) {
        line.Misuse = "/preview needs /log=FILE: the preview's report is its only result.";
    }
    return line;
}

std::string UsageText() {
    return "Uninstall.exe [switches] [install.log]\r\n"
           "\r\n"
           "/s\tsilent: no window; every question answered as the installer meant\r\n"
           "/log=FILE\twrites a report of every action to FILE (quote a name with blanks)\r\n"
           "/preview\tdecides everything as the removal would, changes nothing; needs /log=FILE\r\n"
           "/norestart\tnever restarts Windows; exit code 3010 when a restart is needed\r\n"
           "/?\tthis help\r\n"
           "\r\n"
           "Switches may also start with \"-\", in any case. Any other argument may name the\r\n"
           "installation log; without one, install.log beside the program is used.\r\n"
           "\r\n"
           "Exit codes:\r\n"
           "0\tremoved (or, with /preview, the removal would succeed)\r\n"
           "3010\tremoved; Windows must restart to finish (with /norestart)\r\n"
           "-1\tnot removed: no log, no rights, cancelled or failed (255 under Wine)\r\n"
           "29\tremoved, but the report could not be written\r\n"
           "87\tthe switches were misused (/preview without /log=FILE, /log without a file)";
}
