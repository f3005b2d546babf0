#pragma once

// Fixtures shared by the monitor's window tests and benchmarks: the portable
// fixtures (support/portable/) with Qt's text and dates.

#include <QDateTime>
#include <QFileDevice>
#include <QLocale>
#include <QString>
#include <QVariantList>
#include <memory>
#include <functional>
#include <optional>
#include <ostream>
#include <utility>
#include <vector>

#include "platform/Database.h"
#include "platform/Region.h"
#include "support/portable/Process.h"
#include "support/portable/ProgramFolder.h"

namespace fixtures {

// The schema script in the source tree and the database as the build delivers
// it, before any run of the program wrote to it.
QString SchemaScriptPath();
QString DeliveredDatabasePath();
// A database script kept among the test fixtures (tests/monitor/fixtures).
QString FixturePath(const QString& name);

// Creates a new database file by running a script (any previous file is
// replaced). Throws DbError with SQLite's message when the script fails.
void CreateDatabaseFromScript(const QString& scriptPath, const QString& databasePath);


// The portable ProgramFolder (support/portable/ProgramFolder.h) with Qt's
// text and dates: a temporary program folder with a real database made from
// the delivered schema script or from the script given, the run's state and
// the data location pointed at it, HOME at a temporary home.
class TempProgramFolder {
  public:
    TempProgramFolder();
    explicit TempProgramFolder(const QString& schemaScript);
    ~TempProgramFolder();
    TempProgramFolder(const TempProgramFolder&) = delete;
    TempProgramFolder& operator=(const TempProgramFolder&) = delete;

    QString Folder() const;        // the program folder (State().AppFolder)
    QString DatabasePath() const;  // Folder() + "/Bytewell.mdb"
    QString HomeFolder() const;    // the temporary HOME
    QString TracePath() const;     // HomeFolder() + "/bytewell.log"
    QString TraceText() const;     // the trace file's content ("" when absent)

    // Copies the built program (the executable and its windows module) into
    // the folder and returns the executable's path there, so that it runs
    // on the folder's database; empty when the copy failed.
    QString CopyProgram() const;

    // A connection of its own on the folder's database.
    platform::DbConnection Connect() const;
    // Runs a statement on it: every value bound, QDateTime and QDate in the
    // database's text form.
    int Execute(const QString& sql, const QVariantList& params = {}) const;

    void InsertLogRow(const QDateTime& start, const QDateTime& end, qlonglong sent, qlonglong rcvd,
                      double avg) const;
    void InsertLogRow(const LogRow& row) const;
    // All Log rows in the order they were stored.
    std::vector<LogRow> LogRows() const;
    void ClearLog() const;
    // Replaces the settings row of that name.
    void SetSetting(const QString& name, const QString& value) const;
    // The value of the settings row of that name; a null text without one.
    QString Setting(const QString& name) const;
    void ClearSettings() const;

    // Fills Log with count rows, one every stepSeconds from first on, each
    // with the given byte counts; in one transaction, for big tables.
    void FillLog(int count, const QDateTime& first, int stepSeconds, qlonglong sent = 1000,
                 qlonglong rcvd = 5000, double avg = 12.5) const;

    // The portable folder underneath.
    const ProgramFolder& Portable() const { return *folder_; }

  private:
    void Prepare(const QString& schemaScript);

    std::unique_ptr<ProgramFolder> folder_;
};

// Replaces the clock (platform::SetLocalClock) with one that stands still at a chosen instant
// until it is set or advanced; the system clock returns on destruction.
class FixedClock {
  public:
    explicit FixedClock(const QDateTime& now);
    ~FixedClock();
    FixedClock(const FixedClock&) = delete;
    FixedClock& operator=(const FixedClock&) = delete;

    void Set(const QDateTime& now);
    void Advance(int seconds);
    QDateTime Now() const;

  private:
    QDateTime now_;
};

// Makes a file or folder unwritable for the lifetime of the object - also for
// root, through the immutable attribute. ok() tells whether that worked.
class ReadOnlyPath {
  public:
    explicit ReadOnlyPath(const QString& path);
    ~ReadOnlyPath();
    ReadOnlyPath(const ReadOnlyPath&) = delete;
    ReadOnlyPath& operator=(const ReadOnlyPath&) = delete;
    bool ok() const { return ok_; }

  private:
    QString path_;
    QFileDevice::Permissions permissions_;
    bool immutable_ = false;
    bool ok_ = false;
};

// Makes locale the user's: Qt's default locale for the windows, and the
// core's region with the same marks, separators and month names.
void UseLocale(const QLocale& locale);
// The core's region that matches a Qt locale.
platform::Region RegionOf(const QLocale& locale);

// Sets the user's locale for the lifetime of the object; the system's
// returns afterwards.
class LocaleScope {
  public:
    explicit LocaleScope(const QLocale& locale);
    ~LocaleScope();
    LocaleScope(const LocaleScope&) = delete;
    LocaleScope& operator=(const LocaleScope&) = delete;
};

// WaitUntil (support/portable/Process.h) polls without an event loop.

// A local date-time from its stored text form "yyyy-mm-dd hh:nn:ss".
QDateTime At(const QString& text);
// The same, as the portable core keeps it.
platform::LocalDateTime LocalAt(const QString& text);

}  // namespace fixtures

// A value from the Qt side as the database layer binds it.
DbValue ToDbValue(const QVariant& value);
platform::DbParams ToDbParams(const QVariantList& values);
// A value the database gave, as the Qt side reads it: a null is an invalid
// QVariant, whole numbers are qlonglong.
QVariant ToVariant(const DbValue& value);

// The two forms of a local date-time, for test code between the two sides.
QDateTime ToQDateTime(const platform::LocalDateTime& when);
platform::LocalDateTime ToLocalDateTime(const QDateTime& when);
