// The delivered database: its tables, its indexes and the four summary views,
// read through the database layer as the statistics and the export read them.
// core-test: portable

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "platform/Database.h"
#include "store/TrafficDb.h"
#include "support/portable/ProgramFolder.h"

using fixtures::LocalAt;
using fixtures::ProgramFolder;

namespace {

// Asks SQLite how it would run the statement, without running it, so even a delete leaves the data
// alone. The steps come back one per line, for use in checks and failure messages.
std::string QueryPlan(platform::DbConnection& db, const std::string& sql,
                      const platform::DbParams& params = {}) {
    platform::DbRecordset rs = db.OpenRecordset("EXPLAIN QUERY PLAN " + sql, params);
    std::string lines;
    for (; !rs.IsEOF(); rs.MoveNext()) {
        if (!lines.empty()) lines += '\n';
        lines += rs.Field("detail").ToText();
    }
    return lines;
}

bool Contains(const std::string& text, const std::string& part) {
    return text.find(part) != std::string::npos;
}

struct Summary {
    // The period as one number whose digits sort by time: 20240521 for a day, 202423 for a week,
    // 202405 for a month and 2024 for a year.
    std::int64_t DDate;
    double KBDown;
    double KBUp;
    double AvgDown;
};

// Adds no ORDER BY, so the rows keep the order the view gives them, newest first, which the tests
// below check by index. Column names are matched without regard to case: "ddate" finds DDate.
std::vector<Summary> Read(platform::DbConnection& db, const std::string& view) {
    platform::DbRecordset rs = db.OpenRecordset("select * from " + view);
    std::vector<Summary> rows;
    for (; !rs.IsEOF(); rs.MoveNext()) {
        rows.push_back({rs.Field("ddate").ToInt64(), rs.Field("kbdown").ToDouble(),
                        rs.Field("kbup").ToDouble(), rs.Field("avgdown").ToDouble()});
    }
    return rows;
}

}  // namespace

TEST(DeliveredDatabase, HasTheTablesInTheirColumnOrder) {
    ProgramFolder folder;
    platform::DbConnection db = folder.Connect();
    const auto columns = [&db](const std::string& table) {
        platform::DbRecordset rs = db.OpenRecordset("PRAGMA table_info(" + table + ")");
        std::vector<std::string> names;
        for (; !rs.IsEOF(); rs.MoveNext())
            names.push_back(rs.Field("name").ToText() + ' ' + rs.Field("type").ToText());
        return names;
    };
    EXPECT_EQ(columns("Log"),
              (std::vector<std::string>{"DateAndTimeStart TEXT", "DateAndTimeEnd TEXT",
                                        "BytesSent INTEGER", "BytesRcvd INTEGER",
                                        "AvgDownloadSpeed REAL"}));
    EXPECT_EQ(columns("settings"),
              (std::vector<std::string>{"settingname TEXT", "Settingvalue TEXT"}));

    // Well over 255 characters, to show that a setting's value is stored and read back in full.
    const std::string longPath = "/home/user/" + std::string(300, 'x') + "/Bytewell.csv";
    db.Execute("INSERT INTO settings VALUES ('ExportFolder', ?)", {longPath});
    EXPECT_EQ(db.OpenRecordset("select * from settings").Field("settingvalue").ToText(), longPath);
    EXPECT_TRUE(folder.LogRows().empty());
}

TEST(DeliveredDatabase, MarkerDeleteAndQuotaSumUseAnIndex) {
    ProgramFolder folder;
    platform::DbConnection db = folder.Connect();
    // The condition is the pattern of a run marker, all three numbers zero. The index named below
    // lets the delete go to those rows without reading the whole log.
    const std::string deletePlan =
        QueryPlan(db, "delete from Log where BytesSent=0 and BytesRcvd=0 and AvgDownloadSpeed=0");
    EXPECT_TRUE(Contains(deletePlan, "USING INDEX LogMarkerRows")) << deletePlan;
    const std::string quotaPlan =
        QueryPlan(db,
                  "select sum(BytesSent+BytesRcvd)/(1024*1024.0) as loggedVolume from Log "
                  "where DateAndTimeStart > ?",
                  {"2024-05-01 00:00:00"});
    // COVERING means that the sum is answered from the index alone, so LogByStart must hold both
    // byte columns besides the start. Taking one out would send the query back to the table.
    EXPECT_TRUE(Contains(quotaPlan, "SEARCH Log USING COVERING INDEX LogByStart")) << quotaPlan;
}

