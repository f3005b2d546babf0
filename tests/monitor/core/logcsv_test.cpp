// The CSV writer behind the export, on a real database with known rows:
// every line, number and byte, whatever the user's locale.
// core-test: portable

#include "store/LogCsv.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <string>
#include <vector>

#include "platform/Database.h"
#include "support/portable/ExportHistory.h"
#include "support/portable/ProgramFolder.h"

using fixtures::InsertExportHistory;
using fixtures::kExportHeaderText;
using fixtures::kExportHistoryText;
using fixtures::LocalAt;
using fixtures::ProgramFolder;

namespace {

struct NumberCase {
    double number;
    const char* text;
};

class CsvNumberTest : public ::testing::TestWithParam<NumberCase> {};

// Truncating has to cope with binary fractions: 2.675 is stored slightly below its written value
// and gives 2.67 in any case, while 99.995 must not round up to 100.00. A small negative such as
// -0.001 loses its sign together with its digits, and the overflow of 1e300 * 1e300 to infinity is
// written as 0.00.
TEST_P(CsvNumberTest, TruncatesToTwoDecimalsWithAPoint) {
    // German numbers use a decimal comma, which in a CSV line would split one number into two
    // fields.
    fixtures::RegionScope german(fixtures::GermanRegion());
    EXPECT_EQ(CsvNumber(GetParam().number), GetParam().text);
}

INSTANTIATE_TEST_SUITE_P(Numbers, CsvNumberTest,
                         ::testing::ValuesIn(std::vector<NumberCase>{
                             {12.05, "12.05"},
                             {3.999, "3.99"},
                             {7, "7.00"},
                             {0.07, "0.07"},
                             {0.0703125, "0.07"},
                             {1234.56, "1234.56"},
                             {2.675, "2.67"},
                             {99.995, "99.99"},
                             {0, "0.00"},
                             {1234567.891, "1234567.89"},
                             {5e12 + 0.25, "5000000000000.25"},
                             {-3.999, "-3.99"},
                             {-0.001, "0.00"},
                             {(3.25 + 0 + 7) / 3, "3.41"},
                             {1e300 * 1e300, "0.00"},
                         }));

TEST(LogCsv, WritesEveryViewNewestFirstWithCrLfWhateverTheLocale) {
    ProgramFolder folder;
    InsertExportHistory(folder);
    // The region changes only after the history is in the database, so it bears on the export and
    // not on the inserted rows.
    fixtures::RegionScope german(fixtures::GermanRegion());
    platform::DbConnection db = folder.Connect();
    for (int view = 0; view < kExportViewCount; ++view) {
        SCOPED_TRACE(view);
        EXPECT_EQ(LogCsv(db, view), kExportHistoryText[view]);
    }
}

TEST(LogCsv, AnEmptyLogGivesTheHeaderAloneAndAnUnknownViewFails) {
    ProgramFolder folder;
    platform::DbConnection db = folder.Connect();
    for (int view = 0; view < kExportViewCount; ++view) EXPECT_EQ(LogCsv(db, view), kExportHeaderText);
    // View 3 is still a valid one, so 4 and -1 lie just outside the range. They must throw, since
    // a header alone already means an empty log.
    EXPECT_THROW(LogCsv(db, 4), DbError);
    EXPECT_THROW(LogCsv(db, -1), DbError);
}

TEST(LogCsv, ExportsEveryPeriodNotOnlyTheLatestTwelve) {
    ProgramFolder folder;
    // One row a day, 86400 seconds apart: the 400th falls on 2025-02-03. Starting at noon keeps
    // each row on its own date even if summer time moves it by an hour.
    folder.FillLog(400, LocalAt("2024-01-01 12:00:00"), 86400);
    platform::DbConnection db = folder.Connect();
    const std::string csv = LogCsv(db, 0);
    std::vector<std::string> days;
    // The bound is <= so that the empty piece after the final line feed is collected too. When
    // find returns npos, min turns it into the text's size, and the next start lies past the end.
    // Each line keeps its carriage return.
    for (std::size_t from = 0; from <= csv.size();) {
        const std::size_t end = std::min(csv.find('\n', from), csv.size());
        days.push_back(csv.substr(from, end - from));
        from = end + 1;
    }
    ASSERT_EQ(days.size(), 402u);  // the header, 400 days and the empty text after the last CR LF
    EXPECT_EQ(days[1], "20250203,4.88,0.97,12.50\r");
    EXPECT_EQ(days[400], "20240101,4.88,0.97,12.50\r");
    const auto lines = [](const std::string& text) {
        return std::count(text.begin(), text.end(), '\n');
    };
    // Weeks are cut at the turn of the year: 53 for 2024 and 6 up to 3 February 2025, plus the
    // header line.
    EXPECT_EQ(lines(LogCsv(db, 1)), 1 + 53 + 6);  // 2024 has 53 weeks
    // Twelve months of 2024 and two of 2025.
    EXPECT_EQ(lines(LogCsv(db, 2)), 1 + 14);
}

TEST(LogCsv, TheRunningSessionBelongsToTheNewestPeriodAlone) {
    ProgramFolder folder;
    InsertExportHistory(folder);
    platform::DbConnection db = folder.Connect();
    // The two numbers are bytes sent and received of the session still running: 10240 bytes are 10
    // of the 13.07 KB down, and 2048 bytes are 2 of the 2.50 KB up. The 2025 line must not change.
    EXPECT_EQ(LogCsv(db, 3, 2048, 10240),
              "Period,KBDown,KBUp,AvgSpeed\r\n"
              "2026,13.07,2.50,8.02\r\n"
              "2025,1244.56,79.90,3.41\r\n");
    EXPECT_EQ(LogCsv(db, 3, -5, -5), kExportHistoryText[3]) << "no negative session";
}

}  // namespace
