#pragma once

// The database layer as the Qt side of the core reaches it: the portable layer
// (platform/Database.h) with QString text, QVariant values and QDateTime
// dates, converted here and nowhere else. Code that moves to the standard
// library uses platform::DbConnection itself.
//
// Every failure is thrown as DbError, whose what() is the description shown to
// the user.

#include <QDateTime>
#include <QString>
#include <QStringList>
#include <QVariant>
#include <QVariantList>
#include <memory>
#include <stdexcept>
#include <vector>

#include "platform/Database.h"

class DbRecordset;
class DbCatalog;

class DbConnection {
  public:
    DbConnection();
    ~DbConnection();
    DbConnection(const DbConnection&) = delete;
    DbConnection& operator=(const DbConnection&) = delete;
    DbConnection(DbConnection&&) noexcept;
    DbConnection& operator=(DbConnection&&) noexcept;
    // Takes over a portable connection (the one OpenTrafficDb opened).
    DbConnection(platform::DbConnection&& connection);  // NOLINT(google-explicit-constructor)
    // The Qt side of a portable connection that stays its owner's.
    static DbConnection Borrow(platform::DbConnection& connection);
    // Passes the connection to the portable core's functions.
    operator platform::DbConnection&() { return *db_; }  // NOLINT(google-explicit-constructor)

    // Opens the file named by the connection string's "Data Source". The file
    // must exist and be a database of ours; for ReadWrite the file and its
    // folder must be writable.
    void Open(const QString& connectionString, DbAccess access = DbAccess::ReadWrite);
    // "Jet OLEDB:Max Buffer Size" sets the page cache (in KB); others are ignored.
    void SetProperty(const QString& name, const QVariant& value);
    // Runs a statement that returns no rows; every value is a bound parameter.
    // Returns the number of rows the statements themselves changed.
    int Execute(const QString& sql, const QVariantList& params = {});
    // Runs a query and keeps all its rows (a static cursor).
    DbRecordset OpenRecordset(const QString& sql, const QVariantList& params = {});
    DbCatalog Catalog();
    // A transaction that takes the write lock at once (waiting for a busy
    // file as long as the busy timeout allows), so that a group of writes is
    // stored whole or not at all. Closing a connection inside a transaction
    // rolls it back.
    void BeginTrans();
    void CommitTrans();
    void RollbackTrans();
    bool InTransaction() const;
    void Close();
    bool IsOpen() const { return db_->IsOpen(); }
    sqlite3* Handle() const { return db_->Handle(); }
    platform::DbConnection& Portable() { return *db_; }

    // How long a statement waits for a file that another connection (a
    // second copy of the program) holds locked before it fails.
    static constexpr int kBusyTimeoutMs = platform::DbConnection::kBusyTimeoutMs;
    // The wait that connections opened from now on use; tests that lock the
    // file on purpose shorten it. A value of 0 or less restores the default.
    static void SetBusyTimeoutMs(int milliseconds);
    static int BusyTimeoutMs();

  private:
    friend class DbCatalog;
    platform::DbConnection own_;
    platform::DbConnection* db_ = &own_;  // own_, or a borrowed connection
};

// All rows of a query, movable both ways; fields by case-insensitive name.
class DbRecordset {
  public:
    bool IsEOF() const;  // past the last row (or no rows)
    bool IsBOF() const;  // before the first row (or no rows)
    void MoveFirst();
    void MoveNext();
    void MovePrevious();
    void MoveLast();
    int RecordCount() const;
    // The current row's value of the named column; a null gives an invalid
    // QVariant. An unknown name, or no current row, throws.
    QVariant Field(const QString& name) const;
    QStringList FieldNames() const;
    void Close();

    DbRecordset() = default;
    explicit DbRecordset(platform::DbRecordset rows) : rows_(std::move(rows)) {}

  private:
    platform::DbRecordset rows_;
};

// The value as the Qt side reads it: a null is an invalid QVariant, whole
// numbers are qlonglong, bytes a QByteArray.
QVariant ToVariant(const DbValue& value);
// A parameter from the Qt side: QDateTime and QDate in the database's text
// form, other kinds as the database stores them.
DbValue FromVariant(const QVariant& value);

// A view of the catalog: its query text and its modification date. SQLite keeps
// no modification dates, so the layer records one per view in its own table
// "ViewCatalog" (ViewName, DateModified); a view without a row there has an
// invalid date.
struct DbView {
    QString Name;
    QString CommandText;
    QDateTime DateModified;
};

class DbCatalog {
  public:
    // The named view; throws when the database has none of that name.
    DbView View(const QString& name);
    // Replaces the view's query and gives it a new modification date.
    void StoreView(const QString& name, const QString& commandText);

  private:
    friend class DbConnection;
    explicit DbCatalog(DbConnection* connection) : connection_(connection) {}
    DbConnection* connection_;
};
