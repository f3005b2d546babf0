#pragma once

// A temporary program folder with a real traffic database for the core's
// tests, the clock and the user's region they set, and the Log rows they
// read back. Paths are UTF-8.

#include <cstdint>
#include <optional>
#include <ostream>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "platform/Database.h"
#include "platform/LocalTime.h"
#include "platform/Region.h"
#include "support/portable/Scratch.h"

namespace fixtures {

// One row of the Log table, as stored.
struct LogRow {
    std::string Start;
    std::string End;
    std::int64_t Sent = 0;
    std::int64_t Rcvd = 0;
    double Avg = 0;
    bool operator==(const LogRow&) const = default;
};
void PrintTo(const LogRow& row, std::ostream* out);

// A local date-time from its stored text "yyyy-mm-dd hh:nn:ss".
platform::LocalDateTime LocalAt(std::string_view text);

// A program folder ("program") holding Bytewell.mdb made from a schema
// script - the delivered one unless another is given - and a home folder
// ("home") for the trace, for the lifetime of the object. It resets State()
// and Live() to a fresh run and points State().AppFolder, ConnectionString
// and Location() at the folder (a portable folder), and the user's home at
// the home folder (HOME with XDG_DATA_HOME unset on Linux, USERPROFILE and
// APPDATA on Windows). The destructor resets the run's state, settings and
// location and restores the environment, the clock and the user's region.
class ProgramFolder {
  public:
    ProgramFolder();
    explicit ProgramFolder(const std::string& schemaScript);
    ~ProgramFolder();
    ProgramFolder(const ProgramFolder&) = delete;
    ProgramFolder& operator=(const ProgramFolder&) = delete;

    const std::string& Folder() const { return folder_; }
    std::string DatabasePath() const;  // Folder() + "/Bytewell.mdb"
    const std::string& HomeFolder() const { return home_; }
    std::string TracePath() const;  // HomeFolder() + "/bytewell.log"
    std::string TraceText() const;  // the trace file's content ("" when absent)

    // Copies the built program (natively with its windows module) into the
    // folder and returns its path there, so that it runs on the folder's
    // database; empty when the copy failed.
    std::string CopyProgram() const;

    // A connection of its own on the folder's database. Throws DbError.
    platform::DbConnection Connect() const;
    int Execute(const std::string& sql, const platform::DbParams& params = {}) const;

    void InsertLogRow(const platform::LocalDateTime& start, const platform::LocalDateTime& end,
                      std::int64_t sent, std::int64_t rcvd, double avg) const;
    void InsertLogRow(const LogRow& row) const;
    // All Log rows in the order they were stored.
    std::vector<LogRow> LogRows() const;
    void ClearLog() const;
    // Replaces the settings row of that name.
    void SetSetting(const std::string& name, const std::string& value) const;
    // The value of the settings row of that name; none without one.
    std::optional<std::string> Setting(const std::string& name) const;
    void ClearSettings() const;

    // Fills Log with count rows, one every stepSeconds from first on, each
    // with the given byte counts; in one transaction, for big tables.
    void FillLog(int count, const platform::LocalDateTime& first, int stepSeconds,
                 std::int64_t sent = 1000, std::int64_t rcvd = 5000, double avg = 12.5) const;

  private:
    ScratchFolder scratch_;
    std::string folder_;
    std::string home_;
    // Environment variables the folder changed, with their values before.
    std::vector<std::pair<std::string, std::optional<std::string>>> savedEnvironment_;
};

// Makes a file unwritable for the lifetime of the object: its write
// permissions go, and for root the immutable attribute holds it too (the
// read-only attribute on Windows). Ok() tells whether that worked.
class ReadOnlyFile {
  public:
    explicit ReadOnlyFile(const std::string& path);
    ~ReadOnlyFile();
    ReadOnlyFile(const ReadOnlyFile&) = delete;
    ReadOnlyFile& operator=(const ReadOnlyFile&) = delete;
    bool Ok() const { return ok_; }

  private:
    std::string path_;
    unsigned long mode_ = 0;
    bool immutable_ = false;
    bool ok_ = false;
};

// Sets an environment variable (none unsets it), for the C library and the
// system alike.
void SetEnvironment(const std::string& name, const std::optional<std::string>& value);
std::optional<std::string> Environment(const std::string& name);

// Replaces the core's clock with one that stands still at a chosen instant
// until it is set or advanced; the system clock returns on destruction.
class StillClock {
  public:
    explicit StillClock(const platform::LocalDateTime& now);
    ~StillClock();
    StillClock(const StillClock&) = delete;
    StillClock& operator=(const StillClock&) = delete;

    void Set(const platform::LocalDateTime& now) { now_ = now; }
    void Advance(int seconds) { now_ = now_.AddSecs(seconds); }
    platform::LocalDateTime Now() const { return now_; }

  private:
    platform::LocalDateTime now_;
};

// Makes region the user's for the lifetime of the object; the system's
// returns afterwards.
class RegionScope {
  public:
    explicit RegionScope(const platform::Region& region);
    ~RegionScope();
    RegionScope(const RegionScope&) = delete;
    RegionScope& operator=(const RegionScope&) = delete;
};

// A region with German marks: "," for decimals, "." for thousands and dates,
// German month names.
platform::Region GermanRegion();

// A fresh run's monitor state on the same program folder: the connection
// string and the folder stay.
void ResetRunState();

// Shortens how long new database connections wait for a locked file, for
// a test that locks it on purpose; the real wait returns on destruction.
class ShortBusyTimeout {
  public:
    explicit ShortBusyTimeout(int milliseconds = 100);
    ~ShortBusyTimeout();
    ShortBusyTimeout(const ShortBusyTimeout&) = delete;
    ShortBusyTimeout& operator=(const ShortBusyTimeout&) = delete;
};

}  // namespace fixtures

namespace platform {
// Readable failures: "yyyy-MM-dd HH:mm:ss", or "(not a date-time)".
void PrintTo(const LocalDateTime& when, std::ostream* out);
void PrintTo(const Date& day, std::ostream* out);
}  // namespace platform
