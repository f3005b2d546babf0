// core-test: portable
// The command line's modes through their entry, RunCommand, on a real
// database in a portable program folder: what they write, their exit codes,
// the export file replaced whole, and the database left as it was. (The
// program itself, started as a process: ../commandline_test.cpp.)
#include <gtest/gtest.h>

#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include "cli/CommandLine.h"
#include "platform/Database.h"
#include "platform/Files.h"
#include "platform/LocalTime.h"
#include "platform/Places.h"
#include "platform/Region.h"
#include "startup/MonitorState.h"
#include "startup/ProgramName.h"
#include "store/TrafficDb.h"
#include "support/portable/Databases.h"
#include "support/portable/Scratch.h"

#ifndef _WIN32
#include <unistd.h>
#endif

namespace {

using fixtures::ReadAll;

// The log the export tests share: a session, a run marker, a session over
// midnight into the new year, and two short ones.
const char* const kHistory =
    "INSERT INTO Log VALUES ('2025-12-30 10:00:00', '2025-12-30 11:00:00', 80794, 1264190, 3.25);"
    "INSERT INTO Log VALUES ('2025-12-30 11:00:00', '2025-12-30 12:00:00', 0, 0, 0);"
    "INSERT INTO Log VALUES ('2025-12-31 23:30:00', '2026-01-01 00:30:00', 1024, 10240, 7);"
    "INSERT INTO Log VALUES ('2026-01-02 08:00:00', '2026-01-02 09:00:00', 512, 3072, 3.999);"
    "INSERT INTO Log VALUES ('2026-02-14 12:00:00', '2026-02-14 12:10:00', 10, 72, 12.05);";

// The day export of kHistory, newest day first, in KB cut to two places, not rounded: 10 bytes
// sent are 0.0098 KB and show as 0.00, and a speed of 3.999 as 3.99. The marker row counts in the
// average, so 3.25 and 0 give 1.625, shown as 1.62. The session over midnight stands wholly on the
// day it began, 20251231.
const char* const kHistoryPerDay =
    "Period,KBDown,KBUp,AvgSpeed\r\n"
    "20260214,0.07,0.00,12.05\r\n"
    "20260102,3.00,0.50,3.99\r\n"
    "20251231,10.00,1.00,7.00\r\n"
    "20251230,1234.56,78.90,1.62\r\n";

// What one run left behind. The exit code starts at -1, which no test expects, so a result that
// was never filled cannot pass for a success.
struct Result {
    int exitCode = -1;
    std::string out;
    std::string err;
};

// Counts line ends, not lines: a text without a final newline counts one less. A result of 1 for
// an error text thus means one line that is also ended.
std::size_t Lines(const std::string& text) {
    std::size_t lines = 0;
    for (const char c : text) lines += c == '\n';
    return lines;
}

bool Contains(const std::string& text, const std::string& part) {
    return text.find(part) != std::string::npos;
}

bool StartsWith(const std::string& text, const std::string& start) {
    // A text shorter than the start compares as unequal; compare limits the length to what is
    // there, so no check of the size is needed.
    return text.compare(0, start.size(), start) == 0;
}

// The day as the report labels it: "dd/MM".
std::string DayLabel(const platform::Date& day) {
    // Five characters and the final null fit with room to spare.
    char label[8];
    std::snprintf(label, sizeof label, "%02d/%02d", day.Day(), day.Month());
    return label;
}

// The day as the export's Period column writes it, so 14 February 2026 is 20260214.
std::string Compact(const platform::Date& day) {
    char text[12];
    std::snprintf(text, sizeof text, "%04d%02d%02d", day.Year(), day.Month(), day.Day());
    return text;
}

// Sets a variable of the test process itself, replacing an earlier value. The commands run in this
// process, so they see it at once.
void SetVariable(const char* name, const std::string& value) {
#ifdef _WIN32
    _putenv_s(name, value.c_str());
#else
    ::setenv(name, value.c_str(), 1);
#endif
}

// Gives each test a program folder with a fresh database and a home of its own, and runs commands
// against them in the test's process. Tests change the database through Execute, compare its bytes
// before and after a run, and read the output from the Result.
class CommandTest : public ::testing::Test {
  protected:
    void SetUp() override {
        // A portable folder: the program's database beside it, the user's
        // files in a home of the test's own.
        home_ = scratch_.File("home");
        // The folder is passed to RunCommand as the program's, and the database beside the program
        // is what makes it portable.
        folder_ = scratch_.File("program");
        ASSERT_TRUE(platform::MakeFolders(home_));
        ASSERT_TRUE(platform::MakeFolders(folder_));
        SetVariable("HOME", home_);
        SetVariable("XDG_DATA_HOME", home_ + "/.local/share");
        database_ = folder_ + platform::kPathSeparator + "Bytewell.mdb";
        ASSERT_TRUE(fixtures::MakeDatabase(fixtures::FixtureFile("Bytewell.sql"), database_));
        // Sets the name the program was started by, which the hint after a wrong command line
        // repeats with its folder.
        SetStartedAs((folder_ + platform::kPathSeparator + "Bytewell").c_str());
    }
    // The region is kept for the whole process; without this the decimal comma set by one test
    // would show up in the figures of the tests after it.
    void TearDown() override { platform::SetUserRegion(std::nullopt); }

