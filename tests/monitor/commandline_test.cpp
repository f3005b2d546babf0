// The command line: the real program run as a process on a real database -
// exit codes, standard output and error, the export file replaced whole, and
// the database left exactly as it was. (How the arguments are read:
// core/arguments_test.cpp.)

#include "cli/CommandLine.h"

#include <dirent.h>
#include <fcntl.h>
#include <gtest/gtest.h>
#include <locale.h>
#include <sys/stat.h>
#include <sys/sysmacros.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>

#include <QComboBox>
#include <QDir>
#include <QFile>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QLineEdit>
#include <QProcess>
#include <memory>
#include <vector>

#include "live/Forms.h"
#include "options/FrmOptions.h"
#include "platform/gui/MessageBox.h"
#include "startup/OneCounter.h"
#include "store/Journal.h"
#include "store/LogCsv.h"
#include "store/TrafficDb.h"
#include "support/ExportHistory.h"
#include "support/Fixtures.h"
#include "support/portable/SummariesFromLog.h"
#include "support/FullDisk.h"

using fixtures::At;
using fixtures::LogRow;
using fixtures::TempProgramFolder;

namespace {

// The position is the view's number everywhere here: the index of the dialog's combo box, of
// kExportHistoryCsv and of kSummariesFromLog.
const char* const kViewNames[] = {"day", "week", "month", "year"};

// A file that cannot be opened reads as empty, so a test that compares two files also needs a sign
// that there was content.
QByteArray FileBytes(const QString& path) {
    QFile file(path);
    return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray();
}

// RunProgram leaves -1 for a program that crashed, a value no normal exit on Linux gives.
struct Result {
    int exitCode = -1;
    QByteArray out;
    QByteArray err;
};

// Each test gets its own temporary folder with a copy of the program in it. The program looks for
// its database beside itself, so a copy lets a test fill, move or lock that database without
// touching the build folder.
class ProgramTest : public ::testing::Test {
  protected:
    void SetUp() override { SetUpFolder(std::make_unique<TempProgramFolder>()); }
    void SetUpFolder(std::unique_ptr<TempProgramFolder> folder) {
        folder_ = std::move(folder);
        program_ = folder_->Folder() + QStringLiteral("/Bytewell");
        // A fatal failure here ends SetUp, and the test body is then not run.
        ASSERT_TRUE(QFile::copy(QStringLiteral(BYTEWELL_PROGRAM_DIR "/Bytewell"), program_));
    }

    // Runs the real program. There is no display: a program that touched the
    // windowing system would abort instead of answering.
    Result RunProgram(const QStringList& arguments, const QString& locale = "C.UTF-8",
                      const QString& standardOutput = QString()) const {
        QProcess process;
        // With a file given, standard output bypasses the process object and Result::out stays
        // empty. It has to be set before the start.
        if (!standardOutput.isEmpty()) process.setStandardOutputFile(standardOutput);
        QProcessEnvironment environment = QProcessEnvironment::systemEnvironment();
        // A home of its own keeps the user's real data out of the test. XDG_DATA_HOME goes too, as
        // it would take precedence over the folder under HOME.
        environment.insert(QStringLiteral("HOME"), folder_->HomeFolder());
        // LC_ALL overrides LANG and the single LC_ variables, so the machine's own settings do not
        // matter.
        environment.insert(QStringLiteral("LC_ALL"), locale);
        environment.remove(QStringLiteral("XDG_DATA_HOME"));
        // The xcb platform needs a display. A platform inherited from the test run, such as
        // offscreen, would let a program that opens the windowing system go unnoticed.
        environment.insert(QStringLiteral("QT_QPA_PLATFORM"), QStringLiteral("xcb"));
        environment.remove(QStringLiteral("DISPLAY"));
        environment.remove(QStringLiteral("WAYLAND_DISPLAY"));
        process.setProcessEnvironment(environment);
        process.start(program_, arguments);
        // A timeout is recorded as a failure, but the function still returns a Result, so the
        // checks of the caller run as well.
        EXPECT_TRUE(process.waitForFinished(30000));
        Result result;
        // An abort counts as a crash and not as an exit code, so it cannot be mistaken for one of
        // the documented statuses.
        result.exitCode = process.exitStatus() == QProcess::NormalExit ? process.exitCode() : -1;
        result.out = process.readAllStandardOutput();
        result.err = process.readAllStandardError();
        return result;
    }
    QString Home(const QString& name) const { return folder_->HomeFolder() + u'/' + name; }

