/*
 * Starts a program with its output sent to files, and tracks it until its end has been seen. Start
 * sets running_, and WaitForExit is where an exit is noticed and its code recorded; Running, Kill
 * and the destructor all rely on it. The Windows and POSIX halves keep the same contract by
 * different means: a process handle in one, a child id that must be reaped in the other. WaitUntil
 * is the polling loop that the waits without a system timeout share.
 */
#include "support/portable/Process.h"

#include <chrono>
#include <cstdlib>
#include <thread>

#ifdef _WIN32
#include <windows.h>

#include "platform/PendingSignals.h"
#include "platform/windows/Text.h"
#else
#include <fcntl.h>
#include <signal.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstring>

extern char** environ;
#endif

namespace fixtures {

// The condition is asked before the time is checked, so done runs at least once even with 0
// milliseconds, and once more after the last sleep. The steady clock keeps changes of the system
// time from stretching or cutting the wait.
bool WaitUntil(const std::function<bool()>& done, int milliseconds) {
    const auto end = std::chrono::steady_clock::now() + std::chrono::milliseconds(milliseconds);
    while (!done()) {
        if (std::chrono::steady_clock::now() > end) return false;
        std::this_thread::sleep_for(std::chrono::milliseconds(20));
    }
    return true;
}

Process::Process() = default;

std::string Process::Output() const { return ReadAll(files_.File("out")); }
std::string Process::Errors() const { return ReadAll(files_.File("err")); }

#ifdef _WIN32

namespace {

// One argument as the C run-time of the started program splits it again:
// quoted when it holds blanks or quotes, backslashes before a quote doubled.
std::string Quoted(const std::string& argument) {
    // An empty argument needs its quotes too; without them it would vanish from the command line
    // and shift the ones after it.
    if (!argument.empty() && argument.find_first_of(" \t\"") == std::string::npos) return argument;
    std::string quoted = "\"";
    std::size_t backslashes = 0;
    for (const char c : argument) {
        if (c == '\\') {
            ++backslashes;
            continue;
        }
        // Backslashes are special only in front of a quote. One backslash followed by a quote
        // becomes three backslashes and the quote, which reads back as the original pair, while
        // the backslash in C:\x stays single.
        quoted.append(c == '"' ? backslashes * 2 + 1 : backslashes, '\\');
        backslashes = 0;
        quoted += c;
    }
    quoted.append(backslashes * 2, '\\');
    return quoted + "\"";
}

HANDLE InheritedFile(const std::string& path, bool write) {
    // The TRUE makes the handle inheritable; CreateProcess hands over only such handles.
    SECURITY_ATTRIBUTES inherit{sizeof inherit, nullptr, TRUE};
    return ::CreateFileA(platform::windows::Ansi(path).c_str(),
                         write ? GENERIC_WRITE : GENERIC_READ, FILE_SHARE_READ | FILE_SHARE_WRITE,
                         &inherit, write ? CREATE_ALWAYS : OPEN_EXISTING, FILE_ATTRIBUTE_NORMAL,
                         nullptr);
}

// Keeps a missing variable (nullopt) apart from an empty one, so that Start can remove it again
// afterwards instead of leaving it set to nothing.
std::optional<std::string> EnvironmentValue(const std::string& name) {
    char value[32768];
    const DWORD length = ::GetEnvironmentVariableA(name.c_str(), value, sizeof value);
    if (length == 0 && ::GetLastError() == ERROR_ENVVAR_NOT_FOUND) return std::nullopt;
    return std::string(value, length < sizeof value ? length : 0);
}

}  // namespace

std::string BuiltProgram() {
    const char* folder = std::getenv("UNINSTALL_TEST_DIR");
    const std::string program = std::string(folder ? folder : "C:\\tests") + "\\Bytewell.exe";
    // Wine gives each program the family registered for its name: the one
    // this test runs in, for the program it starts.
    if (!platform::windows::IsNtFamily()) {
        HKEY key = nullptr;
        if (::RegCreateKeyExA(HKEY_CURRENT_USER, "Software\\Wine\\AppDefaults\\Bytewell.exe", 0,
                              nullptr, 0, KEY_SET_VALUE, nullptr, &key, nullptr) == ERROR_SUCCESS) {
            // An array rather than a pointer, so that sizeof counts the terminating null, which a
            // REG_SZ value has to include.
            static const char kWin98[] = "win98";
            ::RegSetValueExA(key, "Version", 0, REG_SZ, reinterpret_cast<const BYTE*>(kWin98),
                             sizeof kWin98);
            ::RegCloseKey(key);
        }
    }
    return program;
}

bool Process::Start(const std::string& program, const std::vector<std::string>& arguments,
                    const EnvironmentChanges& changes) {
    std::string commandLine = Quoted(program);
    for (const std::string& argument : arguments) commandLine += " " + Quoted(argument);
    // Converted as a whole after quoting, because CreateProcessA takes the command line in the
    // ANSI code page. It must also be a writable string of its own.
    commandLine = platform::windows::Ansi(commandLine);

    HANDLE input = ::CreateFileA("NUL", GENERIC_READ, FILE_SHARE_READ | FILE_SHARE_WRITE, nullptr,
                                 OPEN_EXISTING, 0, nullptr);
    // This handle was opened without inheritable attributes, so it is marked here; the two output
    // files get theirs from InheritedFile.
    if (input != INVALID_HANDLE_VALUE) ::SetHandleInformation(input, HANDLE_FLAG_INHERIT, 1);
    HANDLE output = InheritedFile(files_.File("out"), true);
    HANDLE errors = InheritedFile(files_.File("err"), true);
    STARTUPINFOA startup{};
    startup.cb = sizeof startup;
    startup.dwFlags = STARTF_USESTDHANDLES;
    startup.hStdInput = input;
    startup.hStdOutput = output;
    startup.hStdError = errors;

    // The child takes this process's environment; the changes hold for the
    // start alone.
    std::vector<std::pair<std::string, std::optional<std::string>>> before;
    for (const auto& [name, value] : changes) {
        before.push_back({name, EnvironmentValue(name)});
        ::SetEnvironmentVariableA(name.c_str(), value ? value->c_str() : nullptr);
    }
    PROCESS_INFORMATION started{};
    const BOOL ok = ::CreateProcessA(nullptr, commandLine.data(), nullptr, nullptr, TRUE, 0,
                                     nullptr, nullptr, &startup, &started);
    // Undone in reverse, so a variable changed twice ends at its first value. With X at 0 and the
    // changes 1 and 2, before holds 0 and 1; going backwards sets 1 and then 0.
    for (auto it = before.rbegin(); it != before.rend(); ++it)
        ::SetEnvironmentVariableA(it->first.c_str(), it->second ? it->second->c_str() : nullptr);
    // The child has its own copies of these handles by now, so the parent's are closed whether or
    // not the start succeeded.
    for (HANDLE h : {input, output, errors})
        if (h != INVALID_HANDLE_VALUE) ::CloseHandle(h);
    if (!ok) return false;
    ::CloseHandle(started.hThread);
    // The process handle stays open until the destructor: waiting, ending the process and reading
    // its exit code all go through it.
    handle_ = started.hProcess;
    id_ = started.dwProcessId;
    running_ = true;
    return true;
}

bool Process::WaitForExit(int milliseconds) {
    if (!running_) return true;
    if (::WaitForSingleObject(handle_, static_cast<DWORD>(milliseconds)) != WAIT_OBJECT_0)
        return false;
    DWORD code = 0;
    ::GetExitCodeProcess(handle_, &code);
    exitCode_ = static_cast<int>(code);
    // Any end seen here counts as a normal one; Kill corrects that afterwards for a process it
    // ended itself.
    exitedNormally_ = true;
    running_ = false;
    return true;
}

bool Process::AskToEnd() {
    const std::string name = platform::EndingEventName(static_cast<unsigned long>(id_));
    HANDLE event = nullptr;
    // The event appears only once the monitor has made it, so the wait goes on for up to ten
    // seconds. It stops early when the process has ended, and event is then still null.
    WaitUntil(
        [&] {
            event = ::OpenEventA(EVENT_MODIFY_STATE, FALSE, name.c_str());
            return event != nullptr || !Running();
        },
        10000);
    if (!event) return false;
    const bool set = ::SetEvent(event) != 0;
    ::CloseHandle(event);
    return set;
}

void Process::Kill() {
    if (!running_) return;
    ::TerminateProcess(handle_, 137);
    WaitForExit(10000);
    // WaitForExit has just recorded 137 and a normal exit. Both are overwritten, so that a killed
    // process reads the same as on Linux: not normal, with the code -1.
    exitedNormally_ = false;
    exitCode_ = -1;
}

Process::~Process() {
    Kill();
    if (handle_) ::CloseHandle(handle_);
}

#else

std::string BuiltProgram() { return BYTEWELL_PROGRAM_DIR "/Bytewell"; }

bool Process::Start(const std::string& program, const std::vector<std::string>& arguments,
                    const EnvironmentChanges& changes) {
    // A copy of this process's environment, so the changes never touch the test itself and nothing
    // has to be put back.
    std::vector<std::string> environment(environ, environ + [] {
        std::size_t count = 0;
        while (environ[count]) ++count;
        return count;
    }());
    // In order: a later change of the same variable wins.
    for (const auto& [name, value] : changes) {
        // The "=" belongs to the comparison: a change of PATH must not remove PATHEXT as well.
        std::erase_if(environment, [&name](const std::string& assignment) {
            return assignment.starts_with(name + "=");
        });
        if (value) environment.push_back(name + "=" + *value);
    }
    // envp and argv hold pointers into the strings of environment and words, so neither vector may
    // change between here and the spawn.
    std::vector<char*> envp;
    for (std::string& assignment : environment) envp.push_back(assignment.data());
    envp.push_back(nullptr);
    // The program's name comes first because argv[0] is by convention the name the program was
    // called by.
    std::vector<std::string> words = {program};
    words.insert(words.end(), arguments.begin(), arguments.end());
    std::vector<char*> argv;
    for (std::string& word : words) argv.push_back(word.data());
    argv.push_back(nullptr);

    const std::string out = files_.File("out");
    const std::string err = files_.File("err");
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    posix_spawn_file_actions_addopen(&actions, 0, "/dev/null", O_RDONLY, 0);
    posix_spawn_file_actions_addopen(&actions, 1, out.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
    posix_spawn_file_actions_addopen(&actions, 2, err.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
    // The child starts with the signals' usual handling, whatever the test
    // runner set.
    posix_spawnattr_t attributes;
    posix_spawnattr_init(&attributes);
    sigset_t none;
    sigemptyset(&none);
    sigset_t all;
    sigfillset(&all);
    posix_spawnattr_setsigmask(&attributes, &none);
    posix_spawnattr_setsigdefault(&attributes, &all);
    posix_spawnattr_setflags(&attributes, POSIX_SPAWN_SETSIGMASK | POSIX_SPAWN_SETSIGDEF);
    pid_t pid = 0;
    // posix_spawnp returns the error number itself, so 0 means success. The actions and attributes
    // are destroyed on both paths before the result is looked at.
    const int failed =
        posix_spawnp(&pid, program.c_str(), &actions, &attributes, argv.data(), envp.data());
    posix_spawn_file_actions_destroy(&actions);
    posix_spawnattr_destroy(&attributes);
    if (failed != 0) return false;
    id_ = pid;
    running_ = true;
    return true;
}

bool Process::WaitForExit(int milliseconds) {
    if (!running_) return true;
    int status = 0;
    // A successful waitpid also reaps the child, after which the system may give its id to another
    // process. Clearing running_ below keeps later calls from waiting for or signalling that id.
    const bool ended = WaitUntil(
        [&] { return ::waitpid(static_cast<pid_t>(id_), &status, WNOHANG) == id_; },
        milliseconds);
    if (!ended) return false;
    running_ = false;
    exitedNormally_ = WIFEXITED(status);
    // WEXITSTATUS has a meaning only after a normal exit; for an end by signal the code is -1.
    exitCode_ = exitedNormally_ ? WEXITSTATUS(status) : -1;
    return true;
}

// While running_ holds, the child has not been reaped, so the id still belongs to it even if it
// has already ended.
bool Process::Signal(int number) {
    return running_ && ::kill(static_cast<pid_t>(id_), number) == 0;
}

bool Process::AskToEnd() { return Signal(SIGTERM); }

void Process::Kill() {
    if (!running_) return;
    Signal(SIGKILL);
    WaitForExit(10000);
}

Process::~Process() { Kill(); }

#endif

// Not a plain query: when the process has ended, this call records its exit code and clears
// running_.
bool Process::Running() { return running_ && !WaitForExit(0); }

}  // namespace fixtures
