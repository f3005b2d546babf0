// core-test: portable
// The database layer over a real SQLite file, without Qt: opening, commands
// with bound values, static recordsets, the catalog of views and waiting on a
// busy file. The same file and the same SQLite calls natively and under Wine.
#include "platform/Database.h"

#include <gtest/gtest.h>
#include <sqlite3.h>

#include <chrono>
#include <filesystem>
#include <string>
#include <thread>
#include <vector>

#include "support/portable/Databases.h"
#include "support/portable/ProgramFolder.h"
#include "support/portable/Scratch.h"

namespace {

using fixtures::ConnectionString;
using fixtures::FixtureFile;
using fixtures::MakeDatabase;
using fixtures::ScratchFolder;
using platform::DbConnection;
using platform::DbRecordset;
using platform::DbView;
using platform::LocalDateTime;

// The search is case-sensitive and takes a literal fragment, so tests can check the fixed part of
// a message without repeating the path that stands in it.
bool Contains(const std::string& text, const std::string& part) {
    return text.find(part) != std::string::npos;
}

// Opens on a connection of its own and returns the text of the DbError, after checking that the
// failed open left the connection closed. Any other exception type passes through to the test. An
// open that succeeds is recorded as a failure and gives an empty text, so a caller looking for a
// fragment fails too.
std::string OpenError(const std::string& connectionString) {
    DbConnection db;
    try {
        db.Open(connectionString);
    } catch (const DbError& e) {
        EXPECT_FALSE(db.IsOpen());
        return e.what();
    }
    ADD_FAILURE() << "opened " << connectionString;
    return {};
}

// A traffic database made from the delivered schema in a folder of its own.
class Delivered : public ::testing::Test {
  protected:
    // A fatal failure here makes GoogleTest skip the test body, so no test runs against a file
    // that was not made.
    void SetUp() override {
        path_ = folder_.File("Bytewell.mdb");
        ASSERT_TRUE(MakeDatabase(FixtureFile("Bytewell.sql"), path_));
    }
    // Opens a new connection at each call. Tests use that to look at the file from outside the
    // connection under test, for instance to see whether a change was committed.
    DbConnection Connect() {
        DbConnection db;
        db.Open(ConnectionString(path_));
        return db;
    }

    ScratchFolder folder_;
    std::string path_;
};

// A second connection straight on the file, as another copy of the program.
class OtherConnection {
  public:
    explicit OtherConnection(const std::string& path) {
        // Without SQLITE_OPEN_CREATE a wrong path makes no new file. No busy timeout is set on
        // this handle, so a lock held elsewhere gives SQLITE_BUSY at once instead of a wait.
        sqlite3_open_v2(path.c_str(), &db_, SQLITE_OPEN_READWRITE, nullptr);
    }
    ~OtherConnection() { sqlite3_close_v2(db_); }
    // Runs several statements separated by semicolons and stops at the first error. A BEGIN
    // without COMMIT leaves the transaction, and its lock, open until a later call ends it.
    int Exec(const char* sql) { return sqlite3_exec(db_, sql, nullptr, nullptr, nullptr); }

