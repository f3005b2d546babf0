#include <dlfcn.h>
#include <unistd.h>

#include <QByteArray>
#include <QCoreApplication>
#include <QDir>
#include <QFileInfo>
#include <QTextStream>
#include <clocale>
#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <vector>

#include "cli/CommandLine.h"
#include "platform/Places.h"
#include "platform/Display.h"
#include "platform/Files.h"
#include "startup/Headless.h"
#include "startup/OneCounter.h"
#include "startup/ProgramName.h"

// The program links the core alone. The windowed monitor lives in a module
// beside it ("Bytewell-windows.so"), loaded only when windows are shown, so
// the headless monitor and the command line never map Qt's GUI libraries.

namespace {

// The program's folder, before any Qt application exists to ask.
QString ProgramFolder(const char* argv0) {
    const QString real = QFileInfo(QStringLiteral("/proc/self/exe")).canonicalFilePath();
    return QFileInfo(real.isEmpty() ? QString::fromLocal8Bit(argv0) : real).absolutePath();
}

// The arguments as the system passes them, bytes that need not be UTF-8.
std::vector<std::string> ArgumentsAfterProgram(int argc, char* argv[]) {
    std::vector<std::string> arguments;
    for (int i = 1; i < argc; ++i) arguments.emplace_back(argv[i]);
    return arguments;
}

void NameApplication() {
    QCoreApplication::setOrganizationName(QStringLiteral("Bytewell"));
    QCoreApplication::setApplicationName(QStringLiteral("Bytewell"));
}

// A command-line mode works with the core alone: no windowing system and no
// application object, so it runs without a display too. The C library's
// messages (why a file could not be written) are in the user's language.
int RunWithoutWindows(const CommandLine& command) {
    std::setlocale(LC_ALL, "");
    return RunCommandLine(command, platform::FolderOf(platform::ProgramFile()));
}

int RunHeadlessMonitor(int argc, char* argv[], const CommandLine& command) {
    // The headless monitor runs a plain event loop of its own, not Qt's; the
    // application object is there for the core's Qt Core parts, and without
    // GLib it sets up no GLib main loop that would never run.
    if (!qEnvironmentVariableIsSet("QT_NO_GLIB")) qputenv("QT_NO_GLIB", "1");
    QCoreApplication app(argc, argv);
    NameApplication();
    return RunHeadless(command.MonitorArguments,
                       QCoreApplication::applicationDirPath().toStdString(), stderr);
}

// Beside the program in its build or portable folder; installed, in the
// program's own library folder (lib/x86_64-linux-gnu/bytewell beside bin/ on
// Debian).
QString WindowsModulePath(const QString& folder) {
    const QString beside = folder + QStringLiteral("/Bytewell-windows.so");
    if (QFileInfo::exists(beside)) return beside;
    return QDir::cleanPath(folder +
                           QStringLiteral("/" BYTEWELL_MODULE_FROM_BIN "/Bytewell-windows.so"));
}

// An entry of the windows module, or nullptr with the reason on stderr.
void* WindowsEntry(const QString& folder, const char* name) {
    const QByteArray module = WindowsModulePath(folder).toLocal8Bit();
    void* handle = ::dlopen(module.constData(), RTLD_NOW | RTLD_LOCAL);
    void* entry = handle ? ::dlsym(handle, name) : nullptr;
    if (!entry)
        std::fprintf(stderr, "%s: cannot load the monitor's windows: %s\n",
                     ProgramName().c_str(), ::dlerror());
    return entry;
}

// A second windowed start on a database that a monitor already counts into
// brings that monitor's window forward instead of counting again. When that
// cannot be done (a headless monitor counts, or the lock could not be tried)
// the reason goes to stderr and, since a start from the menu or at login has
// no terminal to show it, into a box on the desktop.
int HandOverToRunningMonitor(int argc, char* argv[], const CounterClaim& claim,
                             const QString& folder) {
    if (claim.OtherPid > 0 && claim.OtherKind == CounterKind::Windowed &&
        ::kill(claim.OtherPid, SIGUSR1) == 0) {
        return 0;
    }
    const QString refusal = QString::fromStdString(claim.Refusal());
    std::fprintf(stderr, "%s\n", refusal.toLocal8Bit().constData());
    std::fflush(stderr);
    // The box's title names the program; its text says the rest.
    QString said = refusal;
    const QString named = QString::fromStdString(ProgramName()) + QStringLiteral(": ");
    if (said.startsWith(named) && said.size() > named.size()) {
        said.remove(0, named.size());
        said[0] = said[0].toUpper();
    }
    using Tell = void (*)(int, char**, const char*, int);
    if (auto tell = reinterpret_cast<Tell>(WindowsEntry(folder, "BytewellTellRefusal")))
        tell(argc, argv, said.toLocal8Bit().constData(), claim.Failed() ? 1 : 0);
    return claim.Failed() ? 1 : kExitAnotherCounts;
}

int RunWindowedMonitor(int argc, char* argv[]) {
    std::string why;
    if (!platform::DisplayReachable(&why)) {
        std::fprintf(stderr,
                     "%s: the monitor window needs a desktop session, and no display was "
                     "found (%s).\n"
                     "To log the traffic without one, start it as: %s --headless\n",
                     ProgramName().c_str(), why.c_str(),
                     StartCommand().c_str());
        return 1;
    }
    const QString folder = ProgramFolder(argv[0]);
    const CounterClaim claim = ClaimCounting(folder.toStdString(), CounterKind::Windowed);
    if (!claim.Held) return HandOverToRunningMonitor(argc, argv, claim, folder);
    // From now on a second start may ask for the window; until the window
    // exists to answer, the request must not end the program.
    std::signal(SIGUSR1, SIG_IGN);

    using Entry = int (*)(int, char**);
    auto entry = reinterpret_cast<Entry>(WindowsEntry(folder, "BytewellWindowed"));
    return entry ? entry(argc, argv) : 1;
}

}  // namespace

int main(int argc, char* argv[]) {
    // Without TZ the C library looks at /etc/localtime again on every reading
    // of the local time, several times a tick; naming it reads it once. (A
    // change of the system's time zone then counts from the next start.)
    ::setenv("TZ", ":/etc/localtime", 0);
    // A session without HOME (a service, su, env -i) still has the account's
    // home: the data folder, the trace and the settings are found there, not
    // under "/".
    if (qEnvironmentVariable("HOME").isEmpty()) {
        const std::string home = platform::AccountHomeFolder();
        if (!home.empty()) ::setenv("HOME", home.c_str(), 1);
    }
    SetStartedAs(argc > 0 ? argv[0] : nullptr);
    const CommandLine command = ParseCommandLine(ArgumentsAfterProgram(argc, argv));
    switch (command.Mode) {
        case CommandMode::Monitor:
            return RunWindowedMonitor(argc, argv);
        case CommandMode::Headless:
            return RunHeadlessMonitor(argc, argv, command);
        default:
            return RunWithoutWindows(command);
    }
}