    std::unique_ptr<TempProgramFolder> folder_;
    QString program_;
};

TEST_F(ProgramTest, HelpAndVersionAnswerOnStandardOutput) {
    const Result help = RunProgram({QStringLiteral("--help")});
    EXPECT_EQ(help.exitCode, 0);
    EXPECT_TRUE(help.out.startsWith("Usage: Bytewell [/debug]\n")) << help.out.toStdString();
    EXPECT_TRUE(help.out.contains("--export VIEW FILE"));
    // The number comes from the constant the program is built with, so the help text cannot drift
    // away from it.
    EXPECT_TRUE(help.out.contains("\nStarting the monitor (also --headless): " +
                                  QByteArray::number(kExitAnotherCounts) +
                                  " when another monitor already counts\n"))
        << "the exit status of a start beside a counting monitor";
    // The same number means another thing for --quota, and the help says which.
    EXPECT_TRUE(help.out.contains("\n--quota: 0 with more than 30 % left (or no maximum set), 3 "
                                  "with 30 % or less\nleft, 4 with 15 % or less, 5 with nothing "
                                  "left.\n"))
        << help.out.toStdString();
    EXPECT_TRUE(help.err.isEmpty()) << help.err.toStdString();

    const Result version = RunProgram({QStringLiteral("--version")});
    EXPECT_EQ(version.exitCode, 0);
    EXPECT_EQ(version.out, "Bytewell 1.3 (Build 04)\n");
    EXPECT_TRUE(version.err.isEmpty());
}

TEST_F(ProgramTest, HelpNamesTheDatabaseTheMonitorCountsInto) {
    const Result portable = RunProgram({QStringLiteral("--help")});
    // The database still lies beside the program, which makes this the portable layout.
    EXPECT_TRUE(portable.out.contains("Database: " + folder_->DatabasePath().toUtf8() + "\n"))
        << portable.out.toStdString();
    EXPECT_TRUE(portable.out.contains("portable")) << portable.out.toStdString();
    EXPECT_TRUE(portable.out.contains(Home("bytewell.log").toUtf8()));

    // Installed: the delivered files in share/bytewell beside the program's
    // folder, the database in the user's data folder.
    const QString share = QDir::cleanPath(folder_->Folder() + "/../share/bytewell");
    // The path is cleaned of its "..", because it is compared as text with what the program
    // prints.
    ASSERT_TRUE(QDir().mkpath(share));
    // Moving the database away from the program is all that switches it to the installed layout;
    // the program file stays where it is.
    ASSERT_TRUE(QFile::rename(folder_->DatabasePath(), share + "/Bytewell.mdb"));
    const QString userFolder = Home(".local/share/Bytewell");
    const Result installed = RunProgram({QStringLiteral("--help")});
    EXPECT_TRUE(installed.out.contains("Database: " + userFolder.toUtf8() + "/Bytewell.mdb\n"))
        << installed.out.toStdString();
    EXPECT_TRUE(installed.out.contains(share.toUtf8() + "/Bytewell.mdb"));
    EXPECT_TRUE(installed.out.contains(userFolder.toUtf8() + "/bytewell.log"));
    EXPECT_FALSE(QFile::exists(userFolder)) << "help makes nothing";

    // A report before the monitor ever ran reads the database made for the user.
    const Result report = RunProgram({QStringLiteral("--report"), QStringLiteral("day")});
    EXPECT_EQ(report.exitCode, 0) << report.err.toStdString();
    // Equal bytes show that the user's database is a copy of the delivered one and that the report
    // wrote nothing into it.
    EXPECT_EQ(FileBytes(userFolder + "/Bytewell.mdb"), FileBytes(share + "/Bytewell.mdb"));
}

TEST_F(ProgramTest, AnUnknownOptionIsNamedAndStartsNothing) {
    // Taken before the run, so that any write by the refused start would show in the comparison at
    // the end.
    const QByteArray before = FileBytes(folder_->DatabasePath());
    const Result result = RunProgram({QStringLiteral("--frobnicate")});
    EXPECT_EQ(result.exitCode, 2);
    EXPECT_TRUE(result.out.isEmpty());
    // The message begins with the bare file name, while the hint repeats the full path, which is
    // how RunProgram starts the program.
    EXPECT_EQ(result.err,
              "Bytewell: unknown option '--frobnicate'\n"
              "Try '" +
                  program_.toUtf8() + " --help' for more information.\n");
    EXPECT_EQ(FileBytes(folder_->DatabasePath()), before) << "no run marker";
    EXPECT_FALSE(QFile::exists(folder_->TracePath()));
}

// How the program was started, and the name its messages give it: the
// installed command "bytewell" found on the path, a copy started by a
// relative path, the build's "Bytewell" by its full path.
struct StartedAsCase {
    const char* name;
    const char* file;     // the program file's name in the folder
    const char* command;  // what the shell is given, in the folder ("" for the full path)
    bool onPath;          // the folder is put in front of PATH
};

class StartedAsTest : public ProgramTest, public ::testing::WithParamInterface<StartedAsCase> {};

// Runs a wrong option, the help and a plain start for each way of starting. The prefix of a
// message comes from the file name and the suggested command from what was typed, so the two are
// checked apart.
TEST_P(StartedAsTest, MessagesNameTheProgramAsItWasStarted) {
    const StartedAsCase& c = GetParam();
    const QString file = folder_->Folder() + u'/' + QLatin1String(c.file);
    // QFile::copy does not overwrite, so the case whose file is the fixture's own program must
    // skip the copy.
    if (file != program_) ASSERT_TRUE(QFile::copy(program_, file));
    // An empty command stands for the full path of the file.
    const QString command = *c.command ? QLatin1String(c.command) : file;
    // A shell starts the program here, because the search on the path and the name handed to the
    // program are what is tested. RunProgram always starts it by its full path.
    const auto run = [&](const QString& arguments) {
        QProcess shell;
        QProcessEnvironment environment = QProcessEnvironment::systemEnvironment();
        environment.insert(QStringLiteral("HOME"), folder_->HomeFolder());
        for (const char* name : {"XDG_DATA_HOME", "DISPLAY", "WAYLAND_DISPLAY"})
            environment.remove(QLatin1String(name));
        environment.insert(QStringLiteral("QT_QPA_PLATFORM"), QStringLiteral("xcb"));
        if (c.onPath) {
            // The folder goes in front, so a bytewell installed on the machine is not found first.
            environment.insert(
                QStringLiteral("PATH"),
                folder_->Folder() + u':' + environment.value(QStringLiteral("PATH")));
        }
        shell.setProcessEnvironment(environment);
        shell.setWorkingDirectory(folder_->Folder());
        // With exec the program takes the shell's place, and the exit code and both streams are
        // its own. The words are inserted without quotes, so empty arguments add no argument at
        // all, and a space in the path would split it.
        shell.start(QStringLiteral("/bin/sh"),
                    {QStringLiteral("-c"), QStringLiteral("exec %1 %2").arg(command, arguments)});
        EXPECT_TRUE(shell.waitForFinished(30000));
        Result result;
        result.exitCode = shell.exitCode();
        result.out = shell.readAllStandardOutput();
        result.err = shell.readAllStandardError();
        return result;
    };
    // For the copy started as "./traffic" the messages begin with "traffic:", but the hint reads
    // "./traffic --help".
    const QByteArray name(c.file);

    const Result wrong = run(QStringLiteral("--frobnicate"));
    EXPECT_EQ(wrong.exitCode, 2);
    EXPECT_EQ(wrong.err, name +
                             ": unknown option '--frobnicate'\n"
                             "Try '" +
                             command.toUtf8() + " --help' for more information.\n");

    const Result help = run(QStringLiteral("--help"));
    EXPECT_TRUE(help.out.startsWith("Usage: " + name + " [/debug]\n       " + name +
                                    " --headless [/debug]\n"))
        << help.out.toStdString();

    // Without a display the windowed start says how to start the headless one.
    const Result windowed = run(QString());
    // Even without a display this start must end with a plain status 1 and a message, where
    // aborting would be the usual end of a Qt program that finds none.
    EXPECT_EQ(windowed.exitCode, 1);
    EXPECT_TRUE(windowed.err.startsWith(name + ": the monitor window needs"))
        << windowed.err.toStdString();
    EXPECT_TRUE(windowed.err.contains("start it as: " + command.toUtf8() + " --headless\n"))
        << windowed.err.toStdString();
}

INSTANTIATE_TEST_SUITE_P(Program, StartedAsTest,
                         ::testing::ValuesIn(std::vector<StartedAsCase>{
                             {"InstalledCommandOnThePath", "bytewell", "bytewell", true},
                             {"CopyByARelativePath", "traffic", "./traffic", false},
                             {"BuildProgramByItsFullPath", "Bytewell", "", false},
                         }),
                         [](const auto& info) { return std::string(info.param.name); });

TEST_F(ProgramTest, ExportWritesWhatTheOptionsDialogWritesAndChangesNothing) {
    // A fixed set of rows, to which fixtures::kExportHistory and kExportHistoryCsv belong.
    fixtures::InsertExportHistory(*folder_);

    // What BttExport writes for each view, in this process.
    std::vector<QByteArray> dialogFiles;
    {
        // Answers Yes to whatever the dialog asks, as no user is there to do it. From the second
        // view on, dialog.csv already exists when it is exported.
        platform::SetMessageHandler([](platform::MsgIcon, const QString&, const QString&,
                                       platform::MsgButtons) { return platform::MsgAnswer::Yes; });
        FrmOptions dialog;
        for (int view = 0; view < kExportViewCount; ++view) {
            dialog.TxtCsvFile->setText(Home(QStringLiteral("dialog.csv")));
            dialog.CboChartType->setCurrentIndex(view);
            ASSERT_TRUE(dialog.ExportLog());
            dialogFiles.push_back(FileBytes(Home(QStringLiteral("dialog.csv"))));
        }
        // The handler does not belong to the dialog, so it is taken back here; otherwise it would
        // go on answering in later tests.
        UnloadAllForms();
        platform::SetMessageHandler({});
    }
    // Taken after the dialog is gone, so only the program's own runs are measured against it.
    const QByteArray before = FileBytes(folder_->DatabasePath());
    const QDateTime modified = QFileInfo(folder_->DatabasePath()).lastModified();

    for (int view = 0; view < kExportViewCount; ++view) {
        SCOPED_TRACE(kViewNames[view]);
        // All views use the same target, so each run after the first replaces an existing export.
        const QString target = Home(QStringLiteral("cli.csv"));
        // The German locale must not reach the file: it has to match the dialog's bytes, with a
        // point in the numbers and a comma between the fields.
        const Result result = RunProgram(
            {QStringLiteral("--export"), QLatin1String(kViewNames[view]), target}, "de_DE.UTF-8");
        EXPECT_EQ(result.exitCode, 0) << result.err.toStdString();
        EXPECT_TRUE(result.out.isEmpty());
        EXPECT_TRUE(result.err.isEmpty()) << result.err.toStdString();
        EXPECT_EQ(FileBytes(target), dialogFiles[static_cast<std::size_t>(view)]);
        // Two missing files would also compare equal; the header proves that something was
        // written.
        EXPECT_TRUE(FileBytes(target).startsWith("Period,KBDown,KBUp,AvgSpeed\r\n"));
    }
    // A dash as the file name sends the same bytes to standard output.
    const Result toOutput =
        RunProgram({QStringLiteral("--export"), QStringLiteral("day"), QStringLiteral("-")});
    EXPECT_EQ(toOutput.exitCode, 0);
    EXPECT_EQ(toOutput.out, dialogFiles[0]);

    EXPECT_EQ(FileBytes(folder_->DatabasePath()), before);
    // The time catches a write that would put the same bytes back.
    EXPECT_EQ(QFileInfo(folder_->DatabasePath()).lastModified(), modified);
    EXPECT_EQ(folder_->LogRows(), fixtures::kExportHistory) << "no run marker";
}

TEST_F(ProgramTest, AnInstalledProgramReadsTheUsersDatabaseThatItMayNotWrite) {
    // Installed: the program folder holds no database, the user's is in the
    // data folder - and here it is read-only.
    fixtures::InsertExportHistory(*folder_);
    const QString data = Home(QStringLiteral(".local/share/Bytewell"));
    // The folder has to exist first, since a rename does not create it.
    ASSERT_TRUE(QDir().mkpath(data));
    ASSERT_TRUE(QFile::rename(folder_->DatabasePath(), data + QStringLiteral("/Bytewell.mdb")));
    const QByteArray before = FileBytes(data + QStringLiteral("/Bytewell.mdb"));
    // The database must be in place before this, and the object has to live until the program has
    // run.
    fixtures::ReadOnlyPath readOnly(data + QStringLiteral("/Bytewell.mdb"));
    ASSERT_TRUE(readOnly.ok());

    const Result result =
        RunProgram({QStringLiteral("--export"), QStringLiteral("month"), QStringLiteral("-")});
    EXPECT_EQ(result.exitCode, 0) << result.err.toStdString();
    // Index 2 is the month view. The full export shows that reading needs no write access to the
    // database.
    EXPECT_EQ(result.out, fixtures::kExportHistoryCsv[2]);
    EXPECT_EQ(FileBytes(data + QStringLiteral("/Bytewell.mdb")), before);
    EXPECT_FALSE(QFile::exists(folder_->DatabasePath())) << "no database made beside the program";
}

TEST_F(ProgramTest, ItWaitsForTheMonitorsSave) {
    fixtures::InsertExportHistory(*folder_);

    // The monitor saving its session holds the file locked for a moment; the
    // export waits for it and sees the saved row.
    platform::DbConnection monitor = folder_->Connect();
    // From here until COMMIT no other connection can read the database, as during a save of the
    // monitor.
    monitor.Execute(std::string("BEGIN EXCLUSIVE"));
    monitor.Execute(
        std::string("INSERT INTO Log VALUES ('2026-03-05 10:00:00', "
                       "'2026-03-05 11:00:00', 1024, 2048, 1.5)"));
    // RunProgram would not return before the program ends, but the COMMIT has to come while it is
    // still waiting. So the process is started and watched by hand.
    QProcess process;
    QProcessEnvironment environment = QProcessEnvironment::systemEnvironment();
    environment.insert(QStringLiteral("HOME"), folder_->HomeFolder());
    process.setProcessEnvironment(environment);
    process.start(program_,
                  {QStringLiteral("--export"), QStringLiteral("month"), QStringLiteral("-")});
    ASSERT_TRUE(process.waitForStarted());
    // Still running after 700 ms is the expected result here; an early end would mean that it gave
    // up or did not respect the lock.
    EXPECT_FALSE(process.waitForFinished(700)) << "it waits while the file is locked";
    monitor.Execute(std::string("COMMIT"));
    ASSERT_TRUE(process.waitForFinished(30000));
    EXPECT_EQ(process.exitCode(), 0) << process.readAllStandardError().toStdString();
    // Log stores sent before received, the export lists down before up: 1024 bytes sent and 2048
    // received become 2.00 down and 1.00 up.
    EXPECT_TRUE(process.readAllStandardOutput().contains("\r\n202603,2.00,1.00,1.50\r\n"));
}

// The table itself: core/cli_test.cpp. The user's region comes from the
// environment.
TEST_F(ProgramTest, AGermanUserReadsTheReportWithDecimalCommas) {
    fixtures::InsertExportHistory(*folder_);
    // Exactly 1 GB sent and 648 bytes less than 2 GB received. Rounding shows the second as a
    // plain 2 and the sum as 3, without a row of decimals.
    folder_->InsertLogRow(At("2024-06-03 10:00:00"), At("2024-06-03 11:00:00"), 1073741824,
                          2147483000, 5);
    const QByteArray before = FileBytes(folder_->DatabasePath());

    // A German user reads decimal commas and the dates in the own format.
    const Result month =
        RunProgram({QStringLiteral("--report"), QStringLiteral("month")}, "de_DE.UTF-8");
    EXPECT_EQ(month.exitCode, 0) << month.err.toStdString();
    // One unit serves the whole table, so beside a month of 3 GB the small ones shrink to 0,001 or
    // 0. The months between 06/2024 and 12/2025 have no line.
    EXPECT_EQ(month.out, QByteArray("Volume Per Month (GB)\n"
                                    "Period   Up   Down  Total\n"
                                    "06/2024   1      2      3\n"
                                    "12/2025   0  0,001  0,001\n"
                                    "01/2026   0      0      0\n"
                                    "02/2026   0      0      0\n"))
        << month.out.toStdString();
    EXPECT_EQ(FileBytes(folder_->DatabasePath()), before);
}

TEST_F(ProgramTest, OutputThatCannotBeWrittenFailsTheWork) {
    // Each write to this Linux device fails with "No space left on device", which needs neither a
    // full disk nor special rights.
    if (!QFileInfo::exists(QStringLiteral("/dev/full"))) GTEST_SKIP() << "no /dev/full";
    fixtures::InsertExportHistory(*folder_);
    // One command for each kind of output: fixed text, table, CSV, JSON and the quota in both its
    // forms.
    const std::vector<QStringList> commands = {
        {QStringLiteral("--help")},
        {QStringLiteral("--version")},
        {QStringLiteral("--report"), QStringLiteral("day")},
        {QStringLiteral("--report"), QStringLiteral("year")},
        {QStringLiteral("--export"), QStringLiteral("day"), QStringLiteral("-")},
        {QStringLiteral("--json"), QStringLiteral("week")},
        {QStringLiteral("--quota")},
        {QStringLiteral("--quota"), QStringLiteral("--json")},
    };
    // A quota nearly used up: its status (4) must not pass for an answer.
    folder_->SetSetting(QStringLiteral("maxmbsize"), QStringLiteral("1"));
    // The history has fixed dates. A window this long still takes them in when the test runs years
    // later, so the quota stays nearly used up.
    folder_->SetSetting(QStringLiteral("logperiod"), QStringLiteral("100000"));
    for (const QStringList& command : commands) {
        SCOPED_TRACE(command.join(u' ').toStdString());
        // Standard output goes to the device, so all that can be checked is the status and
        // standard error.
        const Result result = RunProgram(command, "C.UTF-8", QStringLiteral("/dev/full"));
        EXPECT_EQ(result.exitCode, 1);
        EXPECT_TRUE(result.err.startsWith("Bytewell: cannot write")) << result.err.toStdString();
        EXPECT_TRUE(result.err.contains("No space left on device")) << result.err.toStdString();
        // One line only: the failure is reported once, even if writing and flushing both meet it.
        EXPECT_EQ(result.err.count('\n'), 1);
    }
}

// The command line loads no locale at its start, yet the system's reasons
// come in the user's language, as the C library gives them there.
TEST_F(ProgramTest, TheSystemsReasonsAreInTheUsersLanguage) {
    fixtures::InsertExportHistory(*folder_);
    // A locale object gives German texts without changing the locale of the test process. The
    // character type is part of it, so that the texts come in UTF-8.
    const locale_t german = ::newlocale(LC_MESSAGES_MASK | LC_CTYPE_MASK, "de_DE.UTF-8", nullptr);
    if (!german) GTEST_SKIP() << "no de_DE.UTF-8 locale";
    // The expected texts are taken from the C library and not written out here, so they do not
    // depend on the wording of a translation. Each is copied at once, as a later call may reuse
    // the buffer.
    const QByteArray noFile = ::strerror_l(ENOENT, german);
    const QByteArray noSpace = ::strerror_l(ENOSPC, german);
    ::freelocale(german);
    // A locale can be installed without its message catalogue. The German text is then the same as
    // the default one and there would be nothing to tell apart.
    if (noFile == QByteArray(std::strerror(ENOENT))) GTEST_SKIP() << "no German messages";

    // The folder "missing" is never made, so opening the file fails with ENOENT.
    const QString missing = Home(QStringLiteral("missing/cli.csv"));
    const Result toFile = RunProgram({QStringLiteral("--export"), QStringLiteral("day"), missing},
                                     "de_DE.UTF-8");
    EXPECT_EQ(toFile.exitCode, 1);
    EXPECT_EQ(toFile.err.toStdString(),
              ("Bytewell: cannot write " + missing.toUtf8() + ": " + noFile + "\n").toStdString());
    // The second reason arises at another place, when standard output is written, and its message
    // names no file.
    if (QFileInfo::exists(QStringLiteral("/dev/full"))) {
        const Result toFull = RunProgram({QStringLiteral("--report"), QStringLiteral("day")},
                                         "de_DE.UTF-8", QStringLiteral("/dev/full"));
        EXPECT_EQ(toFull.exitCode, 1);
        EXPECT_EQ(toFull.err.toStdString(),
                  ("Bytewell: cannot write to standard output: " + noSpace + "\n").toStdString());
    }
}

TEST_F(ProgramTest, ADeviceOrAPipeIsWrittenAsItIs) {
    fixtures::InsertExportHistory(*folder_);
    // Devices of the test's own, the same as /dev/full and /dev/null: a
    // program that replaced them would not take the system's.
    if (geteuid() == 0) {
        const QString full = Home(QStringLiteral("full"));
        const QString null = Home(QStringLiteral("null"));
        // Creating a device node needs root, hence the check around this block; other users still
        // get the pipe test below.
        ASSERT_EQ(::mknod(QFile::encodeName(full).constData(), S_IFCHR | 0666, makedev(1, 7)), 0);
        ASSERT_EQ(::mknod(QFile::encodeName(null).constData(), S_IFCHR | 0666, makedev(1, 3)), 0);
        const Result onFull = RunProgram({QStringLiteral("--export"), QStringLiteral("day"), full});
        EXPECT_EQ(onFull.exitCode, 1);
        EXPECT_TRUE(onFull.err.startsWith("Bytewell: cannot write " + full.toUtf8() +
                                          ": No space left on device"))
            << onFull.err.toStdString();
        const Result onNull = RunProgram({QStringLiteral("--export"), QStringLiteral("day"), null});
        EXPECT_EQ(onNull.exitCode, 0) << onNull.err.toStdString();
        for (const QString& device : {full, null}) {
            struct stat st {};
            // lstat looks at the name itself, so a link put in the device's place would not pass
            // for it.
            ASSERT_EQ(::lstat(QFile::encodeName(device).constData(), &st), 0);
            EXPECT_TRUE(S_ISCHR(st.st_mode)) << device.toStdString() << " is still the device";
        }
    }

    // A pipe: what reads it gets the whole export, and it stays a pipe.
    const QString fifo = Home(QStringLiteral("export.fifo"));
    ASSERT_EQ(::mkfifo(QFile::encodeName(fifo).constData(), 0600), 0);
    // Opened before the program starts, without waiting for a writer: a
    // program that replaced the pipe by a file would leave it without one.
    const int reader = ::open(QFile::encodeName(fifo).constData(), O_RDONLY | O_NONBLOCK);
    // Without O_NONBLOCK the open would wait for a writer that is not started yet.
    ASSERT_GE(reader, 0);
    QProcess process;
    QProcessEnvironment environment = QProcessEnvironment::systemEnvironment();
    environment.insert(QStringLiteral("HOME"), folder_->HomeFolder());
    process.setProcessEnvironment(environment);
    process.start(program_, {QStringLiteral("--export"), QStringLiteral("month"), fifo});
    ASSERT_TRUE(process.waitForStarted());
    QByteArray read;
    // Reads while the program runs, so that a full pipe cannot block it. A result of 0 only says
    // that no writer has the pipe open, which is also true before the program opens it, and -1
    // that a writer has it open but sent nothing yet. The end is certain only when the process is
    // known to have finished and a read after that gives 0; bytes left in the pipe at its exit are
    // still collected.
    for (bool finished = false;;) {
        char buffer[4096];
        const ssize_t got = ::read(reader, buffer, sizeof buffer);
        if (got > 0) {
            read.append(buffer, got);
            continue;
        }
        if (finished && got == 0) break;
        // The wait doubles as a pause of 20 ms between reads. It returns false for a process that
        // has already ended, so the state is asked as well.
        finished = process.waitForFinished(20) || process.state() == QProcess::NotRunning;
    }
    ::close(reader);
    EXPECT_EQ(process.exitCode(), 0) << process.readAllStandardError().toStdString();
    EXPECT_EQ(read, fixtures::kExportHistoryCsv[2]);
    struct stat st {};
    ASSERT_EQ(::lstat(QFile::encodeName(fifo).constData(), &st), 0);
    EXPECT_TRUE(S_ISFIFO(st.st_mode)) << "still the pipe";
}

TEST_F(ProgramTest, AFullDiskKeepsTheOldFileAndFails) {
    // A file system of its own can be filled without harm to the machine's disk.
    fixtures::SmallFileSystem disk(64);
    if (!disk.ok()) GTEST_SKIP() << "no small file system could be mounted (needs root)";
    // A short export: the whole of it fits in a write buffer, so only the
    // flush at the end meets the full disk.
    fixtures::InsertExportHistory(*folder_);
    // A valid export with a row the history does not have, so the old and the new file can be told
    // apart.
    const QByteArray old = "Period,KBDown,KBUp,AvgSpeed\r\n20231231,1.00,2.00,3.00\r\n";
    ASSERT_TRUE(disk.Put(QStringLiteral("log.csv"), old));
    // The old file must be there first, as after this there is no room for it.
    disk.Fill();
    const QString target = disk.Folder() + QStringLiteral("/log.csv");

    const Result result = RunProgram({QStringLiteral("--export"), QStringLiteral("day"), target});
    EXPECT_EQ(result.exitCode, 1);
    EXPECT_TRUE(result.err.startsWith("Bytewell: cannot write " + target.toUtf8()))
        << result.err.toStdString();
    EXPECT_TRUE(result.err.contains("No space left on device")) << result.err.toStdString();
    EXPECT_EQ(FileBytes(target), old) << "the old export stays as it was";
    // Hidden files are listed too, so a temporary file left under a dotted name would show.
    EXPECT_EQ(QDir(disk.Folder()).entryList(QDir::Files | QDir::Hidden),
              QStringList({"filling", "log.csv"}))
        << "no part of the new one is left";

    // With room again, the export replaces it whole.
    QFile::remove(disk.Folder() + QStringLiteral("/filling"));
    // The same command as before succeeds now, so the failed run left nothing behind that stands
    // in its way.
    const Result done = RunProgram({QStringLiteral("--export"), QStringLiteral("day"), target});
    EXPECT_EQ(done.exitCode, 0) << done.err.toStdString();
    EXPECT_EQ(FileBytes(target), fixtures::kExportHistoryCsv[0]);
}

TEST_F(ProgramTest, AFileNameThatIsNoUtf8IsWrittenAsGiven) {
    fixtures::InsertExportHistory(*folder_);
    // QProcess passes text; the shell passes the bytes as they are.
    const QByteArray name = "log-\xff\xfe-caf\xe9.csv";
    QProcess process;
    QProcessEnvironment environment = QProcessEnvironment::systemEnvironment();
    environment.insert(QStringLiteral("HOME"), folder_->HomeFolder());
    process.setProcessEnvironment(environment);
    process.setWorkingDirectory(folder_->HomeFolder());
    // The program's path is passed as $0, which spares quoting it inside the script. printf turns
    // the octal numbers into the same three bytes that the name above has in hex, and the quotes
    // keep them one argument.
    process.start(
        QStringLiteral("/bin/sh"),
        {QStringLiteral("-c"),
         QStringLiteral("exec \"$0\" --export year \"$(printf 'log-\\377\\376-caf\\351.csv')\""),
         program_});
    ASSERT_TRUE(process.waitForFinished(30000));
    EXPECT_EQ(process.exitCode(), 0) << process.readAllStandardError().toStdString();
    const QByteArray path = QFile::encodeName(folder_->HomeFolder()) + '/' + name;
    // The system call takes the bytes as they are; a QString could not carry them.
    struct stat st {};
    ASSERT_EQ(::stat(path.constData(), &st), 0) << "written under its own bytes";
    QFile written;
    // Opened by descriptor for the same reason. QFile only does the reading and closes the
    // descriptor at its end.
    const int fd = ::open(path.constData(), O_RDONLY);
    ASSERT_GE(fd, 0);
    ASSERT_TRUE(written.open(fd, QIODevice::ReadOnly, QFileDevice::AutoCloseHandle));
    EXPECT_EQ(written.readAll(), fixtures::kExportHistoryCsv[3]);
    // Qt lists no name that is not UTF-8; the folder itself does.
    std::vector<QByteArray> names;
    // Names with a leading dot are skipped, which leaves out "." and ".." and any hidden entry in
    // the home folder.
    if (DIR* dir = ::opendir(QFile::encodeName(folder_->HomeFolder()).constData())) {
        while (const dirent* entry = ::readdir(dir))
            if (entry->d_name[0] != '.') names.emplace_back(entry->d_name);
        ::closedir(dir);
    }
    EXPECT_EQ(names, std::vector<QByteArray>{name}) << "and under no other name";
    ::unlink(path.constData());
}

// The JSON of each summary, read with a real parser, against sums over Log
// itself, with the running session in the newest period.
TEST_F(ProgramTest, JsonSummariesAreTheSumsOverLogWithTheRunningSession) {
    // All dates count back from today, because the day view covers the last days and the running
    // session belongs to the current one.
    const QDate today = QDate::currentDate();
    // One row every third day, 0 to 399 days back, each with other numbers, so a row that is lost
    // or put in the wrong period changes a sum.
    for (int back = 0; back < 400; back += 3) {
        // The start hour runs from 8 to 18. With one hour added, a session ends at 19:15 at the
        // latest and never crosses midnight.
        const QDateTime start(today.addDays(-back), QTime(8 + back % 11, 15));
        folder_->InsertLogRow(start, start.addSecs(3600), 1000 + back * 7, 50000 + back * 13,
                              1.5 + back % 5);
    }
    {
        // The running session: 30 seconds from midnight, with 7000 bytes received and 300 sent
        // that are in no Log row. The block closes the connection before the program is run.
        JournalEntry journal;
        journal.SessionStart = ToLocalDateTime(QDateTime(today, QTime(0, 0)));
        journal.WrittenAt = ToLocalDateTime(QDateTime(today, QTime(0, 0, 30)));
        journal.RecvTotal = 7000;
        journal.SentTotal = 300;
        platform::DbConnection db = folder_->Connect();
        // The table has to exist before the entry is written.
        EnsureJournalTable(db);
        WriteJournal(db, journal);
    }
    // How a period's first day must read as its name. The week has no entry, since Qt's date
    // formats have no week number.
    const char* const isoForms[] = {"yyyy-MM-dd", "", "yyyy-MM", "yyyy"};
    for (int view = 0; view < 4; ++view) {
        SCOPED_TRACE(kViewNames[view]);
        const Result result = RunProgram({QStringLiteral("--json"), kViewNames[view]});
        ASSERT_EQ(result.exitCode, 0) << result.err.toStdString();
        // The parser must take the whole output, so any stray text around the JSON fails the test.
        QJsonParseError error;
        const QJsonObject doc = QJsonDocument::fromJson(result.out, &error).object();
        ASSERT_EQ(error.error, QJsonParseError::NoError) << result.out.toStdString();
        EXPECT_EQ(doc["database"].toString(), folder_->DatabasePath());
        EXPECT_EQ(doc["journal_written"].toString(),
                  QDateTime(today, QTime(0, 0, 30)).toString(Qt::ISODate));
        EXPECT_EQ(doc["running_session"]["sent_bytes"].toInteger(), 300);
        // The day view gives 13 periods: rows lie 0, 3, 6, 9 and 12 days back, the next one 15
        // days back is outside, and the list runs without gaps from the 12th day back to today.
        const QJsonArray periods = doc["periods"].toArray();
        ASSERT_FALSE(periods.isEmpty());
        // Days: from the oldest logged one of the last 15 (every third day).
        EXPECT_EQ(periods.size(), view == 0 ? 13 : view == 3 ? 2 : 12);

        // Opened anew for each view, after the program has finished.
        platform::DbConnection db = folder_->Connect();
        platform::DbRecordset log = db.OpenRecordset(std::string(fixtures::kSummariesFromLog[view]) +
                                                     " LIMIT " + std::to_string(periods.size()));
        // Stays -1 if the query gives no row. The check after the loop then fails, where otherwise
        // the comparison of the keys would be skipped in silence.
        qlonglong loggedNewest = -1;
        // Runs backwards, because the JSON lists the oldest period first and the query the newest.
        for (qsizetype i = periods.size() - 1; i >= 0; --i) {
            const QJsonObject p = periods[i].toObject();
            const QString period = p["period"].toString();
            SCOPED_TRACE(period.toStdString());
            const QDate first = QDate::fromString(p["first_day"].toString(), Qt::ISODate);
            const QDate last = QDate::fromString(p["last_day"].toString(), Qt::ISODate);
            // The two dates become the bounds of the query below; a wrong one would make the sums
            // there meaningless.
            ASSERT_TRUE(first.isValid() && last.isValid() && first <= last);
            if (view != 1) EXPECT_EQ(first.toString(QLatin1String(isoForms[view])), period);
            // The bytes of the Log rows that start on the period's days.
            platform::DbRecordset sums = db.OpenRecordset(
                std::string("SELECT sum(BytesSent) AS s, sum(BytesRcvd) AS r, "
                               "avg(AvgDownloadSpeed) AS a FROM Log WHERE date(DateAndTimeStart) "
                               "BETWEEN ? AND ?"),
                {first.toString(Qt::ISODate).toStdString(), last.toString(Qt::ISODate).toStdString()});
            // The last period holds today and with it the running session, whose 300 and 7000
            // bytes are added to the sums from Log.
            const bool newest = i == periods.size() - 1;
            // In the day view two of three days have no row. The sum is then null, which counts as
            // 0 here, and the JSON must say 0 as well.
            const qlonglong sent = ToVariant(sums.Field("s")).toLongLong() + (newest ? 300 : 0);
            const qlonglong received = ToVariant(sums.Field("r")).toLongLong() + (newest ? 7000 : 0);
            EXPECT_EQ(p["sent_bytes"].toInteger(), sent);
            EXPECT_EQ(p["received_bytes"].toInteger(), received);
            EXPECT_EQ(p["total_bytes"].toInteger(), sent + received);
            // Nothing is added for the running session: the average covers logged rows only, in
            // the newest period too.
            EXPECT_NEAR(p["average_download_kBps"].toDouble(), ToVariant(sums.Field("a")).toDouble(), 1e-4);
            if (view != 0 && !log.IsEOF()) {
                // The period keys the views give, newest first.
                const QString key = ToVariant(log.Field("DDate")).toString();
                // The query's keys are plain digits, so "2026-03" is compared as "202603", and a
                // week loses its "W" too.
                EXPECT_EQ(QString(period).remove(u'-').remove(u'W'), key);
                if (newest) loggedNewest = key.toLongLong();
                log.MoveNext();
            }
        }
        if (view != 0) EXPECT_GT(loggedNewest, 0);
    }
}

// usedBytes is the volume within the window, both directions together. maxMB is text because it is
// stored as a setting.
struct QuotaCase {
    const char* name;
    const char* maxMB;  // empty: no maximum set
    qlonglong usedBytes;
    int exitStatus;
};

class QuotaTest : public ProgramTest, public ::testing::WithParamInterface<QuotaCase> {};

TEST_P(QuotaTest, TheExitStatusSaysHowMuchIsLeft) {
    const QuotaCase& c = GetParam();
    // The row 40 days back holds 5,000,000,000 bytes, more than the whole maximum of
    // 1,048,576,000. If the window let it in, every case with a maximum would end with status 5.
    const QDate today = QDate::currentDate();
    // Two rows in the 30-day window, one before it.
    folder_->InsertLogRow(QDateTime(today.addDays(-40), QTime(9, 0)),
                          QDateTime(today.addDays(-40), QTime(10, 0)), 5'000'000'000, 0, 1);
    // A quarter is sent on one day and the rest received on another, so both rows and both
    // directions must be counted. Taking the rest by subtraction keeps the sum exact: 123,456,789
    // splits into 30,864,197 and 92,592,592.
    folder_->InsertLogRow(QDateTime(today.addDays(-10), QTime(9, 0)),
                          QDateTime(today.addDays(-10), QTime(10, 0)), c.usedBytes / 4, 0, 1);
    folder_->InsertLogRow(QDateTime(today.addDays(-1), QTime(9, 0)),
                          QDateTime(today.addDays(-1), QTime(10, 0)), 0,
                          c.usedBytes - c.usedBytes / 4, 1);
    // With no maximum the setting is left untouched and not written as an empty text.
    if (*c.maxMB) folder_->SetSetting(QStringLiteral("maxmbsize"), QLatin1String(c.maxMB));
    // A period of 30 with type 0 makes the window reach from 30 days ago up to and including
    // today, 31 dates in all.
    folder_->SetSetting(QStringLiteral("logperiod"), QStringLiteral("30"));
    folder_->SetSetting(QStringLiteral("logperiodtype"), QStringLiteral("0"));

    const Result text = RunProgram({QStringLiteral("--quota")});
    EXPECT_EQ(text.exitCode, c.exitStatus) << text.err.toStdString();
    EXPECT_TRUE(text.err.isEmpty()) << text.err.toStdString();
    if (!*c.maxMB) {
        EXPECT_TRUE(text.out.startsWith("No maximum volume is set")) << text.out.toStdString();
    } else {
        // The leading line break ties the match to the start of a line.
        EXPECT_TRUE(text.out.contains("\nWindow:    " +
                                      today.addDays(-30).toString(Qt::ISODate).toUtf8() + " to " +
                                      today.toString(Qt::ISODate).toUtf8() + "\n"))
            << text.out.toStdString();
    }

    const Result json = RunProgram({QStringLiteral("--quota"), QStringLiteral("--json")});
    // The form of the output must not change the status.
    EXPECT_EQ(json.exitCode, c.exitStatus);
    QJsonParseError error;
    const QJsonObject doc = QJsonDocument::fromJson(json.out, &error).object();
    ASSERT_EQ(error.error, QJsonParseError::NoError) << json.out.toStdString();
    EXPECT_EQ(doc["used_bytes"].toInteger(), c.usedBytes);
    EXPECT_EQ(doc["exit_status"].toInt(), c.exitStatus);
    EXPECT_EQ(doc["first_day"].toString(), today.addDays(-30).toString(Qt::ISODate));
    EXPECT_EQ(doc["last_day"].toString(), today.toString(Qt::ISODate));
    EXPECT_EQ(doc["database"].toString(), folder_->DatabasePath());
    // This test writes no journal, so there is no time to report.
    EXPECT_TRUE(doc["journal_written"].isNull());
    // 30 days and a part of today elapsed, the window ends with today: the
    // estimate is a little more than what is used.
    EXPECT_GE(doc["estimate_bytes"].toInteger(), c.usedBytes);
    // At least 30 of the 31 dates have fully passed, so the estimate is at most 31/30 of the use:
    // 629,145,600 bytes used allow up to 650,117,120. The 1 added is for rounding.
    EXPECT_LE(doc["estimate_bytes"].toDouble(), c.usedBytes * 31.0 / 30.0 + 1);
    if (!*c.maxMB) {
        // Without a maximum these are null and not 0, as 0 percent would read as nothing left.
        EXPECT_TRUE(doc["maximum_bytes"].isNull());
        EXPECT_TRUE(doc["percent_left"].isNull());
        return;
    }
    const qlonglong maximum = QString::fromLatin1(c.maxMB).toLongLong() * 1048576;
    EXPECT_EQ(doc["maximum_bytes"].toInteger(), maximum);
    // The bytes left may be negative: 1500 MB used of 1000 gives -524,288,000.
    EXPECT_EQ(doc["left_bytes"].toInteger(), maximum - c.usedBytes);
    // Unlike the bytes, the percentage stops at 0. The tolerance fits a number rounded to one
    // decimal.
    EXPECT_NEAR(doc["percent_left"].toDouble(),
                std::max(0.0, 100.0 * double(maximum - c.usedBytes) / double(maximum)), 0.05);
}

// A limit belongs to the level below it: 699 MB of 1000 leave 30.1 % and give 0, 700 leave exactly
// 30 % and give 3. In the same way 850 gives 4 and 1000 gives 5, while 990 with 1 % left is still
// 4.
const QuotaCase kQuotaCases[] = {
    {"NoMaximum", "", 123'456'789, 0},
    {"Plenty", "1000", 600 * 1048576LL, 0},
    {"JustOver30PercentLeft", "1000", 699 * 1048576LL, 0},
    {"Exactly30PercentLeft", "1000", 700 * 1048576LL, 3},
    {"Low", "1000", 800 * 1048576LL, 3},
    {"Exactly15PercentLeft", "1000", 850 * 1048576LL, 4},
    {"VeryLow", "1000", 990 * 1048576LL, 4},
    {"NothingLeft", "1000", 1000 * 1048576LL, 5},
    {"Passed", "1000", 1500 * 1048576LL, 5},
};

// The case names become part of the test names, so each must be unique and made of letters and
// digits.
INSTANTIATE_TEST_SUITE_P(Levels, QuotaTest, ::testing::ValuesIn(kQuotaCases),
                         [](const auto& info) { return std::string(info.param.name); });

}  // namespace