    // Opens a new connection for each call, so a test does not hold the database open while a
    // command runs unless it keeps the returned object alive.
    platform::DbConnection Connect() const {
        platform::DbConnection db;
        db.Open(fixtures::ConnectionString(database_));
        return db;
    }
    // Runs the statements of a script one after the other. The text is cut at each semicolon
    // without regard to quotes, so a value or a trigger body that contains one would be torn
    // apart. The last statement may do without its semicolon.
    void Execute(const std::string& sql) const {
        platform::DbConnection db = Connect();
        for (std::size_t from = 0; from < sql.size();) {
            const std::size_t end = sql.find(';', from);
            // Without a further semicolon end is npos, and the length is then far beyond the text;
            // substr limits it to the rest.
            const std::string statement = sql.substr(from, end - from);
            if (!statement.empty()) db.Execute(statement);
            // Must come before the step below: npos plus one wraps to 0, and the script would
            // start again from its beginning.
            if (end == std::string::npos) break;
            from = end + 1;
        }
        db.Close();
    }
    std::string Home(const std::string& name) const {
        return home_ + platform::kPathSeparator + name;
    }

    // Takes the words through ParseCommandLine and RunCommand as the program does, but collects
    // the output and errors in strings instead of the process's streams.
    Result Run(const std::vector<std::string>& arguments) const {
        Result result;
        result.exitCode =
            RunCommand(ParseCommandLine(arguments), folder_, result.out, result.err);
        return result;
    }

