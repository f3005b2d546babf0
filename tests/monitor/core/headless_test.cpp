// The real program without a display: the headless monitor counting real
// traffic in a network namespace of its own and ending on each ending signal
// with its session saved, never mapping Qt's GUI libraries; the windowed
// program refusing to start without a display (or, on Windows, without
// windows in its build); and one counter per database, however the two
// starts are made, and after a kill -9.
// core-test: portable

#include <gtest/gtest.h>

#include <algorithm>
#include <csignal>
#include <functional>
#include <optional>
#include <string>
#include <vector>

#include "platform/Files.h"
#include "platform/IfTable.h"
#include "platform/Places.h"
#include "startup/OneCounter.h"
#include "support/portable/Netns.h"
#include "support/portable/Process.h"
#include "support/portable/ProgramFolder.h"

#ifndef _WIN32
#include <fcntl.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <unistd.h>

#include <filesystem>
#endif

namespace {

bool Contains(const std::string& text, const std::string& part) {
    return text.find(part) != std::string::npos;
}

// The environment of a session without any display.
fixtures::EnvironmentChanges WithoutDisplay(const std::string& home) {
    // Entries are applied in order and callers rely on it: a later entry for the same name has to
    // win, as when Start appends QT_QPA_PLATFORM after the one that removes it here. HOME points
    // at the test's own folder, so that a run does not depend on the settings of whoever runs the
    // tests.
    return {{"DISPLAY", std::nullopt},
            {"WAYLAND_DISPLAY", std::nullopt},
            {"QT_QPA_PLATFORM", std::nullopt},
            {"XAUTHORITY", std::nullopt},
            {"HOME", home}};
}

// The base of the tests that run the real program. Each test gets its own object, and so a fresh
// folder with an emptied log and a copy of the program. The helpers judge a run from outside, by
// its process and by the rows it leaves in the folder's database.
class ProgramTest : public ::testing::Test {
  protected:
    // A fatal failure here keeps the test body from running, so the tests can use folder_ and
    // program_ without checking them again.
    void SetUp() override {
        folder_.emplace();
        folder_->ClearLog();
        program_ = folder_->CopyProgram();
        ASSERT_FALSE(program_.empty());
    }

    // Starts the program on the folder's database; windowed starts use the
    // offscreen platform (no tray there, so the window is shown at once).
    void Start(fixtures::Process& process, bool headless,
               const std::vector<std::string>& prefix = {}) const {
        // The windowed platform is appended last, to override the removal made by WithoutDisplay.
        fixtures::EnvironmentChanges environment = WithoutDisplay(folder_->HomeFolder());
        if (!headless) environment.push_back({"QT_QPA_PLATFORM", "offscreen"});
        std::vector<std::string> arguments = prefix;
        arguments.push_back(program_);
        if (headless) arguments.push_back("--headless");
        arguments.push_back("/debug");
        // The first word becomes the command and the rest its arguments. Without a prefix that is
        // the program itself; with "ip netns exec A" in front, ip is the command and the program's
        // path is merely its fourth argument.
        const std::string command = arguments.front();
        arguments.erase(arguments.begin());
        // A failed assertion leaves Start only, not the calling test. Callers therefore go on to
        // assert Running or a timed wait of their own.
        ASSERT_TRUE(process.Start(command, arguments, environment));
    }
    // A run's marker is a Log row with no bytes in either direction. A database that cannot be
    // read at this moment gives -1 rather than an exception, so that a caller can keep polling
    // while the program is still opening it.
    std::int64_t MarkerRows() const {
        try {
            platform::DbConnection db = folder_->Connect();
            return db
                .OpenRecordset(std::string(
                    "select count(*) as n from Log where BytesSent=0 and BytesRcvd=0"))
                .Field("n").ToInt64();
        } catch (const DbError&) {
            return -1;
        }
    }
    // Waits until the run has opened its database: its run marker joins
    // the markers that were there before.
    bool Running(fixtures::Process& process, std::int64_t markersBefore = 0) const {
        // The wait also ends when the process dies, so that a failed start does not use up the
        // whole time; the check after it then tells the two endings apart. With markersBefore at 2
        // the wait needs a third marker, and -1 from an unreadable database never satisfies the
        // default of 0.
        return fixtures::WaitUntil(
                   [&] { return !process.Running() || MarkerRows() > markersBefore; }, 10000) &&
               process.Running();
    }
    // Counts marker rows too. Unlike MarkerRows it lets a DbError through, so a database that
    // cannot be read fails the test instead of passing for a count.
    std::int64_t LogRowCount() const {
        platform::DbConnection db = folder_->Connect();
        return db.OpenRecordset(std::string("select count(*) as n from Log"))
            .Field("n").ToInt64();
    }
    // What another monitor's refusal names it by.
    static std::string ProcessNamed(const fixtures::Process& process) {
        // Only the number identifies the process, so the refusal has to hold the id of the monitor
        // that is really running.
        return "process " + std::to_string(process.Id());
    }

