#include "startup/ProgramName.h"

#include "platform/Files.h"

namespace {

std::string& StartedAs() {
    static std::string started;
    return started;
}

}  // namespace

void SetStartedAs(const char* argv0) { StartedAs() = argv0 ? argv0 : ""; }

std::string StartCommand() { return StartedAs().empty() ? "Bytewell" : StartedAs(); }

std::string ProgramName() {
    const std::string name = platform::NameOf(StartCommand());
    return name.empty() ? "Bytewell" : name;
}
