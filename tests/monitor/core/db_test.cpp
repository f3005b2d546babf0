// The database layer over a real SQLite file: opening, commands with bound
// values, static recordsets, the catalog of views and waiting on a busy file.

#include "platform/Db.h"

#include <gtest/gtest.h>
#include <sqlite3.h>

#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <chrono>
#include <thread>

#include "startup/DataLocation.h"
#include "startup/MonitorState.h"
#include "store/DaySummary.h"
#include "store/TrafficDb.h"
#include "support/Fixtures.h"

using fixtures::TempProgramFolder;

namespace {

// Hands back the message of the DbError that Open throws, so a caller can look for the phrase of
// one particular refusal. An open that succeeds is recorded as a failure and gives an empty
// string, in which none of the callers' phrases is found. It also checks that a refused Open
// leaves the connection closed.
std::string OpenError(const QString& connectionString) {
    DbConnection db;
    try {
        db.Open(connectionString);
    } catch (const DbError& e) {
        EXPECT_FALSE(db.IsOpen());
        return e.what();
    }
    ADD_FAILURE() << "opened " << connectionString.toStdString();
    return {};
}

// A second connection straight on the file, as another copy of the program.
class OtherConnection {
  public:
    // SQLITE_OPEN_CREATE is left out, so the path must name a database that exists already. No
    // busy timeout is set either: a lock held elsewhere makes Exec return at once instead of
    // waiting.
    explicit OtherConnection(const QString& path) {
        sqlite3_open_v2(path.toUtf8().constData(), &db_, SQLITE_OPEN_READWRITE, nullptr);
    }
    // Closing with a transaction still open rolls it back and frees its lock, so a test that ends
    // early does not leave the file locked.
    ~OtherConnection() { sqlite3_close_v2(db_); }
    // Runs the statements of the text in turn and stops at the first error, so SQLITE_OK for
    // "BEGIN EXCLUSIVE; ..." means that the lock is held and the write after it was made.
    int Exec(const char* sql) { return sqlite3_exec(db_, sql, nullptr, nullptr, nullptr); }

  private:
    sqlite3* db_ = nullptr;
};

}  // namespace

TEST(DbConnection, OpenRefusesWhatIsNotAWritableDatabaseOfOurs) {
    TempProgramFolder folder;
    const QString dir = folder.Folder();

    QFile text(dir + "/notes.mdb");
    ASSERT_TRUE(text.open(QIODevice::WriteOnly));
    text.write("These are not the pages of a database, just some words in a file.\n");
    text.close();

    fixtures::CreateDatabaseFromScript(fixtures::FixturePath("bytewell-2001.sql"),
                                       dir + "/old.mdb");
    {
        // The block closes this connection before the file is copied, so foreign.mdb is taken from
        // a database at rest that has already lost its ViewCatalog table. It is sound SQLite and
        // fails only the check for the catalog.
        DbConnection other;
        other.Open(QString::fromStdString(TrafficConnectionString(dir.toStdString()))
                       .replace("Bytewell.mdb", "old.mdb"));
        other.Execute("DROP TABLE ViewCatalog");
    }
    QFile::copy(dir + "/old.mdb", dir + "/foreign.mdb");
    QDir(dir).mkdir("folder.mdb");

    struct Case {
        QString connectionString;
        std::string expected;
    };
    // Each refusal has its own phrase, so a case that fails for another reason than the intended
    // one is noticed. The text in brackets for notes.mdb is SQLite's own message, carried inside
    // ours.
    const Case cases[] = {
        {"Provider=Microsoft.Jet.OLEDB.4.0;Data Source=" + dir + "/missing.mdb;", "was not found"},
        {"Provider=Microsoft.Jet.OLEDB.4.0;", "names no database file"},
        {"Provider=Microsoft.Jet.OLEDB.4.0;Data Source=" + dir + "/notes.mdb;",
         "is not a Bytewell database (file is not a database)"},
        {"Provider=Microsoft.Jet.OLEDB.4.0;Data Source=" + dir + "/foreign.mdb;",
         "has no view catalog"},
        {"Provider=Microsoft.Jet.OLEDB.4.0;Data Source=" + dir + "/folder.mdb;",
         "is not a database file"},
    };
    for (const Case& c : cases) {
        EXPECT_NE(OpenError(c.connectionString).find(c.expected), std::string::npos)
            << c.connectionString.toStdString();
    }
    EXPECT_FALSE(QFile::exists(dir + "/missing.mdb")) << "opening must never create the file";
}

