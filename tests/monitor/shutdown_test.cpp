#include <arpa/inet.h>
#include <gtest/gtest.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include <QAction>
#include <QApplication>
#include <QElapsedTimer>
#include <QFile>
#include <QMenu>
#include <QPointer>
#include <QProcess>
#include <QSessionManager>
#include <QStandardPaths>
#include <QTimer>
#include <csignal>
#include <functional>
#include <optional>
#include <ostream>

#include "live/Forms.h"
#include "live/FrmMain.h"
#include "live/Tray.h"
#include "live/WindowOps.h"
#include "options/FrmOptions.h"
#include "startup/MonitorState.h"
#include "support/Desktop.h"
#include "support/Fixtures.h"

// Readable failure messages for texts.
static void PrintTo(const QString& text, std::ostream* out) {
    *out << '"' << text.toStdString() << '"';
}

namespace {

using fixtures::WaitFor;

using fixtures::LogRow;

// The trace's lines with the date and time in front taken off; lines written
// without them stay as they are.
QStringList TraceMessages(const QString& trace) {
    QStringList messages;
    for (const QString& line : trace.split(QStringLiteral("\r\n"), Qt::SkipEmptyParts)) {
        const qsizetype colon = line.indexOf(QStringLiteral(": "));
        const bool stamped =
            !line.startsWith(QLatin1Char(':')) && line.size() > 0 && line[0].isDigit() && colon > 0;
        messages << (stamped ? line.mid(colon) : line);
    }
    return messages;
}

class ShutDownTest : public ::testing::Test {
  protected:
    void SetUp() override {
        folder_.emplace();
        folder_->ClearLog();
        State().DebugMode = true;
        clock_.emplace(fixtures::At(QStringLiteral("2026-05-20 10:30:00")));
    }
    void TearDown() override {
        UnhookWindow();
        UnloadAllForms();
        QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
        clock_.reset();
        folder_.reset();
    }

    // A running monitor with an unsaved session of 50,000 bytes in and
    // 2,000 out since 10:00.
    static FrmMain& RunningMonitor(bool hook = true) {
        FrmMain& form = MainForm();
        OptionsForm();
        if (hook) HookWindow(&form);
        SetUpSystemMenu(&form);
        form.TmrCheckit->start();
        MonitorState& state = State();
        state.SessionStart = fixtures::LocalAt(QStringLiteral("2026-05-20 10:00:00"));
        state.RecvBase = 1000;
        state.RecvTotal = state.RecvPrev = 51000;
        state.SentBase = 500;
        state.SentTotal = state.SentPrev = 2500;
        return form;
    }
    static LogRow SavedSession() {
        return {"2026-05-20 10:00:00", "2026-05-20 10:30:00", 2000, 50000, 0};
    }
    static QStringList ShutDownSequence() {
        return {QStringLiteral("App Shutdown sequence"),
                QStringLiteral(": Step1"),
                QStringLiteral(": Step2b"),
                QStringLiteral("Step2b: 2026/05/20 10:00:00"),
                QStringLiteral("Step2b: 2026/05/20 10:30:00"),
                QStringLiteral("Step2b: 2000"),
                QStringLiteral("Step2b: 50000"),
                QStringLiteral("Step2b: 0"),
                QStringLiteral(": Step2"),
                QStringLiteral(": Done"),
                QStringLiteral("Steps executed. App Cleaning up."),
                QStringLiteral("Removed icon."),
                QStringLiteral(": Restored."),
                QStringLiteral(": Unloading FrmMain"),
                QStringLiteral(": Unloaded."),
                QStringLiteral(": Unloading FrmOptions"),
                QStringLiteral(": Unloaded."),
                QStringLiteral(": All forms unloaded.")};
    }
    QStringList Messages() const { return TraceMessages(folder_->TraceText()); }

    // Starts the real program with "/debug", HOME in the test's folder and
    // the given environment variables.
    void StartProgram(QProcess& monitor, const QString& program,
                      const QList<std::pair<QString, QString>>& variables) const {
        QProcessEnvironment environment = QProcessEnvironment::systemEnvironment();
        environment.insert(QStringLiteral("HOME"), folder_->HomeFolder());
        for (const auto& [name, value] : variables) environment.insert(name, value);
        monitor.setProcessEnvironment(environment);
        monitor.setProcessChannelMode(QProcess::MergedChannels);
        monitor.start(program, {QStringLiteral("/debug")});
    }

