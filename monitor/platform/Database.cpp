/*
 * Runs SQL against one SQLite file and hands the results back as copied values, turning SQLite's
 * error codes into DbError exceptions. A connection string gives the file's path; opening checks
 * the file before the handle is kept. Execute and OpenRecordset both go through Run, which
 * prepares, binds and steps the statements of a text one after another. A recordset holds its rows
 * in memory, so moving through it no longer touches the database. The catalog reads and replaces
 * views through the connection it was made from, whose open handle is the state all of this
 * shares.
 */
#include "platform/Database.h"

#include <sqlite3.h>

#include <atomic>
#include <cctype>

#include "platform/Files.h"

namespace platform {
namespace {

// Read once by Open, so a change reaches only connections opened afterwards. It is atomic because
// it is shared by the whole process, whichever thread opens a connection.
std::atomic<int> busyTimeoutMs{DbConnection::kBusyTimeoutMs};

// SQLite gives no handle at all when it cannot allocate one, hence the fixed text. The result is a
// copy: SQLite's own string may change or vanish with the next call on the handle, so callers take
// it before they finalize or close.
std::string Message(sqlite3* db) { return db ? sqlite3_errmsg(db) : "out of memory"; }

[[noreturn]] void Fail(const std::string& text) { throw DbError(text); }

std::string Quoted(const std::string& text) { return "\"" + text + "\""; }

bool IsSpace(char c) { return c == ' ' || c == '\t' || c == '\n' || c == '\r' || c == '\f' || c == '\v'; }

std::string_view Trimmed(std::string_view text) {
    while (!text.empty() && IsSpace(text.front())) text.remove_prefix(1);
    while (!text.empty() && IsSpace(text.back())) text.remove_suffix(1);
    return text;
}

// The cast to unsigned char is needed because std::tolower is undefined for negative values, which
// bytes above 127 have where char is signed.
char Lower(char c) { return static_cast<char>(std::tolower(static_cast<unsigned char>(c))); }

bool SameName(std::string_view a, std::string_view b) {
    if (a.size() != b.size()) return false;
    for (std::size_t i = 0; i < a.size(); ++i)
        if (Lower(a[i]) != Lower(b[i])) return false;
    return true;
}

// A prepared statement that is finalized whatever happens.
class Statement {
  public:
    // Compiles the first statement in the given bytes and sets tail to the text after it. Text
    // holding only white space or a comment succeeds without a statement, which operator bool
    // reports.
    Statement(sqlite3* db, const char* sql, int bytes, const char** tail) : db_(db) {
        if (sqlite3_prepare_v2(db, sql, bytes, &stmt_, tail) != SQLITE_OK) {
            const std::string message = Message(db);
            // A constructor that throws gets no destructor call, so the cleanup is done here,
            // after the message has been copied.
            sqlite3_finalize(stmt_);
            stmt_ = nullptr;
            Fail(message);
        }
    }
    ~Statement() { sqlite3_finalize(stmt_); }
    // A copy would finalize the same statement a second time.
    Statement(const Statement&) = delete;
    Statement& operator=(const Statement&) = delete;

    sqlite3_stmt* get() const { return stmt_; }
    explicit operator bool() const { return stmt_ != nullptr; }

    // Placeholders are numbered from 1, not 0.
    void Bind(int index, const DbValue& value) {
        int rc = SQLITE_OK;
        switch (value.GetKind()) {
            case DbValue::Kind::Null:
                rc = sqlite3_bind_null(stmt_, index);
                break;
            case DbValue::Kind::Integer:
                rc = sqlite3_bind_int64(stmt_, index, value.Integer());
                break;
            case DbValue::Kind::Real:
                rc = sqlite3_bind_double(stmt_, index, value.Real());
                break;
            case DbValue::Kind::Text:
                // SQLITE_TRANSIENT makes SQLite copy the bytes at once, so the value need not
                // outlive this call.
                rc = sqlite3_bind_text64(stmt_, index, value.Bytes().data(),
                                         static_cast<sqlite3_uint64>(value.Bytes().size()),
                                         SQLITE_TRANSIENT, SQLITE_UTF8);
                break;
            case DbValue::Kind::Blob:
                rc = sqlite3_bind_blob64(stmt_, index, value.Bytes().data(),
                                         static_cast<sqlite3_uint64>(value.Bytes().size()),
                                         SQLITE_TRANSIENT);
                break;
        }
        if (rc != SQLITE_OK) Fail("Cannot pass a value to the database: " + Message(db_));
    }

