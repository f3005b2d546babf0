/*
 * Opens and checks the traffic database, converts its dates, finds queries in the schema script
 * and stores the running session as Log rows. SaveSession ties most of this together: in one
 * transaction it clears the marker rows, inserts the session and replaces or deletes the journal,
 * and it resets the session in the shared MonitorState only after the commit. A failed save leaves
 * its reason in that state, where TakeUnsaidWriteFailure hands it out once, until NoteWriteSuccess
 * clears it.
 */
#include "store/TrafficDb.h"

#include <sqlite3.h>

#include <cmath>
#include <cstdio>

#include "SchemaScript.h"
#include "platform/Files.h"
#include "platform/Region.h"
#include "startup/MonitorState.h"
#include "startup/Trace.h"
#include "store/Journal.h"

namespace {

// NaN needs its own test because it compares false with everything, including "value < 0".
double Clamped(double value) { return std::isnan(value) || value < 0 ? 0 : value; }

// A number as the trace shows it: the user's decimal separator, no grouping,
// at most four decimals and no trailing zeros.
std::string NumberText(double value) {
    const platform::Region& region = platform::UserRegion();
    std::string text = platform::FormatNumber(value, 4, false, region);
    // Zeros are cut only behind a decimal mark, or "100" would become "1". "12.5000" becomes
    // "12.5", and "3.0000" loses its mark too and becomes "3".
    if (text.find(region.Decimal) != std::string::npos) {
        while (!text.empty() && text.back() == '0') text.pop_back();
        if (text.ends_with(region.Decimal)) text.resize(text.size() - region.Decimal.size());
    }
    return text;
}

// There is no column list, so the values must follow the table's own order: start, end, bytes
// sent, bytes received, average download speed.
const char kInsertRow[] = "INSERT INTO Log values(?, ?, ?, ?, ?)";

char Lower(char c) { return c >= 'A' && c <= 'Z' ? static_cast<char>(c - 'A' + 'a') : c; }

// Folds the letters A to Z only, so the result does not depend on the locale.
bool StartsWithNoCase(std::string_view text, std::string_view prefix) {
    if (text.size() < prefix.size()) return false;
    for (std::size_t i = 0; i < prefix.size(); ++i)
        if (Lower(text[i]) != Lower(prefix[i])) return false;
    return true;
}

bool IsBlank(char c) { return c == ' ' || c == '\t' || c == '\n' || c == '\r' || c == '\f' || c == '\v'; }

std::string_view Trimmed(std::string_view text) {
    while (!text.empty() && IsBlank(text.front())) text.remove_prefix(1);
    while (!text.empty() && IsBlank(text.back())) text.remove_suffix(1);
    return text;
}

// Skips at least one blank at text[at]; false when there is none.
bool SkipBlanks(std::string_view text, std::size_t& at) {
    const std::size_t from = at;
    while (at < text.size() && IsBlank(text[at])) ++at;
    return at > from;
}

// Matches a word, in any case, at text[at], and moves past it.
bool Word(std::string_view text, std::size_t& at, std::string_view word) {
    // A mismatch leaves the position untouched. Only the beginning is compared, so a caller that
    // needs a whole word must also ask for a blank after it.
    if (!StartsWithNoCase(text.substr(at), word)) return false;
    at += word.size();
    return true;
}

// Two digits are the minimum width, so the -1 of an invalid time comes out as "-1".
void TwoDigits(std::string& out, int value) {
    char text[16];
    std::snprintf(text, sizeof text, "%02d", value);
    out += text;
}

}  // namespace

platform::DbConnection OpenTrafficDb(int bufferSize, DbAccess access) {
    platform::DbConnection db;
    db.Open(State().ConnectionString, access);
    db.SetProperty("Jet OLEDB:Max Buffer Size", bufferSize);
    return db;
}

