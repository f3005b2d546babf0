// The delivered database: its tables, its indexes and the four summary views,
// read through the database layer as the statistics and the export read them.

#include <gtest/gtest.h>

#include "platform/Db.h"
#include "store/TrafficDb.h"
#include "support/Fixtures.h"

using fixtures::At;
using fixtures::TempProgramFolder;

namespace {

QString QueryPlan(DbConnection& db, const QString& sql, const QVariantList& params = {}) {
    DbRecordset rs = db.OpenRecordset("EXPLAIN QUERY PLAN " + sql, params);
    QStringList lines;
    for (; !rs.IsEOF(); rs.MoveNext()) lines << rs.Field("detail").toString();
    return lines.join('\n');
}

struct Summary {
    qlonglong DDate;
    double KBDown;
    double KBUp;
    double AvgDown;
};

std::vector<Summary> Read(DbConnection& db, const QString& view) {
    DbRecordset rs = db.OpenRecordset("select * from " + view);
    std::vector<Summary> rows;
    for (; !rs.IsEOF(); rs.MoveNext()) {
        rows.push_back({rs.Field("ddate").toLongLong(), rs.Field("kbdown").toDouble(),
                        rs.Field("kbup").toDouble(), rs.Field("avgdown").toDouble()});
    }
    return rows;
}

}  // namespace

TEST(DeliveredDatabase, HasTheTablesInTheirColumnOrder) {
    TempProgramFolder folder;
    DbConnection db = folder.Connect();
    const auto columns = [&db](const QString& table) {
        DbRecordset rs = db.OpenRecordset("PRAGMA table_info(" + table + ")");
        QStringList names;
        for (; !rs.IsEOF(); rs.MoveNext()) {
            names << rs.Field("name").toString() + ' ' + rs.Field("type").toString();
        }
        return names;
    };
    EXPECT_EQ(columns("Log"),
              QStringList({"DateAndTimeStart TEXT", "DateAndTimeEnd TEXT", "BytesSent INTEGER",
                           "BytesRcvd INTEGER", "AvgDownloadSpeed REAL"}));
    EXPECT_EQ(columns("settings"), QStringList({"settingname TEXT", "Settingvalue TEXT"}));

    const QString longPath = "/home/user/" + QString(300, 'x') + "/Bytewell.csv";
    db.Execute("INSERT INTO settings VALUES ('ExportFolder', ?)", {longPath});
    EXPECT_EQ(db.OpenRecordset("select * from settings").Field("settingvalue").toString(),
              longPath);
    EXPECT_TRUE(folder.LogRows().empty());
}

TEST(DeliveredDatabase, MarkerDeleteAndQuotaSumUseAnIndex) {
    TempProgramFolder folder;
    DbConnection db = folder.Connect();
    const QString deletePlan =
        QueryPlan(db, "delete from Log where BytesSent=0 and BytesRcvd=0 and AvgDownloadSpeed=0");
    EXPECT_TRUE(deletePlan.contains("USING INDEX LogMarkerRows")) << deletePlan.toStdString();
    const QString quotaPlan =
        QueryPlan(db,
                  "select sum(BytesSent+BytesRcvd)/(1024*1024.0) as loggedVolume from Log "
                  "where DateAndTimeStart > ?",
                  {"2024-05-01 00:00:00"});
    EXPECT_TRUE(quotaPlan.contains("SEARCH Log USING COVERING INDEX LogByStart"))
        << quotaPlan.toStdString();
}