    // Optional because the folder is made in SetUp, where a failure can still be reported, and not
    // when the fixture is constructed.
    std::optional<fixtures::ProgramFolder> folder_;
    std::string program_;
};

}  // namespace

TEST_F(ProgramTest, WithoutADisplayTheWindowedProgramSaysSoAndEndsWith1) {
#ifdef _WIN32
    GTEST_SKIP() << "the Windows build has no windows (WithoutWindowsTheWindowedStartSaysSo)";
#else
    // Two ways of having no display: DISPLAY not set at all, and DISPLAY naming one that nothing
    // serves. The second relies on no X server running as :97 on the test machine.
    for (const std::optional<std::string>& display : {std::optional<std::string>(), std::optional<std::string>(":97")}) {
        fixtures::Process monitor;
        fixtures::EnvironmentChanges environment = WithoutDisplay(folder_->HomeFolder());
        if (display) environment.push_back({"DISPLAY", *display});
        ASSERT_TRUE(monitor.Start(program_, {}, environment));
        ASSERT_TRUE(monitor.WaitForExit(10000));
        // Qt aborts the process when no platform plugin can be started, which would be an end by
        // signal. The program has to notice the lack of a display before Qt does.
        EXPECT_TRUE(monitor.ExitedNormally()) << "no abort in Qt's platform plugin";
        EXPECT_EQ(monitor.ExitCode(), 1);
        const std::string err = monitor.Errors();
        EXPECT_TRUE(Contains(err, "needs a desktop session")) << err;
        EXPECT_TRUE(Contains(err, "--headless")) << err;
        // SetUp emptied the log, so even a lone run marker would show here.
        EXPECT_EQ(LogRowCount(), 0) << "nothing was written";
    }
#endif
}

TEST_F(ProgramTest, WithoutWindowsTheWindowedStartSaysSoAndEndsWith1) {
#ifndef _WIN32
    GTEST_SKIP() << "the Linux build has its windows (WithoutADisplayTheWindowedProgramSaysSo)";
#else
    fixtures::Process monitor;
    ASSERT_TRUE(monitor.Start(program_, {}));
    ASSERT_TRUE(monitor.WaitForExit(10000));
    EXPECT_EQ(monitor.ExitCode(), 1);
    const std::string err = monitor.Errors();
    EXPECT_TRUE(err.starts_with("Bytewell: this build of the monitor has no windows.")) << err;
    // The advice holds the full path of the copied program, so it can be run as it is printed.
    EXPECT_TRUE(Contains(err, program_ + " --headless")) << err;
    EXPECT_EQ(LogRowCount(), 0) << "nothing was written";
#endif
}

#ifndef _WIN32
namespace {

// What a process has mapped: the file names of its mappings.
std::string Mapped(long long pid) {
    // Each line of maps ends with the path of the mapped file, if there is one, so a loaded
    // library is found by searching for part of its name.
    return fixtures::ReadAll("/proc/" + std::to_string(pid) + "/maps");
}

// The system call a process waits in, by number ("running" while it runs).
std::string WaitingIn(long long pid) {
    // The file starts with the call's number in decimal, followed by its arguments: "257
    // 0xffffff9c ..." gives "257". Text without a space is returned whole.
    const std::string call = fixtures::ReadAll("/proc/" + std::to_string(pid) + "/syscall");
    return call.substr(0, call.find(' '));
}

}  // namespace
#endif

// The headless monitor and the command line are the core alone: neither Qt
// nor ICU is mapped, while the monitor counts and while the command line
// writes its answer (here into a FIFO, whose opening waits for a reader).
TEST_F(ProgramTest, TheHeadlessMonitorAndTheCommandLineMapNoQtNorIcu) {
#ifdef _WIN32
    GTEST_SKIP() << "the Windows build has no Qt to map, and no /proc to read";
#else
    fixtures::Process monitor;
    Start(monitor, true);
    ASSERT_TRUE(Running(monitor));
    const std::string counting = Mapped(monitor.Id());
    // Shows that the mappings were really read and the core is loaded. On an empty text the two
    // checks below would pass without proving anything.
    ASSERT_TRUE(Contains(counting, "libsqlite3")) << counting;
    EXPECT_FALSE(Contains(counting, "libQt6")) << counting;
    EXPECT_FALSE(Contains(counting, "libicu")) << counting;
    monitor.Signal(SIGTERM);
    ASSERT_TRUE(monitor.WaitForExit(10000));
    EXPECT_EQ(monitor.ExitCode(), 0);

    const std::string fifo = folder_->HomeFolder() + "/week.csv";
    // Opening a FIFO for writing blocks until someone opens it for reading. That stops the command
    // line at a known point, with its libraries loaded and its answer about to be written, for as
    // long as the test needs to look.
    ASSERT_EQ(::mkfifo(fifo.c_str(), 0600), 0);
    fixtures::Process cli;
    ASSERT_TRUE(cli.Start(program_, {"--export", "week", fifo},
                          WithoutDisplay(folder_->HomeFolder())));
    // openat (257) or open (2): the answer is ready and waits for its reader.
    ASSERT_TRUE(fixtures::WaitUntil(
        [&] {
            // These are the call numbers of x86-64; other processors number their calls
            // differently. An exit of the program ends the wait as well, and the assertion after
            // it catches that.
            const std::string call = WaitingIn(cli.Id());
            return !cli.Running() || call == "257" || call == "2";
        },
        10000));
    ASSERT_TRUE(cli.Running()) << cli.Errors();
    const std::string answering = Mapped(cli.Id());
    ASSERT_TRUE(Contains(answering, "libsqlite3")) << answering;
    EXPECT_FALSE(Contains(answering, "libQt6")) << answering;
    EXPECT_FALSE(Contains(answering, "libicu")) << answering;
    // Reading opens the other end of the FIFO and so lets the program go on. It has to come after
    // the look at the mappings, because the program may be gone once its answer is read.
    const std::string csv = fixtures::ReadAll(fifo);
    ASSERT_TRUE(cli.WaitForExit(10000));
    EXPECT_EQ(cli.ExitCode(), 0) << cli.Errors();
    EXPECT_FALSE(csv.empty());
#endif
}