TEST(DbConnection, OpenRefusesAReadOnlyFileOrFolder) {
    TempProgramFolder folder;
    {
        // The two guards live in blocks of their own, because the last open of the test succeeds
        // only when both the file and the folder can be written again.
        fixtures::ReadOnlyPath readOnly(folder.DatabasePath());
        if (!readOnly.ok()) GTEST_SKIP() << "the file system cannot make the file read-only";
        EXPECT_NE(OpenError(QString::fromStdString(State().ConnectionString)).find("\" is read-only"), std::string::npos);
    }
    {
        // The file itself is writable here. The folder matters because SQLite puts its journal
        // beside the database, so a write would fail later even though the file could be opened.
        fixtures::ReadOnlyPath readOnly(folder.Folder());
        EXPECT_NE(OpenError(QString::fromStdString(State().ConnectionString)).find("The folder of the database file"),
                  std::string::npos);
    }
    DbConnection db;
    EXPECT_NO_THROW(db.Open(QString::fromStdString(State().ConnectionString)));
}

TEST(DbConnection, OpenFindsTheFileThroughAQuotedDataSource) {
    TempProgramFolder folder;
    // The name holds the characters that delimit or quote values in a connection string: an
    // apostrophe, a semicolon and double quotes, with a space at the end. Unquoted, the value
    // would stop at the semicolon after "it's".
    const QString odd = folder.Folder() + "/it's; \"odd\" ";
    QDir().mkpath(odd);
    QFile::copy(folder.DatabasePath(), odd + "/Bytewell.mdb");
    DbConnection db;
    db.Open(QString::fromStdString(TrafficConnectionString(odd.toStdString())));
    // The row marks the copy. The fixture's own database has an empty settings table, so a count
    // of 1 through OpenTrafficDb shows that both connections reached the file in the oddly named
    // folder.
    db.Execute("INSERT INTO settings VALUES ('here', 'yes')");
    db.Close();
    State().ConnectionString = TrafficConnectionString(odd.toStdString());
    EXPECT_EQ(OpenTrafficDb().OpenRecordset("select * from settings").RecordCount(), 1);
}

TEST(DbConnection, ExecuteBindsEveryValueAndCountsChanges) {
    TempProgramFolder folder;
    DbConnection db = folder.Connect();
    // A plain name, one with both kinds of quotes, one that would delete the table's rows if it
    // were pasted into the SQL, and one outside ASCII. Bound as values, they must come back
    // unchanged.
    const QString names[] = {"Realtek PCIe GbE Family Controller", "O'Brien's \"fast\" NIC",
                             "x'); DELETE FROM settings; --", "Ünïcødé ☃ adapter"};
    int n = 0;
    for (const QString& name : names) {
        EXPECT_EQ(db.Execute("INSERT INTO settings (settingname, Settingvalue) VALUES (?, ?)",
                             {QString("Adapter%1").arg(n++), name}),
                  1);
    }
    DbRecordset rs = db.OpenRecordset("select * from settings where settingname like 'Adapter%'");
    ASSERT_EQ(rs.RecordCount(), 4);
    // Adapter0 to Adapter3 rise in the order of insertion and of name alike, so the rows can be
    // compared with the array step by step.
    for (const QString& name : names) {
        EXPECT_EQ(rs.Field("SettingValue").toString(), name);
        rs.MoveNext();
    }
    // Adapter0 is left out by the condition, so three of the four rows change. The delete after it
    // counts four, because the update kept them all.
    EXPECT_EQ(db.Execute("UPDATE settings SET Settingvalue = ? WHERE settingname <> ?",
                         {QVariant(), "Adapter0"}),
              3);
    EXPECT_EQ(db.Execute("delete from settings"), 4);

    // The number of values must match the placeholders in both directions. SQLite alone would take
    // a placeholder without a value as NULL and insert the row, so the short list has to be
    // refused by the layer above it.
    EXPECT_THROW(db.Execute("INSERT INTO settings VALUES (?, ?)", {"only one"}), DbError);
    EXPECT_THROW(db.Execute("INSERT INTO settings VALUES ('a', 'b')", {"extra"}), DbError);
    try {
        db.Execute("INSERT INTO nowhere VALUES (1)");
        ADD_FAILURE();
    } catch (const DbError& e) {
        EXPECT_NE(std::string(e.what()).find("no such table: nowhere"), std::string::npos);
    }
}

