// The eight summaries read from a real database file with known Log rows, and
// the report made of them.
// core-test: portable

#include "store/Statistics.h"

#include <gtest/gtest.h>
#include <time.h>

#include <string>

#include "platform/Database.h"
#include "support/portable/ProgramFolder.h"
#include "support/portable/SummariesFromLog.h"

using fixtures::LocalAt;
using fixtures::ProgramFolder;

namespace {

// A double, though Insert takes whole bytes: 2 * kMB is exactly 2097152, so nothing is lost in the
// conversion. The per-day volumes are expected in units of kMB, those per week, month and year in
// units of kGB.
constexpr double kMB = 1024.0 * 1024.0;
constexpr double kGB = kMB * 1024.0;
// Goes into each request that Read builds, so the 15-day window doesn't move with the machine's
// clock. It is a Sunday, and so the first day of a week in the weekly summaries.
const platform::Date kToday(2026, 12, 20);

// Connects anew on each call, so a test can insert rows, read, insert more and read again. The
// defaults give a table with the total column, speeds in kB and no unsaved traffic. A DbError from
// the read passes through to the caller, which the missing-view test needs.
SummaryTable Read(const ProgramFolder& folder, Summary summary, bool withTotal = true,
                  bool kbit = false, double sent = 0, double received = 0) {
    platform::DbConnection db = folder.Connect();
    SummaryRequest request;
    request.summary = summary;
    request.withTotal = withTotal;
    request.kbitMode = kbit;
    request.unsavedSent = sent;
    request.unsavedReceived = received;
    request.today = kToday;
    return ReadSummary(db, request);
}

// Times are local text, traffic is in bytes and the average in kB per second. The session lasts 60
// seconds; a row counts in the period it starts in, so the end has no effect on the expected sums.
void Insert(const ProgramFolder& folder, const std::string& start, std::int64_t sent,
            std::int64_t rcvd, double avg) {
    folder.InsertLogRow(LocalAt(start), LocalAt(start).AddSecs(60), sent, rcvd, avg);
}

// Picks one series out of the rows, oldest period first. In a volume table 0 is upload, 1 download
// and 2 the total; a table read without the total has no column 2, and a speed table has column 0
// alone.
std::vector<double> Column(const SummaryTable& table, int column) {
    std::vector<double> values;
    for (const auto& row : table.values) values.push_back(row[static_cast<std::size_t>(column)]);
    return values;
}

TEST(Statistics, AnEmptyLogHasNoPeriodsInAnySummary) {
    ProgramFolder folder;
    // The numbers are relied on here: 0 to 3 are the volumes per day, week, month and year, and 4
    // to 7 the speeds in the same order.
    for (int i = 0; i < kSummaryCount; ++i) {
        const SummaryTable table = Read(folder, static_cast<Summary>(i));
        EXPECT_EQ(table.RowCount(), 0) << i;
        EXPECT_TRUE(table.values.empty()) << i;
        // The series are named even when there are no rows: three for a volume with its total, one
        // for a speed.
        EXPECT_EQ(table.series.size(), i < 4 ? 3 : 1) << i;
        EXPECT_TRUE(MakeReport(table, platform::Region()).rows.empty());
    }
}

TEST(Statistics, DaysRunWithoutGapsFromTheOldestToTheNewestInTheLast15Days) {
    ProgramFolder folder;
    Insert(folder, "2026-12-05 23:59:00", 999 * 1024, 999 * 1024, 9);  // before the window
    // The two sessions of 8 December add up to 1 + 0.5 = 1.5 MB sent and 3 + 1 = 4 MB received.
    // Their speed is the plain mean (10 + 20) / 2 = 15; weighting by the bytes received would give
    // 12.5.
    Insert(folder, "2026-12-08 10:00:00", 1024 * 1024, 3 * 1024 * 1024, 10);
    Insert(folder, "2026-12-08 18:00:00", 512 * 1024, 1024 * 1024, 20);
    // A session that starts at midnight sharp belongs to the day that begins then.
    Insert(folder, "2026-12-11 00:00:00", 0, 2 * 1024 * 1024, 40);
    Insert(folder, "2026-12-13 08:00:00", 1024, 1024, 5);

    const SummaryTable volume = Read(folder, Summary::VolumePerDay);
    EXPECT_EQ(volume.series, std::vector<std::string>({"Upload", "Download", "Total"}));
    // The list runs from the first to the last logged day inside the window, not over the whole
    // window: it starts on the 8th, not the 6th, and ends on the 13th, not today. The days between
    // without a row are filled in with zeros.
    EXPECT_EQ(volume.periods, std::vector<std::string>({"08/12", "09/12", "10/12", "11/12", "12/12", "13/12"}));
    // Exact comparison works because the byte counts divided by powers of two have exact binary
    // values: 1024 bytes are 1.0 / 1024 MB.
    EXPECT_EQ(Column(volume, 0), std::vector<double>({1.5, 0, 0, 0, 0, 1.0 / 1024}));
    EXPECT_EQ(Column(volume, 1), std::vector<double>({4, 0, 0, 2, 0, 1.0 / 1024}));
    EXPECT_EQ(Column(volume, 2), std::vector<double>({5.5, 0, 0, 2, 0, 2.0 / 1024}));

    const SummaryTable speed = Read(folder, Summary::SpeedPerDay);
    EXPECT_EQ(speed.series, std::vector<std::string>({"Avg Down"}));
    EXPECT_EQ(speed.periods, volume.periods);
    EXPECT_EQ(Column(speed, 0), std::vector<double>({15, 0, 0, 40, 0, 5}));

    // The window starts 14 days before today: 6 December is in it, 5 December is not.
    Insert(folder, "2026-12-06 00:00:00", 0, 1024 * 1024, 1);
    // Rows at both edges of the window stretch the list to its full length, 6 to 20 December,
    // which is 15 days.
    Insert(folder, "2026-12-20 23:00:00", 1024 * 1024, 0, 1);
    // Without the total the table loses its third series and each row its third value.
    const SummaryTable full = Read(folder, Summary::VolumePerDay, false);
    EXPECT_EQ(full.RowCount(), 15);
    EXPECT_EQ(full.periods.front(), "06/12");
    EXPECT_EQ(full.periods.back(), "20/12");
    EXPECT_EQ(full.series, std::vector<std::string>({"Upload", "Download"}));
    EXPECT_EQ(full.values.back(), std::vector<double>({1, 0}));
}

TEST(Statistics, DayLabelsUseTheUsersDateSeparator) {
    ProgramFolder folder;
    Insert(folder, "2026-12-08 10:00:00", 1024, 1024, 1);
    platform::Region german;
    german.DateSeparator = ".";
    // The region must be set before the read, since the finished table already holds the labels as
    // text.
    platform::SetUserRegion(german);
    const SummaryTable table = Read(folder, Summary::SpeedPerDay);
    // Takes the override away again, so that later tests in the same process don't inherit the
    // German separator.
    platform::SetUserRegion(std::nullopt);
    EXPECT_EQ(table.periods, std::vector<std::string>({"08.12"}));
}

// Local midnight of 6 September doesn't exist in this zone, so a list built by stepping from
// midnight to midnight could lose or repeat that day. It has no row of its own and must still
// appear between its neighbours.
TEST(Statistics, ADayWhoseMidnightDaylightSavingSkipsHasItsLabel) {
    // In Chile the clocks went from 00:00 to 01:00 on 6 September 2026.
#ifdef _WIN32
    GTEST_SKIP() << "Windows takes its time zone from the system, not from TZ";
#else
    // Kept as an optional, so that a variable that was unset is unset again afterwards and not
    // left empty.
    const std::optional<std::string> zone = fixtures::Environment("TZ");
    fixtures::SetEnvironment("TZ", "America/Santiago");
    // The C library takes up a changed TZ when tzset runs, so the call follows the change here and
    // again after the restore.
    tzset();
    ProgramFolder folder;
    Insert(folder, "2026-09-05 10:00:00", 1024, 1024, 1);
    Insert(folder, "2026-09-07 10:00:00", 1024, 1024, 1);
    platform::DbConnection db = folder.Connect();
    // Built by hand because Read fixes today at 20 December, and these September rows would lie
    // outside its window. The summary is left at its default, which is one per day, as the
    // expected labels show.
    SummaryRequest request;
    request.today = platform::Date(2026, 9, 7);
    const SummaryTable table = ReadSummary(db, request);
    fixtures::SetEnvironment("TZ", zone);
    tzset();
    EXPECT_EQ(table.periods, std::vector<std::string>({"05/09", "06/09", "07/09"}));
#endif
}

// Weeks start on Sunday and are cut at New Year. 27 to 31 December 2026 is week 53, and the Friday
// and Saturday that follow are week 1 of 2027, although all seven days lie in one calendar week.
// All three rows are later than kToday and still count: these summaries don't stop at today.
TEST(Statistics, AWeekAcrossNewYearIsTwoWeeksOfTwoYears) {
    ProgramFolder folder;
    Insert(folder, "2026-12-27 12:00:00", 0, 1024 * 1024, 2);    // Sunday: week 53 begins
    Insert(folder, "2026-12-31 12:00:00", kMB, 2 * kMB, 4);      // Thursday, week 53
    Insert(folder, "2027-01-02 12:00:00", 3 * kMB, 4 * kMB, 6);  // Saturday, week 1 of 2027
    const SummaryTable weeks = Read(folder, Summary::VolumePerWeek);
    // Week 53 comes before week 01, so the order follows year and week together and not the number
    // in the label.
    EXPECT_EQ(weeks.periods, std::vector<std::string>({"Wk 53", "Wk 01"}));
    // Weekly volumes are in GB, so 1 MB reads as 1.0 / 1024. Week 53 received 1 + 2 = 3 MB, and
    // its speed below is (2 + 4) / 2 = 3.
    EXPECT_EQ(Column(weeks, 0), std::vector<double>({1.0 / 1024, 3.0 / 1024}));
    EXPECT_EQ(Column(weeks, 1), std::vector<double>({3.0 / 1024, 4.0 / 1024}));
    EXPECT_EQ(Column(weeks, 2), std::vector<double>({4.0 / 1024, 7.0 / 1024}));
    EXPECT_EQ(Column(Read(folder, Summary::SpeedPerWeek), 0), std::vector<double>({3, 6}));

    EXPECT_EQ(Read(folder, Summary::VolumePerMonth).periods, std::vector<std::string>({"12/2026", "01/2027"}));
    EXPECT_EQ(Read(folder, Summary::SpeedPerYear).periods, std::vector<std::string>({"2026", "2027"}));
}

TEST(Statistics, WeeksMonthsAndYearsShowTheLatest12PeriodsOrFewer) {
    ProgramFolder folder;
    // Each month's speed is its own number, so a value tells which month it came from. With
    // January 2026 as 13 there are 13 months, one more than the summary shows, and January 2025
    // has to drop out.
    for (int month = 1; month <= 12; ++month)
        Insert(folder, "2025-" + std::string(month < 10 ? "0" : "") + std::to_string(month) +
                           "-15 12:00:00",
               0, 1024 * 1024, month);
    Insert(folder, "2026-01-15 12:00:00", 0, 1024 * 1024, 13);
    const SummaryTable months = Read(folder, Summary::SpeedPerMonth);
    ASSERT_EQ(months.RowCount(), 12);
    EXPECT_EQ(months.periods.front(), "02/2025");
    EXPECT_EQ(months.periods.back(), "01/2026");
    EXPECT_EQ(months.values.front(), std::vector<double>({2}));
    EXPECT_EQ(months.values.back(), std::vector<double>({13}));
    // Two logged years give two rows: a short history is not padded to 12.
    EXPECT_EQ(Read(folder, Summary::VolumePerYear).periods, std::vector<std::string>({"2025", "2026"}));
    // The 13 sessions lie in 13 different weeks, of which the latest 12 remain.
    EXPECT_EQ(Read(folder, Summary::VolumePerWeek).RowCount(), 12);
}

// Traffic of the running session is not in Log yet; it arrives in the request as bytes and is
// added to the last row. For 20 December that makes 1 + 3 = 4 MB sent and 2 + 5 = 7 MB received,
// with a total of 11. The 18th and the empty 19th stay as logged.
TEST(Statistics, TheRunningSessionCountsInTheNewestVolumePeriodOnly) {
    ProgramFolder folder;
    Insert(folder, "2026-12-18 12:00:00", kMB, 2 * kMB, 4);
    Insert(folder, "2026-12-20 09:00:00", kMB, 2 * kMB, 8);
    const double sent = 3 * kMB;
    const double received = 5 * kMB;

    const SummaryTable days = Read(folder, Summary::VolumePerDay, true, false, sent, received);
    EXPECT_EQ(days.values.front(), std::vector<double>({1, 2, 3}));
    EXPECT_EQ(days.values[1], std::vector<double>({0, 0, 0}));
    EXPECT_EQ(days.values.back(), std::vector<double>({4, 7, 11}));

    const SummaryTable stacked = Read(folder, Summary::VolumePerDay, false, false, sent, received);
    EXPECT_EQ(stacked.values.back(), std::vector<double>({4, 7}));

    const SummaryTable months = Read(folder, Summary::VolumePerMonth, true, false, sent, received);
    ASSERT_EQ(months.RowCount(), 1);
    // Both days fall in one month, and the unsaved traffic is added once: 1 + 1 + 3 = 5 MB sent
    // and 2 + 2 + 5 = 9 MB received, given in GB.
    EXPECT_EQ(months.values.back(), std::vector<double>({5.0 / 1024, 9.0 / 1024, 14.0 / 1024}));

    // Unsaved bytes carry no speed, so the newest day keeps its logged average of 8.
    EXPECT_EQ(Read(folder, Summary::SpeedPerDay, true, false, sent, received).values.back(),
              std::vector<double>({8}));
}

TEST(Statistics, KbitModeGivesSpeedsInKbitPerSecond) {
    ProgramFolder folder;
    Insert(folder, "2026-12-20 09:00:00", kMB, 2 * kMB, 12.5);
    for (Summary summary : {Summary::SpeedPerDay, Summary::SpeedPerWeek, Summary::SpeedPerMonth,
                            Summary::SpeedPerYear}) {
        // The factor is 1024 * 8 / 1000 = 8.192: a kB has 1024 bytes and a kbit 1000 bits, so 12.5
        // kB per second are 102.4 kbit per second.
        EXPECT_DOUBLE_EQ(Read(folder, summary, true, true).values.back()[0], 12.5 * 8.192);
        EXPECT_DOUBLE_EQ(Read(folder, summary, true, false).values.back()[0], 12.5);
    }
    // Volumes are not speeds.
    EXPECT_EQ(Read(folder, Summary::VolumePerDay, true, true).values.back(),
              std::vector<double>({1, 2, 3}));
}

TEST(Statistics, AMonthOfAFewBytesReadsAsZeroInTheReport) {
    ProgramFolder folder;
    Insert(folder, "2026-11-03 09:00:00", 72, 0, 0.5);  // 0.0703125 KB
    const SummaryTable months = Read(folder, Summary::VolumePerMonth);
    ASSERT_EQ(months.RowCount(), 1);
    // The table keeps the tiny value, about 0.00000007 GB. Rounding happens when the report turns
    // it into text, where three decimals leave a plain 0.
    EXPECT_DOUBLE_EQ(months.values[0][0], 72.0 / kGB);
    const Report report = MakeReport(months, platform::Region());
    EXPECT_EQ(report.headers, std::vector<std::string>({"Period", "Up", "Down", "Total"}));
    ASSERT_EQ(report.rows.size(), 1u);
    EXPECT_EQ(report.rows[0], std::vector<std::string>({"11/2026", "0", "0", "0"}));
}

TEST(Statistics, ASpeedReportHasTwoNamedColumns) {
    ProgramFolder folder;
    Insert(folder, "2026-12-19 09:00:00", kMB, 2 * kMB, 12.3456);
    Insert(folder, "2026-12-20 09:00:00", kMB, 2 * kMB, 1000.5);
    const Report report =
        MakeReport(Read(folder, Summary::SpeedPerDay, true, true), fixtures::GermanRegion());
    // The header row has four cells for a speed too, the last two empty, while the data rows have
    // two. Code that walks both must not assume equal lengths.
    EXPECT_EQ(report.headers, std::vector<std::string>({"Period", "Avg Down", "", ""}));
    ASSERT_EQ(report.rows.size(), 2u);
    EXPECT_EQ(report.rows[0], std::vector<std::string>({"19/12", "101,135"}));  // 12.3456 x 8.192 = 101.1351
    // 1000.5 x 8.192 = 8196.096, written with the region's decimal comma but without a thousands
    // separator.
    EXPECT_EQ(report.rows[1], std::vector<std::string>({"20/12", "8196,096"}));
}

// The volume per month needs the DownloadPerMonth view, and its loss must surface as an exception
// and not as an empty table. The yearly summary still works, so it doesn't depend on the monthly
// view.
TEST(Statistics, AMissingViewIsADatabaseError) {
    ProgramFolder folder;
    folder.Execute("DROP VIEW DownloadPerMonth");
    EXPECT_THROW(Read(folder, Summary::VolumePerMonth), DbError);
    EXPECT_NO_THROW(Read(folder, Summary::VolumePerYear));
}

struct ValueCase {
    // Becomes part of the test's name, so it must be unique in the table and hold letters, digits
    // or underscores only, as GoogleTest requires.
    const char* name;
    double value;
    bool german;
    const char* text;
};

class ReportValueTest : public ::testing::TestWithParam<ValueCase> {};

TEST_P(ReportValueTest, RoundsToThreeDecimalsHalvesToEven) {
    const ValueCase& c = GetParam();
    const platform::Region region = c.german ? fixtures::GermanRegion() : platform::Region();
    EXPECT_EQ(ReportValueText(c.value, region), c.text);
}

const ValueCase kValueCases[] = {
    {"Whole", 42, false, "42"},
    {"HalfDownToEven", 0.0625, false, "0.062"},
    {"HalfUpToEven", 0.1875, false, "0.188"},
    {"Shortest", 2.5, false, "2.5"},
    {"NoGrouping", 1234567.25, false, "1234567.25"},
    {"TinyIsZero", 0.0000687, false, "0"},
    {"TinyNegativeIsZero", -0.0001, false, "0"},
    {"GermanDecimalComma", 1234.5, true, "1234,5"},
    {"GermanThreeDecimals", 0.0703125, true, "0,07"},
};

INSTANTIATE_TEST_SUITE_P(Values, ReportValueTest, ::testing::ValuesIn(kValueCases),
                         [](const auto& info) { return std::string(info.param.name); });

// The kbit flag changes the unit of the speed titles and leaves the volume titles alone, where the
// day is in MB and the year in GB. The number 8 is the first past the eight summaries and gives an
// empty title.
TEST(Statistics, SummaryTitlesFollowKbitMode) {
    EXPECT_EQ(SummaryTitle(Summary::VolumePerDay, true), "Volume Per Day (MB)");
    EXPECT_EQ(SummaryTitle(Summary::VolumePerYear, false), "Volume Per Year (GB)");
    EXPECT_EQ(SummaryTitle(Summary::SpeedPerDay, true), "Avg Speed per Day (Kbps)");
    EXPECT_EQ(SummaryTitle(Summary::SpeedPerMonth, false), "Avg Speed per Month (kBps)");
    EXPECT_EQ(SummaryTitle(static_cast<Summary>(8), false), "");
}

}  // namespace

