// The CSV writer behind the export, on a real database with known rows:
// every line, number and byte, whatever the user's locale.

#include "store/LogCsv.h"

#include <gtest/gtest.h>

#include <QLocale>
#include <vector>

#include "platform/Db.h"
#include "support/ExportHistory.h"
#include "support/Fixtures.h"

using fixtures::At;
using fixtures::InsertExportHistory;
using fixtures::kExportHeader;
using fixtures::kExportHistoryCsv;
using fixtures::TempProgramFolder;

namespace {

struct NumberCase {
    double number;
    const char* text;
};

class CsvNumberTest : public ::testing::TestWithParam<NumberCase> {};

TEST_P(CsvNumberTest, TruncatesToTwoDecimalsWithAPoint) {
    fixtures::LocaleScope german(QLocale(QLocale::German, QLocale::Germany));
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
                         }));

TEST(LogCsv, WritesEveryViewNewestFirstWithCrLfWhateverTheLocale) {
    TempProgramFolder folder;
    InsertExportHistory(folder);
    fixtures::LocaleScope german(QLocale(QLocale::German, QLocale::Germany));
    DbConnection db = folder.Connect();
    for (int view = 0; view < kExportViewCount; ++view) {
        SCOPED_TRACE(view);
        EXPECT_EQ(LogCsv(db, view), kExportHistoryCsv[view].toStdString());
    }
    fixtures::UseLocale(QLocale::c());
}

TEST(LogCsv, AnEmptyLogGivesTheHeaderAloneAndAnUnknownViewFails) {
    TempProgramFolder folder;
    DbConnection db = folder.Connect();
    for (int view = 0; view < kExportViewCount; ++view) EXPECT_EQ(LogCsv(db, view), kExportHeader.toStdString());
    EXPECT_THROW(LogCsv(db, 4), DbError);
    EXPECT_THROW(LogCsv(db, -1), DbError);
}

TEST(LogCsv, ExportsEveryPeriodNotOnlyTheLatestTwelve) {
    TempProgramFolder folder;
    folder.FillLog(400, At("2024-01-01 12:00:00"), 86400);
    DbConnection db = folder.Connect();
    const QList<QByteArray> days = QByteArray::fromStdString(LogCsv(db, 0)).split('\n');
    ASSERT_EQ(days.size(), 402);  // the header, 400 days and the empty text after the last CR LF
    EXPECT_EQ(days[1], "20250203,4.88,0.97,12.50\r");
    EXPECT_EQ(days[400], "20240101,4.88,0.97,12.50\r");
    const auto lines = [](const std::string& csv) { return std::count(csv.begin(), csv.end(), '\n'); };
    EXPECT_EQ(lines(LogCsv(db, 1)), 1 + 53 + 6);  // 2024 has 53 weeks
    EXPECT_EQ(lines(LogCsv(db, 2)), 1 + 14);
}

}  // namespace