TEST(DbConnection, ExecuteCountsTheStatementsOwnRowsNotThoseOfItsTriggers) {
    // Every write of Log also writes the per-day summary through triggers.
    TempProgramFolder folder;
    DbConnection db = folder.Connect();
    const QString insert = "INSERT INTO Log values(?, ?, ?, ?, ?)";
    EXPECT_EQ(db.Execute(insert, {"2026-03-01 10:00:00", "2026-03-01 11:00:00", 1, 2, 3.0}), 1);
    EXPECT_EQ(db.Execute(insert, {"2026-03-01 12:00:00", "2026-03-01 13:00:00", 4, 5, 6.0}), 1);
    EXPECT_EQ(db.Execute(insert, {"2026-03-02 12:00:00", "2026-03-02 13:00:00", 0, 0, 0.0}), 1);
    // The rows hold 1/2, 4/5 and 0/0 bytes sent/received. Two have received bytes, and their sent
    // counts become 2 and 5; the next statement deletes the 0/0 row.
    EXPECT_EQ(db.Execute("UPDATE Log SET BytesSent = BytesSent + 1 WHERE BytesRcvd > 0"), 2);
    EXPECT_EQ(db.Execute("DELETE FROM Log WHERE BytesSent=0 AND BytesRcvd=0"), 1);
    EXPECT_EQ(db.Execute("DELETE FROM Log WHERE BytesSent = 999"), 0) << "nothing matched";
    // Several statements in one text add their own rows up; a statement that
    // writes nothing does not repeat the count of the one before it.
    EXPECT_EQ(db.Execute("DELETE FROM Log WHERE BytesSent = 2; CREATE TABLE t (x); "
                         "INSERT INTO t VALUES (1); INSERT INTO t SELECT x FROM t"),
              3);
    EXPECT_EQ(db.Execute("delete from Log"), 1);
}

TEST(DbConnection, BufferSizePropertySetsThePageCache) {
    TempProgramFolder folder;
    DbConnection db = folder.Connect();
    // SQLite reads a negative cache_size as KiB and a positive one as pages, so a buffer of 1000
    // must arrive as -1000. The setting belongs to the connection, which is why it is read back
    // through the same one.
    db.SetProperty("Jet OLEDB:Max Buffer Size", 1000);
    EXPECT_EQ(db.OpenRecordset("PRAGMA cache_size").Field("cache_size").toInt(), -1000);
    // A property that has nothing to do with the cache is accepted without an error and leaves the
    // size as it was.
    db.SetProperty("Jet OLEDB:Database Locking Mode", 1);
    EXPECT_EQ(db.OpenRecordset("PRAGMA cache_size").Field("cache_size").toInt(), -1000);
}