    // Declared first, so it is destroyed after the paths that point into it.
    fixtures::ScratchFolder scratch_;
    std::string home_;
    std::string folder_;
    std::string database_;
};

TEST_F(CommandTest, HelpVersionAndAWrongCommandLine) {
    // Help goes to the output with exit code 0 and names the database in use, so a user can see
    // which folder counts. A wrong command line writes to the error text alone.
    const Result help = Run({"--help"});
    EXPECT_EQ(help.exitCode, 0);
    EXPECT_TRUE(StartsWith(help.out, "Usage: Bytewell [/debug]\n       Bytewell --headless"))
        << help.out;
    EXPECT_TRUE(Contains(help.out, "\nDatabase: " + database_ + "\n(a portable folder"))
        << help.out;
    EXPECT_EQ(help.err, "");

    const Result version = Run({"--version"});
    EXPECT_EQ(version.exitCode, 0);
    EXPECT_EQ(version.out, "Bytewell 1.3 (Build 04)\n");

    // A name that is no UTF-8 is shown with the replacement character.
    const Result wrong = Run({"--report", "d\xff" "y"});
    // Exit code 2 is for a command line that cannot be understood; one that was understood but
    // failed gives 1 in the tests below.
    EXPECT_EQ(wrong.exitCode, 2);
    EXPECT_EQ(wrong.out, "");
    EXPECT_EQ(wrong.err, "Bytewell: 'd\xEF\xBF\xBDy' is no summary; use day, week, month or year\n"
                         "Try '" + folder_ + platform::kPathSeparator +
                             "Bytewell --help' for more information.\n");
}

TEST_F(CommandTest, TheFileIsReplacedWholeAndOnlyOnceTheExportIsComplete) {
    Execute(kHistory);
    const std::string exports = Home("exports");
    ASSERT_TRUE(platform::MakeFolders(exports));
    const std::string target = exports + platform::kPathSeparator + "log.csv";
    // Far longer than the new export, so writing over the old file in place without cutting it
    // would leave a tail of o's that the comparison finds.
    const std::string old(20000, 'o');
    ASSERT_TRUE(fixtures::WriteAll(target, old));

    // A view the database cannot give: the old file stays as it was.
    std::string view;
    {
        platform::DbConnection db = Connect();
        // The view's own SQL is read before the view is dropped, so that the same view can be made
        // again for the second half of the test.
        view = db.OpenRecordset("SELECT sql FROM sqlite_master WHERE name = 'DownloadPerYear'")
                   .Field("sql")
                   .ToText();
        db.Execute("DROP VIEW DownloadPerYear");
    }
    const Result failed = Run({"--export", "year", target});
    EXPECT_EQ(failed.exitCode, 1);
    EXPECT_EQ(failed.out, "");
    EXPECT_TRUE(StartsWith(failed.err, "Bytewell: cannot export: ")) << failed.err;
    EXPECT_EQ(Lines(failed.err), 1u) << "one line";
    // The failure is one of reading, but it must not have emptied the target already: the old
    // content is compared whole.
    EXPECT_EQ(ReadAll(target), old);
    Execute(view);

    const Result done = Run({"--export", "year", target});
    EXPECT_EQ(done.exitCode, 0) << done.err;
    // 2026 received 3072 and 72 bytes, 3144 in all or 3.07 KB, and its speeds 3.999 and 12.05
    // average to 8.02. 2025 holds the session over midnight and the marker: 3.25, 0 and 7 make
    // 3.41.
    EXPECT_EQ(ReadAll(target),
              "Period,KBDown,KBUp,AvgSpeed\r\n"
              "2026,3.07,0.50,8.02\r\n"
              "2025,1244.56,79.90,3.41\r\n");
    std::vector<std::string> names;
    for (const auto& entry :
         std::filesystem::directory_iterator(std::filesystem::u8path(exports))) {
        const std::u8string name = entry.path().filename().u8string();
        // u8string gives char8_t in C++20, which does not convert to std::string, so the bytes are
        // copied over one by one.
        names.emplace_back(name.begin(), name.end());
    }
    EXPECT_EQ(names, std::vector<std::string>{"log.csv"}) << "no temporary file left behind";
    // A file name of "-" means the output, and it carries the same bytes as a file would, with the
    // carriage returns.
    const Result toOutput = Run({"--export", "day", "-"});
    EXPECT_EQ(toOutput.exitCode, 0) << toOutput.err;
    EXPECT_EQ(toOutput.out, kHistoryPerDay);
}

TEST_F(CommandTest, ATargetThatCannotBeWrittenFailsWithItsReason) {
    ASSERT_TRUE(platform::MakeFolders(Home("a folder.csv")));
    const std::string missing =
        Home("missing") + platform::kPathSeparator + "log.csv";
    // Two ways for a target to fail: its folder does not exist, and a folder stands under the very
    // name. Neither the folder is made nor the other replaced; the message names the target and
    // then the reason, on one line.
    for (const std::string& target : {missing, Home("a folder.csv")}) {
        SCOPED_TRACE(target);
        const Result result = Run({"--export", "day", target});
        EXPECT_EQ(result.exitCode, 1);
        EXPECT_TRUE(StartsWith(result.err, "Bytewell: cannot write " + target + ": "))
            << result.err;
        EXPECT_EQ(Lines(result.err), 1u);
    }
}

// Replacing one of these files with an export would destroy the log or disturb a monitor at work,
// so the target is refused by what it is, not by how its path is spelled.
TEST_F(CommandTest, TheExportNeverWritesOntoTheDatabaseItsJournalOrItsLock) {
    Execute(kHistory);
    const std::string db = database_;
    const char s = platform::kPathSeparator;
    // The lock of a monitor that counts.
    ASSERT_TRUE(fixtures::WriteAll(db + ".lock", "4242 headless\n"));
    struct Case {
        std::string target;
        const char* what;
    };
    // The second path goes out of the program folder and back in with ".." and ".", so a
    // comparison of the plain texts would miss it. The journal files do not exist at this point:
    // the name beside the database is enough to be refused.
    std::vector<Case> cases = {
        {db, "the traffic database itself"},
        {folder_ + s + ".." + s + "program" + s + "." + s + "Bytewell.mdb",
         "the traffic database itself"},
        {db + "-journal", "journal"},
        {db + "-wal", "journal"},
        {db + ".lock", "lock file"},
    };
#ifndef _WIN32
    // Three detours to the same file. A symbolic link can be resolved by its path, but a hard link
    // is a second name of equal rank, so resolving paths does not reveal it.
    ASSERT_EQ(::symlink(db.c_str(), Home("link.mdb").c_str()), 0);
    ASSERT_EQ(::symlink(folder_.c_str(), Home("program").c_str()), 0);
    ASSERT_EQ(::link(db.c_str(), Home("hard.mdb").c_str()), 0);
    cases.push_back({Home("link.mdb"), "the traffic database itself"});
    cases.push_back({Home("hard.mdb"), "the traffic database itself"});
    cases.push_back({Home("program/Bytewell.mdb"), "the traffic database itself"});
    // Neither the link nor the journal is named directly here: the folder is a link and the file
    // is absent, so the folder has to be resolved for a file that is not there yet.
    cases.push_back({Home("program/Bytewell.mdb-wal"), "journal"});
    cases.push_back({Home("program/Bytewell.mdb.lock"), "lock file"});
#endif
    // Taken once before the loop. Comparing after each target shows which one did the harm, as the
    // trace names it.
    const std::string before = ReadAll(db);
    const std::string lockBefore = ReadAll(db + ".lock");
    for (const Case& c : cases) {
        SCOPED_TRACE(c.target);
        const Result result = Run({"--export", "day", c.target});
        EXPECT_EQ(result.exitCode, 1);
        EXPECT_TRUE(StartsWith(result.err, "Bytewell: cannot export: ")) << result.err;
        EXPECT_TRUE(Contains(result.err, c.what)) << result.err;
        EXPECT_EQ(Lines(result.err), 1u);
        EXPECT_EQ(ReadAll(db), before);
        EXPECT_EQ(ReadAll(db + ".lock"), lockBefore);
        // The refused run must not leave a journal either, neither as an export under that name
        // nor as a trace of having opened the database for writing.
        EXPECT_EQ(platform::KindOf(db + "-journal"), platform::PathKind::Missing);
        EXPECT_EQ(platform::KindOf(db + "-wal"), platform::PathKind::Missing);
    }
#ifndef _WIN32
    // Had an export replaced the link by a plain file, its path would now resolve to itself and no
    // longer to the database.
    EXPECT_EQ(platform::CanonicalPath(Home("link.mdb")), platform::CanonicalPath(db))
        << "the link stays";
#endif
}

// The older layout must be readable without being upgraded first. The byte comparison at the end
// shows that reading it for the export left the schema alone.
TEST_F(CommandTest, ADatabaseFromBeforeTheDaySummaryIsReadAsItIs) {
    ASSERT_EQ(std::remove(database_.c_str()), 0);
    ASSERT_TRUE(fixtures::MakeDatabase(fixtures::FixtureFile("bytewell-2001.sql"), database_));
    const std::string before = ReadAll(database_);
    const Result result = Run({"--export", "month", "-"});
    EXPECT_EQ(result.exitCode, 0) << result.err;
    EXPECT_EQ(result.out,
              "Period,KBDown,KBUp,AvgSpeed\r\n"
              "200303,4.98,2.14,2.58\r\n");
    EXPECT_EQ(ReadAll(database_), before) << "no upgrade from the command line";
}

TEST_F(CommandTest, ReportPrintsTheStatisticsWindowsReportAsAnAlignedTable) {
    Execute(kHistory);
    // 1 GB sent, and 648 bytes less than 2 GB received, which shows as 2: the report rounds where
    // the export cuts.
    Execute("INSERT INTO Log VALUES ('2024-06-03 10:00:00', '2024-06-03 11:00:00', "
            "1073741824, 2147483000, 5)");
    const std::string before = ReadAll(database_);
    const Result year = Run({"--report", "year"});
    EXPECT_EQ(year.exitCode, 0) << year.err;
    EXPECT_EQ(year.err, "");
    // Oldest year first, the reverse of the export. The 1274430 bytes received in 2025 are 0.0012
    // GB and show as 0.001; the 81818 sent are too few for three decimals and show as 0, as do all
    // of 2026's figures.
    EXPECT_EQ(year.out,
              "Volume Per Year (GB)\n"
              "Period  Up   Down  Total\n"
              "2024     1      2      3\n"
              "2025     0  0.001  0.001\n"
              "2026     0      0      0\n");
    EXPECT_EQ(ReadAll(database_), before);
}

TEST_F(CommandTest, TheDayReportListsTheLastFifteenDaysFromTheOldestLoggedOne) {
    // Relative to the real clock: the command line reads it.
    const platform::Date today = platform::CurrentLocalTime().GetDate();
    // The same time on the day so many days before today, in the form the Log table holds.
    const auto at = [&](int daysBack) { return today.AddDays(-daysBack).Text() + " 09:00:00"; };
    // A session that starts and ends at once, since just its day and its bytes matter here. The
    // bytes sent come before those received, as in the table's columns.
    const auto row = [&](int daysBack, long long sent, long long received) {
        return "INSERT INTO Log VALUES ('" + at(daysBack) + "', '" + at(daysBack) + "', " +
               std::to_string(sent) + ", " + std::to_string(received) + ", 1);";
    };
    // The row of 30 days ago lies outside the fifteen days and must not appear.
    Execute(row(30, 1048576, 1048576) + row(3, 524288, 1572864) + row(1, 2048, 1024));
    const Result day = Run({"--report", "day"});
    EXPECT_EQ(day.exitCode, 0) << day.err;
    const auto label = [&](int daysBack) { return DayLabel(today.AddDays(-daysBack)); };
    // The list starts at the oldest logged day within reach, three days ago. The day without a
    // session is filled in with zeros, and the list ends with the last logged day, so today has no
    // row. 2048 and 1024 bytes are 0.00195 and 0.00098 MB, shown as 0.002 and 0.001.
    EXPECT_EQ(day.out, "Volume Per Day (MB)\n"
                       "Period     Up   Down  Total\n" +
                           label(3) + "     0.5    1.5      2\n" + label(2) +
                           "       0      0      0\n" + label(1) + "   0.002  0.001  0.003\n");

    // An empty log is no error: the title and the headings come without rows, and the exit code is
    // 0.
    Execute("DELETE FROM Log");
    const Result empty = Run({"--report", "week"});
    EXPECT_EQ(empty.exitCode, 0);
    EXPECT_EQ(empty.out, "Volume Per Week (GB)\nPeriod  Up  Down  Total\n");
}

TEST_F(CommandTest, AReportThatCannotBeReadFailsWithItsReason) {
    // With the database gone the report must fail and name the file; an empty table would read as
    // a log without traffic.
    ASSERT_EQ(std::remove(database_.c_str()), 0);
    const Result result = Run({"--report", "week"});
    EXPECT_EQ(result.exitCode, 1);
    EXPECT_EQ(result.out, "");
    EXPECT_TRUE(StartsWith(result.err, "Bytewell: cannot read the report: ")) << result.err;
    EXPECT_TRUE(Contains(result.err, "Bytewell.mdb")) << result.err;
    EXPECT_EQ(Lines(result.err), 1u);
}

// A damaged summary table refuses the reports and exports made from it, and
// only those: none shows figures from a damaged table, and one that reads
// nothing of it is not refused for it. The monitor's own start, whose saves
// write both tables, refuses either.
TEST_F(CommandTest, ADamagedSummaryTableRefusesTheReportsMadeFromIt) {
    // A table to damage, the commands that must then fail, and those that must still work.
    struct Case {
        const char* table;
        std::vector<std::vector<std::string>> refused;
        std::vector<std::vector<std::string>> read;
    };
    // The month and year summaries are made from LogPerMonth, the day and week ones from
    // LogPerDay, so the two rows mirror each other. The quota works with either table damaged.
    const Case cases[] = {
        {"LogPerMonth",
         {{"--report", "month"}, {"--report", "year"}, {"--json", "year"}, {"--export", "month", "-"}},
         {{"--report", "day"}, {"--json", "week"}, {"--export", "day", "-"}, {"--quota"}}},
        {"LogPerDay",
         {{"--report", "day"}, {"--report", "week"}, {"--json", "day"}, {"--export", "week", "-"}},
         {{"--report", "month"}, {"--json", "year"}, {"--export", "year", "-"}, {"--quota"}}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.table);
        // The round before left its database damaged, so each round starts from a new one.
        ASSERT_EQ(std::remove(database_.c_str()), 0);
        ASSERT_TRUE(fixtures::MakeDatabase(fixtures::FixtureFile("Bytewell.sql"), database_));
        Execute(kHistory);
        // The table's first page made into no page of a table at all.
        std::int64_t root = 0;
        std::int64_t pageSize = 0;
        {
            platform::DbConnection db = Connect();
            // SQLite's own list of tables tells on which page the table begins; the damage can
            // then be put there and nowhere else.
            platform::DbRecordset rs = db.OpenRecordset(
                "select rootpage from sqlite_master where type = 'table' and name = ?",
                {DbValue(std::string(c.table))});
            ASSERT_FALSE(rs.IsEOF());
            root = rs.Field("rootpage").ToInt64();
            pageSize = db.OpenRecordset("PRAGMA page_size").Field("page_size").ToInt64();
            db.Close();
        }
        // Page 1 holds the file's header and the list of tables. Damage there would make the whole
        // database unreadable and not just this table.
        ASSERT_GT(root, 1);
        {
            std::fstream file(database_, std::ios::in | std::ios::out | std::ios::binary);
            // SQLite numbers its pages from 1, so page 5 of 4096 bytes begins at byte 16384. The
            // first byte of the page says what kind of page it is, and it is the one overwritten.
            file.seekp((root - 1) * pageSize);
            file.put('\x01');
            ASSERT_TRUE(file.good());
        }
        // Taken after the damage, once the stream above has been closed by the end of its block
        // and its byte has reached the file.
        const std::string before = ReadAll(database_);
        for (const std::vector<std::string>& arguments : c.refused) {
            // The second word tells the rows apart, being the summary. The remainder keeps the
            // index in range for a command of a single word, where it gives 0.
            SCOPED_TRACE(arguments.at(1 % arguments.size()));
            const Result result = Run(arguments);
            EXPECT_EQ(result.exitCode, 1) << result.out;
            // The message names the damaged table, so a failure for some other reason does not
            // pass.
            EXPECT_TRUE(Contains(result.err, "is damaged: " + std::string(c.table)))
                << result.err;
        }
        for (const std::vector<std::string>& arguments : c.read) {
            SCOPED_TRACE(arguments.at(arguments.size() - 1));
            const Result result = Run(arguments);
            EXPECT_EQ(result.exitCode, 0) << result.err;
            EXPECT_EQ(result.err, "");
        }
        EXPECT_EQ(ReadAll(database_), before) << "the damaged file is left as it was";

        // OpenTrafficDb takes no argument; the connection string comes from the shared state,
        // which has to be set before the call.
        State().ConnectionString = fixtures::ConnectionString(database_);
        platform::DbConnection db = OpenTrafficDb();
        try {
            // Checks both tables, so it must throw in either round; getting past this line is the
            // failure.
            CheckDatabase(db);
            ADD_FAILURE() << "the monitor's check took a damaged " << c.table;
        } catch (const DbError& e) {
            EXPECT_TRUE(Contains(e.what(), "is damaged: " + std::string(c.table))) << e.what();
        }
        db.Close();
    }
}

// A monitor counting beside the command line keeps its session in the
// journal; the report and the export include it, on the row the statistics
// window puts it on, and the report says up to when.
TEST_F(CommandTest, TheRunningSessionFromTheJournalCountsInTheReportAndTheExport) {
    // Taken from the real clock, as the command does, so the running session falls on the day the
    // report takes for today.
    const platform::Date today = platform::CurrentLocalTime().GetDate();
    const platform::Date yesterday = today.AddDays(-1);
    // Yesterday has a finished session of 1 MB sent and 2 MB received. Today has a marker row of
    // zeros and a journal whose totals count from its bases: 52429800 less 1000 is 50 MB received,
    // and 5244880 less 2000 is 5 MB sent. Taking the totals without the bases would show slightly
    // off.
    Execute("INSERT INTO Log VALUES ('" + yesterday.Text() + " 09:00:00', '" + yesterday.Text() +
            " 10:00:00', 1048576, 2097152, 4);"
            "INSERT INTO Log VALUES ('" + today.Text() + " 00:00:00', '" + today.Text() +
            " 00:00:00', 0, 0, 0);"
            // 50 MB received, 5 MB sent.
            "INSERT INTO SessionJournal (Id, SessionStart, WrittenAt, BootId, RecvTotal, "
            "SentTotal, RecvBase, SentBase, AvgDown, Counters, Ended) VALUES (1, '" +
            today.Text() + " 00:00:00', '" + today.Text() +
            " 00:00:30', 'boot', 52429800, 5244880, 1000, 2000, 0, '', 0)");
    const std::string before = ReadAll(database_);

    const Result day = Run({"--report", "day"});
    EXPECT_EQ(day.exitCode, 0) << day.err;
    // The time in the title is the journal's WrittenAt, not the time of the report: traffic after
    // it is not known to the command line.
    EXPECT_EQ(day.out, "Volume Per Day (MB), including the running session up to 00:00:30\n"
                       "Period  Up  Down  Total\n" +
                           DayLabel(yesterday) + "    1     2      3\n" + DayLabel(today) +
                           "    5    50     55\n");

    // The year's report holds it too; a speed report has no volume to add.
    const Result year = Run({"--report", "year"});
    EXPECT_TRUE(StartsWith(year.out, "Volume Per Year (GB), including the running session up to "
                                     "00:00:30\n"))
        << year.out;

    const Result csv = Run({"--export", "day", "-"});
    EXPECT_EQ(csv.exitCode, 0) << csv.err;
    // Here today comes first, and in KB: 50 MB are 51200.00. Its speed of 0.00 is the zero of the
    // marker and of the journal's AvgDown.
    EXPECT_EQ(csv.out, "Period,KBDown,KBUp,AvgSpeed\r\n" + Compact(today) +
                           ",51200.00,5120.00,0.00\r\n" + Compact(yesterday) +
                           ",2048.00,1024.00,4.00\r\n");
    EXPECT_EQ(ReadAll(database_), before) << "the journal is only read";

    // Without a journal (the monitor ended in order) the title is as before.
    Execute("DELETE FROM SessionJournal");
    // With the journal's row gone the title must lose its addition, and not keep it with an empty
    // time.
    const Result saved = Run({"--report", "day"});
    EXPECT_TRUE(StartsWith(saved.out, "Volume Per Day (MB)\n")) << saved.out;
}

// The user's marks: a decimal comma in the report's values and in the
// quota's share left, no grouping in either.
TEST_F(CommandTest, TheReportAndTheQuotaShowTheUsersMarks) {
    // The group mark is set to a point so that grouping would be seen: the quota's maximum must
    // read 1000 MB, not 1.000 MB.
    platform::Region region;
    region.Decimal = ",";
    region.Group = ".";
    platform::SetUserRegion(region);
    Execute("INSERT INTO Log VALUES ('2020-06-03 10:00:00', '2020-06-03 11:00:00', "
            "1610612736, 536870912, 5)");
    // 1610612736 bytes are 1.5 GB and 536870912 are 0.5, so the comma shows in both columns, while
    // the total of 2 needs none.
    const Result year = Run({"--report", "year"});
    EXPECT_EQ(year.exitCode, 0) << year.err;
    EXPECT_EQ(year.out,
              "Volume Per Year (GB)\n"
              "Period   Up  Down  Total\n"
              "2020    1,5   0,5      2\n");

    const platform::Date today = platform::CurrentLocalTime().GetDate();
    // A quoted SQL time for the day so many days before today; the rows use it for both the start
    // and the end.
    const auto day = [&](int back) { return "'" + today.AddDays(-back).Text() + " 09:00:00'"; };
    // 700 MB of 1000 used in a window of 30 days; a day before it does not count.
    Execute("INSERT INTO Log VALUES (" + day(40) + ", " + day(40) + ", 5000000000, 0, 1);"
            "INSERT INTO Log VALUES (" + day(10) + ", " + day(10) + ", 183500800, 0, 1);"
            "INSERT INTO Log VALUES (" + day(1) + ", " + day(1) + ", 0, 550502400, 1);"
            "INSERT INTO settings VALUES ('maxmbsize', '1000');"
            "INSERT INTO settings VALUES ('logperiod', '30');"
            "INSERT INTO settings VALUES ('logperiodtype', '0')");
    // Sent and received bytes count together: 183500800 is 175 MB and 550502400 is 525 MB, 700 in
    // all. The 5000000000 bytes of 40 days ago would exceed the maximum on their own, so a window
    // that reached too far back would be seen at once.
    const Result quota = Run({"--quota"});
    EXPECT_EQ(quota.exitCode, 3) << quota.err;
    const std::string expected = "Maximum:   1000 MB in 30 days\n"
                                 "Used:      700 MB\n"
                                 "Left:      300 MB (30,0 %)\n"
                                 "Window:    " + today.AddDays(-30).Text() + " to " +
                                 today.Text() + "\n"
                                 "Estimate:  ";
    // Compared up to the word Estimate and no further; the estimated figure is not fixed by the
    // test, and the check below looks at just the words that follow it.
    EXPECT_EQ(quota.out.substr(0, expected.size()), expected) << quota.out;
    EXPECT_TRUE(Contains(quota.out, " MB by the end of " + today.Text() + " at the rate so far\n"))
        << quota.out;
}

}  // namespace
