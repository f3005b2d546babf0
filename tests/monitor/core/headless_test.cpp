// The real program without a display: the headless monitor counting real
// traffic in a network namespace of its own and ending on each ending signal
// with its session saved, never mapping Qt's GUI libraries; the windowed
// program refusing to start without a display; and one counter per database,
// however the two starts are made, and after a kill -9.

#include <gtest/gtest.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <unistd.h>

#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QProcess>
#include <QStandardPaths>
#include <csignal>
#include <functional>
#include <optional>

#include "platform/IfTable.h"
#include "platform/Places.h"
#include "startup/OneCounter.h"
#include "support/Fixtures.h"
#include "support/Netns.h"

namespace {

using fixtures::InNamespace;

// The environment of a session without any display.
QProcessEnvironment WithoutDisplay(const QString& home) {
    QProcessEnvironment environment = QProcessEnvironment::systemEnvironment();
    for (const char* name : {"DISPLAY", "WAYLAND_DISPLAY", "QT_QPA_PLATFORM", "XAUTHORITY"})
        environment.remove(QLatin1String(name));
    environment.insert(QStringLiteral("HOME"), home);
    return environment;
}

class ProgramTest : public ::testing::Test {
  protected:
    void SetUp() override {
        folder_.emplace();
        folder_->ClearLog();
        program_ = folder_->CopyProgram();
        ASSERT_FALSE(program_.isEmpty());
    }