TEST(SummaryViews, SumInFractionsOfAKilobyteByThePeriodARowStartsIn) {
    ProgramFolder folder;
    // Few bytes per row, so whole-number division would lose them all.
    folder.InsertLogRow({"2023-12-31 22:00:00", "2024-01-01 03:00:00", 100, 300, 1.0});
    // Starts on 20 May and ends on the 21st, and counts wholly on the 20th. With the next row that
    // day has 1000 + 1 = 1001 bytes received, 500 + 12 = 512 sent and a speed of (2 + 4.5) / 2 =
    // 3.25.
    folder.InsertLogRow({"2024-05-20 18:00:00", "2024-05-21 08:00:00", 500, 1000, 2.0});
    folder.InsertLogRow({"2024-05-20 09:00:00", "2024-05-20 10:00:00", 12, 1, 4.5});
    // A row without traffic still makes a period: 21 May appears among the days, and the zero
    // counts in the average for May, (2 + 4.5 + 0) / 3.
    folder.InsertLogRow({"2024-05-21 00:00:00", "2024-05-21 00:00:00", 0, 0, 0});
    folder.InsertLogRow({"2024-06-02 12:00:00", "2024-06-02 13:00:00", 2048, 1024, 8.0});
    platform::DbConnection db = folder.Connect();

    const std::vector<Summary> days = Read(db, "DownloadPerDay");
    ASSERT_EQ(days.size(), 4u);
    EXPECT_EQ(days[0].DDate, 20240602);
    EXPECT_EQ(days[1].DDate, 20240521);
    EXPECT_EQ(days[2].DDate, 20240520);
    EXPECT_DOUBLE_EQ(days[2].KBDown, 1001 / 1024.0);
    EXPECT_DOUBLE_EQ(days[2].KBUp, 512 / 1024.0);
    EXPECT_DOUBLE_EQ(days[2].AvgDown, 3.25);
    // The first row ends in 2024 but started on 31 December, so its day, month and year are all
    // those of 2023.
    EXPECT_EQ(days[3].DDate, 20231231);
    EXPECT_DOUBLE_EQ(days[3].KBDown, 300 / 1024.0);

    // View and column names are written in another case on purpose, as SQLite ignores it. The
    // lower bound leaves 2 June and 21 May; the record set stands on the first row, whose Gdate
    // reads back as midnight of that day.
    platform::DbRecordset gdate = db.OpenRecordset(
        "select gdate,avgdown from DownloadPerday where ddate >= ? order by ddate "
        "desc",
        {20240521});
    ASSERT_EQ(gdate.RecordCount(), 2);
    EXPECT_EQ(DbDateFromText(gdate.Field("Gdate").ToText()), LocalAt("2024-06-02 00:00:00"));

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
    // The whole of 2024: 1000 + 1 + 0 + 1024 = 2025 bytes received and 500 + 12 + 0 + 2048 = 2560
    // sent.
    EXPECT_DOUBLE_EQ(years[0].KBDown, 2025 / 1024.0);
    EXPECT_DOUBLE_EQ(years[0].KBUp, 2560 / 1024.0);
    EXPECT_EQ(years[1].DDate, 2023);

    platform::DbRecordset top =
        db.OpenRecordset("select * from DownloadPerWeek order by ddate desc limit 2");
    EXPECT_EQ(top.RecordCount(), 2);
    // 2 June 2024 is a Sunday and so opens a new week. Week 1 ends on Saturday 6 January, week 2
    // starts on the 7th, and 21 weeks later week 23 starts on 2 June.
    EXPECT_EQ(top.Field("DDate").ToInt64(), 202423);
}

// Week 1 runs from 1 January to the first Saturday, however short that is, and each Sunday starts
// the next. In 2000 it is a single day, week 2 starts on 2 January, and 31 December, 364 days
// later, opens week 54.
TEST(SummaryViews, WeekOneHoldsTheFirstOfJanuaryAndWeeksStartOnSunday) {
    struct Case {
        const char* day;
        std::int64_t week;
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
    ProgramFolder folder;
    for (const Case& c : cases) {
        // Leaves the one row of this case in the log, so the view must give exactly one week.
        // Without it the weeks of earlier cases would pile up and the count below would fail.
        folder.ClearLog();
        folder.InsertLogRow({c.day, c.day, 1, 1, 1});
        platform::DbConnection db = folder.Connect();
        const std::vector<Summary> weeks = Read(db, "DownloadPerWeek");
        ASSERT_EQ(weeks.size(), 1u);
        EXPECT_EQ(weeks[0].DDate, c.week) << c.day;
    }
}

TEST(SummaryViews, TheLatestPeriodsAreFoundThroughAnIndex) {
    ProgramFolder folder;
    platform::DbConnection db = folder.Connect();
    // Pairs each view with the index that should find its latest periods. The log is empty here;
    // the check is about the plan, not about rows.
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
        const std::string plan = QueryPlan(
            db,
            std::string("SELECT * FROM ") + c.view + " WHERE DDate >= ? ORDER BY DDate DESC LIMIT 12",
            {202001});
        // SEARCH means that SQLite seeks into the index and doesn't scan the table, and "LogPer"
        // that the view reads a summary table and not Log. The " (" after the name keeps a longer
        // index name with the same beginning from passing.
        EXPECT_TRUE(Contains(plan, "SEARCH LogPer") &&
                    Contains(plan, std::string("USING INDEX ") + c.index + " ("))
            << c.view << ":\n"
            << plan;
    }
}