// Which monitor runs first and which one is started beside it.
struct SecondStart {
    // Becomes part of the test's name, so it must be unique and made of letters, digits or
    // underscores.
    const char* name;
    bool firstHeadless;
    bool secondHeadless;
    // What the second start has to end with; the test also takes from it, by zero or not, whether
    // to expect a refusal or a handover.
    int exitCode;
};

// The names put the second start first: HeadlessBesideWindowed is a headless start beside a
// running windowed monitor, hence false, true. Only a windowed start beside a windowed monitor
// succeeds, because there is a window it can bring forward instead of counting.
const SecondStart kSecondStarts[] = {
    {"HeadlessBesideHeadless", true, true, kExitAnotherCounts},
    {"HeadlessBesideWindowed", false, true, kExitAnotherCounts},
    {"WindowedBesideHeadless", true, false, kExitAnotherCounts},
    {"WindowedBesideWindowed", false, false, 0},
};

class OneCounterTest : public ProgramTest, public ::testing::WithParamInterface<SecondStart> {};

// Runs three monitors on one database: the first counts, the second has to give way without
// writing, and the third has to take over once the first is killed. In between, the command line
// must still be able to read.
TEST_P(OneCounterTest, ASecondStartOnTheSameDatabaseDoesNotCount) {
    const SecondStart& c = GetParam();
#ifdef _WIN32
    if (!c.firstHeadless || !c.secondHeadless)
        GTEST_SKIP() << "the Windows build has no windowed monitor";
#endif
    fixtures::Process first;
    Start(first, c.firstHeadless);
    ASSERT_TRUE(Running(first));
    // Taken only once the first monitor is running. Earlier, its own marker could still be on its
    // way and would later look like a row of the second start.
    const std::int64_t rows = LogRowCount();

    fixtures::Process second;
    Start(second, c.secondHeadless);
    ASSERT_TRUE(second.WaitForExit(15000));
    EXPECT_EQ(second.ExitCode(), c.exitCode);
    const std::string err = second.Errors();
    // A refusal has to name the process that counts. A handover has no error to read and shows in
    // the trace of the first monitor instead, which writes it in its own time, so that text is
    // waited for.
    if (c.exitCode != 0) {
        EXPECT_TRUE(Contains(err, ProcessNamed(first))) << err;
    } else {
        EXPECT_TRUE(fixtures::WaitUntil(
            [&] { return Contains(folder_->TraceText(), "Another start asked"); }, 5000))
            << "the running monitor's window came forward";
    }
    EXPECT_EQ(LogRowCount(), rows) << "the second start wrote nothing";
    EXPECT_TRUE(first.Running());

    // The log's command line reads beside a counting monitor.
    const std::string week = folder_->HomeFolder() + platform::kPathSeparator + "week.csv";
    // Both kinds of reading are tried, the one that prints and the one that writes a file, while
    // the first monitor is still counting.
    for (const std::vector<std::string>& command :
         {std::vector<std::string>{"--report", "day"},
          std::vector<std::string>{"--export", "week", week}}) {
        fixtures::Process cli;
        ASSERT_TRUE(cli.Start(program_, command, WithoutDisplay(folder_->HomeFolder())));
        ASSERT_TRUE(cli.WaitForExit(10000));
        EXPECT_EQ(cli.ExitCode(), 0) << cli.Errors();
    }

    // A monitor killed outright keeps nobody from counting.
    first.Kill();
    // Read after the kill and before the third start, because the killed run's marker is still in
    // the log. If that is the only one, markers is 1 and Running waits for 2; with the default of
    // 0 the dead run's marker would pass for the third's.
    const std::int64_t markers = MarkerRows();
    fixtures::Process third;
    // The third start is of the second's kind, so the same sort of start that had to give way now
    // has to count.
    Start(third, c.secondHeadless);
    EXPECT_TRUE(Running(third, markers));
    ASSERT_TRUE(third.AskToEnd());
    ASSERT_TRUE(third.WaitForExit(10000));
    EXPECT_TRUE(third.ExitedNormally());
    EXPECT_EQ(third.ExitCode(), 0);
}