  private:
    sqlite3* db_ = nullptr;
};

TEST(Database, OpenRefusesWhatIsNotADatabaseOfOurs) {
    ScratchFolder folder;
    ASSERT_TRUE(fixtures::WriteAll(folder.File("notes.mdb"),
                                   "These are not the pages of a database, just some words.\n"));
    ASSERT_TRUE(MakeDatabase(FixtureFile("bytewell-2001.sql"), folder.File("foreign.mdb")));
    {
        // The block closes this connection before the cases below open the file. With only the
        // catalog table dropped, the file is still a sound SQLite database, so the refusal has to
        // come from the missing catalog and not from the file format.
        OtherConnection foreign(folder.File("foreign.mdb"));
        ASSERT_EQ(foreign.Exec("DROP TABLE ViewCatalog"), SQLITE_OK);
    }
    std::filesystem::create_directory(folder.File("folder.mdb"));
    // A database whose first page lost its table header.
    ASSERT_TRUE(MakeDatabase(FixtureFile("Bytewell.sql"), folder.File("damaged.mdb")));
    {
        std::string bytes = fixtures::ReadAll(folder.File("damaged.mdb"));
        ASSERT_GT(bytes.size(), 120u);
        // The SQLite file header fills bytes 0 to 99 and the b-tree header of page 1 starts at
        // byte 100. Overwriting bytes 100 to 111 keeps the signature, so the file still counts as
        // a database but a malformed one. The size check above keeps the replacement inside the
        // file, whose length does not change.
        bytes.replace(100, 12, std::string(12, '\xff'));
        ASSERT_TRUE(fixtures::WriteAll(folder.File("damaged.mdb"), bytes));
    }

    // Each case pairs a connection string with the part of the message that tells its cause from
    // the others. The text in parentheses is SQLite's own error message.
    const std::pair<std::string, std::string> cases[] = {
        {ConnectionString(folder.File("missing.mdb")), "was not found"},
        {"Provider=Microsoft.Jet.OLEDB.4.0;", "names no database file"},
        {ConnectionString(folder.File("notes.mdb")),
         "is not a Bytewell database (file is not a database)"},
        {ConnectionString(folder.File("foreign.mdb")), "has no view catalog"},
        {ConnectionString(folder.File("folder.mdb")), "is not a database file"},
        {ConnectionString(folder.File("damaged.mdb")), "is damaged (database disk image is malformed)"},
    };
    for (const auto& [connection, expected] : cases)
        EXPECT_TRUE(Contains(OpenError(connection), expected)) << connection;
    EXPECT_FALSE(std::filesystem::exists(folder.File("missing.mdb")))
        << "opening must never create the file";
}

TEST_F(Delivered, OpenRefusesAReadOnlyFileOrFolder) {
    {
        // The guard works for its block only; the open at the end of the test relies on write
        // access being back by then.
        fixtures::ReadOnlyFile readOnly(path_);
        if (!readOnly.Ok()) GTEST_SKIP() << "the file system cannot make the file read-only";
        EXPECT_TRUE(Contains(OpenError(ConnectionString(path_)), "\" is read-only"));
        // The same file that was just refused for writing has to open when only reading is asked
        // for, while it is still read-only.
        DbConnection reading;
        EXPECT_NO_THROW(reading.Open(ConnectionString(path_), DbAccess::ReadOnly))
            << "reading needs no write access";
    }
#ifndef _WIN32
    // A folder that takes no new file: SQLite could not make its journal.
    {
        fixtures::ReadOnlyFile readOnly(folder_.Path());
        ASSERT_TRUE(readOnly.Ok());
        EXPECT_TRUE(Contains(OpenError(ConnectionString(path_)), "The folder of the database file"));
    }
#endif
    DbConnection db;
    // With both guards gone the default open succeeds, which shows that the refusals came from the
    // permissions and not from the file.
    EXPECT_NO_THROW(db.Open(ConnectionString(path_)));
}

// Pins the parsing rules: keys match without regard to case, blanks around the equals sign are
// dropped, and a value may stand in single or double quotes. Inside quotes a semicolon does not
// end the value, a doubled quote means one, and a trailing blank is kept. A missing key gives an
// empty string.
TEST(Database, TheDataSourceIsFoundQuotedAndAmongOtherKeys) {
    EXPECT_EQ(platform::ConnectionStringValue("Provider=x;Data Source=C:\\a b\\B.mdb;", "data source"),
              "C:\\a b\\B.mdb");
    EXPECT_EQ(platform::ConnectionStringValue("DATA SOURCE = \"it's; \"\"odd\"\" \";Mode=1",
                                              "Data Source"),
              "it's; \"odd\" ");
    EXPECT_EQ(platform::ConnectionStringValue("Data Source='a;''b'';c'", "Data Source"), "a;'b';c");
    EXPECT_EQ(platform::ConnectionStringValue("Provider=x", "Data Source"), "");
}

TEST_F(Delivered, OpenFindsTheFileThroughAQuotedDataSource) {
#ifdef _WIN32
    const std::string odd = folder_.File("it's; odd");  // Windows takes no '"' in a name
#else
    const std::string odd = folder_.File("it's; \"odd\" ");
#endif
    // The UTF-8 bytes go through std::u8string because a path built from a plain std::string would
    // be read in the system's narrow encoding on Windows.
    std::filesystem::create_directory(std::filesystem::path(
        std::u8string(odd.begin(), odd.end())));
    const std::string inside = odd + "/Bytewell.mdb";
    ASSERT_TRUE(MakeDatabase(FixtureFile("Bytewell.sql"), inside));
    std::string quoted = "\"";
    // Doubles each double quote, the escape the connection string expects inside a quoted value: a
    // folder named "odd" is written as ""odd"".
    for (const char c : inside) quoted += c == '"' ? std::string("\"\"") : std::string(1, c);
    quoted += '"';
    DbConnection db;
    db.Open("Provider=Microsoft.Jet.OLEDB.4.0;Data Source=" + quoted + ";");
    // Writing a row and reading it back shows that the open reached a usable database under the
    // odd path, not merely that it did not throw.
    db.Execute("INSERT INTO settings VALUES ('here', 'yes')");
    EXPECT_EQ(db.OpenRecordset("select * from settings").RecordCount(), 1);
}

TEST_F(Delivered, ExecuteBindsEveryValueAndCountsChanges) {
    DbConnection db = Connect();
    // Values that would break or change a statement if they were pasted into its text: an
    // apostrophe, double quotes, a closing bracket followed by a second statement, and UTF-8
    // beyond ASCII. The last literal is split because a hex escape takes in every hex digit after
    // it, so the letters c and d would otherwise join the byte before them.
    const std::string names[] = {"Realtek PCIe GbE Family Controller", "O'Brien's \"fast\" NIC",
                                 "x'); DELETE FROM settings; --",
                                 "\xC3\x9Cn\xC3\xAF" "c\xC3\xB8" "d\xC3\xA9 \xE2\x98\x83 adapter"};
    int n = 0;
    for (const std::string& name : names) {
        EXPECT_EQ(db.Execute("INSERT INTO settings (settingname, Settingvalue) VALUES (?, ?)",
                             {"Adapter" + std::to_string(n++), name}),
                  1);
    }
    DbRecordset rs = db.OpenRecordset("select * from settings where settingname like 'Adapter%'");
    ASSERT_EQ(rs.RecordCount(), 4);
    for (const std::string& name : names) {
        EXPECT_EQ(rs.Field("SettingValue").ToText(), name);
        rs.MoveNext();
    }
    // A default DbValue binds NULL. Four rows were inserted and Adapter0 is left out, so three
    // change.
    EXPECT_EQ(db.Execute("UPDATE settings SET Settingvalue = ? WHERE settingname <> ?",
                         {DbValue(), "Adapter0"}),
              3);
    EXPECT_EQ(db.Execute("delete from settings"), 4);

    // The number of values must match the placeholders exactly: one value for two is refused, and
    // so is one value for none.
    EXPECT_THROW(db.Execute("INSERT INTO settings VALUES (?, ?)", {"only one"}), DbError);
    EXPECT_THROW(db.Execute("INSERT INTO settings VALUES ('a', 'b')", {"extra"}), DbError);
    try {
        db.Execute("INSERT INTO nowhere VALUES (1)");
        ADD_FAILURE();
    } catch (const DbError& e) {
        EXPECT_TRUE(Contains(e.what(), "no such table: nowhere")) << e.what();
        // The message also quotes the failing statement, so a report shows which command went
        // wrong.
        EXPECT_TRUE(Contains(e.what(), "(in \"INSERT INTO nowhere VALUES (1)\")")) << e.what();
    }
}

TEST_F(Delivered, ExecuteCountsTheStatementsOwnRowsNotThoseOfItsTriggers) {
    DbConnection db = Connect();
    const std::string insert = "INSERT INTO Log values(?, ?, ?, ?, ?)";
    EXPECT_EQ(db.Execute(insert, {"2026-03-01 10:00:00", "2026-03-01 11:00:00", 1, 2, 3.0}), 1);
    EXPECT_EQ(db.Execute(insert, {"2026-03-01 12:00:00", "2026-03-01 13:00:00", 4, 5, 6.0}), 1);
    EXPECT_EQ(db.Execute(insert, {"2026-03-02 12:00:00", "2026-03-02 13:00:00", 0, 0, 0.0}), 1);
    // Only the first two rows have received bytes, so two change: BytesSent goes from 1 to 2 and
    // from 4 to 5. Writes the triggers make to the summary must not raise the count.
    EXPECT_EQ(db.Execute("UPDATE Log SET BytesSent = BytesSent + 1 WHERE BytesRcvd > 0"), 2);
    EXPECT_EQ(db.Execute("DELETE FROM Log WHERE BytesSent=0 AND BytesRcvd=0"), 1);
    EXPECT_EQ(db.Execute("DELETE FROM Log WHERE BytesSent = 999"), 0);
    // The count is summed over all statements: one row deleted (BytesSent is now 2), none for
    // CREATE TABLE, then one and one inserted, which makes 3. SQLite's change counter keeps its
    // old value across CREATE TABLE, so adding it up blindly after each statement would give 4.
    EXPECT_EQ(db.Execute("DELETE FROM Log WHERE BytesSent = 2; CREATE TABLE t (x); "
                         "INSERT INTO t VALUES (1); INSERT INTO t SELECT x FROM t"),
              3);
    // The per-day summary the triggers keep saw every change.
    DbRecordset day = db.OpenRecordset("select * from LogPerDay");
    ASSERT_EQ(day.RecordCount(), 1);
    EXPECT_EQ(db.Execute("delete from Log"), 1);
}

TEST_F(Delivered, BufferSizePropertySetsThePageCache) {
    DbConnection db = Connect();
    db.SetProperty("Jet OLEDB:Max Buffer Size", 1000);
    // SQLite reads a negative cache_size as KiB instead of pages, so a buffer size of 1000 appears
    // as -1000.
    EXPECT_EQ(db.OpenRecordset("PRAGMA cache_size").Field("cache_size").ToInt(), -1000);
    // Another Jet property is accepted without an error and leaves the cache as it was.
    db.SetProperty("Jet OLEDB:Database Locking Mode", 1);
    EXPECT_EQ(db.OpenRecordset("PRAGMA cache_size").Field("cache_size").ToInt(), -1000);
    EXPECT_THROW(db.SetProperty("jet oledb:max buffer size", "lots"), DbError);
}

TEST_F(Delivered, ARecordsetHoldsAllRowsMovableBothWays) {
    DbConnection db = Connect();
    // The middle row has NULL for its end and its speed but real zeros for its bytes, so the test
    // can tell NULL from 0.
    db.Execute(
        "INSERT INTO Log values('2024-05-20 18:00:00', '2024-05-20 23:59:59', 10, 20, 1.5),"
        "('2024-05-21 00:00:00', NULL, 0, 0, NULL),"
        "('2024-05-21 00:00:10', '2024-05-21 08:00:00', 30, 40, 2.25)");

    DbRecordset rs = db.OpenRecordset("select * from Log order by DateAndTimeStart");
    EXPECT_EQ(rs.RecordCount(), 3);
    EXPECT_EQ(rs.FieldNames(), (std::vector<std::string>{"DateAndTimeStart", "DateAndTimeEnd",
                                                         "BytesSent", "BytesRcvd",
                                                         "AvgDownloadSpeed"}));
    EXPECT_FALSE(rs.IsBOF());
    EXPECT_EQ(rs.Field("dateandtimestart").ToText(), "2024-05-20 18:00:00");
    EXPECT_EQ(rs.Field("BYTESSENT").GetKind(), DbValue::Kind::Integer);
    EXPECT_EQ(rs.Field("avgdownloadspeed").ToDouble(), 1.5);

    rs.MoveNext();
    EXPECT_TRUE(rs.Field("DateAndTimeEnd").IsNull());
    EXPECT_TRUE(rs.Field("AvgDownloadSpeed").IsNull());
    EXPECT_FALSE(rs.Field("BytesRcvd").IsNull());

    rs.MoveLast();
    EXPECT_EQ(rs.Field("BytesSent").ToInt64(), 30);
    // Stepping past the last row is allowed once and lands on EOF. There is no current row there,
    // so reading a field or moving further throws.
    rs.MoveNext();
    EXPECT_TRUE(rs.IsEOF());
    EXPECT_THROW(rs.Field("BytesSent"), DbError);
    EXPECT_THROW(rs.MoveNext(), DbError);

    std::vector<std::int64_t> backwards;
    // From EOF the first step back lands on the last row, so the received bytes come out as 40, 0,
    // 20. The loop ends at BOF, where one more step back throws, just as at the other end.
    for (rs.MovePrevious(); !rs.IsBOF(); rs.MovePrevious())
        backwards.push_back(rs.Field("BytesRcvd").ToInt64());
    EXPECT_EQ(backwards, (std::vector<std::int64_t>{40, 0, 20}));
    EXPECT_THROW(rs.MovePrevious(), DbError);
    rs.MoveFirst();
    EXPECT_EQ(rs.Field("BytesRcvd").ToInt64(), 20);
    EXPECT_THROW(rs.Field("NoSuchColumn"), DbError);

    // An aggregate over no rows still returns one row, holding NULL. Callers have to test IsNull
    // here, because the recordset is not at EOF.
    DbRecordset sum = db.OpenRecordset(
        "select sum(bytessent+bytesrcvd)/(1024*1024.0) as loggedVolume from log "
        "where DateAndTimeStart > ?",
        {"2030-01-01 00:00:00"});
    ASSERT_EQ(sum.RecordCount(), 1);
    EXPECT_TRUE(sum.Field("LoggedVolume").IsNull());

    // An empty recordset is at BOF and EOF at once, yet it still knows its column names.
    DbRecordset none = db.OpenRecordset("select * from settings");
    EXPECT_EQ(none.RecordCount(), 0);
    EXPECT_TRUE(none.IsEOF());
    EXPECT_TRUE(none.IsBOF());
    EXPECT_EQ(none.FieldNames(), (std::vector<std::string>{"settingname", "Settingvalue"}));
}

TEST_F(Delivered, WaitsForAFileAnotherCopyHoldsBriefly) {
    OtherConnection other(path_);
    // BEGIN EXCLUSIVE keeps out readers as well as writers under a rollback journal, so the wait
    // can already begin inside Open.
    ASSERT_EQ(other.Exec("BEGIN EXCLUSIVE; INSERT INTO Log values('2024-01-01 10:00:00', "
                         "'2024-01-01 11:00:00', 1, 2, 3)"),
              SQLITE_OK);
    // The other copy lets go while this one waits.
    std::thread release([&other] {
        std::this_thread::sleep_for(std::chrono::milliseconds(400));
        other.Exec("COMMIT");
    });
    DbConnection db;
    EXPECT_NO_THROW({
        db.Open(ConnectionString(path_));
        db.Execute("INSERT INTO Log values('2024-01-01 11:00:00', '2024-01-01 12:00:00', 4, 5, 6)");
    });
    // The thread uses the other connection by reference, so it must end before that is destroyed,
    // and destroying a thread not yet joined would terminate the process. EXPECT_NO_THROW catches
    // what the open throws, so the join is reached in that case too.
    release.join();
    EXPECT_EQ(db.OpenRecordset("select * from Log").RecordCount(), 2);
}

TEST_F(Delivered, FailsOnAFileLockedLongerThanTheBusyTimeout) {
    OtherConnection other(path_);
    ASSERT_EQ(other.Exec("BEGIN EXCLUSIVE; DELETE FROM settings"), SQLITE_OK);
    // The timeout is static and shared by all connections, so it must be put back before the test
    // ends. Setting 0 restores the default, as the check below confirms.
    DbConnection::SetBusyTimeoutMs(300);
    const auto start = std::chrono::steady_clock::now();
    EXPECT_TRUE(Contains(OpenError(ConnectionString(path_)), "is locked by another program"));
    // The bound lies 50 ms under the timeout to leave room for coarse timers, yet it still rules
    // out a failure without any wait.
    EXPECT_GE(std::chrono::steady_clock::now() - start, std::chrono::milliseconds(250));
    DbConnection::SetBusyTimeoutMs(0);
    EXPECT_EQ(DbConnection::BusyTimeoutMs(), DbConnection::kBusyTimeoutMs);
    other.Exec("ROLLBACK");
}

TEST_F(Delivered, TheProgramsOwnWaitForALockedFileIsTheWholeBusyTimeout) {
    OtherConnection other(path_);
    ASSERT_EQ(other.Exec("BEGIN EXCLUSIVE; DELETE FROM settings"), SQLITE_OK);
    // Checks first that no earlier test left a shorter timeout behind, since the time measured
    // below depends on it.
    ASSERT_EQ(DbConnection::BusyTimeoutMs(), DbConnection::kBusyTimeoutMs);
    const auto start = std::chrono::steady_clock::now();
    EXPECT_TRUE(Contains(OpenError(ConnectionString(path_)), "is locked by another program"));
    EXPECT_GE(std::chrono::steady_clock::now() - start,
              std::chrono::milliseconds(DbConnection::kBusyTimeoutMs - 100));
    other.Exec("ROLLBACK");
}

TEST_F(Delivered, ClosingInsideATransactionRollsItBack) {
    {
        DbConnection db = Connect();
        db.BeginTrans();
        EXPECT_TRUE(db.InTransaction());
        db.Execute("INSERT INTO settings VALUES ('a', 'b')");
    }
    // Looks through a new connection once the block has destroyed the first one, so the count
    // shows what reached the file.
    EXPECT_EQ(Connect().OpenRecordset("select * from settings").RecordCount(), 0);
    DbConnection db = Connect();
    db.BeginTrans();
    db.Execute("INSERT INTO settings VALUES ('a', 'b')");
    db.CommitTrans();
    EXPECT_FALSE(db.InTransaction());
    EXPECT_EQ(Connect().OpenRecordset("select * from settings").RecordCount(), 1);
}

TEST_F(Delivered, AReadOnlyConnectionReadsButNeverWrites) {
    DbConnection db;
    db.Open(ConnectionString(path_), DbAccess::ReadOnly);
    EXPECT_EQ(db.OpenRecordset("select * from settings").RecordCount(), 0);
    EXPECT_THROW(db.Execute("INSERT INTO settings VALUES ('a', 'b')"), DbError);
}

TEST_F(Delivered, AReadingTransactionSeesOneMomentOfTheFile) {
    DbConnection reader;
    reader.Open(ConnectionString(path_), DbAccess::ReadOnly);
    // The transaction holds a shared lock from here until CommitTrans, which ends a reading
    // transaction as well as a writing one.
    reader.BeginReading();
    EXPECT_TRUE(reader.InTransaction());
    EXPECT_EQ(reader.OpenRecordset("select * from settings").RecordCount(), 0);
    // Another copy cannot commit while the reading lasts (it gives up at
    // once here, having no busy timeout), so the reader still sees the file
    // as it was.
    OtherConnection other(path_);
    EXPECT_EQ(other.Exec("INSERT INTO settings VALUES ('a', 'b')"), SQLITE_BUSY);
    EXPECT_EQ(reader.OpenRecordset("select * from settings").RecordCount(), 0);
    reader.CommitTrans();
    EXPECT_FALSE(reader.InTransaction());
    // The same statement that was refused above now goes through, so the reader's lock was the
    // only obstacle, and the reader's next query sees the new row.
    EXPECT_EQ(other.Exec("INSERT INTO settings VALUES ('a', 'b')"), SQLITE_OK);
    EXPECT_EQ(reader.OpenRecordset("select * from settings").RecordCount(), 1);
}

TEST_F(Delivered, DeliveredViewsCarryTheirQueryAndADate) {
    DbConnection db = Connect();
    platform::DbCatalog catalog = db.Catalog();
    // The view is found without regard to case, but the result carries the name as it is spelled
    // in the database.
    const DbView day = catalog.View("downloadperday");
    EXPECT_EQ(day.Name, "DownloadPerDay");
    // rfind with position 0 is a test for the start of the text: CommandText holds the query
    // alone, without CREATE VIEW in front.
    EXPECT_EQ(day.CommandText.rfind("SELECT ", 0), 0u) << day.CommandText;
    EXPECT_TRUE(day.DateModified.IsValid());
    for (const char* name : {"DownloadPerWeek", "DownloadPerMonth", "DownloadPerYear"})
        EXPECT_TRUE(catalog.View(name).DateModified.IsValid()) << name;
    EXPECT_THROW(catalog.View("DownloadPerHour"), DbError);
}

TEST(Database, StoreViewReplacesTheQueryOfAnOldDatabaseAndDatesIt) {
    ScratchFolder folder;
    const std::string path = folder.File("Bytewell.mdb");
    ASSERT_TRUE(MakeDatabase(FixtureFile("bytewell-2001.sql"), path));
    const LocalDateTime at = LocalDateTime::FromText("2024-05-21 09:30:00");
    // Fixes the clock so that the date StoreView records can be compared exactly. The setting
    // reaches beyond this connection, so the test takes it back in its last line.
    platform::SetLocalClock([at] { return at; });
    DbConnection db;
    db.Open(ConnectionString(path));
    platform::DbCatalog catalog = db.Catalog();
    const DbView old = catalog.View("DownloadPerDay");
    EXPECT_EQ(old.DateModified, LocalDateTime::FromText("2001-11-05 14:22:10"));
    EXPECT_TRUE(Contains(old.CommandText, "BytesRcvd / 1024)"));

    const std::string query = "SELECT 1 AS DDate, 2 AS KBDown";
    catalog.StoreView(old.Name, query);
    const DbView now = catalog.View("DownloadPerDay");
    EXPECT_EQ(now.CommandText, query);
    EXPECT_EQ(now.DateModified, at);
    // Storing one view must leave the dates of the others alone.
    EXPECT_EQ(catalog.View("DownloadPerWeek").DateModified,
              LocalDateTime::FromText("2001-11-05 14:22:10"));
    EXPECT_EQ(db.OpenRecordset("select * from DownloadPerDay").Field("KBDown").ToInt(), 2);

    // A query that does not parse and a view that does not exist are both refused. The checks
    // below require the earlier query and date to survive and no transaction to stay open, so a
    // failed store changes nothing.
    EXPECT_THROW(catalog.StoreView("DownloadPerDay", "SELEC nonsense FROM"), DbError);
    EXPECT_THROW(catalog.StoreView("DownloadPerHour", query), DbError) << "no such view";
    EXPECT_EQ(catalog.View("DownloadPerDay").CommandText, query);
    EXPECT_EQ(catalog.View("DownloadPerDay").DateModified, at);
    EXPECT_FALSE(db.InTransaction());
    platform::SetLocalClock({});
}

// The query starts after the first AS that follows the view's name and optional column list; a
// later one, as in "SELECT 4 AS x", belongs to the query. Keywords match in either case, the name
// may be bare or in double quotes, brackets or backquotes, and outer white space is trimmed. Text
// that is no CREATE VIEW comes back unchanged.
TEST(Database, TheQueryOfAViewIsWhatFollowsItsAs) {
    EXPECT_EQ(platform::ViewQuery("CREATE VIEW DownloadPerDay AS SELECT 1"), "SELECT 1");
    EXPECT_EQ(platform::ViewQuery("create temp view if not exists \"a \"\"b\"\"\" (x, y) as\n"
                                  "  select 1, 2  "),
              "select 1, 2");
    EXPECT_EQ(platform::ViewQuery("CREATE VIEW [odd name] AS SELECT 3"), "SELECT 3");
    EXPECT_EQ(platform::ViewQuery("CREATE VIEW `v` AS SELECT 4 AS x"), "SELECT 4 AS x");
    EXPECT_EQ(platform::ViewQuery("SELECT 5"), "SELECT 5");
}

}  // namespace
