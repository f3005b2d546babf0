#include "store/Journal.h"

#include <sqlite3.h>

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <exception>
#include <limits>
#include <string>
#include <string_view>

#include "SchemaScript.h"
#include "platform/BootId.h"
#include "platform/Database.h"
#include "platform/Files.h"
#include "platform/IfTable.h"
#include "platform/LocalTime.h"
#include "startup/Settings.h"
#include "startup/Trace.h"
#include "store/TrafficDb.h"

namespace {

// The tick writes the journal a little before the interval is up, so the
// stretch it may lag behind never exceeds the interval itself.
constexpr int kTickSlackMs = 1000;
// A journal write in the tick waits this long for a busy database: the tick
// must not stall, and the next tick tries again.
constexpr int kTickBusyTimeoutMs = 50;
constexpr int kExitBusyTimeoutMs = 1000;

// The table as the schema script makes it, for a database made before it.
// It is made afresh each time rather than kept in a static: the save at exit
// runs after the statics made during start-up are destroyed.
std::string CreateTableStatement() {
    const std::string_view script(kSchemaScript);
    const std::string_view head = "CREATE TABLE SessionJournal";
    const std::size_t from = script.find(head);
    const std::size_t to = from == std::string_view::npos ? from : script.find(';', from);
    if (to == std::string_view::npos) return "SELECT 1";  // the script always holds it
    std::string_view table = script.substr(from + 13, to - from - 13);
    const auto blank = [](char c) { return c == ' ' || c == '\t' || c == '\n' || c == '\r'; };
    while (!table.empty() && blank(table.front())) table.remove_prefix(1);
    while (!table.empty() && blank(table.back())) table.remove_suffix(1);
    return "CREATE TABLE IF NOT EXISTS " + std::string(table);
}

// Percent-encoding as URLs have it: letters, digits and "-._~" stand for
// themselves, every other byte is "%" and two upper-case hex digits.
std::string PercentEncoded(const std::string& bytes) {
    static const char kHex[] = "0123456789ABCDEF";
    std::string out;
    out.reserve(bytes.size());
    for (const char ch : bytes) {
        const auto c = static_cast<unsigned char>(ch);
        if ((c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z') || (c >= '0' && c <= '9') ||
            c == '-' || c == '.' || c == '_' || c == '~') {
            out += ch;
        } else {
            out += '%';
            out += kHex[c >> 4];
            out += kHex[c & 15];
        }
    }
    return out;
}

int HexValue(char c) {
    if (c >= '0' && c <= '9') return c - '0';
    if (c >= 'A' && c <= 'F') return c - 'A' + 10;
    if (c >= 'a' && c <= 'f') return c - 'a' + 10;
    return -1;
}

// A "%" without two hex digits after it stands for itself.
std::string PercentDecoded(std::string_view text) {
    std::string out;
    out.reserve(text.size());
    for (std::size_t i = 0; i < text.size(); ++i) {
        if (text[i] == '%' && i + 2 < text.size() && HexValue(text[i + 1]) >= 0 &&
            HexValue(text[i + 2]) >= 0) {
            out += static_cast<char>(HexValue(text[i + 1]) * 16 + HexValue(text[i + 2]));
            i += 2;
        } else {
            out += text[i];
        }
    }
    return out;
}

// One line per interface: ifindex, name (percent-encoded, so any byte is
// safe), bytes in, bytes out, separated by tabs.
std::string CountersText(const std::vector<CountedInterface>& counters) {
    std::string text;
    for (const CountedInterface& c : counters) {
        if (!text.empty()) text += '\n';
        text += std::to_string(c.Index) + '\t' + PercentEncoded(c.Name) + '\t' +
                std::to_string(c.In) + '\t' + std::to_string(c.Out);
    }
    return text;
}

// A whole unsigned number in decimal, with blanks around it, that fits max.
bool UnsignedField(std::string_view text, std::uint64_t max, std::uint64_t& value) {
    const auto blank = [](char c) { return c == ' ' || c == '\t' || c == '\n' || c == '\r'; };
    while (!text.empty() && blank(text.front())) text.remove_prefix(1);
    while (!text.empty() && blank(text.back())) text.remove_suffix(1);
    if (!text.empty() && text.front() == '+') text.remove_prefix(1);
    if (text.empty()) return false;
    value = 0;
    for (const char c : text) {
        if (c < '0' || c > '9') return false;
        const auto digit = static_cast<std::uint64_t>(c - '0');
        if (value > (max - digit) / 10) return false;
        value = value * 10 + digit;
    }
    return true;
}

// Lines that cannot be read make the whole list unreadable (false): such a
// journal's interfaces are never taken for the ones counted now.
bool CountersFromText(std::string_view text, std::vector<CountedInterface>& counters) {
    counters.clear();
    while (!text.empty()) {
        const std::size_t end = text.find('\n');
        const std::string_view line = text.substr(0, end);
        text = end == std::string_view::npos ? std::string_view() : text.substr(end + 1);
        if (line.empty()) continue;
        std::string_view fields[4];
        std::size_t count = 0;
        for (std::string_view rest = line;; ++count) {
            const std::size_t tab = rest.find('\t');
            if (count < 4) fields[count] = rest.substr(0, tab);
            if (tab == std::string_view::npos) break;
            rest = rest.substr(tab + 1);
        }
        if (count + 1 != 4) return false;
        std::uint64_t index = 0;
        CountedInterface c;
        if (!UnsignedField(fields[0], 0xFFFFFFFFu, index) ||
            !UnsignedField(fields[2], std::numeric_limits<std::uint64_t>::max(), c.In) ||
            !UnsignedField(fields[3], std::numeric_limits<std::uint64_t>::max(), c.Out))
            return false;
        c.Index = static_cast<std::uint32_t>(index);
        c.Name = PercentDecoded(fields[1]);
        counters.push_back(c);
    }
    return true;
}

// A byte count or speed the counters can hold: a Log row stores it as a
// signed 64-bit integer. Anything beyond, like NaN or a negative value, is no
// reading of a counter and counts as 0.
constexpr double kLargestCount = 9223372036854775807.0;  // 2^63, as a double

double NumberField(const platform::DbRecordset& rs, std::string_view name) {
    const double number = rs.Field(name).ToDouble();
    return std::isfinite(number) && number > 0 && number < kLargestCount ? number : 0;
}

struct StoredJournal {
    JournalEntry Entry;
    bool CountersReadable = false;
};

bool ReadJournal(platform::DbConnection& db, StoredJournal& stored) {
    platform::DbRecordset rs = db.OpenRecordset("select * from SessionJournal where Id=1");
    if (rs.IsEOF()) return false;
    JournalEntry& e = stored.Entry;
    e.SessionStart = DbDateFromText(rs.Field("SessionStart").ToText());
    e.WrittenAt = DbDateFromText(rs.Field("WrittenAt").ToText());
    e.BootId = rs.Field("BootId").ToText();
    e.RecvTotal = NumberField(rs, "RecvTotal");
    e.SentTotal = NumberField(rs, "SentTotal");
    e.RecvBase = NumberField(rs, "RecvBase");
    e.SentBase = NumberField(rs, "SentBase");
    e.AvgDown = NumberField(rs, "AvgDown");
    e.Ended = rs.Field("Ended").ToInt64() != 0;
    stored.CountersReadable = CountersFromText(rs.Field("Counters").ToText(), e.Counters);
    rs.Close();
    return true;
}

// The interfaces the stored selection counts in the table read now.
std::vector<CountedInterface> CountedNow(platform::DbConnection& db, bool& tableRead) {
    std::vector<platform::IfRow> rows;
    std::vector<CountedInterface> counted;
    tableRead = platform::GetIfTable(rows);
    if (!tableRead) return counted;
    const std::vector<bool> selected = StoredAdapterSelection(db, rows);
    for (std::size_t i = 0; i < rows.size(); ++i) {
        if (selected[i]) {
            counted.push_back({rows[i].Index, rows[i].Descr, rows[i].InOctets, rows[i].OutOctets});
        }
    }
    return counted;
}

// The bytes each direction moved on the journal's interfaces since it was
// written, or false when the interfaces counted now are not the same ones
// or a counter ran backwards (an interface went, came back or was reset).
bool TrafficSince(const std::vector<CountedInterface>& then,
                  const std::vector<CountedInterface>& now, double& recv, double& sent) {
    recv = 0;
    sent = 0;
    if (then.size() != now.size()) return false;
    auto byIndex = [](const CountedInterface& a, const CountedInterface& b) {
        return a.Index < b.Index;
    };
    std::vector<CountedInterface> a = then;
    std::vector<CountedInterface> b = now;
    std::sort(a.begin(), a.end(), byIndex);
    std::sort(b.begin(), b.end(), byIndex);
    for (std::size_t i = 0; i < a.size(); ++i) {
        if (a[i].Index != b[i].Index || a[i].Name != b[i].Name) return false;
        if (b[i].In < a[i].In || b[i].Out < a[i].Out) return false;
        recv += static_cast<double>(b[i].In - a[i].In);
        sent += static_cast<double>(b[i].Out - a[i].Out);
    }
    return true;
}

std::int64_t Bytes(double value) {
    if (!(value > 0)) return 0;
    if (value >= kLargestCount) return std::numeric_limits<std::int64_t>::max();
    return static_cast<std::int64_t>(std::llround(value));
}

const char kInsertRow[] = "INSERT INTO Log values(?, ?, ?, ?, ?)";

std::string Text(const platform::LocalDateTime& when) { return DbDateText(when); }

// 23:59:59 on the day before day, and midnight of day.
platform::LocalDateTime EveningBefore(const platform::Date& day) {
    return platform::LocalDateTime::FromLocal(day.AddDays(-1), {23, 59, 59, 0});
}

platform::LocalDateTime Midnight(const platform::Date& day) {
    return platform::LocalDateTime::FromLocal(day, {0, 0, 0, 0});
}

void TraceWriteFailure(const char* what, const std::exception& e) {
    WriteTrace(std::string(": ") + what + " failed: " + e.what());
}

// The connection of the tick's journal writes. Opening one reads and parses
// the whole schema, which costs twice what the write itself does, so while
// the session keeps changing the connection is kept from one write to the
// next, where the system lets others move a file that is held open. It is
// taken again only while the database path still names the very file it
// opened and the checks a new connection makes still hold (a regular file
// that may be written, in a folder that takes the rollback journal beside
// it); a file moved away, replaced, removed or made read-only gets a new
// connection, which fails or succeeds as it always did. The connection goes
// when the session stops changing (no write is due then) and after a failed
// write. Made once and never destroyed: the save at exit may come after the
// statics are gone.
class TickConnection {
  public:
    platform::DbConnection& Take() {
        const std::string& connection = State().ConnectionString;
        if (db_.IsOpen() && !StillTheFile(connection)) db_.Close();
        if (!db_.IsOpen()) {
            db_ = OpenTrafficDb();
            sqlite3_busy_timeout(db_.Handle(), kTickBusyTimeoutMs);
            // The tick's writes keep the rollback journal file and only
            // empty it: making and deleting it every time costs more than
            // the write. Every other connection deletes it again at its
            // next write.
            sqlite3_exec(db_.Handle(), "PRAGMA journal_mode=TRUNCATE", nullptr, nullptr, nullptr);
            connection_ = connection;
            const std::string path = platform::ConnectionStringValue(connection, "Data Source");
            identity_ = platform::OpenFilesCanBeMoved() ? platform::IdentityOf(path) : std::nullopt;
        }
        return db_;
    }

    // After a write: kept for the next one when it may be, its page cache
    // given back; closed otherwise.
    void Done() {
        if (identity_)
            sqlite3_db_release_memory(db_.Handle());
        else
            Close();
    }

    void Close() {
        db_.Close();
        identity_.reset();
    }

    static TickConnection& Instance() {
        static TickConnection* const kept = new TickConnection;
        return *kept;
    }

  private:
    bool StillTheFile(const std::string& connection) const {
        if (!identity_ || connection != connection_) return false;
        const std::string path = platform::ConnectionStringValue(connection, "Data Source");
        return platform::IdentityOf(path) == identity_ && platform::FileWritable(path) &&
               platform::FolderWritable(platform::FolderOf(path));
    }

    platform::DbConnection db_;
    std::string connection_;
    std::optional<platform::FileIdentity> identity_;
};

}  // namespace

std::string BootId() { return platform::BootIdentity(); }

std::uint64_t Fingerprint(const JournalEntry& e) {
    // FNV-1a over what the journal keeps of the session.
    std::uint64_t hash = 1469598103934665603ull;
    const auto mix = [&hash](const void* data, std::size_t size) {
        const auto* bytes = static_cast<const unsigned char*>(data);
        for (std::size_t i = 0; i < size; ++i) hash = (hash ^ bytes[i]) * 1099511628211ull;
    };
    const std::int64_t start = e.SessionStart.IsValid() ? e.SessionStart.MSecsSinceEpoch() : -1;
    mix(&start, sizeof start);
    for (double v : {e.RecvTotal, e.SentTotal, e.RecvBase, e.SentBase, e.AvgDown})
        mix(&v, sizeof v);
    for (const CountedInterface& c : e.Counters) {
        mix(&c.Index, sizeof c.Index);
        mix(&c.In, sizeof c.In);
        mix(&c.Out, sizeof c.Out);
        mix(c.Name.data(), c.Name.size());
    }
    return hash == 0 ? 1 : hash;
}

JournalEntry JournalOfState() {
    const MonitorState& s = State();
    JournalEntry entry;
    entry.SessionStart = s.SessionStart;
    entry.WrittenAt = platform::CurrentLocalTime();
    entry.BootId = BootId();
    entry.RecvTotal = s.RecvTotal;
    entry.SentTotal = s.SentTotal;
    entry.RecvBase = s.RecvBase;
    entry.SentBase = s.SentBase;
    entry.AvgDown = s.AvgDown;
    entry.Counters = s.Counted;
    return entry;
}

void EnsureJournalTable(platform::DbConnection& db) { db.Execute(CreateTableStatement()); }

void WriteJournal(platform::DbConnection& db, const JournalEntry& e) {
    db.Execute(
        "INSERT OR REPLACE INTO SessionJournal (Id, SessionStart, WrittenAt, "
        "BootId, RecvTotal, SentTotal, RecvBase, SentBase, AvgDown, "
        "Counters, Ended) values(1, ?, ?, ?, ?, ?, ?, ?, ?, ?, ?)",
        {Text(e.SessionStart), Text(e.WrittenAt), e.BootId, e.RecvTotal,
         e.SentTotal, e.RecvBase, e.SentBase, e.AvgDown, CountersText(e.Counters),
         e.Ended ? 1 : 0});
}

void DeleteJournal(platform::DbConnection& db) { db.Execute("delete from SessionJournal"); }

void JournalTick() {
    MonitorState& s = State();
    if (!s.SessionStart.IsValid()) return;
    const std::int64_t nowMs = platform::CurrentMSecsSinceEpoch();
    const std::int64_t since = s.JournalWrittenAtMs ? nowMs - *s.JournalWrittenAtMs : -1;
    // A clock set back counts as due: the interval cannot be told then.
    const bool due = s.JournalDue || since < 0 || since >= kJournalIntervalMs - kTickSlackMs;
    if (!due) return;
    JournalEntry entry = JournalOfState();
    entry.WrittenAt = platform::LocalDateTime::FromMSecsSinceEpoch(nowMs);
    const std::uint64_t fingerprint = Fingerprint(entry);
    TickConnection& connection = TickConnection::Instance();
    // Nothing counted since the last write: the stored journal keeps the
    // session as it is, and the disk is spared.
    if (!s.JournalDue && fingerprint == s.JournalFingerprint) {
        s.JournalWrittenAtMs = nowMs;
        connection.Close();
        return;
    }
    try {
        WriteJournal(connection.Take(), entry);
        connection.Done();
        s.JournalDue = false;
        s.JournalWrittenAtMs = nowMs;
        s.JournalFingerprint = fingerprint;
        NoteWriteSuccess();
        WriteTrace(": Journal written");
    } catch (const std::exception& e) {
        connection.Close();
        TraceWriteFailure("Writing the journal", e);
        NoteWriteFailure(e.what());
    }
}

void JournalAfterFailedSave(bool ended) {
    try {
        platform::DbConnection db = OpenTrafficDb();
        // Whatever made the save fail most likely holds on; the tick is not
        // kept waiting again, the exit a little.
        sqlite3_busy_timeout(db.Handle(), ended ? kExitBusyTimeoutMs : kTickBusyTimeoutMs);
        JournalEntry entry = JournalOfState();
        entry.Ended = ended;
        WriteJournal(db, entry);
        db.Close();
        State().JournalDue = false;
        State().JournalWrittenAtMs = entry.WrittenAt.MSecsSinceEpoch();
        State().JournalFingerprint = Fingerprint(entry);
        WriteTrace(": Journal written after the failed save");
    } catch (const std::exception& e) {
        // The journal written before still holds the session up to its time.
        TraceWriteFailure("Writing the journal after the failed save", e);
    }
}

std::optional<RunningSession> ReadRunningSession(platform::DbConnection& db) {
    const bool hasTable = db.OpenRecordset(
                                "select name from sqlite_master where type='table' and "
                                "name='SessionJournal'")
                              .RecordCount() > 0;
    StoredJournal stored;
    if (!hasTable || !ReadJournal(db, stored)) return std::nullopt;
    const JournalEntry& j = stored.Entry;
    RunningSession session;
    session.Sent = std::max(0.0, j.SentTotal - j.SentBase);
    session.Received = std::max(0.0, j.RecvTotal - j.RecvBase);
    session.Until = j.WrittenAt;
    return session;
}

void RecoverJournal(platform::DbConnection& db) {
    EnsureJournalTable(db);
    StoredJournal stored;
    if (!ReadJournal(db, stored)) return;
    const JournalEntry& j = stored.Entry;
    const platform::LocalDateTime now = platform::CurrentLocalTime();

    bool tableRead = false;
    const std::vector<CountedInterface> counted = CountedNow(db, tableRead);
    double downRecv = 0;
    double downSent = 0;
    const bool sameBoot = !j.BootId.empty() && j.BootId == BootId();
    const bool goesOn = !j.Ended && sameBoot && tableRead && stored.CountersReadable &&
                        j.WrittenAt.IsValid() && j.WrittenAt <= now &&
                        TrafficSince(j.Counters, counted, downRecv, downSent);
    if (!goesOn) downRecv = downSent = 0;

    const platform::LocalDateTime start = j.SessionStart.IsValid() ? j.SessionStart : j.WrittenAt;
    platform::LocalDateTime end = goesOn ? now : j.WrittenAt;
    if (!end.IsValid() || end < start) end = start;
    const double sent = std::max(0.0, j.SentTotal - j.SentBase) + downSent;
    const double rcvd = std::max(0.0, j.RecvTotal - j.RecvBase) + downRecv;

    JournalEntry next;
    const bool startedInTransaction = db.InTransaction();
    if (!startedInTransaction) db.BeginTrans();
    try {
        if (start.IsValid() && start.GetDate().DaysTo(end.GetDate()) > 0) {
            // Like a save in the first minute of a new day: the stretch ends
            // the evening before and the new day begins with its marker.
            const platform::LocalDateTime dayEnd = EveningBefore(end.GetDate());
            const std::string midnight = Text(Midnight(end.GetDate()));
            db.Execute(kInsertRow, {Text(start), Text(dayEnd), Bytes(sent), Bytes(rcvd), j.AvgDown});
            db.Execute(kInsertRow, {midnight, midnight, 0, 0, 0});
        } else if (start.IsValid()) {
            db.Execute(kInsertRow, {Text(start), Text(end), Bytes(sent), Bytes(rcvd), j.AvgDown});
        }

        if (goesOn) {
            // The new run's session begins where the recovered one ends, so
            // the traffic between this read and the first tick is counted.
            next.SessionStart = now;
            next.WrittenAt = now;
            next.BootId = j.BootId;
            next.Counters = counted;
            for (const CountedInterface& c : counted) {
                next.RecvTotal += static_cast<double>(c.In);
                next.SentTotal += static_cast<double>(c.Out);
            }
            next.RecvBase = next.RecvTotal;
            next.SentBase = next.SentTotal;
            WriteJournal(db, next);
        } else {
            DeleteJournal(db);
        }
        if (!startedInTransaction) db.CommitTrans();
    } catch (...) {
        if (!startedInTransaction && db.InTransaction()) db.RollbackTrans();
        throw;
    }

    if (goesOn) {
        MonitorState& s = State();
        s.RecvTotal = s.RecvBase = s.RecvPrev = next.RecvTotal;
        s.SentTotal = s.SentBase = s.SentPrev = next.SentTotal;
        s.SessionStart = next.SessionStart;
        s.Counted = next.Counters;
        s.JournalWrittenAtMs = next.WrittenAt.MSecsSinceEpoch();
        s.JournalFingerprint = Fingerprint(next);
    }

    WriteTrace(": Journal recovered: " + FormatDbDate(start) + " - " + FormatDbDate(end) +
               ", sent " + std::to_string(Bytes(sent)) + ", received " +
               std::to_string(Bytes(rcvd)) +
               (goesOn ? ", down time added: sent " + std::to_string(Bytes(downSent)) +
                             ", received " + std::to_string(Bytes(downRecv))
                       : (sameBoot ? std::string(", no down time (interfaces or counters "
                                                 "changed, or the session had ended)")
                                   : std::string(", no down time (another boot)"))));
}