INSTANTIATE_TEST_SUITE_P(Program, OneCounterTest, ::testing::ValuesIn(kSecondStarts),
                         [](const auto& info) { return std::string(info.param.name); });

#ifndef _WIN32
// An installed program (its folder's database is read-only for everyone)
// counting into the user's data folder at XDG_DATA_HOME (Linux's alone, as
// are links and read-only folders).
class InstalledProgramTest : public ProgramTest {
  protected:
    // The base comes first because it makes the folder and the database that is then set
    // read-only.
    void SetUp() override {
        ProgramTest::SetUp();
        delivered_.emplace(folder_->DatabasePath());
        ASSERT_TRUE(delivered_->Ok());
    }
    // Lets go of the database while the folder that holds it still exists.
    void TearDown() override { delivered_.reset(); }
    // HOME still points at the test's folder, so only the data folder differs between the starts
    // of a test.
    fixtures::EnvironmentChanges WithDataIn(const std::string& dataHome) const {
        fixtures::EnvironmentChanges environment = WithoutDisplay(folder_->HomeFolder());
        environment.push_back({"XDG_DATA_HOME", dataHome});
        return environment;
    }
    std::optional<fixtures::ReadOnlyFile> delivered_;
};

// Both starts reach one database by two different paths. A lock that compared path names would let
// both count, so this holds only if the lock belongs to the file itself.
TEST_F(InstalledProgramTest, TwoMonitorsThroughALinkedDataFolderDoNotBothCount) {
    const std::string data = folder_->HomeFolder() + "/data";
    const std::string linked = folder_->HomeFolder() + "/linked";
    ASSERT_TRUE(platform::MakeFolders(data));
    std::error_code failed;
    std::filesystem::create_directory_symlink(data, linked, failed);
    ASSERT_FALSE(failed) << failed.message();
    fixtures::Process first;
    // Started directly and not through Start and Running: those look at the database in the
    // program's folder, while this run counts into the one below XDG_DATA_HOME. Its lock file
    // tells when it is ready.
    ASSERT_TRUE(first.Start(program_, {"--headless"}, WithDataIn(data)));
    const std::string lock = data + "/Bytewell/Bytewell.mdb.lock";
    ASSERT_TRUE(fixtures::WaitUntil(
        [&] {
            // The space after the id is part of the check: without it, process 123 would also be
            // found in a lock held by 1234.
            return !first.Running() ||
                   fixtures::ReadAll(lock).starts_with(std::to_string(first.Id()) + ' ');
        },
        10000));
    ASSERT_TRUE(first.Running()) << first.Errors();

    fixtures::Process second;
    ASSERT_TRUE(second.Start(program_, {"--headless"}, WithDataIn(linked)));
    ASSERT_TRUE(second.WaitForExit(15000));
    EXPECT_EQ(second.ExitCode(), kExitAnotherCounts);
    const std::string err = second.Errors();
    EXPECT_TRUE(Contains(err, ProcessNamed(first))) << err;
    EXPECT_TRUE(first.Running());
    first.Signal(SIGTERM);
    ASSERT_TRUE(first.WaitForExit(10000));
    EXPECT_EQ(first.ExitCode(), 0);
}

TEST_F(InstalledProgramTest, ADataFolderThatCannotBeMadeIsNamedAsTheReportNamesIt) {
    const std::string locked = folder_->HomeFolder() + "/locked";
    ASSERT_TRUE(platform::MakeFolders(locked));
    fixtures::ReadOnlyFile readOnly(locked);
    ASSERT_TRUE(readOnly.Ok());
    // The fixed part of the message. The system's own explanation follows it and is compared
    // further down without being spelled out here.
    const std::string reason =
        "The folder \"" + locked + "/data/Bytewell\" for the database could not be made: ";
    // The checks inside are EXPECT and not ASSERT, because a fatal assertion returns without a
    // value and this lambda returns a string.
    const auto run = [&](const std::vector<std::string>& arguments) {
        fixtures::Process process;
        EXPECT_TRUE(process.Start(program_, arguments, WithDataIn(locked + "/data")));
        EXPECT_TRUE(process.WaitForExit(15000));
        EXPECT_EQ(process.ExitCode(), 1) << arguments[0];
        return process.Errors();
    };
    const std::string headless = run({"--headless"});
    EXPECT_TRUE(headless.starts_with("Bytewell: Database Init Error! " + reason)) << headless;
    const std::string report = run({"--report", "day"});
    EXPECT_TRUE(report.starts_with("Bytewell: cannot read the report: " + reason)) << report;
    // The same reason, why included.
    ASSERT_TRUE(Contains(headless, reason) && Contains(report, reason));
    // Compares from the reason to the end of each text, leaving out the differing introductions.
    // The assertion above is needed first: with the reason missing, find gives npos and substr
    // throws.
    EXPECT_EQ(headless.substr(headless.find(reason)), report.substr(report.find(reason)));
}
#endif

