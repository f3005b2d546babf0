/*
 * Runs chosen tests of the current program again in a child process on a virtual display, and
 * turns how that child ended into one assertion result. RunOnADesktop gathers exit state and
 * output into a DesktopRun, which RanAndPassed then judges. WaitFor stands apart: it polls a
 * condition in the calling process while events keep flowing.
 */
#include "support/Desktop.h"

#include <QCoreApplication>
#include <QElapsedTimer>
#include <QProcess>
#include <QStandardPaths>

namespace fixtures {

namespace {

QString XvfbRun() { return QStandardPaths::findExecutable(QStringLiteral("xvfb-run")); }

}  // namespace

bool DesktopAvailable() { return !XvfbRun().isEmpty(); }

// The trailing & lets the shell go straight on to the exec line that RunOnADesktop appends after
// options.prepare.
QString TrayerInBackground(int panelHeight) {
    return QStringLiteral(
               "trayer --edge bottom --align right --widthtype pixel --width 120 --heighttype "
               "pixel --height %1 --transparent false &")
        .arg(panelHeight);
}

DesktopRun RunOnADesktop(const QString& filter, const DesktopOptions& options) {
    QProcessEnvironment environment = options.environment;
    environment.insert(QStringLiteral("QT_QPA_PLATFORM"), QStringLiteral("xcb"));
    // Program path and filter arrive as $1 and $2 (the second "sh" is $0), so neither needs
    // escaping in the script. With exec the test program replaces the shell, and its exit code
    // becomes the shell's.
    const QString script = options.prepare + QStringLiteral("\nexec \"$1\" --gtest_filter=\"$2\"");
    QProcess child;
    child.setProcessChannelMode(QProcess::MergedChannels);
    child.setProcessEnvironment(environment);
    child.start(XvfbRun(), {QStringLiteral("-a"), QStringLiteral("-s"), options.server,
                            QStringLiteral("sh"), QStringLiteral("-c"), script,
                            QStringLiteral("sh"), QCoreApplication::applicationFilePath(), filter});
    DesktopRun run;
    run.finished = child.waitForFinished(180000);
    run.exitCode = child.exitCode();
    run.output = QString::fromLocal8Bit(child.readAll());
    if (!run.finished) child.kill();
    return run;
}

::testing::AssertionResult RanAndPassed(const DesktopRun& run) {
    const char* wrong = nullptr;
    // The first match names the failure. Exit code 0 is not enough: a filter that matches nothing
    // also exits with 0 and prints "[  PASSED  ] 0 tests".
    if (!run.finished) {
        wrong = "did not finish";
    } else if (run.exitCode != 0) {
        wrong = "failed";
    } else if (!run.output.contains(QStringLiteral("[  PASSED  ]")) ||
               run.output.contains(QStringLiteral("[  PASSED  ] 0 tests"))) {
        wrong = "passed nothing";
    } else if (run.output.contains(QStringLiteral("[  SKIPPED ]"))) {
        // GoogleTest exits with 0 when tests are skipped, so only the output tells.
        wrong = "skipped tests";
    } else if (run.output.contains(QStringLiteral("[  FAILED  ]"))) {
        wrong = "failed tests";
    }
    if (!wrong) return ::testing::AssertionSuccess();
    return ::testing::AssertionFailure()
           << "the run on a desktop " << wrong << " (exit code " << run.exitCode << "):\n"
           << run.output.toStdString();
}

bool WaitFor(const std::function<bool()>& done, int milliseconds) {
    QElapsedTimer timer;
    timer.start();
    while (!done() && timer.elapsed() < milliseconds)
        QCoreApplication::processEvents(QEventLoop::AllEvents, 20);
    // Asked once more because the last slice of events may have fulfilled the condition just as
    // the time ran out.
    return done();
}

}  // namespace fixtures
