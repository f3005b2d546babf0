// The per-day summary behind the four views: whoever writes Log, and however,
// the views give what summing Log itself gives; a database from before the
// summary gets it at start-up, and keeps its history.
// core-test: portable

#include "store/DaySummary.h"

#include <gtest/gtest.h>
#include <sqlite3.h>

#include <algorithm>
#include <cmath>
#include <random>
#include <string>
#include <vector>

#include "platform/Database.h"
#include "startup/StartUp.h"
#include "store/ClearLog.h"
#include "store/LogCsv.h"
#include "store/TrafficDb.h"
#include "support/portable/Databases.h"
#include "support/portable/ProgramFolder.h"
#include "support/portable/SummariesFromLog.h"

using fixtures::LocalAt;
using fixtures::ProgramFolder;

namespace {

// The order must match fixtures::kSummariesFromLog, which is read with the same index. Index 0,
// the view by day, is the one that has a Gdate column.
const std::string kViews[4] = {"DownloadPerDay", "DownloadPerWeek", "DownloadPerMonth",
                               "DownloadPerYear"};

// One row of a view, or of the same summary taken from Log. Values stay DbValue so that a null can
// be told from 0.
struct Period {
    DbValue DDate, KBDown, KBUp, AvgDown, Gdate;
};

// Gdate is asked for only when withGdate is set, as the views by week, month and year have no such
// column; otherwise it holds a default DbValue on both sides and compares equal.
std::vector<Period> ReadPeriods(platform::DbConnection& db, const std::string& sql,
                                bool withGdate) {
    platform::DbRecordset rs = db.OpenRecordset(sql);
    std::vector<Period> periods;
    for (; !rs.IsEOF(); rs.MoveNext()) {
        periods.push_back({rs.Field("ddate"), rs.Field("kbdown"), rs.Field("kbup"),
                           rs.Field("avgdown"), withGdate ? rs.Field("gdate") : DbValue()});
    }
    return periods;
}

// Byte sums are exact in both; an average may differ in its last binary
// digits, as adding the same numbers in another order does.
void ExpectSameNumber(const DbValue& view, const DbValue& log, bool exact, const char* what) {
    // Checked first, so that a null on one side against 0 on the other is a failure and not a
    // match.
    ASSERT_EQ(view.IsNull(), log.IsNull()) << what;
    if (log.IsNull()) return;
    if (exact) {
        EXPECT_EQ(view.ToDouble(), log.ToDouble()) << what;
    } else {
        // The tolerance grows with the value but never falls below 1e-9: an average of 50 may
        // differ by 5e-8, one of 0.2 by 1e-9.
        EXPECT_NEAR(view.ToDouble(), log.ToDouble(), 1e-9 * std::max(1.0, std::abs(log.ToDouble())))
            << what;
    }
}

void ExpectViewsAgreeWithLog(platform::DbConnection& db) {
    for (int v = 0; v < 4; ++v) {
        SCOPED_TRACE(kViews[v]);
        // Rows are compared by position below, so the view is read in a fixed order, newest period
        // first, which the query on Log has to share.
        const std::vector<Period> view =
            ReadPeriods(db, "select * from " + kViews[v] + " order by ddate desc", v == 0);
        const std::vector<Period> log = ReadPeriods(db, fixtures::kSummariesFromLog[v], v == 0);
        // Stops here on a different number of periods, as the loop below uses one index for both
        // lists.
        ASSERT_EQ(view.size(), log.size());
        for (std::size_t i = 0; i < view.size(); ++i) {
            SCOPED_TRACE(log[i].DDate.ToText());
            EXPECT_EQ(view[i].DDate, log[i].DDate);
            EXPECT_EQ(view[i].Gdate, log[i].Gdate);
            ExpectSameNumber(view[i].KBDown, log[i].KBDown, true, "KBDown");
            ExpectSameNumber(view[i].KBUp, log[i].KBUp, true, "KBUp");
            ExpectSameNumber(view[i].AvgDown, log[i].AvgDown, false, "AVGDown");
        }
    }
}

// Counts the days that have a row in the summary table itself, which shows a leftover day even
// where a view might not.
int SummaryRows(platform::DbConnection& db) {
    return db.OpenRecordset("select * from LogPerDay").RecordCount();
}

// Another program writing Log through SQLite directly, with values the
// monitor never writes: nulls, text, fractions, a start that is no date.
void Exec(sqlite3* db, const std::string& sql) {
    // SQLite allocates the message only on failure; on success the pointer stays null, which
    // sqlite3_free accepts.
    char* error = nullptr;
    const int rc = sqlite3_exec(db, sql.c_str(), nullptr, nullptr, &error);
    ASSERT_EQ(rc, SQLITE_OK) << sql << ": " << (error ? error : "");
    sqlite3_free(error);
}

TEST(DaySummary, TheViewsAgreeWithLogWhateverAnotherProgramWrites) {
    ProgramFolder folder;
    sqlite3* other = nullptr;
    ASSERT_EQ(sqlite3_open(folder.DatabasePath().c_str(), &other), SQLITE_OK);

    // A fixed seed gives the same writes in every run, so a failing round can be repeated.
    std::mt19937 random(20261220);
    // Takes the remainder directly, as the standard fixes the numbers of mt19937 but not those of
    // its distributions, which differ between libraries.
    const auto pick = [&random](int n) { return static_cast<int>(random() % n); };
    // One start in 20 is null and one in 20 is text. The others fall on the 40 days from
    // 2025-12-20 to 2026-01-28, so that weeks, a month's end and a year's end are crossed.
    const auto startText = [&] {
        switch (pick(20)) {
            case 0:
                return std::string("NULL");
            case 1:
                return std::string("'no date'");
            default: {
                const platform::LocalDateTime at =
                    LocalAt("2025-12-20 00:00:00").AddSecs(pick(40 * 86400));
                return "'" + DbDateText(at) + "'";
            }
        }
    };
    const auto number = [&](int range) -> std::string {
        switch (pick(12)) {
            case 0:
                return "NULL";
            case 1:
                return "'12abc'";
            case 2:
                // A half is exact in binary, so sums with such values can still be compared for
                // equality.
                return std::to_string(pick(range)) + ".5";
            default:
                return std::to_string(pick(range));
        }
    };
    // Up to 99.99 with two decimals, mostly not exact in binary; this is why averages get a
    // tolerance in ExpectSameNumber.
    const auto speed = [&]() -> std::string {
        return pick(10) == 0 ? "NULL" : std::to_string(pick(10000) / 100.0);
    };

    for (int round = 0; round < 6; ++round) {
        SCOPED_TRACE(round);
        Exec(other, "BEGIN");
        for (int i = 0; i < 150; ++i) {
            Exec(other, "INSERT INTO Log VALUES (" + startText() + ", '2026-01-01 00:00:00', " +
                            number(5000000) + ", " + number(50000000) + ", " + speed() + ")");
        }
        for (int i = 0; i < 40; ++i) {
            // At least 150 rows are there before the 40 deletes and at least 110 after them, so an
            // offset from 0 to 99 finds a row each time, here and in the updates below.
            Exec(other, "DELETE FROM Log WHERE rowid = (SELECT rowid FROM Log LIMIT 1 OFFSET " +
                            std::to_string(pick(100)) + ")");
        }
        for (int i = 0; i < 40; ++i) {
            // A new start may move the row to another day, or to none, so the summary has to take
            // the old values from one day and add the new ones to another.
            Exec(other, "UPDATE Log SET DateAndTimeStart = " + startText() +
                            ", BytesRcvd = " + number(900000) + ", AvgDownloadSpeed = " + speed() +
                            " WHERE rowid = (SELECT rowid FROM Log LIMIT 1 OFFSET " +
                            std::to_string(pick(100)) + ")");
        }
        // Changes the end time alone, on rows of every kind, nulls and text included; the views
        // must still agree afterwards.
        Exec(other, "UPDATE Log SET DateAndTimeEnd = '2027-01-01 00:00:00' WHERE rowid % 7 = 0");
        // Rounds 1, 3 and 5 are kept, and 0, 2 and 4 are undone. What the triggers wrote must
        // vanish together with the rows of Log.
        Exec(other, round % 2 ? "COMMIT" : "ROLLBACK");
        platform::DbConnection db = folder.Connect();
        ExpectViewsAgreeWithLog(db);
    }

    // The monitor's own marker delete, and a whole day deleted.
    Exec(other, "DELETE FROM Log WHERE BytesSent=0 AND BytesRcvd=0 AND AvgDownloadSpeed=0");
    // The pattern covers 1 to 9 January, the range the query below asks for. A day that has lost
    // its last row must disappear, not stay with zeros.
    Exec(other, "DELETE FROM Log WHERE DateAndTimeStart LIKE '2026-01-0%'");
    {
        platform::DbConnection db = folder.Connect();
        ExpectViewsAgreeWithLog(db);
        EXPECT_EQ(ReadPeriods(db,
                              "select * from DownloadPerDay where ddate >= 20260101 and "
                              "ddate <= 20260109",
                              true)
                      .size(),
                  0u);
    }
    // With a delete trigger on the table SQLite goes through the rows one by one, so the summary
    // is emptied as well, including what was counted for null and text starts.
    Exec(other, "DELETE FROM Log");
    sqlite3_close(other);
    platform::DbConnection db = folder.Connect();
    EXPECT_EQ(SummaryRows(db), 0) << "no day is left behind";
}

TEST(DaySummary, AfterClearingOnlyTheRunMarkersDayIsLeft) {
    ProgramFolder folder;
    // 5000 rows ten minutes apart reach over 35 days, so the clearing has many summary days to
    // remove.
    folder.FillLog(5000, LocalAt("2026-03-01 00:00:00"), 600);
    // Holds the time still, so that the marker written by ClearLog falls on 2026-05-20 whenever
    // the test runs.
    fixtures::StillClock clock(LocalAt("2026-05-20 14:30:00"));
    platform::DbConnection db = folder.Connect();
    ClearLog(db);
    EXPECT_EQ(SummaryRows(db), 1);
    ExpectViewsAgreeWithLog(db);
    const std::vector<Period> days = ReadPeriods(db, "select * from DownloadPerDay", true);
    ASSERT_EQ(days.size(), 1u);
    EXPECT_EQ(days[0].DDate.ToInt64(), 20260520);
    EXPECT_EQ(days[0].KBDown.ToDouble(), 0.0);
    // The marker's speed is a zero, not a null, so the day has an average of 0.
    EXPECT_EQ(days[0].AvgDown.ToDouble(), 0.0);

    // The summary is whole again afterwards and keeps in step.
    EXPECT_TRUE(HasDaySummary(db));
    // 50 hourly rows from midnight give 24 on the 19th, 24 on the 20th and 2 on the 21st. Those
    // last two have neighbouring rowids, so deleting every third cannot take both, and three days
    // remain.
    folder.FillLog(50, LocalAt("2026-05-19 00:00:00"), 3600);
    folder.Execute("DELETE FROM Log WHERE rowid % 3 = 0");
    ExpectViewsAgreeWithLog(db);
    EXPECT_EQ(SummaryRows(db), 3);
}

TEST(DaySummary, AClearingThatFailsLeavesLogAndSummaryAsTheyWere) {
    ProgramFolder folder;
    folder.FillLog(100, LocalAt("2026-03-01 00:00:00"), 7200);
    // Has to come after FillLog, whose own inserts it would refuse. ABORT undoes only the failing
    // statement and leaves the transaction open, so ClearLog must itself roll back the rows it
    // deleted.
    folder.Execute(
        "CREATE TRIGGER RefuseMarker BEFORE INSERT ON Log BEGIN SELECT RAISE(ABORT, 'disk is "
        "full'); END");
    platform::DbConnection db = folder.Connect();
    EXPECT_THROW(ClearLog(db), DbError);
    EXPECT_FALSE(db.InTransaction()) << "the clearing is undone at once";
    // Reading through a new connection shows what the file holds, not what the failed one had in
    // hand.
    db.Close();
    db = folder.Connect();
    EXPECT_EQ(folder.LogRows().size(), 100u);
    EXPECT_TRUE(HasDaySummary(db));
    ExpectViewsAgreeWithLog(db);
}

TEST(DaySummary, TheViewsKeepTheirColumns) {
    ProgramFolder folder;
    folder.InsertLogRow({"2026-05-20 10:00:00", "2026-05-20 11:00:00", 1024, 2048, 2.5});
    platform::DbConnection db = folder.Connect();
    // Compares names, their order and their case, as "select *" hands them on.
    EXPECT_EQ(db.OpenRecordset("select * from DownloadPerDay").FieldNames(),
              (std::vector<std::string>{"DDate", "KBDown", "KBUp", "AVGDown", "Gdate"}));
    for (const char* view : {"DownloadPerWeek", "DownloadPerMonth", "DownloadPerYear"}) {
        EXPECT_EQ(db.OpenRecordset(std::string("select * from ") + view).FieldNames(),
                  (std::vector<std::string>{"DDate", "KBDown", "KBUp", "AVGDown"}))
            << view;
    }
}

// Start-up on a database from before the summary existed.
class OldDatabaseTest : public ::testing::Test {
  protected:
    // Takes the two steps of a start in their order: PrepareRun settles the folder and arguments,
    // then OpenTrafficStore opens the database.
    void Start(const std::vector<std::string>& arguments = {}) {
        PrepareRun(arguments, folder_.Folder());
        OpenTrafficStore();
    }