    std::optional<fixtures::TempProgramFolder> folder_;
    std::optional<fixtures::FixedClock> clock_;
};

TEST_F(ShutDownTest, RunsEveryStepInOrderAndOnlyOnce) {
    QPointer<FrmMain> form = &RunningMonitor();
    QPointer<QTimer> timer = form->TmrCheckit;
    ASSERT_TRUE(timer->isActive());

    ShutDown();
    EXPECT_EQ(Messages(), ShutDownSequence());
    EXPECT_FALSE(timer->isActive());
    EXPECT_EQ(folder_->LogRows(), std::vector<LogRow>{SavedSession()});
    EXPECT_FALSE(TrayIconShown());
    EXPECT_FALSE(WindowHooked());
    EXPECT_FALSE(MainFormLoaded());
    EXPECT_FALSE(OptionsFormLoaded());
    EXPECT_TRUE(ShutDownDone());
    QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
    EXPECT_TRUE(form.isNull());

    ShutDown();
    EXPECT_EQ(Messages(), ShutDownSequence());
    EXPECT_EQ(folder_->LogRows().size(), 1u);
}

TEST_F(ShutDownTest, ExitFromTheSystemMenu) {
    FrmMain& form = RunningMonitor();
    QAction* exit = nullptr;
    for (QAction* action : form.SystemMenu()->actions())
        if (action->data().toInt() == FrmMain::kCmdExit) exit = action;
    ASSERT_NE(exit, nullptr);
    exit->trigger();
    EXPECT_EQ(Messages(),
              QStringList{QStringLiteral(": Exit chosen from system menu.")} + ShutDownSequence());
    EXPECT_FALSE(State().ExitChosen);
    EXPECT_EQ(folder_->LogRows(), std::vector<LogRow>{SavedSession()});
}

// The signals of a logout, a closed terminal or a plain kill end the program
// as orderly as Exit does; the desktop here has no tray.
TEST_F(ShutDownTest, EndingSignalsSaveTheSessionWithoutATray) {
    for (int signalNumber : {SIGTERM, SIGHUP, SIGINT}) {
        SCOPED_TRACE(signalNumber);
        // As a program started from a terminal or the desktop finds it.
        std::signal(signalNumber, SIG_DFL);
        folder_->ClearLog();
        QFile::remove(folder_->TracePath());
        RunningMonitor();
        ASSERT_FALSE(TrayIconShown());

        std::raise(signalNumber);
        ASSERT_TRUE(WaitFor([] { return ShutDownDone(); }));
        EXPECT_EQ(Messages(), QStringList{QStringLiteral(": Windows is shutting down !!")} +
                                  ShutDownSequence());
        EXPECT_EQ(folder_->LogRows(), std::vector<LogRow>{SavedSession()});
        QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);

        // Once the program is down the signal means what it always does.
        struct sigaction now {};
        sigaction(signalNumber, nullptr, &now);
        EXPECT_EQ(now.sa_handler, SIG_DFL);
    }
}

// A program started with nohup, or in the background of a script, finds
// SIGHUP or SIGINT ignored: it keeps running when the terminal goes, and the
// signal is still ignored once the program is down.
TEST_F(ShutDownTest, SignalsIgnoredAtStartStayIgnored) {
    std::signal(SIGHUP, SIG_IGN);
    std::signal(SIGTERM, SIG_DFL);
    RunningMonitor();
    struct sigaction now {};
    sigaction(SIGHUP, nullptr, &now);
    EXPECT_EQ(now.sa_handler, SIG_IGN);
    std::raise(SIGHUP);
    EXPECT_FALSE(WaitFor([] { return ShutDownDone(); }, 300));
    EXPECT_TRUE(folder_->LogRows().empty());

    std::raise(SIGTERM);
    ASSERT_TRUE(WaitFor([] { return ShutDownDone(); }));
    sigaction(SIGHUP, nullptr, &now);
    EXPECT_EQ(now.sa_handler, SIG_IGN);
    sigaction(SIGTERM, nullptr, &now);
    EXPECT_EQ(now.sa_handler, SIG_DFL);
    std::signal(SIGHUP, SIG_DFL);
}

TEST_F(ShutDownTest, SignalHandlersWorkWithoutTheHook) {
    RunningMonitor(false);
    InstallSessionEndHandlers();
    InstallSessionEndHandlers();
    std::raise(SIGTERM);
    ASSERT_TRUE(WaitFor([] { return ShutDownDone(); }));
    EXPECT_EQ(folder_->LogRows(), std::vector<LogRow>{SavedSession()});
}

TEST_F(ShutDownTest, SessionManagerCommitRequestShutsDown) {
    auto* manager = qApp->findChild<QSessionManager*>();
    if (!manager) GTEST_SKIP() << "this Qt has no session management";
    RunningMonitor();
    emit qApp->commitDataRequest(*manager);
    EXPECT_TRUE(ShutDownDone());
    EXPECT_EQ(Messages(),
              QStringList{QStringLiteral(": Windows is shutting down !!")} + ShutDownSequence());
    EXPECT_EQ(folder_->LogRows(), std::vector<LogRow>{SavedSession()});

    // A second request after the end finds nothing to do.
    emit qApp->commitDataRequest(*manager);
    EXPECT_EQ(Messages().size(), ShutDownSequence().size() + 1);
}