// A long history read the way the summaries read it (the latest periods only)
// gives what summing Log itself gives for those periods, also where the log
// has a gap among them or is younger than 12 periods.
struct HistoryCase {
    const char* name;
    const char* first;     // the first day logged
    const char* gapFrom;   // days logged nothing, or empty
    const char* gapUntil;  // the day after the gap
};

class LongHistoryTest : public ::testing::TestWithParam<HistoryCase> {};

// Fills Log with a fixed pattern, then compares the weekly, monthly and yearly summaries with sums
// taken straight from Log. Row n falls on day n / 2, at 06:00 when n is even and at 18:00 when it
// is odd, and lasts an hour. The byte counts and speeds are computed from n, so a failure repeats
// exactly.
TEST_P(LongHistoryTest, TheLatestPeriodsAreTheSumsOverLog) {
    const HistoryCase& c = GetParam();
    ProgramFolder folder;
    // Two sessions a day, each its own bytes, from the first day to today.
    folder.Execute(
        "WITH RECURSIVE d(n) AS (SELECT 0 UNION ALL SELECT n + 1 FROM d "
        "WHERE date(?1, '+' || ((n + 1) / 2) || ' days') <= '2026-12-20') "
        "INSERT INTO Log SELECT datetime(?1, '+' || (n / 2) || ' days', "
        "'+' || (6 + 12 * (n % 2)) || ' hours'), datetime(?1, '+' || (n / 2) || "
        "' days', '+' || (7 + 12 * (n % 2)) || ' hours'), 1000 + n * 37 % 5000, "
        "90000 + n * 7919 % 100000, 1 + n % 13 FROM d",
        {c.first});
    // Guards against a fill that quietly stops early, which would leave almost nothing to compare.
    // Even the shortest history, from 2 November, has 49 days and so 98 rows.
    ASSERT_GT(folder.LogRows().size(), 2u * 16) << "two sessions a day, from the first day on";
    // The bounds compare as text: a start on the day gapUntil is longer than the bare date and
    // sorts after it, so that day is kept. The views are answered from LogPer tables, so this also
    // checks that those follow a delete from Log.
    if (*c.gapFrom) {
        folder.Execute("DELETE FROM Log WHERE DateAndTimeStart >= ? AND DateAndTimeStart < ?",
                       {c.gapFrom, c.gapUntil});
    }
    platform::DbConnection db = folder.Connect();
    // Weeks, months and years; view + 4 is the speed of the same period. Days are left out because
    // their summary fills gaps and has a window of 15 days, not the latest 12 logged periods.
    for (int view = 1; view < 4; ++view) {
        SCOPED_TRACE(view);
        platform::DbRecordset log =
            db.OpenRecordset(std::string(fixtures::kSummariesFromLog[view]) + " LIMIT 12");
        const SummaryTable volume = Read(folder, static_cast<Summary>(view));
        const SummaryTable speed = Read(folder, static_cast<Summary>(view + 4));
        // These must stop the test, since the loop below uses the number of Log periods to index
        // the summary's rows.
        ASSERT_EQ(volume.RowCount(), log.RecordCount());
        ASSERT_EQ(speed.RowCount(), log.RecordCount());
        // The summaries are oldest first, the sums over Log newest first.
        int row = volume.RowCount() - 1;
        for (; !log.IsEOF(); log.MoveNext(), --row) {
            const std::string key = log.Field("DDate").ToText();
            SCOPED_TRACE(key);
            // The key is a number such as 202653, 202612 or 2026, and the label is cut from it:
            // "Wk 53", "12/2026" or "2026".
            const std::string label = view == 1   ? "Wk " + key.substr(key.size() - 2)
                                      : view == 2 ? key.substr(4, 2) + '/' + key.substr(0, 4)
                                                  : key;
            const auto r = static_cast<std::size_t>(row);
            EXPECT_EQ(volume.periods[r], label);
            // The Log sums are in KB, so dividing by kMB, which is 1024 * 1024, gives GB.
            EXPECT_DOUBLE_EQ(volume.values[r][0], log.Field("KBUp").ToDouble() / kMB);
            EXPECT_DOUBLE_EQ(volume.values[r][1], log.Field("KBDown").ToDouble() / kMB);
            // Looser than the volumes, because a mean whose sum was added up in another order can
            // differ in its last bits.
            EXPECT_NEAR(speed.values[r][0], log.Field("AVGDown").ToDouble(), 1e-9);
        }
    }
}

// TwelveYears touches 13 calendar years, so 2014 must drop out. AGapOfYears leaves six: 2012 to
// 2015, 2025 and 2026. YoungerThan12Weeks covers eight weeks, the last of them begun on 20
// December. AWeekAcrossNewYear leaves four: week 53 of 2025 and weeks 1, 51 and 52 of 2026.
const HistoryCase kHistories[] = {
    {"ThreeYears", "2024-01-01", "", ""},
    {"TwelveYears", "2014-06-15", "", ""},
    {"AGapAmongTheLatestWeeks", "2025-01-01", "2026-10-10", "2026-11-20"},
    {"AGapOfYears", "2012-03-01", "2016-01-01", "2025-06-01"},
    {"YoungerThan12Weeks", "2026-11-02", "", ""},
    {"AWeekAcrossNewYear", "2025-12-29", "2026-01-02", "2026-12-15"},
};

INSTANTIATE_TEST_SUITE_P(Histories, LongHistoryTest, ::testing::ValuesIn(kHistories),
                         [](const auto& info) { return std::string(info.param.name); });
