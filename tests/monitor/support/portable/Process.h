#pragma once

// The built program started as a process of its own, as a user or a script
// starts it: posix_spawn on Linux, CreateProcess on Windows. What it writes
// goes into files that the test reads, while it runs and after.

#include <functional>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "support/portable/Scratch.h"

namespace fixtures {

// The program the build made: natively the build's Bytewell, under Wine
// Bytewell.exe in the test's own folder (scripts/wine-test copies it there).
// A test of the Windows 9x family starts it in that family too.
std::string BuiltProgram();

// Changes to the environment a process starts with: a value sets the
// variable, none removes it.
using EnvironmentChanges = std::vector<std::pair<std::string, std::optional<std::string>>>;

class Process {
  public:
    Process();
    // A process still running is killed and waited for.
    ~Process();
    Process(const Process&) = delete;
    Process& operator=(const Process&) = delete;

    // Starts program (looked up in PATH without a folder, on Linux) with the
    // arguments and this process's environment with the changes; standard
    // input reads nothing. False when it could not be started.
    bool Start(const std::string& program, const std::vector<std::string>& arguments,
               const EnvironmentChanges& changes = {});

    bool Running();
    // Waits until the process ended; false when it still runs after that long.
    bool WaitForExit(int milliseconds);
    // Its exit code once it ended; -1 when a signal ended it.
    int ExitCode() const { return exitCode_; }
    // Whether it ended by returning or exiting, not by a signal.
    bool ExitedNormally() const { return exitedNormally_; }
    long long Id() const { return id_; }

    // Asks the process to end, as the system asks a program that ends with
    // the session: SIGTERM on Linux; on Windows the event that the monitor's
    // ending-signals piece answers to (waiting until the monitor made it).
    // False when the request could not be made.
    bool AskToEnd();
    // Ends it at once (SIGKILL, TerminateProcess).
    void Kill();
#ifndef _WIN32
    bool Signal(int number);
#endif

    // What it wrote on its standard output and error until now.
    std::string Output() const;
    std::string Errors() const;

  private:
    ScratchFolder files_;
    long long id_ = 0;
#ifdef _WIN32
    void* handle_ = nullptr;
#endif
    bool running_ = false;
    int exitCode_ = -1;
    bool exitedNormally_ = false;
};

// Asks done every 20 ms until it holds or the time is up; its last answer.
bool WaitUntil(const std::function<bool()>& done, int milliseconds);

}  // namespace fixtures