TEST(SummaryViews, SumInFractionsOfAKilobyteByThePeriodARowStartsIn) {
    TempProgramFolder folder;
    // Few bytes per row, so whole-number division would lose them all.
    folder.InsertLogRow(At("2023-12-31 22:00:00"), At("2024-01-01 03:00:00"), 100, 300, 1.0);
    folder.InsertLogRow(At("2024-05-20 18:00:00"), At("2024-05-21 08:00:00"), 500, 1000, 2.0);
    folder.InsertLogRow(At("2024-05-20 09:00:00"), At("2024-05-20 10:00:00"), 12, 1, 4.5);
    folder.InsertLogRow(At("2024-05-21 00:00:00"), At("2024-05-21 00:00:00"), 0, 0, 0);
    folder.InsertLogRow(At("2024-06-02 12:00:00"), At("2024-06-02 13:00:00"), 2048, 1024, 8.0);
    DbConnection db = folder.Connect();

    const std::vector<Summary> days = Read(db, "DownloadPerDay");
    ASSERT_EQ(days.size(), 4u);
    EXPECT_EQ(days[0].DDate, 20240602);
    EXPECT_EQ(days[1].DDate, 20240521);
    EXPECT_EQ(days[2].DDate, 20240520);
    EXPECT_DOUBLE_EQ(days[2].KBDown, 1001 / 1024.0);
    EXPECT_DOUBLE_EQ(days[2].KBUp, 512 / 1024.0);
    EXPECT_DOUBLE_EQ(days[2].AvgDown, 3.25);
    EXPECT_EQ(days[3].DDate, 20231231);
    EXPECT_DOUBLE_EQ(days[3].KBDown, 300 / 1024.0);

    DbRecordset gdate = db.OpenRecordset(
        "select gdate,avgdown from DownloadPerday where ddate >= ? order by ddate "
        "desc",
        {20240521});
    ASSERT_EQ(gdate.RecordCount(), 2);
    EXPECT_EQ(DbDateFromText(gdate.Field("Gdate").toString()), At("2024-06-02 00:00:00"));

    const std::vector<Summary> months = Read(db, "DownloadPerMonth");
    ASSERT_EQ(months.size(), 3u);
    EXPECT_EQ(months[0].DDate, 202406);
    EXPECT_EQ(months[1].DDate, 202405);
    EXPECT_DOUBLE_EQ(months[1].KBDown, 1001 / 1024.0);
    EXPECT_DOUBLE_EQ(months[1].AvgDown, (2.0 + 4.5 + 0) / 3);
    EXPECT_EQ(months[2].DDate, 202312);

    const std::vector<Summary> years = Read(db, "DownloadPerYear");
    ASSERT_EQ(years.size(), 2u);
    EXPECT_EQ(years[0].DDate, 2024);
    EXPECT_DOUBLE_EQ(years[0].KBDown, 2025 / 1024.0);
    EXPECT_DOUBLE_EQ(years[0].KBUp, 2560 / 1024.0);
    EXPECT_EQ(years[1].DDate, 2023);

    DbRecordset top = db.OpenRecordset("select * from DownloadPerWeek order by ddate desc limit 2");
    EXPECT_EQ(top.RecordCount(), 2);
    EXPECT_EQ(top.Field("DDate").toLongLong(), 202423);
}

TEST(SummaryViews, WeekOneHoldsTheFirstOfJanuaryAndWeeksStartOnSunday) {
    struct Case {
        const char* day;
        qlonglong week;
    };
    const Case cases[] = {
        {"2025-01-01 12:00:00", 202501},  // Wednesday
        {"2025-01-04 23:59:59", 202501},  // Saturday
        {"2025-01-05 00:00:00", 202502},  // Sunday
        {"2025-12-31 08:00:00", 202553},
        {"2023-01-01 00:00:00", 202301},  // the year begins on a Sunday
        {"2023-01-07 18:00:00", 202301},
        {"2023-01-08 18:00:00", 202302},
        {"2022-01-01 10:00:00", 202201},  // a Saturday: week 1 is one day long
        {"2022-01-02 10:00:00", 202202},
        {"2022-12-31 10:00:00", 202253},
        {"2024-12-31 10:00:00", 202453},  // leap year
        {"2000-12-31 10:00:00", 200054},  // leap year from a Saturday: a 54th week
    };
    TempProgramFolder folder;
    for (const Case& c : cases) {
        folder.ClearLog();
        folder.InsertLogRow(At(c.day), At(c.day), 1, 1, 1);
        DbConnection db = folder.Connect();
        const std::vector<Summary> weeks = Read(db, "DownloadPerWeek");
        ASSERT_EQ(weeks.size(), 1u);
        EXPECT_EQ(weeks[0].DDate, c.week) << c.day;
    }
}

TEST(SummaryViews, TheLatestPeriodsAreFoundThroughAnIndex) {
    TempProgramFolder folder;
    DbConnection db = folder.Connect();
    const struct {
        const char* view;
        const char* index;
    } cases[] = {
        {"DownloadPerDay", "LogPerDayByNumber"},
        {"DownloadPerWeek", "LogPerDayByWeek"},
        {"DownloadPerMonth", "LogPerMonthByNumber"},
        {"DownloadPerYear", "LogPerMonthByYear"},
    };
    for (const auto& c : cases) {
        const QString plan = QueryPlan(
            db,
            QStringLiteral("SELECT * FROM %1 WHERE DDate >= ? ORDER BY DDate DESC LIMIT 12")
                .arg(c.view),
            {202001});
        EXPECT_TRUE(plan.contains(QStringLiteral("SEARCH LogPer")) &&
                    plan.contains(QStringLiteral("USING INDEX %1 (").arg(c.index)))
            << c.view << ":\n"
            << plan.toStdString();
    }
}