    int Step() {
        const int rc = sqlite3_step(stmt_);
        // Callers see only SQLITE_ROW or SQLITE_DONE; a busy file or a broken constraint leaves
        // here as an exception.
        if (rc != SQLITE_ROW && rc != SQLITE_DONE) Fail(Message(db_));
        return rc;
    }

  private:
    sqlite3* db_;
    sqlite3_stmt* stmt_ = nullptr;
};

DbValue ColumnValue(sqlite3_stmt* stmt, int column) {
    switch (sqlite3_column_type(stmt, column)) {
        case SQLITE_INTEGER:
            return DbValue(static_cast<long long>(sqlite3_column_int64(stmt, column)));
        case SQLITE_FLOAT:
            return DbValue(sqlite3_column_double(stmt, column));
        case SQLITE_TEXT:
            // The length is passed explicitly, so text with a zero byte inside is not cut off
            // there.
            return DbValue(std::string(
                reinterpret_cast<const char*>(sqlite3_column_text(stmt, column)),
                static_cast<std::size_t>(sqlite3_column_bytes(stmt, column))));
        case SQLITE_BLOB: {
            const void* bytes = sqlite3_column_blob(stmt, column);
            const int size = sqlite3_column_bytes(stmt, column);
            // SQLite returns a null pointer for a blob of no bytes, and a std::string must not be
            // built from one.
            return DbValue::Blob(size > 0 ? std::string(static_cast<const char*>(bytes),
                                                        static_cast<std::size_t>(size))
                                          : std::string());
        }
        default:
            return DbValue();
    }
}

// Runs every statement of a text; the parameters are handed out in order, each
// statement taking as many as it has placeholders. Calls onRow for each row of
// every statement that yields rows. Returns the rows the statements themselves
// inserted, changed or deleted, not those their triggers did.
template <typename OnRow, typename OnPrepared>
sqlite3_int64 Run(sqlite3* db, const std::string& sql, const DbParams& params, OnRow onRow,
                  OnPrepared onPrepared) {
    if (!db) Fail("The database connection is not open.");
    const char* next = sql.data();
    const char* end = next + sql.size();
    // Counts the parameters already handed out, across the statements. With three values for an
    // INSERT with two placeholders and a DELETE with one, the INSERT takes params[0] and
    // params[1], and the DELETE starts at used = 2 and takes params[2].
    std::size_t used = 0;
    sqlite3_int64 changed = 0;
    while (next < end) {
        const char* tail = nullptr;
        Statement stmt(db, next, static_cast<int>(end - next), &tail);
        // Must move on before the check below, or a trailing comment would be prepared again
        // without end.
        next = tail;
        if (!stmt) continue;  // only white space or a comment was left
        // Called before the first step, so that a statement yielding no rows can still tell its
        // columns.
        onPrepared(stmt.get());
        const int count = sqlite3_bind_parameter_count(stmt.get());
        // Checked per statement, just before it runs. Earlier statements of the text have then
        // already run, and Run opens no transaction of its own: a caller that needs all or nothing
        // must open one.
        if (used + static_cast<std::size_t>(count) > params.size()) {
            Fail("The statement needs " + std::to_string(used + count) + " values but " +
                 std::to_string(params.size()) + " were given.");
        }
        for (int i = 1; i <= count; ++i) stmt.Bind(i, params[used++]);
        // For an INSERT of 3 rows followed by a SELECT, the total does not move during the SELECT,
        // so the result is 3; adding sqlite3_changes64 unconditionally would count the INSERT
        // twice and give 6.
        const sqlite3_int64 totalBefore = sqlite3_total_changes64(db);
        while (stmt.Step() == SQLITE_ROW) onRow(stmt.get());
        // sqlite3_changes64 keeps the count of the last statement that wrote
        // rows, which is this one only when it changed any (its triggers
        // run only for rows it changed).
        if (sqlite3_total_changes64(db) != totalBefore) changed += sqlite3_changes64(db);
    }
    // Surplus values can be noticed only at the end, when all the statements have run.
    if (used != params.size()) {
        Fail("The statement takes " + std::to_string(used) + " values but " +
             std::to_string(params.size()) + " were given.");
    }
    return changed;
}

std::string QuoteIdentifier(const std::string& name) {
    std::string quoted = "\"";
    for (const char c : name) {
        // A quote inside a quoted name is written twice: a"b becomes "a""b".
        if (c == '"') quoted += '"';
        quoted += c;
    }
    return quoted + '"';
}

// Reads one word of a statement (letters, digits, '_'), case-insensitively
// equal to word, after white space; moves at past it.
bool Keyword(std::string_view text, std::size_t& at, std::string_view word) {
    // Works on a copy, so at stays where it was when the word does not match and the caller can
    // try another one.
    std::size_t i = at;
    while (i < text.size() && IsSpace(text[i])) ++i;
    if (!SameName(text.substr(i, word.size()), word)) return false;
    const std::size_t after = i + word.size();
    // The word must end here: VIEW does not match the start of VIEWS.
    if (after < text.size() && (std::isalnum(static_cast<unsigned char>(text[after])) ||
                                text[after] == '_'))
        return false;
    at = after;
    return true;
}

}  // namespace

// Walks the name=value entries separated by semicolons and returns the value of the first whose
// name matches, ignoring case; empty when none does. From Mode=x;Data Source="a;b.db" the first
// round reads Mode and goes on at i = 7, the second reads Data Source and returns a;b.db, the
// quotes having protected the semicolon.
std::string ConnectionStringValue(std::string_view text, std::string_view key) {
    std::size_t i = 0;
    const std::size_t n = text.size();
    while (i < n) {
        while (i < n && (text[i] == ';' || IsSpace(text[i]))) ++i;
        const std::size_t eq = text.find('=', i);
        if (eq == std::string_view::npos) break;
        const std::string_view name = Trimmed(text.substr(i, eq - i));
        i = eq + 1;
        while (i < n && text[i] == ' ') ++i;
        std::string value;
        if (i < n && (text[i] == '"' || text[i] == '\'')) {
            const char quote = text[i++];
            while (i < n) {
                if (text[i] == quote) {
                    // A doubled quote stands for one quote character in the value; a single one
                    // ends it.
                    if (i + 1 < n && text[i + 1] == quote) {
                        value += quote;
                        i += 2;
                        continue;
                    }
                    ++i;
                    break;
                }
                value += text[i++];
            }
            // Whatever stands between the closing quote and the next semicolon is skipped.
            const std::size_t semi = text.find(';', i);
            i = semi == std::string_view::npos ? n : semi + 1;
        } else {
            const std::size_t semi = text.find(';', i);
            const std::size_t stop = semi == std::string_view::npos ? n : semi;
            value = std::string(Trimmed(text.substr(i, stop - i)));
            // Without a last semicolon this is n + 1, which ends the loop just as n would.
            i = stop + 1;
        }
        if (SameName(name, key)) return value;
    }
    return {};
}

// Steps over the head of a CREATE VIEW statement and returns what follows AS: CREATE TEMP VIEW v
// (a) AS SELECT 1 gives SELECT 1. Text that does not have this form comes back whole, only
// trimmed, so a bare query passes through unchanged.
std::string ViewQuery(std::string_view sql) {
    std::size_t at = 0;
    const auto whole = [&] { return std::string(Trimmed(sql)); };
    if (!Keyword(sql, at, "CREATE")) return whole();
    // Both words are optional, so the second result is ignored. TEMP does not match the start of
    // TEMPORARY, which is why that is tried separately.
    if (!Keyword(sql, at, "TEMP")) Keyword(sql, at, "TEMPORARY");
    if (!Keyword(sql, at, "VIEW")) return whole();
    {
        // The three words count only together. The probe keeps at in front of a view that is
        // itself named IF.
        std::size_t probe = at;
        if (Keyword(sql, probe, "IF") && Keyword(sql, probe, "NOT") && Keyword(sql, probe, "EXISTS"))
            at = probe;
    }
    while (at < sql.size() && IsSpace(sql[at])) ++at;
    if (at >= sql.size()) return whole();
    // The view's name: quoted in one of SQLite's ways, or a plain word.
    const char open = sql[at];
    if (open == '"' || open == '`' || open == '[') {
        const char close = open == '[' ? ']' : open;
        ++at;
        while (at < sql.size()) {
            if (sql[at] == close) {
                if (close == '"' && at + 1 < sql.size() && sql[at + 1] == '"') {
                    at += 2;
                    continue;
                }
                break;
            }
            ++at;
        }
        if (at >= sql.size()) return whole();
        ++at;
    } else {
        const std::size_t start = at;
        // The dot takes in a schema prefix such as main.v, and bytes from 0x80 up are parts of
        // UTF-8 letters.
        while (at < sql.size() && (std::isalnum(static_cast<unsigned char>(sql[at])) ||
                                   sql[at] == '_' || sql[at] == '.' ||
                                   static_cast<unsigned char>(sql[at]) >= 0x80))
            ++at;
        if (at == start) return whole();
    }
    while (at < sql.size() && IsSpace(sql[at])) ++at;
    // The optional column list belongs to the head, so its names do not appear in the result.
    if (at < sql.size() && sql[at] == '(') {
        const std::size_t close = sql.find(')', at);
        if (close == std::string_view::npos) return whole();
        at = close + 1;
    }
    if (!Keyword(sql, at, "AS")) return whole();
    return std::string(Trimmed(sql.substr(at)));
}

DbConnection::DbConnection() = default;

DbConnection::~DbConnection() { Close(); }

DbConnection::DbConnection(DbConnection&& other) noexcept
    : path_(std::move(other.path_)), db_(other.db_) {
    // Just one object may own the handle; otherwise both destructors would close it.
    other.db_ = nullptr;
}

DbConnection& DbConnection::operator=(DbConnection&& other) noexcept {
    if (this != &other) {
        Close();
        path_ = std::move(other.path_);
        db_ = other.db_;
        other.db_ = nullptr;
    }
    return *this;
}

// The previous connection is closed first and db_ is set only after the last check, so a failed
// Open leaves the object closed.
void DbConnection::Open(const std::string& connectionString, DbAccess access) {
    Close();
    const std::string path = ConnectionStringValue(connectionString, "Data Source");
    if (path.empty()) Fail("The connection string names no database file (Data Source).");
    const PathKind kind = KindOf(path);
    if (kind == PathKind::Missing) Fail("The database file " + Quoted(path) + " was not found.");
    if (kind != PathKind::File) Fail(Quoted(path) + " is not a database file.");

    sqlite3* db = nullptr;
    const bool readOnly = access == DbAccess::ReadOnly;
    // SQLITE_OPEN_NOMUTEX leaves out SQLite's locking of the connection, so two threads must not
    // use the same one at the same time.
    const int rc = sqlite3_open_v2(
        path.c_str(), &db,
        (readOnly ? SQLITE_OPEN_READONLY : SQLITE_OPEN_READWRITE) | SQLITE_OPEN_NOMUTEX, nullptr);
    if (rc != SQLITE_OK) {
        const std::string message = Message(db);
        // SQLite usually hands out a handle even when opening fails, and it has to be closed too.
        sqlite3_close_v2(db);
        Fail("The database file " + Quoted(path) + " cannot be opened: " + message + ".");
    }
    sqlite3_extended_result_codes(db, 1);
    sqlite3_busy_timeout(db, BusyTimeoutMs());

    // Until db_ is set nobody else would close the handle, so the checks below fail through here.
    // It throws, so nothing after a call to it runs.
    const auto reject = [&](const std::string& text) {
        sqlite3_close_v2(db);
        Fail(text);
    };
    // SQLite quietly falls back to read-only when it may not write the file, so a successful open
    // does not prove write access.
    if (!readOnly && sqlite3_db_readonly(db, "main") == 1)
        reject("The database file " + Quoted(path) + " is read-only; it must be writable.");
    // Every write keeps its journal beside the file, so the folder must take
    // new files too.
    if (!readOnly && !FolderWritable(FolderOf(path))) {
        reject("The folder of the database file " + Quoted(path) +
               " is read-only; it must be writable.");
    }

    // Reading the schema is the first real access: it tells a foreign or damaged
    // file apart and waits for a file another program holds locked.
    sqlite3_stmt* stmt = nullptr;
    int found = 0;
    // step holds the result of preparing or, if that worked, of stepping, so one set of checks
    // below serves both.
    int step = sqlite3_prepare_v2(
        db, "SELECT count(*) FROM sqlite_master WHERE type='table' AND name='ViewCatalog'", -1,
        &stmt, nullptr);
    if (step == SQLITE_OK) {
        step = sqlite3_step(stmt);
        if (step == SQLITE_ROW) found = sqlite3_column_int(stmt, 0);
    }
    // Extended codes carry the basic code in their low byte: SQLITE_BUSY_RECOVERY is 261, and 261
    // & 0xff is 5, SQLITE_BUSY.
    const int primary = step & 0xff;
    const std::string message = Message(db);
    sqlite3_finalize(stmt);
    if (primary == SQLITE_CORRUPT)
        reject("The database file " + Quoted(path) + " is damaged (" + message + ").");
    if (primary == SQLITE_NOTADB)
        reject("The file " + Quoted(path) + " is not a Bytewell database (" + message + ").");
    if (primary == SQLITE_BUSY || primary == SQLITE_LOCKED) {
        reject("The database file " + Quoted(path) + " is locked by another program (" + message +
               ").");
    }
    // A count always yields one row, so any other result is an error not named above.
    if (step != SQLITE_ROW)
        reject("The database file " + Quoted(path) + " cannot be read: " + message + ".");
    if (found == 0)
        reject("The file " + Quoted(path) + " is not a Bytewell database: it has no view catalog.");
    db_ = db;
    path_ = path;
}

void DbConnection::SetProperty(const std::string& name, const DbValue& value) {
    if (!SameName(name, "Jet OLEDB:Max Buffer Size")) return;
    bool ok = false;
    const int kilobytes = value.ToInt(&ok);
    if (!ok || kilobytes <= 0) Fail(Quoted(value.ToText()) + " is not a valid buffer size.");
    // A negative cache size is a size in KiB rather than in pages.
    Execute("PRAGMA cache_size = " + std::to_string(-kilobytes));
}

int DbConnection::Execute(const std::string& sql, const DbParams& params) {
    if (!db_) Fail("The database connection is not open.");
    sqlite3_int64 changed = 0;
    try {
        changed = Run(db_, sql, params, [](sqlite3_stmt*) {}, [](sqlite3_stmt*) {});
    } catch (const DbError& e) {
        // Adds the SQL text to the message; the bound values are not added.
        Fail(std::string(e.what()) + " (in " + Quoted(sql) + ")");
    }
    return static_cast<int>(changed);
}

DbRecordset DbConnection::OpenRecordset(const std::string& sql, const DbParams& params) {
    DbRecordset rs;
    // The columns are those of the first statement that yields rows, or
    // without rows those of the first statement.
    bool rowsNamed = false;
    bool firstSeen = false;
    // Replaces the names rather than adding to them, since it can run twice: for the first
    // statement when it is prepared, and again at the first row. In a text that creates a table
    // and then selects from it, the first call finds no columns and the second brings those of the
    // SELECT.
    const auto nameColumns = [&rs](sqlite3_stmt* stmt) {
        rs.names_.clear();
        for (int c = 0; c < sqlite3_column_count(stmt); ++c)
            rs.names_.emplace_back(sqlite3_column_name(stmt, c));
    };
    try {
        Run(
            db_, sql, params,
            [&](sqlite3_stmt* stmt) {
                const int columns = sqlite3_column_count(stmt);
                if (!rowsNamed) {
                    nameColumns(stmt);
                    rowsNamed = true;
                }
                std::vector<DbValue> row;
                row.reserve(static_cast<std::size_t>(columns));
                for (int c = 0; c < columns; ++c) row.push_back(ColumnValue(stmt, c));
                rs.rows_.push_back(std::move(row));
            },
            [&](sqlite3_stmt* stmt) {
                if (!firstSeen) nameColumns(stmt);
                firstSeen = true;
            });
    } catch (const DbError& e) {
        Fail(std::string(e.what()) + " (in " + Quoted(sql) + ")");
    }
    rs.pos_ = 0;
    return rs;
}

DbCatalog DbConnection::Catalog() {
    if (!db_) Fail("The database connection is not open.");
    // The catalog keeps a plain pointer to this object, so the connection must outlive it and must
    // not be moved meanwhile.
    return DbCatalog(this);
}

bool DbConnection::UseFromOneThread() {
    // SQLite accepts these settings only before it is initialized, so this must run before the
    // first connection is opened; later it returns false. The first setting turns off SQLite's
    // mutexes for the whole process, the second its memory statistics.
    return sqlite3_config(SQLITE_CONFIG_SINGLETHREAD) == SQLITE_OK &&
           sqlite3_config(SQLITE_CONFIG_MEMSTATUS, 0) == SQLITE_OK;
}

void DbConnection::SetBusyTimeoutMs(int milliseconds) {
    busyTimeoutMs = milliseconds > 0 ? milliseconds : kBusyTimeoutMs;
}

int DbConnection::BusyTimeoutMs() { return busyTimeoutMs; }

// Takes the write lock at the start, so waiting for another writer happens here and not halfway
// through the work.
void DbConnection::BeginTrans() { Execute("BEGIN IMMEDIATE"); }

// Takes no lock until the first read; from then on the reads see one unchanging state of the
// database.
void DbConnection::BeginReading() { Execute("BEGIN DEFERRED"); }

void DbConnection::CommitTrans() { Execute("COMMIT"); }

void DbConnection::RollbackTrans() {
    // After some errors, such as a full disk, SQLite may have rolled back by itself, and a
    // ROLLBACK without a transaction would fail.
    if (InTransaction()) Execute("ROLLBACK");
}

// SQLite leaves autocommit mode for BEGIN and also for an outermost SAVEPOINT, so both count as a
// transaction.
bool DbConnection::InTransaction() const { return db_ && sqlite3_get_autocommit(db_) == 0; }

void DbConnection::Close() {
    if (db_) {
        // close_v2 also rolls back a transaction that is still open.
        sqlite3_close_v2(db_);
        // Makes a second Close, or the destructor after it, do nothing.
        db_ = nullptr;
    }
}

// The position runs from -1 to the number of rows. With 3 rows, 0 to 2 are rows, 3 is past the end
// and -1 before the start. Without rows both ends are reported at once, whatever the position.
bool DbRecordset::IsEOF() const { return rows_.empty() || pos_ >= static_cast<int>(rows_.size()); }

bool DbRecordset::IsBOF() const { return rows_.empty() || pos_ < 0; }

void DbRecordset::MoveFirst() { pos_ = 0; }

void DbRecordset::MoveNext() {
    if (IsEOF()) Fail("The recordset is already past its last row.");
    ++pos_;
}

void DbRecordset::MovePrevious() {
    if (IsBOF()) Fail("The recordset is already before its first row.");
    --pos_;
}

// Unlike MoveNext and MovePrevious, this and MoveFirst do not fail on an empty recordset.
void DbRecordset::MoveLast() { pos_ = rows_.empty() ? 0 : static_cast<int>(rows_.size()) - 1; }

int DbRecordset::RecordCount() const { return static_cast<int>(rows_.size()); }

// The reference points into the stored rows, so it ends with Close or the recordset itself. Names
// match without regard to case, and of several equal ones the leftmost counts. An unknown name is
// reported even when there is no current row.
const DbValue& DbRecordset::Field(std::string_view name) const {
    std::size_t column = names_.size();
    for (std::size_t c = 0; c < names_.size() && column == names_.size(); ++c)
        if (SameName(names_[c], name)) column = c;
    if (column == names_.size()) Fail("The recordset has no field " + Quoted(std::string(name)) + ".");
    if (IsEOF() || IsBOF()) Fail("The recordset has no current row.");
    return rows_[static_cast<std::size_t>(pos_)][column];
}

void DbRecordset::Close() {
    names_.clear();
    rows_.clear();
    pos_ = 0;
}

DbView DbCatalog::View(const std::string& name) {
    // The LEFT JOIN keeps a view that has no entry in ViewCatalog; its DateModified is then null.
    DbRecordset rs = connection_->OpenRecordset(
        "SELECT m.name, m.sql, c.DateModified FROM sqlite_master m "
        "LEFT JOIN ViewCatalog c ON c.ViewName = m.name COLLATE NOCASE "
        "WHERE m.type = 'view' AND m.name = ? COLLATE NOCASE",
        {name});
    if (rs.IsEOF()) Fail("The database has no view " + Quoted(name) + ".");

    DbView view;
    // This is the name as the database spells it, which may differ in case from the one asked for.
    view.Name = rs.Field("name").ToText();
    // The catalog keeps the whole CREATE VIEW statement; the view's query is
    // what follows its AS.
    view.CommandText = ViewQuery(rs.Field("sql").ToText());
    view.DateModified = LocalDateTime::FromText(rs.Field("DateModified").ToText());
    return view;
}

void DbCatalog::StoreView(const std::string& name, const std::string& commandText) {
    // Fails for a view that does not exist, before anything has been changed; only existing views
    // can be replaced.
    const DbView existing = View(name);
    DbConnection& db = *connection_;
    // A savepoint works inside a transaction the caller has open as well as without one, where a
    // second BEGIN would fail.
    db.Execute("SAVEPOINT StoreView");
    try {
        // SQLite cannot alter a view, so it is dropped and created anew under its stored spelling.
        db.Execute("DROP VIEW " + QuoteIdentifier(existing.Name));
        db.Execute("CREATE VIEW " + QuoteIdentifier(existing.Name) + " AS " + commandText);
        db.Execute("INSERT OR REPLACE INTO ViewCatalog (ViewName, DateModified) VALUES (?, ?)",
                   {existing.Name, CurrentLocalTime().Text()});
        // Without an outer transaction this commits; inside one, the change still waits for the
        // caller's commit.
        db.Execute("RELEASE StoreView");
    } catch (...) {
        try {
            db.Execute("ROLLBACK TO StoreView");
            // ROLLBACK TO undoes the work but leaves the savepoint open, so it must be released as
            // well or the transaction would go on.
            db.Execute("RELEASE StoreView");
        } catch (const DbError&) {
        }
        // Passes on the original error; a failure while undoing is swallowed above so that it
        // cannot take its place.
        throw;
    }
}

}  // namespace platform
