#include <QApplication>
#include <QCoreApplication>
#include <QTextStream>
#include <cstdio>

#include "cli/CommandLine.h"
#include "startup/gui/MainMdl.h"

namespace {

QStringList ArgumentsAfterProgram(int argc, char* argv[]) {
    QStringList arguments;
    for (int i = 1; i < argc; ++i) arguments << QString::fromLocal8Bit(argv[i]);
    return arguments;
}

// A command-line mode works with the core alone: no windowing system is
// touched, so it runs without a display too.
int RunWithoutWindows(int argc, char* argv[], const CommandLine& command) {
    QCoreApplication app(argc, argv);
    QCoreApplication::setOrganizationName(QStringLiteral("Bytewell"));
    QCoreApplication::setApplicationName(QStringLiteral("Bytewell"));
    QTextStream out(stdout);
    QTextStream err(stderr);
    return RunCommand(command, QCoreApplication::applicationDirPath(), out, err);
}

}  // namespace

int main(int argc, char* argv[]) {
    const CommandLine command = ParseCommandLine(ArgumentsAfterProgram(argc, argv));
    if (command.Mode != CommandMode::Monitor) return RunWithoutWindows(argc, argv, command);

    QApplication app(argc, argv);
    QApplication::setOrganizationName(QStringLiteral("Bytewell"));
    QApplication::setApplicationName(QStringLiteral("Bytewell"));
    // The program lives in the tray; it ends when ShutDown unloads the forms.
    QApplication::setQuitOnLastWindowClosed(false);

    if (!Main(command.MonitorArguments, QApplication::applicationDirPath())) return 1;
    return QApplication::exec();
}