    // Starts the program on the folder's database; windowed starts use the
    // offscreen platform (no tray there, so the window is shown at once).
    void Start(QProcess& process, bool headless, const QStringList& prefix = {}) const {
        QProcessEnvironment environment = WithoutDisplay(folder_->HomeFolder());
        if (!headless)
            environment.insert(QStringLiteral("QT_QPA_PLATFORM"), QStringLiteral("offscreen"));
        process.setProcessEnvironment(environment);
        QStringList arguments = prefix;
        arguments << program_;
        if (headless) arguments << QStringLiteral("--headless");
        arguments << QStringLiteral("/debug");
        process.start(arguments.takeFirst(), arguments);
        ASSERT_TRUE(process.waitForStarted(5000));
    }
    qlonglong MarkerRows() const {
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
    bool Running(QProcess& process, qlonglong markersBefore = 0) const {
        return fixtures::WaitUntil(
                   [&] {
                       return process.state() != QProcess::Running || MarkerRows() > markersBefore;
                   },
                   10000) &&
               process.state() == QProcess::Running;
    }
    qlonglong LogRowCount() const {
        platform::DbConnection db = folder_->Connect();
        return db.OpenRecordset(std::string("select count(*) as n from Log"))
            .Field("n").ToInt64();
    }
    static void Signal(QProcess& process, int signalNumber) {
        ::kill(static_cast<pid_t>(process.processId()), signalNumber);
    }

    std::optional<fixtures::TempProgramFolder> folder_;
    QString program_;
};

}  // namespace

TEST_F(ProgramTest, WithoutADisplayTheWindowedProgramSaysSoAndEndsWith1) {
    const QStringList displays = {QString(), QStringLiteral(":97")};
    for (const QString& display : displays) {
        QProcess monitor;
        QProcessEnvironment environment = WithoutDisplay(folder_->HomeFolder());
        if (!display.isEmpty()) environment.insert(QStringLiteral("DISPLAY"), display);
        monitor.setProcessEnvironment(environment);
        monitor.start(program_, {});
        ASSERT_TRUE(monitor.waitForFinished(10000));
        EXPECT_EQ(monitor.exitStatus(), QProcess::NormalExit) << "no abort in Qt's platform plugin";
        EXPECT_EQ(monitor.exitCode(), 1);
        const QString err = QString::fromLocal8Bit(monitor.readAllStandardError());
        EXPECT_TRUE(err.contains(QStringLiteral("needs a desktop session"))) << err.toStdString();
        EXPECT_TRUE(err.contains(QStringLiteral("--headless"))) << err.toStdString();
        EXPECT_EQ(LogRowCount(), 0) << "nothing was written";
    }
}

// What a process has mapped: the file names of its mappings.
QByteArray Mapped(qint64 pid) {
    QFile maps(QStringLiteral("/proc/%1/maps").arg(pid));
    return maps.open(QIODevice::ReadOnly) ? maps.readAll() : QByteArray();
}

// The system call a process waits in, by number ("running" while it runs).
QByteArray WaitingIn(qint64 pid) {
    QFile call(QStringLiteral("/proc/%1/syscall").arg(pid));
    return call.open(QIODevice::ReadOnly) ? call.readAll().split(' ').value(0) : QByteArray();
}

// The headless monitor and the command line are the core alone: neither Qt
// nor ICU is mapped, while the monitor counts and while the command line
// writes its answer (here into a FIFO, whose opening waits for a reader).
TEST_F(ProgramTest, TheHeadlessMonitorAndTheCommandLineMapNoQtNorIcu) {
    QProcess monitor;
    Start(monitor, true);
    ASSERT_TRUE(Running(monitor));
    const QByteArray counting = Mapped(monitor.processId());
    ASSERT_TRUE(counting.contains("libsqlite3")) << counting.toStdString();
    EXPECT_FALSE(counting.contains("libQt6")) << counting.toStdString();
    EXPECT_FALSE(counting.contains("libicu")) << counting.toStdString();
    Signal(monitor, SIGTERM);
    ASSERT_TRUE(monitor.waitForFinished(10000));
    EXPECT_EQ(monitor.exitCode(), 0);

    const QString fifo = folder_->HomeFolder() + QStringLiteral("/week.csv");
    ASSERT_EQ(::mkfifo(QFile::encodeName(fifo).constData(), 0600), 0);
    QProcess cli;
    cli.setProcessEnvironment(WithoutDisplay(folder_->HomeFolder()));
    cli.start(program_, {QStringLiteral("--export"), QStringLiteral("week"), fifo});
    ASSERT_TRUE(cli.waitForStarted(5000));
    // openat (257) or open (2): the answer is ready and waits for its reader.
    ASSERT_TRUE(fixtures::WaitUntil(
        [&] {
            const QByteArray call = WaitingIn(cli.processId());
            return cli.state() != QProcess::Running || call == "257" || call == "2";
        },
        10000));
    ASSERT_EQ(cli.state(), QProcess::Running) << cli.readAllStandardError().toStdString();
    const QByteArray answering = Mapped(cli.processId());
    ASSERT_TRUE(answering.contains("libsqlite3")) << answering.toStdString();
    EXPECT_FALSE(answering.contains("libQt6")) << answering.toStdString();
    EXPECT_FALSE(answering.contains("libicu")) << answering.toStdString();
    QFile reader(fifo);
    ASSERT_TRUE(reader.open(QIODevice::ReadOnly));
    const QByteArray csv = reader.readAll();
    ASSERT_TRUE(cli.waitForFinished(10000));
    EXPECT_EQ(cli.exitCode(), 0) << cli.readAllStandardError().toStdString();
    EXPECT_FALSE(csv.isEmpty());
}

// Which monitor runs first and which one is started beside it.
struct SecondStart {
    const char* name;
    bool firstHeadless;
    bool secondHeadless;
    int exitCode;
};

const SecondStart kSecondStarts[] = {
    {"HeadlessBesideHeadless", true, true, kExitAnotherCounts},
    {"HeadlessBesideWindowed", false, true, kExitAnotherCounts},
    {"WindowedBesideHeadless", true, false, kExitAnotherCounts},
    {"WindowedBesideWindowed", false, false, 0},
};

class OneCounterTest : public ProgramTest, public ::testing::WithParamInterface<SecondStart> {};

TEST_P(OneCounterTest, ASecondStartOnTheSameDatabaseDoesNotCount) {
    const SecondStart& c = GetParam();
    QProcess first;
    Start(first, c.firstHeadless);
    ASSERT_TRUE(Running(first));
    const qlonglong rows = LogRowCount();

    QProcess second;
    Start(second, c.secondHeadless);
    ASSERT_TRUE(second.waitForFinished(15000));
    EXPECT_EQ(second.exitCode(), c.exitCode);
    const QString err = QString::fromLocal8Bit(second.readAllStandardError());
    if (c.exitCode != 0) {
        EXPECT_TRUE(err.contains(QStringLiteral("process %1").arg(first.processId())))
            << err.toStdString();
    } else {
        EXPECT_TRUE(fixtures::WaitUntil(
            [&] { return folder_->TraceText().contains(QStringLiteral("Another start asked")); },
            5000))
            << "the running monitor's window came forward";
    }
    EXPECT_EQ(LogRowCount(), rows) << "the second start wrote nothing";
    EXPECT_EQ(first.state(), QProcess::Running);

    // The log's command line reads beside a counting monitor.
    for (const QStringList& command :
         {QStringList{QStringLiteral("--report"), QStringLiteral("day")},
          QStringList{QStringLiteral("--export"), QStringLiteral("week"),
                      folder_->HomeFolder() + QStringLiteral("/week.csv")}}) {
        QProcess cli;
        cli.setProcessEnvironment(WithoutDisplay(folder_->HomeFolder()));
        cli.start(program_, command);
        ASSERT_TRUE(cli.waitForFinished(10000));
        EXPECT_EQ(cli.exitCode(), 0) << cli.readAllStandardError().toStdString();
    }

    // A monitor killed outright keeps nobody from counting.
    Signal(first, SIGKILL);
    ASSERT_TRUE(first.waitForFinished(5000));
    const qlonglong markers = MarkerRows();
    QProcess third;
    Start(third, c.secondHeadless);
    EXPECT_TRUE(Running(third, markers));
    Signal(third, SIGTERM);
    ASSERT_TRUE(third.waitForFinished(10000));
    EXPECT_EQ(third.exitStatus(), QProcess::NormalExit);
    EXPECT_EQ(third.exitCode(), 0);
}

INSTANTIATE_TEST_SUITE_P(Program, OneCounterTest, ::testing::ValuesIn(kSecondStarts),
                         [](const auto& info) { return std::string(info.param.name); });

// An installed program (its folder's database is read-only for everyone)
// counting into the user's data folder at XDG_DATA_HOME.
class InstalledProgramTest : public ProgramTest {
  protected:
    void SetUp() override {
        ProgramTest::SetUp();
        delivered_.emplace(folder_->DatabasePath());
        ASSERT_TRUE(delivered_->ok());
    }
    void TearDown() override { delivered_.reset(); }
    QProcessEnvironment WithDataIn(const QString& dataHome) const {
        QProcessEnvironment environment = WithoutDisplay(folder_->HomeFolder());
        environment.insert(QStringLiteral("XDG_DATA_HOME"), dataHome);
        return environment;
    }
    std::optional<fixtures::ReadOnlyPath> delivered_;
};

TEST_F(InstalledProgramTest, TwoMonitorsThroughALinkedDataFolderDoNotBothCount) {
    const QString data = folder_->HomeFolder() + QStringLiteral("/data");
    const QString linked = folder_->HomeFolder() + QStringLiteral("/linked");
    ASSERT_TRUE(QDir().mkpath(data));
    ASSERT_TRUE(QFile::link(data, linked));
    QProcess first;
    first.setProcessEnvironment(WithDataIn(data));
    first.start(program_, {QStringLiteral("--headless")});
    ASSERT_TRUE(first.waitForStarted(5000));
    const QString lock = data + QStringLiteral("/Bytewell/Bytewell.mdb.lock");
    ASSERT_TRUE(fixtures::WaitUntil(
        [&] {
            QFile file(lock);
            return first.state() != QProcess::Running ||
                   (file.open(QIODevice::ReadOnly) &&
                    file.readAll().startsWith(QByteArray::number(first.processId()) + ' '));
        },
        10000));
    ASSERT_EQ(first.state(), QProcess::Running) << first.readAllStandardError().toStdString();

    QProcess second;
    second.setProcessEnvironment(WithDataIn(linked));
    second.start(program_, {QStringLiteral("--headless")});
    ASSERT_TRUE(second.waitForFinished(15000));
    EXPECT_EQ(second.exitCode(), kExitAnotherCounts);
    const QString err = QString::fromLocal8Bit(second.readAllStandardError());
    EXPECT_TRUE(err.contains(QStringLiteral("process %1").arg(first.processId())))
        << err.toStdString();
    EXPECT_EQ(first.state(), QProcess::Running);
    Signal(first, SIGTERM);
    ASSERT_TRUE(first.waitForFinished(10000));
    EXPECT_EQ(first.exitCode(), 0);
}

TEST_F(InstalledProgramTest, ADataFolderThatCannotBeMadeIsNamedAsTheReportNamesIt) {
    const QString locked = folder_->HomeFolder() + QStringLiteral("/locked");
    ASSERT_TRUE(QDir().mkpath(locked));
    fixtures::ReadOnlyPath readOnly(locked);
    ASSERT_TRUE(readOnly.ok());
    const QString reason = QStringLiteral(
                               "The folder \"%1/data/Bytewell\" for the database could "
                               "not be made: ")
                               .arg(locked);
    const auto run = [&](const QStringList& arguments) {
        QProcess process;
        process.setProcessEnvironment(WithDataIn(locked + QStringLiteral("/data")));
        process.start(program_, arguments);
        EXPECT_TRUE(process.waitForFinished(15000));
        EXPECT_EQ(process.exitCode(), 1) << arguments.join(u' ').toStdString();
        return QString::fromLocal8Bit(process.readAllStandardError());
    };
    const QString headless = run({QStringLiteral("--headless")});
    EXPECT_TRUE(headless.startsWith(QStringLiteral("Bytewell: Database Init Error! ") + reason))
        << headless.toStdString();
    const QString report = run({QStringLiteral("--report"), QStringLiteral("day")});
    EXPECT_TRUE(report.startsWith(QStringLiteral("Bytewell: cannot read the report: ") + reason))
        << report.toStdString();
    // The same reason, why included.
    EXPECT_EQ(headless.mid(headless.indexOf(reason)), report.mid(report.indexOf(reason)));
}

TEST_F(ProgramTest, WithoutHomeTheAccountsHomeFolderHoldsTheData) {
    // An installed program, so that the database is the user's.
    fixtures::ReadOnlyPath delivered(folder_->DatabasePath());
    ASSERT_TRUE(delivered.ok());
    QProcessEnvironment environment = WithoutDisplay(folder_->HomeFolder());
    environment.remove(QStringLiteral("HOME"));
    environment.remove(QStringLiteral("XDG_DATA_HOME"));
    QProcess help;
    help.setProcessEnvironment(environment);
    help.start(program_, {QStringLiteral("--help")});
    ASSERT_TRUE(help.waitForFinished(10000));
    EXPECT_EQ(help.exitCode(), 0);
    const QString out = QString::fromLocal8Bit(help.readAllStandardOutput());
    const QString home = QString::fromStdString(platform::AccountHomeFolder());
    ASSERT_FALSE(home.isEmpty());
    EXPECT_TRUE(out.contains(QStringLiteral("Database: ") + QDir::cleanPath(home) +
                             QStringLiteral("/.local/share/Bytewell/Bytewell.mdb\n")))
        << out.toStdString();
    EXPECT_FALSE(out.contains(QStringLiteral("//"))) << out.toStdString();
}

TEST_F(ProgramTest, AFinalSaveThatFailsIsSaidAndEndsWith1) {
    QProcess monitor;
    Start(monitor, true);
    ASSERT_TRUE(Running(monitor));
    const qlonglong rows = LogRowCount();
    {
        // The disk takes nothing any more.
        fixtures::ReadOnlyPath readOnly(folder_->DatabasePath());
        ASSERT_TRUE(readOnly.ok());
        Signal(monitor, SIGTERM);
        ASSERT_TRUE(monitor.waitForFinished(15000));
    }
    EXPECT_EQ(monitor.exitStatus(), QProcess::NormalExit);
    EXPECT_EQ(monitor.exitCode(), 1);
    const QString err = QString::fromLocal8Bit(monitor.readAllStandardError());
    EXPECT_TRUE(
        err.contains(QStringLiteral("Bytewell: the session could not be saved at the end: ")))
        << err.toStdString();
    EXPECT_TRUE(err.contains(QStringLiteral("read-only"))) << err.toStdString();
    EXPECT_TRUE(err.contains(QStringLiteral("from the journal"))) << err.toStdString();
    EXPECT_EQ(LogRowCount(), rows) << "nothing was written";
}

// Started from the menu or at login there is no terminal to read: on a
// desktop, a windowed start beside the headless monitor also says why it does
// not run in a box, and ends once the box is answered.
TEST_F(ProgramTest, OnADesktopAWindowedStartBesideTheHeadlessMonitorSaysWhyInABox) {
    const QString xvfb = QStandardPaths::findExecutable(QStringLiteral("Xvfb"));
    const QString xdotool = QStandardPaths::findExecutable(QStringLiteral("xdotool"));
    if (xvfb.isEmpty() || xdotool.isEmpty()) GTEST_SKIP() << "Xvfb or xdotool missing";
    QProcess display;
    display.start(xvfb,
                  {QStringLiteral("-displayfd"), QStringLiteral("1"), QStringLiteral("-nolisten"),
                   QStringLiteral("tcp"), QStringLiteral("-screen"), QStringLiteral("0"),
                   QStringLiteral("800x600x24")});
    ASSERT_TRUE(fixtures::WaitUntil(
        [&] {
            display.waitForReadyRead(20);
            return display.canReadLine();
        },
        15000))
        << "no display";
    const QString displayName =
        QLatin1Char(':') + QString::fromLatin1(display.readLine()).trimmed();

    QProcess first;
    Start(first, true);
    ASSERT_TRUE(Running(first));

    QProcess second;
    QProcessEnvironment environment = WithoutDisplay(folder_->HomeFolder());
    environment.insert(QStringLiteral("DISPLAY"), displayName);
    environment.insert(QStringLiteral("QT_QPA_PLATFORM"), QStringLiteral("xcb"));
    second.setProcessEnvironment(environment);
    second.start(program_, {});
    ASSERT_TRUE(second.waitForStarted(5000));

    QProcessEnvironment onDisplay = QProcessEnvironment::systemEnvironment();
    onDisplay.insert(QStringLiteral("DISPLAY"), displayName);
    const auto xdo = [&](const QStringList& arguments) {
        QProcess tool;
        tool.setProcessEnvironment(onDisplay);
        tool.start(xdotool, arguments);
        tool.waitForFinished(10000);
        return QString::fromLatin1(tool.readAllStandardOutput()).trimmed();
    };
    QString box;
    EXPECT_TRUE(fixtures::WaitUntil(
        [&] {
            box = xdo({QStringLiteral("search"), QStringLiteral("--onlyvisible"),
                       QStringLiteral("--name"), QStringLiteral("^Bytewell$")})
                      .section(QLatin1Char('\n'), 0, 0);
            return !box.isEmpty() || second.state() != QProcess::Running;
        },
        15000));
    ASSERT_FALSE(box.isEmpty()) << "no box; the program ended with "
                                << second.readAllStandardError().toStdString();
    EXPECT_EQ(second.state(), QProcess::Running) << "the box waits for its answer";

    xdo({QStringLiteral("windowfocus"), QStringLiteral("--sync"), box});
    xdo({QStringLiteral("key"), QStringLiteral("--window"), box, QStringLiteral("Return")});
    ASSERT_TRUE(second.waitForFinished(10000));
    EXPECT_EQ(second.exitCode(), kExitAnotherCounts);
    const QString err = QString::fromLocal8Bit(second.readAllStandardError());
    EXPECT_TRUE(err.contains(QStringLiteral("process %1").arg(first.processId())))
        << err.toStdString();
    EXPECT_EQ(first.state(), QProcess::Running);
    Signal(first, SIGTERM);
    EXPECT_TRUE(first.waitForFinished(10000));
    display.terminate();
    display.waitForFinished(5000);
}

// The headless monitor in a namespace of its own, with no display at all,
// counting the pair's traffic and not the loopback's (only "Adapter1", vA, is
// selected), ended by each of the signals that end a session.
class HeadlessNetnsTest : public ProgramTest, public ::testing::WithParamInterface<int> {
  protected:
    void SetUp() override {
        if (::geteuid() != 0) GTEST_SKIP() << "needs root to make network namespaces";
        if (!fixtures::Ip({"netns", "list"})) GTEST_SKIP() << "ip netns is not available";
        if (!pair_.Create()) GTEST_SKIP() << "cannot make a veth pair between namespaces here";
        // A receiver in namespace B, so no datagram comes back as an error.
        InNamespace inB(pair_.B());
        ASSERT_TRUE(inB.Entered());
        receiver_.emplace(::socket(AF_INET, SOCK_DGRAM | SOCK_CLOEXEC, 0));
        const sockaddr_in bound = fixtures::Address(fixtures::kAddressB, kPort);
        ASSERT_EQ(::bind(receiver_->Fd(), reinterpret_cast<const sockaddr*>(&bound), sizeof bound),
                  0);
        ProgramTest::SetUp();
    }
    void Send(const char* to, int datagrams, int payloadSize) const {
        InNamespace in(pair_.A());
        ASSERT_TRUE(in.Entered());
        fixtures::Socket sender(::socket(AF_INET, SOCK_DGRAM | SOCK_CLOEXEC, 0));
        const sockaddr_in address = fixtures::Address(to, kPort);
        const std::vector<char> payload(static_cast<std::size_t>(payloadSize), 'h');
        for (int i = 0; i < datagrams; ++i) {
            ASSERT_EQ(::sendto(sender.Fd(), payload.data(), payload.size(), 0,
                               reinterpret_cast<const sockaddr*>(&address), sizeof address),
                      payloadSize);
        }
    }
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
    folder_->SetSetting(QStringLiteral("Adapter1"), QStringLiteral("vA"));
    // A counter still at 0 reads as "no sample yet".
    Send(fixtures::kAddressB, 1, 100);
    QProcess monitor;
    Start(monitor, true,
          {QStringLiteral("ip"), QStringLiteral("netns"), QStringLiteral("exec"), pair_.A()});
    ASSERT_TRUE(fixtures::WaitUntil([&] { return JournalWritten(); }, 10000)) << "the first sample";