TEST_F(ProgramTest, WithoutHomeTheAccountsHomeFolderHoldsTheData) {
#ifdef _WIN32
    GTEST_SKIP() << "HOME and ~/.local/share are Linux's";
#else
    // An installed program, so that the database is the user's.
    fixtures::ReadOnlyFile delivered(folder_->DatabasePath());
    ASSERT_TRUE(delivered.Ok());
    fixtures::EnvironmentChanges environment = WithoutDisplay(folder_->HomeFolder());
    // Undoes the HOME that WithoutDisplay has just set, so the program has to ask the system for
    // the account's home folder.
    environment.push_back({"HOME", std::nullopt});
    environment.push_back({"XDG_DATA_HOME", std::nullopt});
    fixtures::Process help;
    // The help text states where the database would be, so the place can be checked without a
    // monitor counting in the account's real home.
    ASSERT_TRUE(help.Start(program_, {"--help"}, environment));
    ASSERT_TRUE(help.WaitForExit(10000));
    EXPECT_EQ(help.ExitCode(), 0);
    const std::string out = help.Output();
    const std::string home = platform::AccountHomeFolder();
    ASSERT_FALSE(home.empty());
    // For a home folder of /home/u the line has to read "Database:
    // /home/u/.local/share/Bytewell/Bytewell.mdb". The line break at the end of the pattern makes
    // sure nothing follows the name.
    EXPECT_TRUE(Contains(out, "Database: " + platform::CleanPath(home) +
                                  "/.local/share/Bytewell/Bytewell.mdb\n"))
        << out;
    // A home folder recorded with a closing slash would show up as a double slash if it were
    // joined as it stands.
    EXPECT_FALSE(Contains(out, "//")) << out;
#endif
}

TEST_F(ProgramTest, AFinalSaveThatFailsIsSaidAndEndsWith1) {
    fixtures::Process monitor;
    Start(monitor, true);
    ASSERT_TRUE(Running(monitor));
    // Includes the marker of this run, which was written while the database still took writes.
    const std::int64_t rows = LogRowCount();
    {
        // The disk takes nothing any more.
        fixtures::ReadOnlyFile readOnly(folder_->DatabasePath());
#ifdef _WIN32
        if (!readOnly.Ok()) GTEST_SKIP() << "the read-only attribute keeps nobody out here";
#endif
        ASSERT_TRUE(readOnly.Ok());
        // The monitor has to be asked and has to end inside this block, because its final save
        // must meet the read-only database. The log is read again only after the block.
        ASSERT_TRUE(monitor.AskToEnd());
        ASSERT_TRUE(monitor.WaitForExit(15000));
    }
    EXPECT_TRUE(monitor.ExitedNormally());
    // The failed save is reported as an ordinary failure: the program ends by itself, but not with
    // 0.
    EXPECT_EQ(monitor.ExitCode(), 1);
    const std::string err = monitor.Errors();
    EXPECT_TRUE(Contains(err, "Bytewell: the session could not be saved at the end: ")) << err;
    EXPECT_TRUE(Contains(err, "read-only")) << err;
    EXPECT_TRUE(Contains(err, "from the journal")) << err;
    EXPECT_EQ(LogRowCount(), rows) << "nothing was written";
}

#ifndef _WIN32
namespace {

// A program found in PATH; empty without one.
std::string InPath(const std::string& name) {
    // PATH is split at its colons, and the first folder with an executable of that name wins. For
    // "/usr/bin:/bin", 13 characters long, the parts are 0 to 8 and 9 to 13; from then becomes 14
    // and the loop ends. An unset PATH skips the loop.
    const std::optional<std::string> path = fixtures::Environment("PATH");
    std::size_t from = 0;
    while (path && from <= path->size()) {
        // The last part has no colon after it, so find gives npos and the length of the text is
        // used instead.
        const std::size_t to = std::min(path->find(':', from), path->size());
        const std::string candidate = path->substr(from, to - from) + "/" + name;
        if (::access(candidate.c_str(), X_OK) == 0) return candidate;
        from = to + 1;
    }
    return {};
}

}  // namespace
#endif