TEST(DbRecordset, HoldsAllRowsMovableBothWays) {
    TempProgramFolder folder;
    DbConnection db = folder.Connect();
    // The middle row has NULL for its end and its speed but real zeros for its bytes, so that the
    // test can tell a missing value from a zero.
    db.Execute(
        "INSERT INTO Log values('2024-05-20 18:00:00', '2024-05-20 23:59:59', 10, 20, 1.5),"
        "('2024-05-21 00:00:00', NULL, 0, 0, NULL),"
        "('2024-05-21 00:00:10', '2024-05-21 08:00:00', 30, 40, 2.25)");

    DbRecordset rs = db.OpenRecordset("select * from Log order by DateAndTimeStart");
    EXPECT_EQ(rs.RecordCount(), 3);
    EXPECT_EQ(rs.FieldNames(), QStringList({"DateAndTimeStart", "DateAndTimeEnd", "BytesSent",
                                            "BytesRcvd", "AvgDownloadSpeed"}));
    EXPECT_FALSE(rs.IsBOF());
    // Column names are found whatever their case: the same recordset is asked in lower case, in
    // capitals and as declared. Integers come out as 64-bit values.
    EXPECT_EQ(rs.Field("dateandtimestart").toString(), "2024-05-20 18:00:00");
    EXPECT_EQ(rs.Field("BYTESSENT").typeId(), QMetaType::LongLong);
    EXPECT_EQ(rs.Field("avgdownloadspeed").toDouble(), 1.5);

    rs.MoveNext();
    // NULL becomes an invalid QVariant, whereas the stored 0 of BytesRcvd in the same row is
    // valid.
    EXPECT_FALSE(rs.Field("DateAndTimeEnd").isValid());
    EXPECT_FALSE(rs.Field("AvgDownloadSpeed").isValid());
    EXPECT_TRUE(rs.Field("BytesRcvd").isValid());

    rs.MoveLast();
    EXPECT_EQ(rs.Field("BytesSent").toLongLong(), 30);
    // One step past the last row is allowed and is the EOF position. There is no current row
    // there, so reading a field or moving on throws.
    rs.MoveNext();
    EXPECT_TRUE(rs.IsEOF());
    EXPECT_THROW(rs.Field("BytesSent"), DbError);
    EXPECT_THROW(rs.MoveNext(), DbError);

    QList<qlonglong> backwards;
    // From EOF the first step back lands on the last row, which gives 40, 0, 20. The loop ends at
    // BOF, one place before the first row, where a further step back throws but MoveFirst still
    // works.
    for (rs.MovePrevious(); !rs.IsBOF(); rs.MovePrevious()) {
        backwards << rs.Field("BytesRcvd").toLongLong();
    }
    EXPECT_EQ(backwards, QList<qlonglong>({40, 0, 20}));
    EXPECT_THROW(rs.MovePrevious(), DbError);
    rs.MoveFirst();
    EXPECT_EQ(rs.Field("BytesRcvd").toLongLong(), 20);
    EXPECT_THROW(rs.Field("NoSuchColumn"), DbError);

    // An aggregate without GROUP BY gives one row even when nothing matches, and its sum is then
    // NULL. A reader must test the field and not the record count.
    DbRecordset sum = db.OpenRecordset(
        "select sum(bytessent+bytesrcvd)/(1024*1024.0) as loggedVolume from log "
        "where DateAndTimeStart > ?",
        {"2030-01-01 00:00:00"});
    ASSERT_EQ(sum.RecordCount(), 1);
    EXPECT_FALSE(sum.Field("LoggedVolume").isValid());

    // An empty result is at BOF and EOF at once, yet it still knows its column names.
    DbRecordset none = db.OpenRecordset("select * from settings");
    EXPECT_EQ(none.RecordCount(), 0);
    EXPECT_TRUE(none.IsEOF());
    EXPECT_TRUE(none.IsBOF());
    EXPECT_TRUE(none.FieldNames().contains("Settingvalue"));
}