    EXPECT_FALSE(Mapped(monitor.processId()).contains("libQt6")) << "the core alone is loaded";

    constexpr int kDatagrams = 30;
    constexpr int kPayload = 1000;
    Send(fixtures::kAddressB, kDatagrams, kPayload);
    Send("127.0.0.1", 10, 500);
    // Two ticks later the traffic is counted.
    const long long sleeps = fixtures::VoluntarySleeps(monitor.processId());
    ASSERT_TRUE(fixtures::WaitUntil(
        [&] { return fixtures::VoluntarySleeps(monitor.processId()) >= sleeps + 3; }, 10000));
    Signal(monitor, GetParam());
    ASSERT_TRUE(monitor.waitForFinished(10000));
    EXPECT_EQ(monitor.exitStatus(), QProcess::NormalExit);
    EXPECT_EQ(monitor.exitCode(), 0);

    qlonglong sent = 0;
    qlonglong rcvd = 0;
    for (const fixtures::LogRow& row : folder_->LogRows()) {
        sent += row.Sent;
        rcvd += row.Rcvd;
    }
    EXPECT_EQ(sent, kDatagrams * (kPayload + qlonglong(fixtures::kFrameOverhead)));
    EXPECT_EQ(rcvd, 0);
    EXPECT_FALSE(JournalWritten()) << "an orderly end leaves no journal";
}

INSTANTIATE_TEST_SUITE_P(Program, HeadlessNetnsTest, ::testing::Values(SIGTERM, SIGINT, SIGHUP),
                         [](const auto& info) {
                             return std::string(info.param == SIGTERM  ? "Sigterm"
                                                : info.param == SIGINT ? "Sigint"
                                                                       : "Sighup");
                         });

// The files a counting monitor writes hold the user's traffic history: they
// are the user's alone, whatever the umask, also in a portable folder whose
// database and journal came readable by everyone.
TEST_F(ProgramTest, TheCountingMonitorsFilesAreTheUsersAlone) {
    const mode_t umaskBefore = ::umask(022);
    const QString journal = folder_->DatabasePath() + QStringLiteral("-journal");
    const QString lock = folder_->DatabasePath() + QStringLiteral(".lock");
    for (const QString& file : {folder_->DatabasePath(), journal, folder_->TracePath()}) {
        QFile existing(file);
        ASSERT_TRUE(existing.open(QIODevice::Append));
        ASSERT_TRUE(existing.setPermissions(QFile::ReadOwner | QFile::WriteOwner |
                                            QFile::ReadGroup | QFile::ReadOther));
    }
    QFile::remove(lock);

    QProcess monitor;
    Start(monitor, true);
    ::umask(umaskBefore);
    ASSERT_TRUE(Running(monitor));
    Signal(monitor, SIGTERM);
    ASSERT_TRUE(monitor.waitForFinished(10000));
    EXPECT_EQ(monitor.exitCode(), 0) << monitor.readAllStandardError().toStdString();

    ASSERT_FALSE(folder_->TraceText().isEmpty()) << "the run wrote its trace";
    for (const QString& file : {folder_->DatabasePath(), journal, lock, folder_->TracePath()}) {
        SCOPED_TRACE(file.toStdString());
        struct stat status {};
        // A commit may have deleted the journal; made again, it takes the
        // database's mode.
        if (file == journal && !QFile::exists(file)) continue;
        ASSERT_EQ(::stat(QFile::encodeName(file).constData(), &status), 0);
        EXPECT_EQ(status.st_mode & 0777, 0600u);
    }
}

// The user unit restarts a monitor that failed, but not one that stood back
// for another monitor counting: that start would stand back again, every
// RestartSec, for as long as the other one counts.
TEST(UserUnitTest, DoesNotRestartAMonitorThatAnotherOneCountsBefore) {
    QFile unit(QStringLiteral(BYTEWELL_SOURCE_DIR "/monitor/dist/bytewell-headless.service"));
    ASSERT_TRUE(unit.open(QIODevice::ReadOnly | QIODevice::Text));
    QStringList prevented;
    QString restart;
    QStringList after;
    for (const QString& line : QString::fromUtf8(unit.readAll()).split(u'\n')) {
        const QString setting = line.trimmed();
        if (setting.startsWith(u'#')) continue;
        const qsizetype equals = setting.indexOf(u'=');
        if (equals < 0) continue;
        const QString key = setting.left(equals);
        const QStringList values = setting.mid(equals + 1).split(u' ', Qt::SkipEmptyParts);
        if (key == QLatin1String("RestartPreventExitStatus")) prevented << values;
        if (key == QLatin1String("Restart")) restart = values.value(0);
        if (key == QLatin1String("After")) after << values;
    }
    EXPECT_EQ(restart, QStringLiteral("on-failure"));
    EXPECT_TRUE(prevented.contains(QString::number(kExitAnotherCounts)))
        << prevented.join(u' ').toStdString();
    for (const int other : {0, 1, 2})
        EXPECT_NE(kExitAnotherCounts, other) << "a status of its own, not done, failed or usage";
    EXPECT_FALSE(after.contains(QStringLiteral("network.target")))
        << "a user manager has no network.target to wait for";
}
