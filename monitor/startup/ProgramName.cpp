/*
 * Keeps the start command in one function-local string, from which the name for messages is cut.
 */
#include "startup/ProgramName.h"

#include "platform/Files.h"

namespace {

std::string& StartedAs() {
    static std::string started;
    return started;
}

}  // namespace

// A null argv0 is kept as empty text, which StartCommand() answers with "Bytewell".
void SetStartedAs(const char* argv0) { StartedAs() = argv0 ? argv0 : ""; }

std::string StartCommand() { return StartedAs().empty() ? "Bytewell" : StartedAs(); }

std::string ProgramName() {
    std::string name = platform::NameOf(StartCommand());
#ifdef _WIN32
    // "Bytewell.exe" goes by the command that starts it, "Bytewell".
    const auto lower = [](char c) { return c >= 'A' && c <= 'Z' ? char(c - 'A' + 'a') : c; };
    // More than four characters, so that a file named just ".exe" is not cut to nothing.
    if (name.size() > 4) {
        std::string extension = name.substr(name.size() - 4);
        for (char& c : extension) c = lower(c);
        if (extension == ".exe") name.resize(name.size() - 4);
    }
#endif
    return name.empty() ? "Bytewell" : name;
}