    ProgramFolder folder_{fixtures::FixtureFile("bytewell-2001.sql")};
    // Fixes the day of the run marker and the modification date given to a stored view.
    fixtures::StillClock clock_{LocalAt("2026-05-20 14:30:00")};
};

TEST_F(OldDatabaseTest, StartUpAddsTheSummaryFilledFromTheHistory) {
    folder_.FillLog(3000, LocalAt("2024-01-01 00:00:00"), 3600, 700, 9000, 3.5);
    {
        platform::DbConnection db = folder_.Connect();
        // Makes sure the fixture really lacks the summary; otherwise the checks after Start would
        // prove nothing.
        ASSERT_FALSE(HasDaySummary(db));
    }
    ASSERT_NO_THROW(Start({"/debug"}));
    EXPECT_NE(folder_.TraceText().find(": Upgrading database: 2001"), std::string::npos);

    platform::DbConnection db = folder_.Connect();
    EXPECT_TRUE(HasDaySummary(db));
    ExpectViewsAgreeWithLog(db);
    // The stored query has to be replaced as well: a new summary is of no use to a view that still
    // sums Log.
    EXPECT_EQ(db.Catalog().View("DownloadPerWeek").CommandText, SchemaViewQuery("DownloadPerWeek"));
    // The history is all there: 3000 hours from 2024-01-01, the three old
    // rows of 2003 and today's run marker.
    EXPECT_EQ(SummaryRows(db), 125 + 2 + 1);
    // Index 3 is the view by year. Decimals are cut, not rounded: 3000 rows of 9000 bytes are
    // 27,000,000 / 1024 = 26367.1875, written as 26367.18.
    EXPECT_EQ(LogCsv(db, 3),
              "Period,KBDown,KBUp,AvgSpeed\r\n"
              "2026,0.00,0.00,0.00\r\n"
              "2024,26367.18,2050.78,3.50\r\n"
              "2003,4.98,2.14,2.58\r\n");

    // From now on the triggers keep it in step.
    folder_.InsertLogRow({"2026-05-20 15:00:00", "2026-05-20 16:00:00", 1024, 4096, 1});
    ExpectViewsAgreeWithLog(db);
    // False means that nothing was lacking and nothing was done.
    EXPECT_FALSE(UpgradeDaySummary(db)) << "once is enough";
}

TEST_F(OldDatabaseTest, TheCurrentPerDayQueryReadsTheSummaryTheUpgradeAdds) {
    platform::DbConnection db = OpenTrafficDb();
    platform::DbCatalog catalog = db.Catalog();
    const platform::DbView old = catalog.View("DownloadPerDay");
    EXPECT_EQ(old.DateModified, LocalAt("2001-11-05 14:22:10"));
    // The old query works out kilobytes from the byte counts in Log itself, and has no Gdate, as
    // the next check shows.
    EXPECT_NE(old.CommandText.find("BytesRcvd / 1024)"), std::string::npos);
    EXPECT_THROW(db.OpenRecordset("select Gdate from DownloadPerDay"), DbError);

    catalog.StoreView(old.Name, CurrentDownloadPerDayQuery());
    // Only the definition is read here. The rows have to wait for UpgradeDaySummary, as the new
    // query reads a table that this database does not have yet.
    const platform::DbView now = catalog.View("DownloadPerDay");
    EXPECT_EQ(now.CommandText, CurrentDownloadPerDayQuery());
    EXPECT_EQ(now.DateModified, LocalAt("2026-05-20 14:30:00"));
    // Storing one view must not put a new date on the others.
    EXPECT_EQ(catalog.View("DownloadPerWeek").DateModified, LocalAt("2001-11-05 14:22:10"));

    ASSERT_TRUE(UpgradeDaySummary(db));
    platform::DbRecordset rs = db.OpenRecordset("select * from DownloadPerDay");
    ASSERT_EQ(rs.RecordCount(), 2);
    // Newest day first, so the row of 10 March comes after MoveNext.
    EXPECT_EQ(rs.Field("ddate").ToInt64(), 20030311);
    rs.MoveNext();
    EXPECT_EQ(rs.Field("Gdate").ToText(), "2003-03-10");
    EXPECT_DOUBLE_EQ(rs.Field("KBDown").ToDouble(), 5100 / 1024.0);
    EXPECT_DOUBLE_EQ(rs.Field("KBUp").ToDouble(), 2200 / 1024.0);
}

TEST_F(OldDatabaseTest, AFailedStartLeavesTheOldDatabaseAsItWas) {
    // A setting that is no number makes the start fail. It is written before the bytes are read,
    // so that it is part of the state compared.
    folder_.SetSetting("maxmbsize", "abc");
    const std::string before = fixtures::ReadAll(folder_.DatabasePath());
    // Without this, two failed reads would compare as equal.
    ASSERT_FALSE(before.empty());
    EXPECT_THROW(Start(), std::exception);
    EXPECT_EQ(fixtures::ReadAll(folder_.DatabasePath()), before);
}

TEST_F(OldDatabaseTest, APartlyMissingSummaryIsBuiltAgainWhole) {
    platform::DbConnection db = folder_.Connect();
    ASSERT_TRUE(UpgradeDaySummary(db));
    // UpgradeDaySummary leaves its transaction open for the caller to end; the commit lets the
    // statements below work on the finished summary.
    db.CommitTrans();
    // Rows deleted while this trigger is gone stay counted in the summary. Putting the trigger
    // back would not mend that, so the upgrade has to fill the tables again from Log.
    folder_.Execute("DROP TRIGGER LogPerDayOnDelete");
    folder_.Execute("DELETE FROM Log WHERE BytesSent = 700");
    EXPECT_FALSE(HasDaySummary(db));
    ASSERT_TRUE(UpgradeDaySummary(db));
    db.CommitTrans();
    EXPECT_TRUE(HasDaySummary(db));
    ExpectViewsAgreeWithLog(db);
}

TEST_F(OldDatabaseTest, ASummaryWithoutItsMonthsOrIndexesIsBuiltAgainWhole) {
    // What a database made by an older version of the program, or damaged,
    // may lack.
    for (const char* missing : {"DROP TABLE LogPerMonth", "DROP INDEX LogPerDayByWeek",
                                "DROP INDEX LogPerMonthByYear"}) {
        SCOPED_TRACE(missing);
        platform::DbConnection db = folder_.Connect();
        UpgradeDaySummary(db);
        // The first pass adds the summary and leaves a transaction open. Later passes find it
        // whole from the pass before, do nothing, and have nothing to commit.
        if (db.InTransaction()) db.CommitTrans();
        folder_.Execute(missing);
        // Indexes belong to the summary as much as tables and triggers do: one of them gone is
        // enough for a no here, and for a rebuild below.
        EXPECT_FALSE(HasDaySummary(db));
        ASSERT_TRUE(UpgradeDaySummary(db));
        db.CommitTrans();
        EXPECT_TRUE(HasDaySummary(db));
        ExpectViewsAgreeWithLog(db);
    }
}

}  // namespace
