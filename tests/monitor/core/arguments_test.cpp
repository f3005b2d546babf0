// core-test: portable
// Reading the command line: the modes, their values and what is wrong with
// a command line, from the bytes the system passes; and the texts the command
// line shows, aligned and on one line as a reader sees them.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "cli/CommandLine.h"
#include "cli/Text.h"

namespace {

// One row of the table: the words of a command line and what parsing them must give. A row whose
// mode is Invalid is checked by its error text alone, so its view and file are not compared; in
// the other rows the error is not looked at.
struct ParseCase {
    const char* name;
    std::vector<std::string> arguments;
    CommandMode mode;
    // The summary as a number: day is 0, week 1, month 2 and year 3. Rows for modes without a
    // summary expect 0 as well, so 0 alone does not tell that a day was asked for.
    int view;
    // Compared byte for byte with the parsed name, so that a name that is no UTF-8 must come
    // through unchanged. Empty where the mode takes no file.
    const char* file;
    const char* error;  // a part of the error text
};

// Names a test after its row instead of its index. googletest accepts letters, digits and
// underscores here and wants the names unique within the suite, so a new row needs a name of its
// own without spaces or dashes.
std::string CaseName(const ::testing::TestParamInfo<ParseCase>& info) { return info.param.name; }

// Holds no state: parsing depends on the words of the row alone, so the rows can run in whatever
// order.
class ParseTest : public ::testing::TestWithParam<ParseCase> {};

TEST_P(ParseTest, ReadsTheModeAndItsValues) {
    const ParseCase& c = GetParam();
    const CommandLine command = ParseCommandLine(c.arguments);
    EXPECT_EQ(command.Mode, c.mode);
    // A wrong command line is judged by a piece of its message, so the wording around it may
    // change without touching the table. The return matters: the checks below compare values that
    // an Invalid row does not state.
    if (c.mode == CommandMode::Invalid) {
        EXPECT_NE(command.Error.find(c.error), std::string::npos) << command.Error;
        return;
    }
    EXPECT_EQ(command.View, c.view);
    EXPECT_EQ(command.File, c.file);
    // What the monitor gets must be the user's words less those meant for Qt, in their order and
    // spelling. {"-platform", "offscreen", "/debug", "-reverse"} leaves {"/debug"}, and "/DEBUG"
    // stays in capitals. The filter knows just the three Qt words used in the table; a row with
    // another one must add it here.
    if (c.mode == CommandMode::Monitor) {
        std::vector<std::string> own;
        for (const std::string& word : c.arguments)
            if (word != "-platform" && word != "offscreen" && word != "-reverse")
                own.push_back(word);
        EXPECT_EQ(command.MonitorArguments, own);
    }
}

// The rows come in near pairs that differ in one point: "--quota --json" and "--json --quota" are
// both the quota, but "--json" alone lacks its summary; "-platform" passes before the monitor
// starts and is an unknown option in an export; "--help" wins even after a complete export.
INSTANTIATE_TEST_SUITE_P(
    Arguments, ParseTest,
    ::testing::ValuesIn(std::vector<ParseCase>{
        {"None", {}, CommandMode::Monitor, 0, "", ""},
        {"Debug", {"/debug"}, CommandMode::Monitor, 0, "", ""},
        {"DebugInCapitals", {"/DEBUG"}, CommandMode::Monitor, 0, "", ""},
        {"QtOptions",
         {"-platform", "offscreen", "/debug", "-reverse"},
         CommandMode::Monitor,
         0,
         "",
         ""},
        {"QtOptionInAnExport",
         {"--export", "day", "x", "-platform", "xcb"},
         CommandMode::Invalid,
         0,
         "",
         "unknown option '-platform'"},
        {"Help", {"--help"}, CommandMode::Help, 0, "", ""},
        {"ShortHelp", {"-h"}, CommandMode::Help, 0, "", ""},
        {"HelpAfterAnExport", {"--export", "day", "x.csv", "--help"}, CommandMode::Help, 0, "", ""},
        {"Version", {"--version"}, CommandMode::Version, 0, "", ""},
        {"ExportDay", {"--export", "day", "out.csv"}, CommandMode::Export, 0, "out.csv", ""},
        {"ExportYear",
         {"--export", "Year", "/tmp/y.csv"},
         CommandMode::Export,
         3,
         "/tmp/y.csv",
         ""},
        {"ExportToAFileThatLooksLikeAnOption",
         {"--export", "week", "-w.csv"},
         CommandMode::Export,
         1,
         "-w.csv",
         ""},
        {"ExportToStandardOutput", {"--export", "month", "-"}, CommandMode::Export, 2, "-", ""},
        // A name that is no UTF-8 keeps its bytes.
        {"ExportToANameThatIsNoUtf8",
         {"--export", "MONTH", "log-\xff\xfe-caf\xe9.csv"},
         CommandMode::Export,
         2,
         "log-\xff\xfe-caf\xe9.csv",
         ""},
        {"ReportWeek", {"--report", "week"}, CommandMode::Report, 1, "", ""},
        {"JsonMonth", {"--json", "month"}, CommandMode::Json, 2, "", ""},
        {"JsonWithoutView", {"--json"}, CommandMode::Invalid, 0, "", "'--json' needs a summary"},
        {"JsonOfNoView", {"--json", "hour"}, CommandMode::Invalid, 0, "", "'hour' is no summary"},
        {"Quota", {"--quota"}, CommandMode::Quota, 0, "", ""},
        {"QuotaAsJson", {"--quota", "--json"}, CommandMode::Quota, 0, "", ""},
        {"JsonOfTheQuota", {"--json", "--quota"}, CommandMode::Quota, 0, "", ""},
        {"QuotaWithMore", {"--quota", "day"}, CommandMode::Invalid, 0, "", "unexpected argument"},
        {"TwoQuotas", {"--quota", "--quota"}, CommandMode::Invalid, 0, "", "cannot be combined"},
        {"ReportWithoutView",
         {"--report"},
         CommandMode::Invalid,
         0,
         "",
         "'--report' needs a summary"},
        {"ReportOfNoView",
         {"--report", "hour"},
         CommandMode::Invalid,
         0,
         "",
         "'hour' is no summary"},
        {"UnknownOption",
         {"--frobnicate"},
         CommandMode::Invalid,
         0,
         "",
         "unknown option '--frobnicate'"},
        {"UnknownShortOption", {"/debug", "-x"}, CommandMode::Invalid, 0, "", "'-x'"},
        {"ExportWithoutFile",
         {"--export", "day"},
         CommandMode::Invalid,
         0,
         "",
         "a summary and a file"},
        {"ExportWithoutView", {"--export"}, CommandMode::Invalid, 0, "", "'--export' needs"},
        {"ExportOfNoView",
         {"--export", "fortnight", "x"},
         CommandMode::Invalid,
         0,
         "",
         "'fortnight' is no summary"},
        {"ExportWithMore",
         {"--export", "day", "x", "y"},
         CommandMode::Invalid,
         0,
         "",
         "unexpected argument 'y'"},
        {"ExportWithDebug",
         {"/debug", "--export", "day", "x"},
         CommandMode::Invalid,
         0,
         "",
         "cannot be combined"},
        {"TwoExports",
         {"--export", "day", "x", "--export", "week", "y"},
         CommandMode::Invalid,
         0,
         "",
         "cannot be combined"},
    }),
    CaseName);

// Bytes outside a valid UTF-8 sequence are replaced one for one, not one mark for a whole broken
// run, so the number of marks tells how many bytes were bad.
TEST(ShownTextTest, EachByteOfNoUtf8SequenceShowsAsTheReplacementCharacter) {
    struct Case {
        std::string bytes;
        std::string shown;
    };
    // U+FFFD in UTF-8. It is three bytes long, so one bad byte grows to three in the shown text.
    const std::string r = "\xEF\xBF\xBD";
    const std::vector<Case> cases = {
        {"plain", "plain"},
        {"caf\xC3\xA9 \xE2\x82\xAC \xF0\x9F\x98\x80", "caf\xC3\xA9 \xE2\x82\xAC \xF0\x9F\x98\x80"},
        {"log-\xFF\xFE-caf\xE9.csv", "log-" + r + r + "-caf" + r + ".csv"},
        {"\xC0\xAF", r + r},                  // overlong
        {"\xED\xA0\x80", r + r + r},          // a surrogate
        {"\xE2\x82", r + r},                  // cut at the end
        {"\xE2\x82x", r + r + "x"},           // cut inside
        {"\xF4\x90\x80\x80", r + r + r + r},  // beyond U+10FFFF
    };
    // The valid text in the second row, with characters of two, three and four bytes, must pass
    // unchanged; the rows below it break one rule of UTF-8 at a time.
    for (const Case& c : cases) EXPECT_EQ(cli::ShownText(c.bytes), c.shown) << c.bytes;
}

// Width is counted in UTF-16 units, not in bytes: the padding of the report's columns depends on
// it, since a region's decimal mark may take several bytes.
TEST(ShownTextTest, ColumnsAreCountedByCharacterAndWhiteSpaceIsUnicodes) {
    EXPECT_EQ(cli::TextWidth("0,001"), 5u);
    // The literal is split after \xAB because a hex escape runs on over hex digits: "\xAB5" would
    // be read as one escape and not as a byte and the digit 5.
    EXPECT_EQ(cli::TextWidth("1\xD9\xAB" "5"), 3u);         // an Arabic decimal mark
    EXPECT_EQ(cli::TextWidth("\xF0\x9F\x98\x80"), 2u);      // beyond U+FFFF: two units
    // Three units wide in a column of five, so two spaces go in front. Counting its four bytes
    // would give one space and shift the column.
    EXPECT_EQ(cli::RightAligned("1\xD9\xAB" "5", 5), "  1\xD9\xAB" "5");
    // Seven characters in a column of four: a text wider than its column is kept whole, not cut.
    EXPECT_EQ(cli::LeftAligned("06/2024", 4), "06/2024");
    EXPECT_EQ(cli::LeftAligned("ab", 4), "ab  ");

    // Simplified turns a run of white space into one space and drops it at both ends. The no-break
    // space, C2 A0, counts as white space, and so does the line break, which is what keeps an
    // error text on one line.
    EXPECT_EQ(cli::Simplified("  disk\tI/O\r\n error \xC2\xA0 "), "disk I/O error");
    // The ideographic space U+3000 becomes a plain space between a and b, and the line separator
    // U+2028 at the end goes.
    EXPECT_EQ(cli::Simplified("a\xE3\x80\x80" "b\xE2\x80\xA8"), "a b");
    EXPECT_EQ(cli::Simplified(" \n "), "");
    // Trimmed works at the ends alone: the two spaces inside stay, as the gaps between a table's
    // columns must.
    EXPECT_EQ(cli::Trimmed("  Period  Up  \xC2\xA0"), "Period  Up");
    // A byte that is no UTF-8 is not taken for white space, so it stops the trimming.
    EXPECT_EQ(cli::Trimmed("x\xFF "), "x\xFF");
}

}  // namespace
