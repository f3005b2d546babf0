#pragma once

// The database layer: a thin layer over SQLite that offers exactly what the
// monitor needs of its database - connections opened by connection string, a
// provider property, text commands run without records, static recordsets and
// a catalog of views with modification dates. Text is UTF-8, values are
// DbValue, dates are local date-times.
//
// Every failure is thrown as DbError, whose what() is the description shown to
// the user.

#include <stdexcept>
#include <string>
#include <string_view>
#include <vector>

#include "platform/DbValue.h"
#include "platform/LocalTime.h"

struct sqlite3;

class DbError : public std::runtime_error {
  public:
    using std::runtime_error::runtime_error;
};

// A connection that only reads takes the file as it is: it needs no write
// access to the file or its folder, and can never change the file.
enum class DbAccess { ReadWrite, ReadOnly };

namespace platform {

using DbParams = std::vector<DbValue>;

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

    // Opens the file named by the connection string's "Data Source". The file
    // must exist and be a database of ours; for ReadWrite the file and its
    // folder must be writable.
    void Open(const std::string& connectionString, DbAccess access = DbAccess::ReadWrite);
    // "Jet OLEDB:Max Buffer Size" sets the page cache (in KB); others are ignored.
    void SetProperty(const std::string& name, const DbValue& value);
    // Runs a statement that returns no rows; every value is a bound parameter.
    // Returns the number of rows the statements themselves changed (not
    // those that triggers changed in turn).
    int Execute(const std::string& sql, const DbParams& params = {});
    // Runs a query and keeps all its rows (a static cursor).
    DbRecordset OpenRecordset(const std::string& sql, const DbParams& params = {});
    DbCatalog Catalog();
    // A transaction that takes the write lock at once (waiting for a busy
    // file as long as the busy timeout allows), so that a group of writes is
    // stored whole or not at all. Closing a connection inside a transaction
    // rolls it back.
    void BeginTrans();
    // A transaction that only reads: its reads see the file as one moment
    // left it, whatever another connection commits meanwhile, and the file is
    // locked for reading once rather than for every statement. A writer
    // waits (within its busy timeout) until it ends; CommitTrans ends it.
    void BeginReading();
    void CommitTrans();
    void RollbackTrans();
    bool InTransaction() const;
    void Close();
    bool IsOpen() const { return db_ != nullptr; }
    sqlite3* Handle() const { return db_; }

    // For a process that uses the database from one thread alone, called
    // before its first connection: SQLite then takes no locks of its own and
    // counts no memory statistics. False when SQLite was already in use.
    static bool UseFromOneThread();

    // How long a statement waits for a file that another connection (a
    // second copy of the program) holds locked before it fails.
    static constexpr int kBusyTimeoutMs = 5000;
    // The wait that connections opened from now on use; tests that lock the
    // file on purpose shorten it. A value of 0 or less restores the default.
    static void SetBusyTimeoutMs(int milliseconds);
    static int BusyTimeoutMs();

  private:
    std::string path_;
    sqlite3* db_ = nullptr;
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
    // The current row's value of the named column (a null is a null value).
    // An unknown name, or no current row, throws.
    const DbValue& Field(std::string_view name) const;
    const std::vector<std::string>& FieldNames() const { return names_; }
    void Close();

  private:
    friend class DbConnection;
    std::vector<std::string> names_;
    std::vector<std::vector<DbValue>> rows_;
    int pos_ = 0;
};

// A view of the catalog: its query text and its modification date. SQLite keeps
// no modification dates, so the layer records one per view in its own table
// "ViewCatalog" (ViewName, DateModified); a view without a row there has no
// date (an invalid one).
struct DbView {
    std::string Name;
    std::string CommandText;
    LocalDateTime DateModified;
};

class DbCatalog {
  public:
    // The named view; throws when the database has none of that name.
    DbView View(const std::string& name);
    // Replaces the view's query and gives it a new modification date.
    void StoreView(const std::string& name, const std::string& commandText);

  private:
    friend class DbConnection;
    explicit DbCatalog(DbConnection* connection) : connection_(connection) {}
    DbConnection* connection_;
};

// The value of one key of a connection string ("Key=Value;Key2=\"a;b\";"):
// keys compare case-insensitively, a value may be quoted with " or ' (the
// quote doubled inside it). Empty when the key is not there.
std::string ConnectionStringValue(std::string_view text, std::string_view key);

// The query of a CREATE VIEW statement: what follows its AS.
std::string ViewQuery(std::string_view createStatement);

}  // namespace platform
