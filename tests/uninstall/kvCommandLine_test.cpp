// The command line: which arguments are switches, which are tried as the log, and which
// combinations are refused before anything runs.
#include "engine/kvCommandLine.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace {

// Runs ParseCommandLine over a table of argument lists and compares seven fields of the result
// with each row, then checks the usage text on its own. Each row becomes a test of its own, so one
// failing row does not hide the rest. Together the rows fix which odd arguments make a line
// refused and which are merely kept as candidates.
struct TLineCase {
    // Becomes the last part of the test's name, so it must be unique in the table and valid in a
    // GoogleTest name: letters, digits and underscores.
    const char* name;
    std::vector<std::string> args;
    bool silent, preview, noRestart, help;
    // Empty both when no /log= is given and when its value comes out empty, as in
    // LogWithOnlyQuotes.
    const char* reportFile;
    // Order counts, because vectors compare element by element.
    std::vector<std::string> candidates;
    // Switches are still read on a refused line: PreviewWithoutLog expects silent and preview to
    // be set as well.
    bool misused;
};

const TLineCase kLineCases[] = {
    {"Nothing", {}, false, false, false, false, "", {}, false},
    {"SilentAnyCase", {"/S", "-s"}, true, false, false, false, "", {}, false},
    {"SAloneIsALogName",
     {"s", "install.log"},
     false,
     false,
     false,
     false,
     "",
     {"s", "install.log"},
     false},
    {"LogAndPreview",
     {"/preview", "/log=C:\\r.txt"},
     false,
     true,
     false,
     false,
     "C:\\r.txt",
     {},
     false},
    {"AnyOrderAndCase",
     {"-LOG=C:\\r.txt", "C:\\App\\install.log", "/NoRestart", "-PREVIEW", "/s"},
     true,
     true,
     true,
     false,
     "C:\\r.txt",
     {"C:\\App\\install.log"},
     false},
    // The C runtime keeps the blanks of /log="C:\My Reports\r.txt" and drops its quotes; a
    // quote that reaches the switch is dropped here.
    {"BlanksInTheFile",
     {"/log=C:\\My Reports\\r.txt"},
     false,
     false,
     false,
     false,
     "C:\\My Reports\\r.txt",
     {},
     false},
    {"QuotedFile",
     {"/log=\"C:\\My Reports\\r.txt\""},
     false,
     false,
     false,
     false,
     "C:\\My Reports\\r.txt",
     {},
     false},
    {"TheLastLogWins",
     {"/log=a.txt", "/log=b.txt"},
     false,
     false,
     false,
     false,
     "b.txt",
     {},
     false},
    {"HelpForms", {"/?", "-help"}, false, false, false, true, "", {}, false},
    {"HelpUpperCase", {"/HELP"}, false, false, false, true, "", {}, false},
    // Arguments that merely look like switches are still tried as logs.
    {"UnknownSwitchesAreLogCandidates",
     {"/x", "-logfile", "/log", "/previewer", "-", "/"},
     false,
     false,
     false,
     false,
     "",
     {"/x", "-logfile", "/previewer", "-", "/"},
     true},
    {"PreviewWithoutLog", {"/preview", "/s"}, true, true, false, false, "", {}, true},
    {"LogWithoutFile", {"/log="}, false, false, false, false, "", {}, true},
    {"LogWithOnlyQuotes", {"/log=\"\""}, false, false, false, false, "", {}, true},
    {"NoRestartAlone", {"/norestart"}, false, false, true, false, "", {}, false},
};

class Switches : public ::testing::TestWithParam<TLineCase> {};

TEST_P(Switches, ReadsSwitchesAndCandidates) {
    const TLineCase& c = GetParam();
    // The list holds no program name: the row Nothing passes an empty one and expects no misuse.
    const TCommandLine line = ParseCommandLine(c.args);
    EXPECT_EQ(line.Silent, c.silent);
    EXPECT_EQ(line.Preview, c.preview);
    EXPECT_EQ(line.NoRestart, c.noRestart);
    EXPECT_EQ(line.Help, c.help);
    EXPECT_EQ(line.ReportFile, c.reportFile);
    EXPECT_EQ(line.LogCandidates, c.candidates);
    EXPECT_EQ(!line.Misuse.empty(), c.misused) << line.Misuse;
}

INSTANTIATE_TEST_SUITE_P(Cases, Switches, ::testing::ValuesIn(kLineCases),
                         [](const auto& info) { return std::string(info.param.name); });

TEST(SwitchesUsage, NamesEverySwitchAndExitCode) {
    const std::string usage = UsageText();
    // The two constants are turned into text here, so the usage text must follow when their values
    // change. The search is for substrings, which leaves wording and order free.
    const std::vector<std::string> texts = {"/s",
                                            "/log=FILE",
                                            "/preview",
                                            "/norestart",
                                            "/?",
                                            "3010",
                                            "-1",
                                            std::to_string(kExitUsage),
                                            std::to_string(kExitReportNotWritten)};
    for (const std::string& text : texts) EXPECT_NE(usage.find(text), std::string::npos) << text;
}

}  // namespace