// Throws DbError at the first damage found and returns silently otherwise. The checks build on
// each other: the file's length, then the tree of each table asked for, then the index of run
// markers.
void CheckDatabase(platform::DbConnection& db, std::span<const char* const> tables) {
    const char* name = sqlite3_db_filename(db.Handle(), "main");
    const std::string file = name ? name : "";
    const auto damaged = [&](const std::string& what) {
        throw DbError("The database file \"" + file + "\" is damaged: " + what + ".");
    };
    const auto single = [&](const std::string& sql) {
        platform::DbRecordset rs = db.OpenRecordset(sql);
        return rs.IsEOF() ? DbValue() : rs.Field(rs.FieldNames().at(0));
    };
    const std::int64_t pages = single("PRAGMA page_count").ToInt64();
    const std::int64_t pageSize = single("PRAGMA page_size").ToInt64();
    const std::int64_t size = std::max<std::int64_t>(platform::FileSize(file), 0);
    // A longer file passes; 100 pages of 4096 bytes need at least 409600 bytes. A negative size
    // was raised to 0 above, so it counts as cut short when there are pages.
    if (size < pages * pageSize)
        damaged("the file is cut short (" + std::to_string(size) + " of " +
                std::to_string(pages * pageSize) + " bytes)");

    // The schema's few rows are read whole: a list of names to look for
    // would cost SQLite a temporary table of its own.
    platform::DbRecordset found =
        db.OpenRecordset("select name from sqlite_master where type in ('table', 'index')");
    std::vector<std::string> present;
    for (; !found.IsEOF(); found.MoveNext()) present.push_back(found.Field("name").ToText());
    const auto has = [&present](std::string_view table) {
        return std::find(present.begin(), present.end(), table) != present.end();
    };
    for (const char* table : tables) {
        // A table that the schema does not have is skipped, not reported as damage.
        if (!has(table)) continue;
        std::string result;
        try {
            // quick_check answers with the single row "ok" or with rows that describe problems, so
            // the first row is enough to decide and to report.
            result = single(std::string("PRAGMA quick_check(\"") + table + "\")").ToText();
        } catch (const DbError&) {
            // A tree too broken to walk fails the check itself.
            if (sqlite3_errcode(db.Handle()) != SQLITE_CORRUPT) throw;
            // This text is not "ok", so the test below reports the table as damaged. Other errors,
            // such as a locked database, are passed on because they say nothing about damage.
            result = sqlite3_errstr(SQLITE_CORRUPT);
        }
        if (result != "ok") damaged(table + (": " + result));
    }
    if (has("LogMarkerRows")) {
        // Each row the index leads to, tested as the table holds it: SQLite
        // takes the index's condition as true of the rows it reads through
        // the index, so the test reads each row a second time, by rowid.
        const std::int64_t strays =
            single("select count(*) from Log as m indexed by LogMarkerRows cross join Log as t "
                   "on t.rowid = m.rowid where m.BytesSent=0 and m.BytesRcvd=0 and "
                   "m.AvgDownloadSpeed=0 and not (t.BytesSent=0 and t.BytesRcvd=0 and "
                   "t.AvgDownloadSpeed=0)")
                .ToInt64();
        if (strays > 0)
            damaged("its index of run markers leads to " + std::to_string(strays) +
                    " rows that are none");
    }
}