// Started from the menu or at login there is no terminal to read: on a
// desktop, a windowed start beside the headless monitor also says why it does
// not run in a box, and ends once the box is answered.
TEST_F(ProgramTest, OnADesktopAWindowedStartBesideTheHeadlessMonitorSaysWhyInABox) {
#ifdef _WIN32
    GTEST_SKIP() << "the Windows build has no windowed monitor";
#else
    const std::string xvfb = InPath("Xvfb");
    const std::string xdotool = InPath("xdotool");
    if (xvfb.empty() || xdotool.empty()) GTEST_SKIP() << "Xvfb or xdotool missing";
    fixtures::Process display;
    // With -displayfd the server picks a free display number itself and writes it to the given
    // descriptor, here its standard output, once it is ready. Test runs side by side therefore do
    // not compete for a fixed number.
    ASSERT_TRUE(display.Start(xvfb, {"-displayfd", "1", "-nolisten", "tcp", "-screen", "0",
                                     "800x600x24"}));
    ASSERT_TRUE(fixtures::WaitUntil([&] { return Contains(display.Output(), "\n"); }, 15000))
        << "no display";
    std::string number = display.Output();
    // Waiting for the line break above ensures that the number is complete: an output of "99" and
    // a line break becomes the display name ":99".
    number = number.substr(0, number.find('\n'));
    const std::string displayName = ":" + number;

    fixtures::Process first;
    Start(first, true);
    ASSERT_TRUE(Running(first));

    fixtures::Process second;
    fixtures::EnvironmentChanges environment = WithoutDisplay(folder_->HomeFolder());
    environment.push_back({"DISPLAY", displayName});
    // Start would force the offscreen platform, where no box could be found from outside. This
    // start needs the real X11 platform on the display made above.
    environment.push_back({"QT_QPA_PLATFORM", "xcb"});
    ASSERT_TRUE(second.Start(program_, {}, environment));

    // Runs one xdotool command on the test's display and returns its output without the closing
    // line breaks. Failures are not checked here, since a search that finds nothing yet is normal
    // while waiting; it simply gives an empty text.
    const auto xdo = [&](const std::vector<std::string>& arguments) {
        fixtures::Process tool;
        tool.Start(xdotool, arguments, {{"DISPLAY", displayName}});
        tool.WaitForExit(10000);
        std::string out = tool.Output();
        while (!out.empty() && (out.back() == '\n' || out.back() == ' ')) out.pop_back();
        return out;
    };
    std::string box;
    EXPECT_TRUE(fixtures::WaitUntil(
        [&] {
            // The anchors accept only a window titled exactly Bytewell. If several ids come back,
            // the first one is kept.
            box = xdo({"search", "--onlyvisible", "--name", "^Bytewell$"});
            box = box.substr(0, box.find('\n'));
            return !box.empty() || !second.Running();
        },
        15000));
    ASSERT_FALSE(box.empty()) << "no box; the program ended with " << second.Errors();
    EXPECT_TRUE(second.Running()) << "the box waits for its answer";

    // No window manager runs on this display, so nothing gives the box the focus by itself. With
    // --sync the command returns only after the focus has moved, and the key is sent after that.
    xdo({"windowfocus", "--sync", box});
    xdo({"key", "--window", box, "Return"});
    ASSERT_TRUE(second.WaitForExit(10000));
    EXPECT_EQ(second.ExitCode(), kExitAnotherCounts);
    const std::string err = second.Errors();
    EXPECT_TRUE(Contains(err, ProcessNamed(first))) << err;
    EXPECT_TRUE(first.Running());
    first.Signal(SIGTERM);
    EXPECT_TRUE(first.WaitForExit(10000));
    // The display goes last, after the program that showed its box there has ended.
    display.Signal(SIGTERM);
    display.WaitForExit(5000);
#endif
}

#ifndef _WIN32
// The headless monitor in a namespace of its own, with no display at all,
// counting the pair's traffic and not the loopback's (only "Adapter1", vA, is
// selected), ended by each of the signals that end a session.
class HeadlessNetnsTest : public ProgramTest, public ::testing::WithParamInterface<int> {
  protected:
    // The cheap conditions are checked first, and the program is copied only when the namespaces
    // exist, so a skipped test has done little work. A skip in SetUp also skips the test body.
    void SetUp() override {
        if (::geteuid() != 0) GTEST_SKIP() << "needs root to make network namespaces";
        if (!fixtures::Ip({"netns", "list"})) GTEST_SKIP() << "ip netns is not available";
        if (!pair_.Create()) GTEST_SKIP() << "cannot make a veth pair between namespaces here";
        // A receiver in namespace B, so no datagram comes back as an error.
        fixtures::InNamespace inB(pair_.B());
        ASSERT_TRUE(inB.Entered());
        // A socket belongs to the network namespace it was created in and stays there after the
        // thread has left it. It must therefore be made while inB is in force, and it is kept as a
        // member so that the port stays open for the whole test.
        receiver_.emplace(::socket(AF_INET, SOCK_DGRAM | SOCK_CLOEXEC, 0));
        const sockaddr_in bound = fixtures::Address(fixtures::kAddressB, kPort);
        ASSERT_EQ(::bind(receiver_->Fd(), reinterpret_cast<const sockaddr*>(&bound), sizeof bound),
                  0);
        ProgramTest::SetUp();
    }
    // Sends from namespace A. The socket is created after entering it, for the same reason as the
    // receiver's, and the thread is back in its own namespace when the function ends.
    void Send(const char* to, int datagrams, int payloadSize) const {
        fixtures::InNamespace in(pair_.A());
        ASSERT_TRUE(in.Entered());
        fixtures::Socket sender(::socket(AF_INET, SOCK_DGRAM | SOCK_CLOEXEC, 0));
        const sockaddr_in address = fixtures::Address(to, kPort);
        const std::vector<char> payload(static_cast<std::size_t>(payloadSize), 'h');
        for (int i = 0; i < datagrams; ++i) {
            // Each datagram has to go out whole, since the test works out the expected bytes from
            // their number and size.
            ASSERT_EQ(::sendto(sender.Fd(), payload.data(), payload.size(), 0,
                               reinterpret_cast<const sockaddr*>(&address), sizeof address),
                      payloadSize);
        }
    }
    // A database or table that cannot be read yet counts as an empty journal, so this can be
    // polled from the moment the monitor is started.
    bool JournalWritten() const {
        try {
            platform::DbConnection db = folder_->Connect();
            return !db.OpenRecordset(std::string("select * from SessionJournal")).IsEOF();
        } catch (const DbError&) {
            return false;
        }
    }

