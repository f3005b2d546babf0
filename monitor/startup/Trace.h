#pragma once

#include <QString>
#include <memory>

class QFile;

// The debug trace file, written only when the program was started with
// "/debug": "bytewell.log" in the user's home folder beside a portable
// program folder, in the user's data folder when installed (DataLocation.h).
QString TraceFilePath();

// Appends one line: the local date and time in the general format, the
// message, CR LF. Does nothing unless DebugMode; a file that cannot be written
// is skipped silently.
void WriteTrace(const QString& message);

// The trace file held open over a piece of work that writes several lines
// (the session save). Closed when destroyed. Inactive unless DebugMode.
class TraceSession {
  public:
    TraceSession();
    ~TraceSession();
    // A line with the date-time prefix.
    void Write(const QString& message);
    // A line without the date-time prefix.
    void WriteBare(const QString& text);

  private:
    std::unique_ptr<QFile> file_;
};