// Reads the pattern from left to right, taking one field or one character at a time. Minutes are
// "nn" because "mm" is the month, and "/" and ":" become the user's separators: "dd/mm" on 21
// December gives "21.12" where the date separator is a dot. Characters that match nothing are
// copied.
std::string FormatDbDate(const platform::LocalDateTime& when, std::string_view pattern) {
    const platform::Region& region = platform::UserRegion();
    const platform::Date date = when.GetDate();
    // A time that is none gives its fields as -1.
    const platform::TimeOfDay time =
        when.IsValid() ? when.Time() : platform::TimeOfDay{-1, -1, -1, 0};
    std::string out;
    out.reserve(pattern.size() + 8);
    for (std::size_t i = 0; i < pattern.size();) {
        const std::string_view rest = pattern.substr(i);
        if (StartsWithNoCase(rest, "yyyy")) {
            char year[16];
            std::snprintf(year, sizeof year, "%04d", date.Year());
            out += year;
            i += 4;
        } else if (StartsWithNoCase(rest, "mmm")) {
            // "mmm" has to be tried before "mm", or it would give two digits and a stray "m". A
            // month out of range writes nothing instead of indexing outside the names.
            if (date.Month() >= 1 && date.Month() <= 12)
                out += region.ShortMonths[static_cast<std::size_t>(date.Month() - 1)];
            i += 3;
        } else if (StartsWithNoCase(rest, "mm")) {
            TwoDigits(out, date.Month());
            i += 2;
        } else if (StartsWithNoCase(rest, "dd")) {
            TwoDigits(out, date.Day());
            i += 2;
        } else if (StartsWithNoCase(rest, "hh")) {
            TwoDigits(out, time.Hour);
            i += 2;
        } else if (StartsWithNoCase(rest, "nn")) {
            TwoDigits(out, time.Minute);
            i += 2;
        } else if (StartsWithNoCase(rest, "ss")) {
            TwoDigits(out, time.Second);
            i += 2;
        } else if (rest[0] == '/') {
            out += region.DateSeparator;
            ++i;
        } else if (rest[0] == ':') {
            out += region.TimeSeparator;
            ++i;
        } else {
            out += rest[0];
            ++i;
        }
    }
    return out;
}

std::string DbDateText(const platform::LocalDateTime& when) { return when.Text(); }

// A text of ten characters that does not parse is tried again as a date alone, at midnight.
// Anything else unreadable comes back invalid, so the result needs an IsValid test.
platform::LocalDateTime DbDateFromText(std::string_view text) {
    const std::string_view trimmed = Trimmed(text);
    platform::LocalDateTime when = platform::LocalDateTime::FromText(trimmed);
    if (!when.IsValid() && trimmed.size() == 10) {
        when = platform::LocalDateTime::FromText(std::string(trimmed) + " 00:00:00");
    }
    return when;
}

std::string SchemaViewQuery(std::string_view view) {
    // CREATE VIEW <view> AS <query>; with any blanks between the words.
    const std::string_view script(kSchemaScript);
    for (std::size_t from = 0; from < script.size(); ++from) {
        // Each attempt moves a copy of the position, so a partial match costs nothing and the
        // search goes on at the next character. The blank required after the view's name keeps a
        // longer name with the same beginning from matching.
        std::size_t at = from;
        if (!Word(script, at, "CREATE") || !SkipBlanks(script, at) || !Word(script, at, "VIEW") ||
            !SkipBlanks(script, at) || !Word(script, at, view) || !SkipBlanks(script, at) ||
            !Word(script, at, "AS") || !SkipBlanks(script, at))
            continue;
        // The query ends at the first semicolon, so a view in the script must not hold one inside
        // a literal or a comment. A statement without one gives an empty text, like an unknown
        // view.
        const std::size_t end = script.find(';', at);
        if (end == std::string_view::npos) break;
        return std::string(Trimmed(script.substr(at, end - at)));
    }
    return {};
}

std::string SchemaSection(std::string_view name) {
    const std::string_view script(kSchemaScript);
    // The marker lines are matched exactly, case included, and must end in a plain line feed.
    // Missing or reversed markers give an empty text.
    const std::string begin = "-- " + std::string(name) + ": begin\n";
    const std::string end = "-- " + std::string(name) + ": end\n";
    const std::size_t from = script.find(begin);
    const std::size_t to = script.find(end);
    if (from == std::string_view::npos || to == std::string_view::npos || to < from) return {};
    return std::string(script.substr(from + begin.size(), to - from - begin.size()));
}