TEST(DbConnection, WaitsForAFileAnotherCopyHoldsBriefly) {
    TempProgramFolder folder;
    OtherConnection other(folder.DatabasePath());
    // The exclusive transaction keeps other connections off the file until the thread commits
    // after 400 ms, so the open below begins while the file is locked.
    ASSERT_EQ(other.Exec("BEGIN EXCLUSIVE; INSERT INTO Log values('2024-01-01 10:00:00', "
                         "'2024-01-01 11:00:00', 1, 2, 3)"),
              SQLITE_OK);
    std::thread release([&other] {
        std::this_thread::sleep_for(std::chrono::milliseconds(400));
        other.Exec("COMMIT");
    });
    DbConnection db;
    EXPECT_NO_THROW({
        db.Open(QString::fromStdString(State().ConnectionString));
        db.Execute("INSERT INTO Log values('2024-01-01 11:00:00', '2024-01-01 12:00:00', 4, 5, 6)");
    });
    // The check above does not leave the test when it fails, so the join is reached; a std::thread
    // destroyed while joinable would end the whole process. The two rows counted next are the
    // other connection's and ours.
    release.join();
    EXPECT_EQ(folder.LogRows().size(), 2u);
}

TEST(DbConnection, FailsOnAFileLockedLongerThanTheBusyTimeout) {
    TempProgramFolder folder;
    OtherConnection other(folder.DatabasePath());
    ASSERT_EQ(other.Exec("BEGIN EXCLUSIVE; DELETE FROM settings"), SQLITE_OK);
    // The program's own wait, in full: other tests shorten it.
    ASSERT_EQ(DbConnection::BusyTimeoutMs(), DbConnection::kBusyTimeoutMs);
    QElapsedTimer waited;
    waited.start();
    EXPECT_NE(OpenError(QString::fromStdString(State().ConnectionString)).find("is locked by another program"),
              std::string::npos);
    // A lower bound shows that Open used up its wait and did not give up at the first refusal. It
    // allows 100 ms of slack.
    EXPECT_GE(waited.elapsed(), DbConnection::kBusyTimeoutMs - 100);
    other.Exec("ROLLBACK");
}

TEST(DbConnection, ClosingInsideATransactionRollsItBack) {
    TempProgramFolder folder;
    {
        DbConnection db = folder.Connect();
        db.BeginTrans();
        EXPECT_TRUE(db.InTransaction());
        db.Execute("INSERT INTO settings VALUES ('a', 'b')");
    }
    // A fresh connection sees committed rows only, so 0 means that the row was rolled back. For
    // the same reason the count after the commit is 1 and not 2.
    EXPECT_EQ(folder.Connect().OpenRecordset("select * from settings").RecordCount(), 0);
    DbConnection db = folder.Connect();
    db.BeginTrans();
    db.Execute("INSERT INTO settings VALUES ('a', 'b')");
    db.CommitTrans();
    EXPECT_FALSE(db.InTransaction());
    EXPECT_EQ(folder.Connect().OpenRecordset("select * from settings").RecordCount(), 1);
}

TEST(DbCatalog, DeliveredViewsCarryTheCurrentQueryAndADate) {
    TempProgramFolder folder;
    DbConnection db = folder.Connect();
    DbCatalog catalog = db.Catalog();
    // The name is looked up without regard to case, and the view comes back under the catalog's
    // own spelling.
    const DbView day = catalog.View("downloadperday");
    EXPECT_EQ(day.Name, "DownloadPerDay");
    EXPECT_EQ(day.CommandText.toStdString(), CurrentDownloadPerDayQuery());
    EXPECT_TRUE(day.CommandText.startsWith("SELECT ")) << day.CommandText.toStdString();
    EXPECT_TRUE(day.DateModified.isValid());
    // Views dated 2001 belong to the old fixture script, so a database delivered today must not
    // carry that year.
    EXPECT_NE(day.DateModified.date().year(), 2001);
    for (const char* name : {"DownloadPerWeek", "DownloadPerMonth", "DownloadPerYear"}) {
        EXPECT_TRUE(catalog.View(name).DateModified.isValid()) << name;
    }
    EXPECT_THROW(catalog.View("DownloadPerHour"), DbError);
}

