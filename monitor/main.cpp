#ifdef _WIN32
#include <windows.h>
#include <shellapi.h>
#else
#include <dlfcn.h>
#include <unistd.h>
#endif

#include <cctype>
#include <clocale>
#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <vector>

#include "cli/CommandLine.h"
#include "platform/Database.h"
#include "platform/Places.h"
#include "platform/Display.h"
#include "platform/Files.h"
#include "startup/Headless.h"
#include "startup/OneCounter.h"
#include "startup/ProgramName.h"

#ifdef _WIN32
#include "platform/windows/Text.h"
#endif

// The program links the core alone. On Linux the windowed monitor lives in a
// module beside it ("Bytewell-windows.so"), loaded only when windows are
// shown, so the headless monitor and the command line never map Qt's
// libraries. The Windows build has the headless monitor and the command line
// alone.

namespace {

// The program's folder: the folder of the running file, or of the path it
// was started by when the system does not say.
std::string ProgramFolder(const char* argv0) {
    std::string file = platform::ProgramFile();
#ifndef _WIN32
    if (file.empty() && argv0) {
        file = argv0;
        if (!platform::IsAbsolutePath(file)) {
            char here[4096];
            if (::getcwd(here, sizeof here)) file = std::string(here) + "/" + file;
        }
    }
#else
    (void)argv0;
#endif
    return platform::FolderOf(platform::CleanPath(file));
}

#ifndef _WIN32
// The arguments as the system passes them, bytes that need not be UTF-8.
std::vector<std::string> ArgumentsAfterProgram(int argc, char* argv[]) {
    std::vector<std::string> arguments;
    for (int i = 1; i < argc; ++i) arguments.emplace_back(argv[i]);
    return arguments;
}
#else
// The arguments in UTF-8: from the wide command line on the NT family, from
// the code page's on Windows 9x.
std::vector<std::string> ArgumentsAfterProgram(int argc, char* argv[]) {
    std::vector<std::string> arguments;
    if (platform::windows::IsNtFamily()) {
        int count = 0;
        if (LPWSTR* wide = ::CommandLineToArgvW(::GetCommandLineW(), &count)) {
            for (int i = 1; i < count; ++i) arguments.push_back(platform::windows::Utf8(wide[i]));
            ::LocalFree(wide);
            return arguments;
        }
    }
    for (int i = 1; i < argc; ++i) arguments.push_back(platform::windows::FromAnsi(argv[i]));
    return arguments;
}
#endif

// A command-line mode works with the core alone: no windowing system is
// touched, so it runs without a display too.
int RunWithoutWindows(const char* argv0, const CommandLine& command) {
    // The command line reads the database from this thread alone.
    platform::DbConnection::UseFromOneThread();
    return RunCommandLine(command, ProgramFolder(argv0));
}

// The headless monitor runs a plain event loop of its own.
int RunHeadlessMonitor(const char* argv0, const CommandLine& command) {
    return RunHeadless(command.MonitorArguments, ProgramFolder(argv0), stderr);
}

#ifndef _WIN32
// Beside the program in its build or portable folder; installed, in the
// program's own library folder (lib/x86_64-linux-gnu/bytewell beside bin/ on
// Debian).
std::string WindowsModulePath(const std::string& folder) {
    const std::string beside = folder + "/Bytewell-windows.so";
    if (platform::KindOf(beside) != platform::PathKind::Missing) return beside;
    return platform::CleanPath(folder + "/" BYTEWELL_MODULE_FROM_BIN "/Bytewell-windows.so");
}

// An entry of the windows module, or nullptr with the reason on stderr.
void* WindowsEntry(const std::string& folder, const char* name) {
    const std::string module = WindowsModulePath(folder);
    void* handle = ::dlopen(module.c_str(), RTLD_NOW | RTLD_LOCAL);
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
                             const std::string& folder) {
    if (claim.OtherPid > 0 && claim.OtherKind == CounterKind::Windowed &&
        ::kill(claim.OtherPid, SIGUSR1) == 0) {
        return 0;
    }
    const std::string refusal = claim.Refusal();
    std::fprintf(stderr, "%s\n", refusal.c_str());
    std::fflush(stderr);
    // The box's title names the program; its text says the rest, from a
    // capital letter.
    std::string said = refusal;
    const std::string named = ProgramName() + ": ";
    if (said.starts_with(named) && said.size() > named.size()) {
        said.erase(0, named.size());
        said[0] = static_cast<char>(std::toupper(static_cast<unsigned char>(said[0])));
    }
    using Tell = void (*)(int, char**, const char*, int);
    if (auto tell = reinterpret_cast<Tell>(WindowsEntry(folder, "BytewellTellRefusal")))
        tell(argc, argv, said.c_str(), claim.Failed() ? 1 : 0);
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
    const std::string folder = ProgramFolder(argv[0]);
    const CounterClaim claim = ClaimCounting(folder, CounterKind::Windowed);
    if (!claim.Held) return HandOverToRunningMonitor(argc, argv, claim, folder);
    // From now on a second start may ask for the window; until the window
    // exists to answer, the request must not end the program.
    std::signal(SIGUSR1, SIG_IGN);

    using Entry = int (*)(int, char**);
    auto entry = reinterpret_cast<Entry>(WindowsEntry(folder, "BytewellWindowed"));
    return entry ? entry(argc, argv) : 1;
}

#else

// The windows are not part of the Windows build: a windowed start says so
// and how to start the monitor that is.
int RunWindowedMonitor(int, char*[]) {
    std::fprintf(stderr,
                 "%s: this build of the monitor has no windows.\n"
                 "To log the traffic without them, start it as: %s --headless\n",
                 ProgramName().c_str(), StartCommand().c_str());
    return 1;
}
#endif

}  // namespace

int main(int argc, char* argv[]) {
#ifndef _WIN32
    // Without TZ the C library looks at /etc/localtime again on every reading
    // of the local time, several times a tick; naming it reads it once. (A
    // change of the system's time zone then counts from the next start.)
    ::setenv("TZ", ":/etc/localtime", 0);
    // A session without HOME (a service, su, env -i) still has the account's
    // home: the data folder, the trace and the settings are found there, not
    // under "/".
    const char* home = std::getenv("HOME");
    if (!home || !*home) {
        const std::string account = platform::AccountHomeFolder();
        if (!account.empty()) ::setenv("HOME", account.c_str(), 1);
    }
#endif
    SetStartedAs(argc > 0 ? argv[0] : nullptr);
    const CommandLine command = ParseCommandLine(ArgumentsAfterProgram(argc, argv));
    // The monitors run in the user's locale (the windows' toolkit, the C
    // library's messages). The command line loads none at its start: the
    // core writes numbers and dates itself, in the marks of the user's
    // region, and the C library's messages load their locale when there is
    // one to give.
    if (command.Mode == CommandMode::Monitor || command.Mode == CommandMode::Headless)
        std::setlocale(LC_ALL, "");
    switch (command.Mode) {
        case CommandMode::Monitor:
            return RunWindowedMonitor(argc, argv);
        case CommandMode::Headless:
            return RunHeadlessMonitor(argc > 0 ? argv[0] : nullptr, command);
        default:
            return RunWithoutWindows(argc > 0 ? argv[0] : nullptr, command);
    }
}