std::string CurrentDownloadPerDayQuery() {
    // The script is searched on the first call only; later calls copy the kept text.
    static const std::string query = SchemaViewQuery("DownloadPerDay");
    return query;
}

void NoteWriteFailure(const std::string& reason) {
    // An empty WriteFailure means that nothing failed, so a failure without a reason needs a text.
    // WriteFailureSaid stays as it is: a run of failures is told once, not at every attempt.
    State().WriteFailure = reason.empty() ? std::string("unknown error") : reason;
}

void NoteWriteSuccess() {
    MonitorState& s = State();
    s.WriteFailure.clear();
    // Lets the next failure be told again.
    s.WriteFailureSaid = false;
}

std::optional<std::string> TakeUnsaidWriteFailure() {
    MonitorState& s = State();
    // Calling this uses the message up: the flag set below makes further calls return nothing
    // until a write has succeeded.
    if (s.WriteFailure.empty() || s.WriteFailureSaid) return std::nullopt;
    s.WriteFailureSaid = true;
    std::string failure(Trimmed(s.WriteFailure));
    if (!failure.ends_with('.')) failure += '.';
    return "The traffic could not be written to the database: " + failure +
           " It is kept and written as soon as the database takes it.";
}

void InsertRunMarker(platform::DbConnection& db) {
    try {
        // Equal times and zero volumes give the row the shape that SaveSession deletes, so a
        // marker lasts until the next successful save.
        const std::string now = DbDateText(platform::CurrentLocalTime());
        db.Execute(kInsertRow, {now, now, 0, 0, 0});
    } catch (const std::exception&) {
        // A missing marker row costs nothing: it only marks the start of a run.
    }
}