TEST(DbCatalog, StoreViewReplacesTheQueryOfAnOldDatabaseAndDatesIt) {
    TempProgramFolder folder(fixtures::FixturePath("bytewell-2001.sql"));
    // The clock stands still so that the date StoreView writes can be compared to the second.
    fixtures::FixedClock clock(fixtures::At("2024-05-21 09:30:00"));
    DbConnection db = OpenTrafficDb();
    DbCatalog catalog = db.Catalog();
    const DbView old = catalog.View("DownloadPerDay");
    EXPECT_EQ(old.DateModified, fixtures::At("2001-11-05 14:22:10"));
    EXPECT_TRUE(old.CommandText.contains("BytesRcvd / 1024)"));
    // The old query offers no Gdate column. The same column is read at the end, once the query has
    // been replaced.
    EXPECT_THROW(db.OpenRecordset("select Gdate from DownloadPerDay"), DbError);

    catalog.StoreView(old.Name, QString::fromStdString(CurrentDownloadPerDayQuery()));
    const DbView now = catalog.View("DownloadPerDay");
    EXPECT_EQ(now.CommandText.toStdString(), CurrentDownloadPerDayQuery());
    EXPECT_EQ(now.DateModified, fixtures::At("2024-05-21 09:30:00"));
    // Storing one view must not touch the date of another.
    EXPECT_EQ(catalog.View("DownloadPerWeek").DateModified, fixtures::At("2001-11-05 14:22:10"));

    // The current per-day query reads the per-day summary, which such an old
    // file gets with the start-up upgrade.
    ASSERT_TRUE(UpgradeDaySummary(db));
    DbRecordset rs = db.OpenRecordset("select * from DownloadPerDay");
    ASSERT_EQ(rs.RecordCount(), 2);
    // The newest day comes first. ddate is the day written as a number, 2003-03-11 as 20030311,
    // while Gdate holds the date as text.
    EXPECT_EQ(rs.Field("ddate").toLongLong(), 20030311);
    rs.MoveNext();
    EXPECT_EQ(rs.Field("Gdate").toString(), "2003-03-10");
    // The division must keep its fraction: 5100 / 1024.0 is 4.98046875, where whole numbers would
    // give 4.
    EXPECT_DOUBLE_EQ(rs.Field("KBDown").toDouble(), 5100 / 1024.0);
    EXPECT_DOUBLE_EQ(rs.Field("KBUp").toDouble(), 2200 / 1024.0);
}

TEST(DbCatalog, AFailedStoreLeavesTheViewAsItWas) {
    TempProgramFolder folder(fixtures::FixturePath("bytewell-2001.sql"));
    DbConnection db = OpenTrafficDb();
    DbCatalog catalog = db.Catalog();
    const DbView before = catalog.View("DownloadPerDay");
    // Two different failures: a text that is not SQL under a known name, and a good query under a
    // name the catalog does not have.
    EXPECT_THROW(catalog.StoreView("DownloadPerDay", "SELEC nonsense FROM"), DbError);
    EXPECT_THROW(
        catalog.StoreView("DownloadPerHour", QString::fromStdString(CurrentDownloadPerDayQuery())),
        DbError);
    const DbView after = catalog.View("DownloadPerDay");
    EXPECT_EQ(after.CommandText, before.CommandText);
    EXPECT_EQ(after.DateModified, before.DateModified);
    // A transaction left open by the failed store would take later writes into it, and they would
    // be lost when the connection closes.
    EXPECT_FALSE(db.InTransaction());
}
