#pragma once

#include <string>

// The debug trace file, written only when the program was started with
// "/debug": "bytewell.log" in the user's home folder beside a portable
// program folder, in the user's data folder when installed (DataLocation.h).
// Text is UTF-8, written as it is.
std::string TraceFilePath();

// Appends one line: the local date and time in the general format (the
// user's short date and long time), the message, CR LF. Does nothing unless
// DebugMode; a file that cannot be written is skipped silently.
void WriteTrace(const std::string& message);

// The trace over a piece of work that writes several lines (the session
// save). Inactive unless DebugMode when it is made.
class TraceSession {
  public:
    TraceSession();
    // A line with the date-time prefix.
    void Write(const std::string& message);
    // A line without the date-time prefix.
    void WriteBare(const std::string& text);

  private:
    bool active_ = false;
};