// Returns false when the save failed; the totals, bases and session start are then unchanged, so a
// later save covers the same bytes again.
bool SaveSession(AfterSave after) {
    MonitorState& s = State();
    TraceSession trace;

    // The save works on copies and changes the state only once the rows are
    // stored, so a save that fails leaves the session unsaved and whole.
    const double recvTotal = Clamped(s.RecvTotal);
    const double recvBase = Clamped(s.RecvBase);
    const double sentTotal = Clamped(s.SentTotal);
    const double sentBase = Clamped(s.SentBase);
    const double avgDown = s.AvgDown;
    const double sent = sentTotal - sentBase;
    const double rcvd = recvTotal - recvBase;
    const auto bytes = [](double v) { return static_cast<std::int64_t>(std::llround(v)); };
    platform::LocalDateTime sessionStart = s.SessionStart;
    JournalEntry next;

    try {
        platform::DbConnection db = OpenTrafficDb(kSaveBufferSize);
        // The deletion, the inserts and the journal change belong to this transaction, so a
        // failure before the commit stores none of them.
        db.BeginTrans();

        trace.Write(": Step1");
        // The rows the marker index names are read and checked before they
        // go ("+" keeps the index from standing in for the row): a damaged
        // index never takes a real session with it.
        db.Execute(
            "delete from Log where rowid in (select rowid from Log where BytesSent=0 and "
            "BytesRcvd=0 and AvgDownloadSpeed=0) and +BytesSent=0 and +BytesRcvd=0 and "
            "+AvgDownloadSpeed=0");

        const platform::LocalDateTime now = platform::CurrentLocalTime();
        // A session that never began (saved before the first sample) is an
        // empty stretch that ends now.
        if (!sessionStart.IsValid()) sessionStart = now;
        // True only within the first minute of a day, for a session begun on an earlier day. One
        // begun on 21 December at 20:00 and saved on the 22nd at 00:00:30 is stored as ending on
        // the 21st at 23:59:59, and the next begins at 00:00:00. From 00:01 on, a single row spans
        // the midnight.
        const bool closesDay = sessionStart.GetDate().DaysTo(now.GetDate()) > 0 &&
                               now.Time().Minute == 0 && now.Time().Hour == 0;

        platform::DbParams lastRow;
        if (closesDay) {
            const platform::LocalDateTime dayEnd =
                platform::LocalDateTime::FromLocal(now.GetDate().AddDays(-1), {23, 59, 59, 0});
            trace.Write(": Step2a");
            trace.WriteBare("Step2a: " + FormatDbDate(sessionStart));
            trace.WriteBare("Step2a: " + FormatDbDate(dayEnd));
            trace.WriteBare("Step2a: " + NumberText(sent));
            trace.WriteBare("Step2a: " + NumberText(rcvd));
            trace.WriteBare("Step2a: " + NumberText(avgDown));
            db.Execute(kInsertRow, {DbDateText(sessionStart), DbDateText(dayEnd), bytes(sent),
                                    bytes(rcvd), avgDown});
            sessionStart = platform::LocalDateTime::FromLocal(now.GetDate(), {0, 0, 0, 0});
            const std::string midnight = DbDateText(sessionStart);
            // The closing row above took all the bytes, so this one holds zeros and has a marker's
            // shape; the next save removes it.
            lastRow = {midnight, midnight, 0, 0, 0};
        } else {
            trace.Write(": Step2b");
            trace.WriteBare("Step2b: " + FormatDbDate(sessionStart));
            trace.WriteBare("Step2b: " + FormatDbDate(now));
            trace.WriteBare("Step2b: " + NumberText(sent));
            trace.WriteBare("Step2b: " + NumberText(rcvd));
            trace.WriteBare("Step2b: " + NumberText(avgDown));
            lastRow = {DbDateText(sessionStart), DbDateText(now), bytes(sent), bytes(rcvd),
                       avgDown};
            sessionStart = platform::CurrentLocalTime();
        }

        trace.Write(": Step2");
        db.Execute(kInsertRow, lastRow);
        // The row that saves this session and the journal of the next one
        // are stored together or not at all.
        EnsureJournalTable(db);
        if (after == AfterSave::NextSession) {
            // Starts from the current state and overrides what the save changes. Equal totals and
            // bases mean that the next session begins with no volume of its own.
            next = JournalOfState();
            next.SessionStart = sessionStart;
            next.RecvTotal = next.RecvBase = recvTotal;
            next.SentTotal = next.SentBase = sentTotal;
            next.AvgDown = 0;
            WriteJournal(db, next);
        } else {
            // At the end of a run no session follows, so there is nothing for a journal to hold.
            DeleteJournal(db);
        }
        db.CommitTrans();
        trace.Write(": Done");
        db.Close();
    } catch (const std::exception& e) {
        trace.Write(std::string(": Save failed, the session stays unsaved: ") + e.what());
        NoteWriteFailure(e.what());
        // The state still holds the whole unsaved session here, and the journal code is told
        // whether the run is ending.
        JournalAfterFailedSave(after == AfterSave::EndOfRun);
        return false;
    }

    // The totals run on and the bases catch up with them. With a total of 500 and a base of 200
    // the row got 300 bytes, and both are now 500, so the same bytes are not stored twice.
    s.RecvTotal = recvTotal;
    s.RecvBase = recvTotal;
    s.SentTotal = sentTotal;
    s.SentBase = sentTotal;
    s.SessionStart = sessionStart;
    s.AvgDown = 0;
    s.RecvPrev = 0;
    s.SentPrev = 0;
    // A sum cached before the save would miss the row just stored; 0 makes the next reading query
    // the Log table.
    s.LoggedVolumeCache = 0;
    s.JournalDue = false;
    NoteWriteSuccess();
    s.JournalWrittenAtMs = next.WrittenAt.MSecsSinceEpoch();
    // Taken from the entry that was committed, with 0 standing for no journal.
    s.JournalFingerprint = after == AfterSave::NextSession ? Fingerprint(next) : 0;
    return true;
}
