// The traffic database's helpers: its connection string, opening it, the
// date texts for labels and for storage, the run marker and the one source of
// the per-day query.

#include "store/TrafficDb.h"

#include <gtest/gtest.h>

#include <QLocale>

#include "platform/Db.h"
#include "startup/DataLocation.h"
#include "startup/MonitorState.h"
#include "support/Fixtures.h"

using fixtures::At;
using fixtures::TempProgramFolder;

namespace {

class DefaultLocale {
  public:
    explicit DefaultLocale(const char* name) { fixtures::UseLocale(QLocale(name)); }
    ~DefaultLocale() {
        QLocale::setDefault(QLocale::system());
        platform::SetUserRegion(std::nullopt);
    }
};

}  // namespace

TEST(FormatDbDate, RendersThePatternWithTheUsersSeparators) {
    const QDateTime when = At("2024-03-07 05:04:09");
    struct Case {
        const char* locale;
        QString pattern;
        QString expected;
    };
    const Case cases[] = {
        {"de_DE", "yyyy/mm/dd hh:nn:ss", "2024.03.07 05:04:09"},
        {"de_DE", "dd/mm", "07.03"},
        {"de_DE", "dd mmm yyyy", "07 März 2024"},
        {"de_DE", "mm-dd-yyyy 00:00:00", "03-07-2024 00:00:00"},
        {"fi_FI", "mm-dd-yyyy 00:00:00", "03-07-2024 00.00.00"},
        {"en_US", "yyyy/mm/dd hh:nn:ss", "2024/03/07 05:04:09"},
        {"en_US", "mmm dd, yyyy", "Mar 07, 2024"},
        {"en_US", "yyyymmdd", "20240307"},
        {"fi_FI", "hh:nn", "05.04"},
        {"fr_FR", "dd/mm/yyyy", "07/03/2024"},
        // The C locale writes dates with blanks only; the slash stays.
        {"C", "yyyy/mm/dd hh:nn:ss", "2024/03/07 05:04:09"},
        {"C", "Week of dd/mm (x)", "Week of 07/03 (x)"},
    };
    for (const Case& c : cases) {
        DefaultLocale locale(c.locale);
        EXPECT_EQ(FormatDbDate(when, c.pattern), c.expected)
            << c.locale << " " << c.pattern.toStdString();
    }
    DefaultLocale german("de_DE");
    EXPECT_EQ(FormatDbDate(when), "2024.03.07 05:04:09");
}

TEST(DbDateText, IsTheSortableStoredFormAndReadsBack) {
    const QDateTime when = At("2024-05-21 00:00:30");
    EXPECT_EQ(DbDateText(when), "2024-05-21 00:00:30");
    EXPECT_EQ(DbDateFromText(QStringLiteral("2024-05-21 00:00:30")), when);
    EXPECT_EQ(DbDateFromText(QStringLiteral("2024-05-21")), At("2024-05-21 00:00:00"));
    EXPECT_FALSE(DbDateFromText(QStringLiteral("21.05.2024")).isValid());
    EXPECT_FALSE(DbDateFromText(QString()).isValid());
    EXPECT_LT(DbDateText(At("2024-05-09 23:00:00")), DbDateText(At("2024-05-10 01:00:00")));
}

TEST(TrafficDb, ConnectionStringNamesTheFileInTheProgramFolder) {
    EXPECT_EQ(TrafficConnectionString("/opt/Bytewell"),
              "Provider=Microsoft.Jet.OLEDB.4.0;Data Source=/opt/Bytewell/Bytewell.mdb;");
    EXPECT_EQ(TrafficConnectionString("/tmp/a;b"),
              "Provider=Microsoft.Jet.OLEDB.4.0;Data Source=\"/tmp/a;b/Bytewell.mdb\";");
}

TEST(TrafficDb, OpensOnTheStateConnectionStringWithItsBufferSize) {
    TempProgramFolder folder;
    DbConnection db = OpenTrafficDb();
    EXPECT_EQ(db.OpenRecordset("PRAGMA cache_size").Field("cache_size").toInt(),
              -kDefaultBufferSize);
    DbConnection save = OpenTrafficDb(kSaveBufferSize);
    EXPECT_EQ(save.OpenRecordset("PRAGMA cache_size").Field("cache_size").toInt(),
              -kSaveBufferSize);

    State().ConnectionString =
        TrafficConnectionString((folder.Folder() + "/nowhere").toStdString());
    EXPECT_THROW(OpenTrafficDb(), DbError);
}

TEST(TrafficDb, CurrentPerDayQueryIsTheDeliveredOne) {
    TempProgramFolder folder;
    const QString query = QString::fromStdString(CurrentDownloadPerDayQuery());
    EXPECT_TRUE(query.startsWith("SELECT ")) << query.toStdString();
    EXPECT_FALSE(query.contains(';'));
    EXPECT_TRUE(query.contains("AS Gdate"));
    DbConnection db = folder.Connect();
    EXPECT_EQ(db.Catalog().View("DownloadPerDay").CommandText, query);
}

TEST(TrafficDb, RunMarkerIsNowTwiceWithZerosAndIgnoresFailures) {
    TempProgramFolder folder;
    fixtures::FixedClock clock(At("2024-05-21 14:30:05"));
    DbConnection db = OpenTrafficDb();
    InsertRunMarker(db);
    db.Close();
    EXPECT_NO_THROW(InsertRunMarker(db));
    const std::vector<fixtures::LogRow> rows = folder.LogRows();
    ASSERT_EQ(rows.size(), 1u);
    EXPECT_EQ(rows[0], (fixtures::LogRow{"2024-05-21 14:30:05", "2024-05-21 14:30:05", 0, 0, 0}));
}
