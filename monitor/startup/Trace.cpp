#include "startup/Trace.h"

#include "platform/Files.h"
#include "platform/LocalTime.h"
#include "platform/PrivateFiles.h"
#include "platform/Region.h"
#include "startup/DataLocation.h"
#include "startup/MonitorState.h"

namespace {

// The trace names the user's adapters and sessions: it is made for the user
// alone, and one an older monitor made readable by everyone is made so.
void WriteLine(const std::string& line) {
    const std::string path = TraceFilePath();
    platform::KeepPrivate(path);
    platform::AppendToFile(path, line + "\r\n");
}

std::string Dated(const std::string& message) {
    return platform::GeneralDateTimeText(platform::CurrentLocalTime(), platform::UserRegion()) +
           message;
}

}  // namespace

std::string TraceFilePath() { return Location().TracePath(); }

void WriteTrace(const std::string& message) {
    if (State().DebugMode) WriteLine(Dated(message));
}

TraceSession::TraceSession() : active_(State().DebugMode) {}

void TraceSession::Write(const std::string& message) {
    if (active_) WriteLine(Dated(message));
}

void TraceSession::WriteBare(const std::string& text) {
    if (active_) WriteLine(text);
}