    static constexpr std::uint16_t kPort = 47021;
    fixtures::VethPair pair_;
    std::optional<fixtures::Socket> receiver_;
};

TEST_P(HeadlessNetnsTest, CountsAndEndsWithItsSessionSaved) {
    folder_->SetSetting("Adapter1", "vA");
    // A counter still at 0 reads as "no sample yet".
    Send(fixtures::kAddressB, 1, 100);
    fixtures::Process monitor;
    // ip netns exec replaces itself with the program it is given, so the process id stays the
    // same. The mappings, the sleeps and the signal below are therefore the monitor's own and not
    // those of a wrapper.
    Start(monitor, true, {"ip", "netns", "exec", pair_.A()});
    // The first sample is what later ones are measured against. Traffic sent before it would not
    // be counted, so the measured datagrams may go out only after this wait.
    ASSERT_TRUE(fixtures::WaitUntil([&] { return JournalWritten(); }, 10000)) << "the first sample";

    EXPECT_FALSE(Contains(Mapped(monitor.Id()), "libQt6")) << "the core alone is loaded";

    constexpr int kDatagrams = 30;
    constexpr int kPayload = 1000;
    Send(fixtures::kAddressB, kDatagrams, kPayload);
    Send("127.0.0.1", 10, 500);
    // Two ticks later the traffic is counted.
    const long long sleeps = fixtures::VoluntarySleeps(monitor.Id());
    // Three further sleeps have two wake-ups between them, so at least two rounds of work have
    // begun since the datagrams were sent, even if the first of these sleeps ended a round that
    // was already under way.
    ASSERT_TRUE(fixtures::WaitUntil(
        [&] { return fixtures::VoluntarySleeps(monitor.Id()) >= sleeps + 3; }, 10000));
    monitor.Signal(GetParam());
    ASSERT_TRUE(monitor.WaitForExit(10000));
    EXPECT_TRUE(monitor.ExitedNormally());
    EXPECT_EQ(monitor.ExitCode(), 0);

    std::int64_t sent = 0;
    std::int64_t rcvd = 0;
    // The rows are added up because a session may be spread over several; marker rows add nothing.
    for (const fixtures::LogRow& row : folder_->LogRows()) {
        sent += row.Sent;
        rcvd += row.Rcvd;
    }
    // 30 datagrams of 1000 bytes make 30000, plus 30 times the frame overhead, since the interface
    // counts whole frames. Neither the 100 bytes sent before the first sample nor the 5000 over
    // the loopback may be in the sum.
    EXPECT_EQ(sent, kDatagrams * (kPayload + std::int64_t(fixtures::kFrameOverhead)));
    // The receiver in namespace B takes the datagrams silently, so no ICMP error travels back to
    // be counted.
    EXPECT_EQ(rcvd, 0);
    EXPECT_FALSE(JournalWritten()) << "an orderly end leaves no journal";
}

INSTANTIATE_TEST_SUITE_P(Program, HeadlessNetnsTest, ::testing::Values(SIGTERM, SIGINT, SIGHUP),
                         [](const auto& info) {
                             // Any signal other than the first two is named Sighup, so a further
                             // value in the list needs a name of its own here; test names must be
                             // unique.
                             return std::string(info.param == SIGTERM  ? "Sigterm"
                                                : info.param == SIGINT ? "Sigint"
                                                                       : "Sighup");
                         });
#endif