// The program itself, started in a program folder of its own and stopped
// with SIGTERM, saves its session and ends normally.
TEST_F(ShutDownTest, TheProgramEndsInOrderOnSigterm) {
    const QString program = folder_->CopyProgram();
    ASSERT_FALSE(program.isEmpty());
    clock_.reset();
    QProcess monitor;
    StartProgram(monitor, program,
                 {{QStringLiteral("QT_QPA_PLATFORM"), QStringLiteral("offscreen")}});
    ASSERT_TRUE(monitor.waitForStarted());
    ASSERT_TRUE(WaitFor([&] { return folder_->TraceText().contains(": Init Done"); }, 15000))
        << monitor.readAll().toStdString();

    monitor.terminate();
    ASSERT_TRUE(monitor.waitForFinished(15000));
    EXPECT_EQ(monitor.exitStatus(), QProcess::NormalExit);
    EXPECT_EQ(monitor.exitCode(), 0) << monitor.readAll().toStdString();
    const QStringList messages = Messages();
    const qsizetype ending = messages.indexOf(QStringLiteral(": Windows is shutting down !!"));
    ASSERT_GE(ending, 0) << folder_->TraceText().toStdString();
    EXPECT_EQ(messages.mid(ending + 1, 1), QStringList{QStringLiteral("App Shutdown sequence")});
    EXPECT_EQ(messages.last(), QStringLiteral(": All forms unloaded."));
    // The run's marker and the session the shutdown saved.
    EXPECT_FALSE(folder_->LogRows().empty());
}

// Sends `bytes` to itself through the loopback interface, which the monitor
// counts like any other interface when nothing else is chosen.
bool SendThroughLoopback(std::size_t bytes) {
    const int server = ::socket(AF_INET, SOCK_STREAM, 0);
    sockaddr_in address{};
    address.sin_family = AF_INET;
    address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    socklen_t length = sizeof address;
    bool ok = ::bind(server, reinterpret_cast<sockaddr*>(&address), sizeof address) == 0 &&
              ::listen(server, 1) == 0 &&
              ::getsockname(server, reinterpret_cast<sockaddr*>(&address), &length) == 0;
    const int client = ::socket(AF_INET, SOCK_STREAM, 0);
    ok = ok && ::connect(client, reinterpret_cast<sockaddr*>(&address), sizeof address) == 0;
    const int peer = ok ? ::accept(server, nullptr, nullptr) : -1;
    std::vector<char> buffer(64 * 1024, 'x');
    for (std::size_t sent = 0; ok && sent < bytes;) {
        const ssize_t n = ::send(client, buffer.data(), buffer.size(), 0);
        ok = n > 0 && ::recv(peer, buffer.data(), buffer.size(), MSG_WAITALL) == n;
        sent += static_cast<std::size_t>(std::max<ssize_t>(n, 0));
    }
    for (int fd : {peer, client, server})
        if (fd >= 0) ::close(fd);
    return ok;
}

// Without a session manager the end of the desktop session is the X server
// going away; the windowing system then ends the program at once, and the
// session it had counted is saved all the same.
TEST_F(ShutDownTest, TheProgramSavesItsSessionWhenTheDisplayGoesAway) {
    const QString xvfb = QStandardPaths::findExecutable(QStringLiteral("Xvfb"));
    if (xvfb.isEmpty()) GTEST_SKIP() << "Xvfb missing";
    const QString program = folder_->CopyProgram();
    ASSERT_FALSE(program.isEmpty());
    clock_.reset();
    // The test's traffic goes over loopback, which the user has ticked.
    folder_->SetSetting(QStringLiteral("Adapter0"), QStringLiteral("lo"));

    QProcess display;
    display.start(xvfb,
                  {QStringLiteral("-displayfd"), QStringLiteral("1"), QStringLiteral("-nolisten"),
                   QStringLiteral("tcp"), QStringLiteral("-screen"), QStringLiteral("0"),
                   QStringLiteral("640x480x24")});
    ASSERT_TRUE(WaitFor([&] { return display.canReadLine(); }, 15000)) << "no display";
    const QString number = QString::fromLatin1(display.readLine()).trimmed();

    QProcess monitor;
    StartProgram(monitor, program,
                 {{QStringLiteral("DISPLAY"), QLatin1Char(':') + number},
                  {QStringLiteral("QT_QPA_PLATFORM"), QStringLiteral("xcb")}});
    ASSERT_TRUE(monitor.waitForStarted());
    ASSERT_TRUE(WaitFor([&] { return folder_->TraceText().contains(": Init Done"); }, 15000))
        << monitor.readAll().toStdString();
    // The session's first sample takes the baselines and is journaled at
    // once; the traffic after it is counted. A loaded machine may run the
    // first tick late, so the test waits for that sample, not for a time.
    ASSERT_TRUE(WaitFor([&] { return folder_->TraceText().contains(": Journal written"); }, 15000))
        << folder_->TraceText().toStdString();
    ASSERT_TRUE(SendThroughLoopback(4 * 1024 * 1024));
    // Nothing outside the program tells when a tick has counted it: six
    // half-second ticks leave room for a tick or two that run late.
    WaitFor([] { return false; }, 3000);

    display.terminate();
    ASSERT_TRUE(display.waitForFinished(15000));
    ASSERT_TRUE(monitor.waitForFinished(15000));
    bool counted = false;
    for (const LogRow& row : folder_->LogRows()) counted = counted || row.Rcvd >= 4 * 1024 * 1024;
    EXPECT_TRUE(counted) << monitor.readAll().toStdString();
}

}  // namespace
