#pragma once

#include <array>
#include <span>

#include <optional>
#include <string>
#include <string_view>

#include "platform/Database.h"
#include "platform/LocalTime.h"

// The traffic database "Bytewell.mdb", in the folder that
// startup/DataLocation.h decides on.

inline constexpr int kDefaultBufferSize = 100;
inline constexpr int kSaveBufferSize = 1000;

// Opens a new connection on State().ConnectionString with the provider's
// buffer size set. Throws DbError.
platform::DbConnection OpenTrafficDb(int bufferSize = kDefaultBufferSize,
                                     DbAccess access = DbAccess::ReadWrite);

// The small tables every save writes, itself or through its triggers: the
// settings, the view catalog, the per-day and per-month summaries and the
// journal.
inline constexpr std::array<const char*, 5> kSavedTables = {
    "settings", "ViewCatalog", "LogPerDay", "LogPerMonth", "SessionJournal"};

// Refuses a damaged database before anything reads or writes it: a file cut
// short, a damaged table among those named (by default the ones every save
// writes; a reader names the ones it reads) or a marker-row index that leads
// to rows that are no run markers, which the save's delete would erase.
// Checks those tables rather than the whole file, which would take longer
// than the whole start-up on a big log. Throws DbError naming the file and
// the damage.
void CheckDatabase(platform::DbConnection& db,
                   std::span<const char* const> tables = kSavedTables);

// Renders a date-time for labels with the date-format notation yyyy, mm, mmm,
// dd, hh, nn, ss; "/" and ":" become the user's date and time separators, and
// mmm is the user's short month name. Not a date-time gives its fields as 0.
std::string FormatDbDate(const platform::LocalDateTime& when,
                         std::string_view pattern = "yyyy/mm/dd hh:nn:ss");

// The stored form of a date-time inside the database: "yyyy-mm-dd hh:nn:ss"
// (empty for no date-time). DbDateFromText also reads a day alone,
// "yyyy-mm-dd" (the per-day view's Gdate), as that day's midnight; other text
// gives no date-time.
std::string DbDateText(const platform::LocalDateTime& when);
platform::LocalDateTime DbDateFromText(std::string_view text);

// The current per-day view query, put in place by the start-up upgrade.
std::string CurrentDownloadPerDayQuery();

// The query of a view as the delivered database's schema script defines it.
std::string SchemaViewQuery(std::string_view view);
// The statements of the schema script between the lines "-- <name>: begin"
// and "-- <name>: end"; empty when the script has no such part.
std::string SchemaSection(std::string_view name);

// What follows a save: the next session (the tick's saves, Reset Counters),
// whose journal the save writes with its rows, or the end of the run (the
// exit), which leaves no journal behind.
enum class AfterSave { NextSession, EndOfRun };

// Writes the unsaved traffic as one Log row and starts a new session. When the
// database cannot be opened or written nothing is lost: the session stays
// unsaved, the journal keeps it, and the next successful save (or the next
// start) writes it. Returns whether it saved.
bool SaveSession(AfterSave after = AfterSave::NextSession);

// The session's writes (saves, journal) failed or succeeded: a failure is
// kept with its reason until a write succeeds again.
void NoteWriteFailure(const std::string& reason);
void NoteWriteSuccess();
// A failure of the session's writes that was not said yet, as a sentence for
// the user; taken once per stretch of failures.
std::optional<std::string> TakeUnsaidWriteFailure();

// Inserts the run's marker row; failures are ignored.
void InsertRunMarker(platform::DbConnection& db);