// The files a counting monitor writes hold the user's traffic history: they
// are the user's alone, whatever the umask, also in a portable folder whose
// database and journal came readable by everyone.
TEST_F(ProgramTest, TheCountingMonitorsFilesAreTheUsersAlone) {
#ifdef _WIN32
    GTEST_SKIP() << "the umask and the permission bits are Linux's";
#else
    // A child inherits the umask when it starts, so it is set before the start and put back right
    // after it. With 022 a plainly created file would get 0644, so a mode of 0600 can only be the
    // program's doing.
    const mode_t umaskBefore = ::umask(022);
    const std::string journal = folder_->DatabasePath() + "-journal";
    const std::string lock = folder_->DatabasePath() + ".lock";
    // These files are there before the run and readable by everyone, so the program has to tighten
    // them and not just create new ones well. The lock file is removed instead and covers the case
    // of a file made by the run.
    for (const std::string& file : {folder_->DatabasePath(), journal, folder_->TracePath()}) {
        // Opened for appending and without truncation, so an existing database keeps its contents.
        const int made = ::open(file.c_str(), O_WRONLY | O_CREAT | O_APPEND | O_CLOEXEC, 0644);
        ASSERT_GE(made, 0) << file;
        ::close(made);
        // The mode given to open applies only to a file it creates, and the umask cuts it down;
        // chmod sets it for existing files too.
        ASSERT_EQ(::chmod(file.c_str(), 0644), 0) << file;
    }
    ::unlink(lock.c_str());

    fixtures::Process monitor;
    Start(monitor, true);
    ::umask(umaskBefore);
    ASSERT_TRUE(Running(monitor));
    monitor.Signal(SIGTERM);
    ASSERT_TRUE(monitor.WaitForExit(10000));
    EXPECT_EQ(monitor.ExitCode(), 0) << monitor.Errors();

    ASSERT_FALSE(folder_->TraceText().empty()) << "the run wrote its trace";
    for (const std::string& file : {folder_->DatabasePath(), journal, lock, folder_->TracePath()}) {
        SCOPED_TRACE(file);
        struct stat status {};
        // A commit may have deleted the journal; made again, it takes the
        // database's mode.
        if (file == journal && platform::KindOf(file) == platform::PathKind::Missing) continue;
        ASSERT_EQ(::stat(file.c_str(), &status), 0);
        // The mask removes the file type: 0100600 becomes 0600.
        EXPECT_EQ(status.st_mode & 0777, 0600u);
    }
#endif
}

// The user unit restarts a monitor that failed, but not one that stood back
// for another monitor counting: that start would stand back again, every
// RestartSec, for as long as the other one counts.
TEST(UserUnitTest, DoesNotRestartAMonitorThatAnotherOneCountsBefore) {
#ifdef _WIN32
    GTEST_SKIP() << "the systemd user unit is Linux's";
#else
    const std::string unit =
        fixtures::ReadAll(BYTEWELL_SOURCE_DIR "/monitor/dist/bytewell-headless.service");
    ASSERT_FALSE(unit.empty());
    std::vector<std::string> prevented;
    std::string restart;
    std::vector<std::string> after;
    // Splits at spaces and skips runs of them, so "1  2" gives two words and no empty one between
    // them. A text of nothing but spaces gives an empty list.
    const auto words = [](const std::string& text) {
        std::vector<std::string> found;
        std::size_t from = 0;
        while ((from = text.find_first_not_of(' ', from)) != std::string::npos) {
            const std::size_t to = std::min(text.find(' ', from), text.size());
            found.push_back(text.substr(from, to - from));
            from = to;
        }
        return found;
    };
    std::size_t from = 0;
    while (from < unit.size()) {
        // A last line without a line break ends at the end of the text; from then passes the size
        // and the loop stops.
        const std::size_t to = std::min(unit.find('\n', from), unit.size());
        std::string setting = unit.substr(from, to - from);
        from = to + 1;
        while (!setting.empty() && (setting.back() == ' ' || setting.back() == '\r'))
            setting.pop_back();
        // An empty line gives npos here, which is cut to the size 0, so nothing is erased.
        setting.erase(0, std::min(setting.find_first_not_of(' '), setting.size()));
        if (setting.starts_with('#')) continue;
        const std::size_t equals = setting.find('=');
        if (equals == std::string::npos) continue;
        const std::string key = setting.substr(0, equals);
        const std::vector<std::string> values = words(setting.substr(equals + 1));
        // Lists may be given on several lines, and their values add up. For Restart the last line
        // with a value counts.
        if (key == "RestartPreventExitStatus")
            prevented.insert(prevented.end(), values.begin(), values.end());
        if (key == "Restart" && !values.empty()) restart = values[0];
        if (key == "After") after.insert(after.end(), values.begin(), values.end());
    }
    const auto has = [](const std::vector<std::string>& list, const std::string& word) {
        return std::find(list.begin(), list.end(), word) != list.end();
    };
    EXPECT_EQ(restart, "on-failure");
    // Compared as whole words, so that a status is not found inside a longer number.
    EXPECT_TRUE(has(prevented, std::to_string(kExitAnotherCounts)));
    for (const int other : {0, 1, 2})
        EXPECT_NE(kExitAnotherCounts, other) << "a status of its own, not done, failed or usage";
    EXPECT_FALSE(has(after, "network.target"))
        << "a user manager has no network.target to wait for";
#endif
}
