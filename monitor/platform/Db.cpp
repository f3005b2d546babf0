#include "platform/Db.h"

#include <sqlite3.h>

#include <QByteArray>
#include <QFileInfo>
#include <QRegularExpression>
#include <atomic>

#include "platform/Clock.h"

namespace {

const char kDateTimeFormat[] = "yyyy-MM-dd HH:mm:ss";

std::atomic<int> busyTimeoutMs{DbConnection::kBusyTimeoutMs};

QString Message(sqlite3* db) {
    return db ? QString::fromUtf8(sqlite3_errmsg(db)) : QStringLiteral("out of memory");
}

[[noreturn]] void Fail(const QString& text) { throw DbError(text.toStdString()); }

// The value of one key of a connection string ("Key=Value;Key2=\"a;b\";"):
// keys compare case-insensitively, a value may be quoted with " or ' (the
// quote doubled inside it).
QString ConnectionStringValue(const QString& text, const QString& key) {
    int i = 0;
    const int n = text.size();
    while (i < n) {
        while (i < n && (text[i] == u';' || text[i].isSpace())) ++i;
        const int eq = text.indexOf(u'=', i);
        if (eq < 0) break;
        const QString name = text.mid(i, eq - i).trimmed();
        i = eq + 1;
        while (i < n && text[i] == u' ') ++i;
        QString value;
        if (i < n && (text[i] == u'"' || text[i] == u'\'')) {
            const QChar quote = text[i++];
            while (i < n) {
                if (text[i] == quote) {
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
            const int semi = text.indexOf(u';', i);
            i = semi < 0 ? n : semi + 1;
        } else {
            const int semi = text.indexOf(u';', i);
            const int end = semi < 0 ? n : semi;
            value = text.mid(i, end - i).trimmed();
            i = end + 1;
        }
        if (name.compare(key, Qt::CaseInsensitive) == 0) return value;
    }
    return {};
}

// A prepared statement that is finalized whatever happens.
class Statement {
  public:
    Statement(sqlite3* db, const char* sql, int bytes, const char** tail) : db_(db) {
        if (sqlite3_prepare_v2(db, sql, bytes, &stmt_, tail) != SQLITE_OK) {
            const QString message = Message(db);
            sqlite3_finalize(stmt_);
            stmt_ = nullptr;
            Fail(message);
        }
    }
    ~Statement() { sqlite3_finalize(stmt_); }
    Statement(const Statement&) = delete;
    Statement& operator=(const Statement&) = delete;

    sqlite3_stmt* get() const { return stmt_; }
    explicit operator bool() const { return stmt_ != nullptr; }

    void Bind(int index, const QVariant& value) {
        int rc = SQLITE_OK;
        if (!value.isValid() || value.isNull()) {
            rc = sqlite3_bind_null(stmt_, index);
        } else {
            switch (value.typeId()) {
                case QMetaType::Bool:
                case QMetaType::Int:
                case QMetaType::UInt:
                case QMetaType::Long:
                case QMetaType::LongLong:
                case QMetaType::Short:
                case QMetaType::UShort:
                case QMetaType::Char:
                case QMetaType::SChar:
                case QMetaType::UChar:
                    rc = sqlite3_bind_int64(stmt_, index, value.toLongLong());
                    break;
                case QMetaType::ULong:
                case QMetaType::ULongLong:
                    rc = sqlite3_bind_int64(stmt_, index,
                                            static_cast<sqlite3_int64>(value.toULongLong()));
                    break;
                case QMetaType::Double:
                case QMetaType::Float:
                    rc = sqlite3_bind_double(stmt_, index, value.toDouble());
                    break;
                case QMetaType::QByteArray: {
                    const QByteArray bytes = value.toByteArray();
                    rc = sqlite3_bind_blob64(stmt_, index, bytes.constData(),
                                             static_cast<sqlite3_uint64>(bytes.size()),
                                             SQLITE_TRANSIENT);
                    break;
                }
                case QMetaType::QDateTime:
                    rc = BindText(index, value.toDateTime().toString(kDateTimeFormat));
                    break;
                case QMetaType::QDate:
                    rc = BindText(index, value.toDate().toString(QStringLiteral("yyyy-MM-dd")));
                    break;
                default:
                    rc = BindText(index, value.toString());
                    break;
            }
        }
        if (rc != SQLITE_OK)
            Fail(QStringLiteral("Cannot pass a value to the database: %1").arg(Message(db_)));
    }

    int Step() {
        const int rc = sqlite3_step(stmt_);
        if (rc != SQLITE_ROW && rc != SQLITE_DONE) Fail(Message(db_));
        return rc;
    }

  private:
    int BindText(int index, const QString& text) {
        const QByteArray utf8 = text.toUtf8();
        return sqlite3_bind_text64(stmt_, index, utf8.constData(),
                                   static_cast<sqlite3_uint64>(utf8.size()), SQLITE_TRANSIENT,
                                   SQLITE_UTF8);
    }

    sqlite3* db_;
    sqlite3_stmt* stmt_ = nullptr;
};

QVariant ColumnValue(sqlite3_stmt* stmt, int column) {
    switch (sqlite3_column_type(stmt, column)) {
        case SQLITE_INTEGER:
            return QVariant(static_cast<qlonglong>(sqlite3_column_int64(stmt, column)));
        case SQLITE_FLOAT:
            return QVariant(sqlite3_column_double(stmt, column));
        case SQLITE_TEXT:
            return QVariant(
                QString::fromUtf8(reinterpret_cast<const char*>(sqlite3_column_text(stmt, column)),
                                  sqlite3_column_bytes(stmt, column)));
        case SQLITE_BLOB:
            return QVariant(QByteArray(static_cast<const char*>(sqlite3_column_blob(stmt, column)),
                                       sqlite3_column_bytes(stmt, column)));
        default:
            return QVariant();
    }
}

// Runs every statement of a text; the parameters are handed out in order, each
// statement taking as many as it has placeholders. Calls onRow for each row of
// every statement that yields rows. Returns the rows the statements themselves
// inserted, changed or deleted, not those their triggers did.
template <typename OnRow>
sqlite3_int64 Run(sqlite3* db, const QString& sql, const QVariantList& params, OnRow onRow) {
    if (!db) Fail(QStringLiteral("The database connection is not open."));
    const QByteArray utf8 = sql.toUtf8();
    const char* next = utf8.constData();
    const char* end = next + utf8.size();
    int used = 0;
    sqlite3_int64 changed = 0;
    while (next < end) {
        const char* tail = nullptr;
        Statement stmt(db, next, static_cast<int>(end - next), &tail);
        next = tail;
        if (!stmt) continue;  // only white space or a comment was left
        const int count = sqlite3_bind_parameter_count(stmt.get());
        if (used + count > params.size()) {
            Fail(QStringLiteral("The statement needs %1 values but %2 were given.")
                     .arg(used + count)
                     .arg(params.size()));
        }
        for (int i = 1; i <= count; ++i) stmt.Bind(i, params[used++]);
        const sqlite3_int64 totalBefore = sqlite3_total_changes64(db);
        while (stmt.Step() == SQLITE_ROW) onRow(stmt.get());
        // sqlite3_changes64 keeps the count of the last statement that wrote
        // rows, which is this one only when it changed any (its triggers
        // run only for rows it changed).
        if (sqlite3_total_changes64(db) != totalBefore) changed += sqlite3_changes64(db);
    }
    if (used != params.size()) {
        Fail(QStringLiteral("The statement takes %1 values but %2 were given.")
                 .arg(used)
                 .arg(params.size()));
    }
    return changed;
}

QString QuoteIdentifier(const QString& name) {
    QString quoted = name;
    quoted.replace(u'"', QStringLiteral("\"\""));
    return u'"' + quoted + u'"';
}

}  // namespace

DbConnection::DbConnection() = default;

DbConnection::~DbConnection() { Close(); }

DbConnection::DbConnection(DbConnection&& other) noexcept
    : path_(std::move(other.path_)), db_(other.db_) {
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

void DbConnection::Open(const QString& connectionString, DbAccess access) {
    Close();
    const QString path = ConnectionStringValue(connectionString, QStringLiteral("Data Source"));
    if (path.isEmpty()) {
        Fail(QStringLiteral("The connection string names no database file (Data Source)."));
    }
    const QFileInfo info(path);
    if (!info.exists()) {
        Fail(QStringLiteral("The database file \"%1\" was not found.").arg(path));
    }
    if (!info.isFile()) {
        Fail(QStringLiteral("\"%1\" is not a database file.").arg(path));
    }

    sqlite3* db = nullptr;
    const bool readOnly = access == DbAccess::ReadOnly;
    const int rc = sqlite3_open_v2(
        path.toUtf8().constData(), &db,
        (readOnly ? SQLITE_OPEN_READONLY : SQLITE_OPEN_READWRITE) | SQLITE_OPEN_NOMUTEX, nullptr);
    if (rc != SQLITE_OK) {
        const QString message = Message(db);
        sqlite3_close_v2(db);
        Fail(QStringLiteral("The database file \"%1\" cannot be opened: %2.").arg(path, message));
    }
    sqlite3_extended_result_codes(db, 1);
    sqlite3_busy_timeout(db, BusyTimeoutMs());

    const auto reject = [&](const QString& text) {
        sqlite3_close_v2(db);
        Fail(text);
    };
    if (!readOnly && sqlite3_db_readonly(db, "main") == 1) {
        reject(QStringLiteral("The database file \"%1\" is read-only; it must be writable.")
                   .arg(path));
    }
    // Every write keeps its journal beside the file, so the folder must take
    // new files too.
    if (!readOnly && !QFileInfo(info.absolutePath()).isWritable()) {
        reject(QStringLiteral("The folder of the database file \"%1\" is read-only; it must be "
                              "writable.")
                   .arg(path));
    }

    // Reading the schema is the first real access: it tells a foreign or damaged
    // file apart and waits for a file another program holds locked.
    sqlite3_stmt* stmt = nullptr;
    int found = 0;
    int step = sqlite3_prepare_v2(
        db, "SELECT count(*) FROM sqlite_master WHERE type='table' AND name='ViewCatalog'", -1,
        &stmt, nullptr);
    if (step == SQLITE_OK) {
        step = sqlite3_step(stmt);
        if (step == SQLITE_ROW) found = sqlite3_column_int(stmt, 0);
    }
    const int primary = step & 0xff;
    const QString message = Message(db);
    sqlite3_finalize(stmt);
    if (primary == SQLITE_NOTADB || primary == SQLITE_CORRUPT) {
        reject(
            QStringLiteral("The file \"%1\" is not a Bytewell database (%2).").arg(path, message));
    }
    if (primary == SQLITE_BUSY || primary == SQLITE_LOCKED) {
        reject(QStringLiteral("The database file \"%1\" is locked by another program (%2).")
                   .arg(path, message));
    }
    if (step != SQLITE_ROW) {
        reject(QStringLiteral("The database file \"%1\" cannot be read: %2.").arg(path, message));
    }
    if (found == 0) {
        reject(QStringLiteral("The file \"%1\" is not a Bytewell database: it has no view catalog.")
                   .arg(path));
    }
    db_ = db;
    path_ = path;
}

void DbConnection::SetProperty(const QString& name, const QVariant& value) {
    if (name.compare(QStringLiteral("Jet OLEDB:Max Buffer Size"), Qt::CaseInsensitive) != 0) {
        return;
    }
    bool ok = false;
    const int kilobytes = value.toInt(&ok);
    if (!ok || kilobytes <= 0) {
        Fail(QStringLiteral("\"%1\" is not a valid buffer size.").arg(value.toString()));
    }
    // A negative cache size is a size in KiB rather than in pages.
    Execute(QStringLiteral("PRAGMA cache_size = %1").arg(-kilobytes));
}

int DbConnection::Execute(const QString& sql, const QVariantList& params) {
    if (!db_) Fail(QStringLiteral("The database connection is not open."));
    sqlite3_int64 changed = 0;
    try {
        changed = Run(db_, sql, params, [](sqlite3_stmt*) {});
    } catch (const DbError& e) {
        Fail(QStringLiteral("%1 (in \"%2\")").arg(QString::fromStdString(e.what()), sql));
    }
    return static_cast<int>(changed);
}

DbRecordset DbConnection::OpenRecordset(const QString& sql, const QVariantList& params) {
    DbRecordset rs;
    try {
        Run(db_, sql, params, [&rs](sqlite3_stmt* stmt) {
            const int columns = sqlite3_column_count(stmt);
            if (rs.names_.isEmpty()) {
                for (int c = 0; c < columns; ++c) {
                    rs.names_ << QString::fromUtf8(sqlite3_column_name(stmt, c));
                }
            }
            std::vector<QVariant> row;
            row.reserve(static_cast<std::size_t>(columns));
            for (int c = 0; c < columns; ++c) row.push_back(ColumnValue(stmt, c));
            rs.rows_.push_back(std::move(row));
        });
    } catch (const DbError& e) {
        Fail(QStringLiteral("%1 (in \"%2\")").arg(QString::fromStdString(e.what()), sql));
    }
    if (rs.names_.isEmpty() && db_) {
        // No rows: the column names still come from the statement itself.
        const QByteArray utf8 = sql.toUtf8();
        sqlite3_stmt* stmt = nullptr;
        if (sqlite3_prepare_v2(db_, utf8.constData(), static_cast<int>(utf8.size()), &stmt,
                               nullptr) == SQLITE_OK &&
            stmt) {
            for (int c = 0; c < sqlite3_column_count(stmt); ++c) {
                rs.names_ << QString::fromUtf8(sqlite3_column_name(stmt, c));
            }
        }
        sqlite3_finalize(stmt);
    }
    rs.pos_ = 0;
    return rs;
}

DbCatalog DbConnection::Catalog() {
    if (!db_) Fail(QStringLiteral("The database connection is not open."));
    return DbCatalog(this);
}

void DbConnection::SetBusyTimeoutMs(int milliseconds) {
    busyTimeoutMs = milliseconds > 0 ? milliseconds : kBusyTimeoutMs;
}

int DbConnection::BusyTimeoutMs() { return busyTimeoutMs; }

void DbConnection::BeginTrans() { Execute(QStringLiteral("BEGIN IMMEDIATE")); }

void DbConnection::CommitTrans() { Execute(QStringLiteral("COMMIT")); }

void DbConnection::RollbackTrans() {
    if (InTransaction()) Execute(QStringLiteral("ROLLBACK"));
}

bool DbConnection::InTransaction() const { return db_ && sqlite3_get_autocommit(db_) == 0; }

void DbConnection::Close() {
    if (db_) {
        // close_v2 also rolls back a transaction that is still open.
        sqlite3_close_v2(db_);
        db_ = nullptr;
    }
}

bool DbRecordset::IsEOF() const { return rows_.empty() || pos_ >= static_cast<int>(rows_.size()); }

bool DbRecordset::IsBOF() const { return rows_.empty() || pos_ < 0; }

void DbRecordset::MoveFirst() { pos_ = 0; }

void DbRecordset::MoveNext() {
    if (IsEOF()) Fail(QStringLiteral("The recordset is already past its last row."));
    ++pos_;
}

void DbRecordset::MovePrevious() {
    if (IsBOF()) Fail(QStringLiteral("The recordset is already before its first row."));
    --pos_;
}

void DbRecordset::MoveLast() { pos_ = rows_.empty() ? 0 : static_cast<int>(rows_.size()) - 1; }

int DbRecordset::RecordCount() const { return static_cast<int>(rows_.size()); }

QVariant DbRecordset::Field(const QString& name) const {
    int column = -1;
    for (int c = 0; c < names_.size() && column < 0; ++c) {
        if (names_[c].compare(name, Qt::CaseInsensitive) == 0) column = c;
    }
    if (column < 0) Fail(QStringLiteral("The recordset has no field \"%1\".").arg(name));
    if (IsEOF() || IsBOF()) Fail(QStringLiteral("The recordset has no current row."));
    return rows_[static_cast<std::size_t>(pos_)][static_cast<std::size_t>(column)];
}

QStringList DbRecordset::FieldNames() const { return names_; }

void DbRecordset::Close() {
    names_.clear();
    rows_.clear();
    pos_ = 0;
}

DbView DbCatalog::View(const QString& name) {
    DbRecordset rs = connection_->OpenRecordset(
        QStringLiteral("SELECT m.name, m.sql, c.DateModified FROM sqlite_master m "
                       "LEFT JOIN ViewCatalog c ON c.ViewName = m.name COLLATE NOCASE "
                       "WHERE m.type = 'view' AND m.name = ? COLLATE NOCASE"),
        {name});
    if (rs.IsEOF()) Fail(QStringLiteral("The database has no view \"%1\".").arg(name));

    DbView view;
    view.Name = rs.Field(QStringLiteral("name")).toString();
    // The catalog keeps the whole CREATE VIEW statement; the view's query is
    // what follows its AS.
    static const QRegularExpression create(
        QStringLiteral("^\\s*CREATE\\s+(?:TEMP\\s+|TEMPORARY\\s+)?VIEW\\s+"
                       "(?:IF\\s+NOT\\s+EXISTS\\s+)?"
                       "(?:\"(?:[^\"]|\"\")*\"|\\[[^\\]]*\\]|`[^`]*`|[\\w.]+)\\s*"
                       "(?:\\([^)]*\\)\\s*)?AS\\s+(.*)$"),
        QRegularExpression::CaseInsensitiveOption | QRegularExpression::DotMatchesEverythingOption);
    const QString sql = rs.Field(QStringLiteral("sql")).toString();
    const QRegularExpressionMatch match = create.match(sql);
    view.CommandText = match.hasMatch() ? match.captured(1).trimmed() : sql;
    view.DateModified = QDateTime::fromString(rs.Field(QStringLiteral("DateModified")).toString(),
                                              QString::fromLatin1(kDateTimeFormat));
    return view;
}

void DbCatalog::StoreView(const QString& name, const QString& commandText) {
    const DbView existing = View(name);
    DbConnection& db = *connection_;
    const QString savepoint = QStringLiteral("StoreView");
    db.Execute(QStringLiteral("SAVEPOINT %1").arg(savepoint));
    try {
        db.Execute(QStringLiteral("DROP VIEW %1").arg(QuoteIdentifier(existing.Name)));
        db.Execute(QStringLiteral("CREATE VIEW %1 AS %2")
                       .arg(QuoteIdentifier(existing.Name), commandText));
        db.Execute(QStringLiteral("INSERT OR REPLACE INTO ViewCatalog (ViewName, DateModified) "
                                  "VALUES (?, ?)"),
                   {existing.Name, platform::Now().toString(QString::fromLatin1(kDateTimeFormat))});
        db.Execute(QStringLiteral("RELEASE %1").arg(savepoint));
    } catch (...) {
        try {
            db.Execute(QStringLiteral("ROLLBACK TO %1").arg(savepoint));
            db.Execute(QStringLiteral("RELEASE %1").arg(savepoint));
        } catch (const DbError&) {
        }
        throw;
    }
}
