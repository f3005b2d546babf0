// The traffic database's helpers: its connection string, opening it, the
// date texts for labels and for storage, the run marker and the one source of
// the per-day query.
// core-test: portable

#include "store/TrafficDb.h"

#include <gtest/gtest.h>

#include "platform/Database.h"
#include "platform/Files.h"
#include "platform/Places.h"
#include "startup/DataLocation.h"
#include "startup/MonitorState.h"
#include "support/portable/Databases.h"
#include "support/portable/ProgramFolder.h"

using fixtures::LocalAt;
using fixtures::ProgramFolder;

// In a pattern "/" and ":" stand for the user's separators, while "-" and other characters stay as
// they are. "mm" is the month and "nn" the minute, in either case of letters.
TEST(FormatDbDate, RendersThePatternWithTheUsersSeparators) {
    const platform::LocalDateTime when = LocalAt("2024-03-07 05:04:09");
    const platform::Region german = fixtures::GermanRegion();
    platform::Region finnish;
    finnish.DateSeparator = ".";
    finnish.TimeSeparator = ".";
    const platform::Region english;
    struct Case {
        // A reference, so the regions above must outlive the table; they are declared before it
        // for that reason.
        const platform::Region& region;
        const char* pattern;
        const char* expected;
    };
    // The zeros in "mm-dd-yyyy 00:00:00" are plain text, but the colons between them are still
    // replaced, which gives 00.00.00 in the Finnish region. The German month name is expected in
    // UTF-8.
    const Case cases[] = {
        {german, "yyyy/mm/dd hh:nn:ss", "2024.03.07 05:04:09"},
        {german, "dd/mm", "07.03"},
        {german, "dd mmm yyyy", "07 M\xC3\xA4r 2024"},
        {german, "mm-dd-yyyy 00:00:00", "03-07-2024 00:00:00"},
        {finnish, "mm-dd-yyyy 00:00:00", "03-07-2024 00.00.00"},
        {english, "yyyy/mm/dd hh:nn:ss", "2024/03/07 05:04:09"},
        {english, "mmm dd, yyyy", "Mar 07, 2024"},
        {english, "yyyymmdd", "20240307"},
        {english, "YYYY/MM/DD HH:NN:SS", "2024/03/07 05:04:09"},
        {finnish, "hh:nn", "05.04"},
        {english, "Week of dd/mm (x)", "Week of 07/03 (x)"},
    };
    for (const Case& c : cases) {
        // Lasts for one pass of the loop, so no case sees the region of the one before.
        fixtures::RegionScope region(c.region);
        EXPECT_EQ(FormatDbDate(when, c.pattern), c.expected) << c.pattern;
    }
    fixtures::RegionScope region(german);
    // Without a pattern the result is that of "yyyy/mm/dd hh:nn:ss".
    EXPECT_EQ(FormatDbDate(when), "2024.03.07 05:04:09");
    // An invalid date-time doesn't throw: its date parts print as zeros and its time parts as -1.
    // Callers that must not show this have to check IsValid first.
    EXPECT_EQ(FormatDbDate(platform::LocalDateTime(), "yyyy/mm/dd hh:nn"), "0000.00.00 -1:-1")
        << "no date-time";
}

// The stored form is the same for every user, unlike the labels. Reading it back allows white
// space around the text and takes a bare date as midnight.
TEST(DbDateText, IsTheSortableStoredFormAndReadsBack) {
    const platform::LocalDateTime when = LocalAt("2024-05-21 00:00:30");
    EXPECT_EQ(DbDateText(when), "2024-05-21 00:00:30");
    EXPECT_EQ(DbDateFromText("2024-05-21 00:00:30"), when);
    EXPECT_EQ(DbDateFromText(" 2024-05-21 00:00:30\n"), when);
    EXPECT_EQ(DbDateFromText("2024-05-21"), LocalAt("2024-05-21 00:00:00"));
    // Parsing is strict: another order of the parts, a month 13, an hour 25 or a missing leading
    // zero gives an invalid value, not a corrected one.
    for (const char* text : {"21.05.2024", "", "2024-13-01", "2024-05-21 25:00:00", "2024-5-21"})
        EXPECT_FALSE(DbDateFromText(text).IsValid()) << text;
    EXPECT_EQ(DbDateText(platform::LocalDateTime()), "");
    // All parts have a fixed width, so text order is time order. Queries that compare
    // DateAndTimeStart with a text rely on this.
    EXPECT_LT(DbDateText(LocalAt("2024-05-09 23:00:00")), DbDateText(LocalAt("2024-05-10 01:00:00")));
}

TEST(TrafficDb, ConnectionStringNamesTheFileInTheProgramFolder) {
    const std::string file = std::string(1, platform::kPathSeparator) + "Bytewell.mdb";
    EXPECT_EQ(TrafficConnectionString("/opt/Bytewell"),
              "Provider=Microsoft.Jet.OLEDB.4.0;Data Source=/opt/Bytewell" + file + ";");
    // A semicolon separates the parts of a connection string, so a path that contains one is put
    // in quotes; otherwise the path would end at "/tmp/a".
    EXPECT_EQ(TrafficConnectionString("/tmp/a;b"),
              "Provider=Microsoft.Jet.OLEDB.4.0;Data Source=\"/tmp/a;b" + file + "\";");
}

TEST(TrafficDb, OpensOnTheStateConnectionStringWithItsBufferSize) {
    ProgramFolder folder;
    platform::DbConnection db = OpenTrafficDb();
    // SQLite reads a negative cache_size as an amount in KiB and a positive one as a number of
    // pages, hence the minus sign.
    EXPECT_EQ(db.OpenRecordset("PRAGMA cache_size").Field("cache_size").ToInt(),
              -kDefaultBufferSize);
    platform::DbConnection save = OpenTrafficDb(kSaveBufferSize);
    EXPECT_EQ(save.OpenRecordset("PRAGMA cache_size").Field("cache_size").ToInt(),
              -kSaveBufferSize);

    // The string is read from the state at each opening, so the change takes effect at once. A
    // folder that doesn't exist must give a DbError.
    State().ConnectionString = TrafficConnectionString(folder.Folder() + "/nowhere");
    EXPECT_THROW(OpenTrafficDb(), DbError);
}

TEST(TrafficDb, OpensAFolderWhoseNameNeedsQuotes) {
    ProgramFolder folder;
#ifdef _WIN32
    const std::string odd = folder.Folder() + "\\it's; odd";  // Windows takes no '"' in a name
#else
    // Combines what the quoting has to survive: a semicolon, both kinds of quotes and a space at
    // the end of the name.
    const std::string odd = folder.Folder() + "/it's; \"odd\" ";
#endif
    ASSERT_TRUE(platform::MakeFolders(odd));
    ASSERT_TRUE(fixtures::MakeDatabase(fixtures::FixtureFile("Bytewell.sql"),
                                       odd + platform::kPathSeparator + "Bytewell.mdb"));
    State().ConnectionString = TrafficConnectionString(odd);
    // This connection is a temporary that is gone at the end of the statement, so the next line
    // finds the row in the file itself and not in a shared connection.
    OpenTrafficDb().Execute("INSERT INTO settings VALUES ('here', 'yes')");
    EXPECT_EQ(OpenTrafficDb().OpenRecordset("select * from settings").RecordCount(), 1);
    EXPECT_TRUE(folder.LogRows().empty()) << "the folder's own database is another file";
    EXPECT_FALSE(folder.Setting("here"));
}

TEST(TrafficDb, CurrentPerDayQueryIsTheDeliveredOne) {
    ProgramFolder folder;
    const std::string query = CurrentDownloadPerDayQuery();
    // rfind with position 0 tests for a prefix: the query starts with SELECT, with nothing before
    // it.
    EXPECT_EQ(query.rfind("SELECT ", 0), 0u) << query;
    EXPECT_EQ(query.find(';'), std::string::npos);
    EXPECT_NE(query.find("AS Gdate"), std::string::npos);
    platform::DbConnection db = folder.Connect();
    const platform::DbView day = db.Catalog().View("DownloadPerDay");
    // The program's query and the view in the delivered database must be the same text, so a
    // change to one has to reach the other.
    EXPECT_EQ(day.CommandText, query);
    // Not the date of the old query that the start-up upgrade replaces.
    EXPECT_TRUE(day.DateModified.IsValid());
    EXPECT_NE(day.DateModified.GetDate().Year(), 2001);
    EXPECT_EQ(SchemaViewQuery("DownloadPerDa"), "") << "a view's name is matched whole";
    EXPECT_EQ(SchemaViewQuery("NoSuchView"), "");
    // Case is ignored in the name, but part of a name finds nothing.
    EXPECT_EQ(SchemaViewQuery("downloadperweek"), SchemaViewQuery("DownloadPerWeek"));
}

// A section starts with the line after its mark, here "--", and ends before the next one, so the
// table is in it and the views are not. An unknown name gives an empty text.
TEST(TrafficDb, SchemaSectionsAreTheLinesBetweenTheirMarks) {
    const std::string summary = SchemaSection("Per-day summary");
    EXPECT_EQ(summary.rfind("--\n", 0), 0u) << summary.substr(0, 40);
    EXPECT_NE(summary.find("CREATE TABLE LogPerDay"), std::string::npos);
    EXPECT_EQ(summary.find("CREATE VIEW"), std::string::npos);
    EXPECT_EQ(SchemaSection("No such part"), "");
}

TEST(TrafficDb, RunMarkerIsNowTwiceWithZerosAndIgnoresFailures) {
    ProgramFolder folder;
    fixtures::StillClock clock(LocalAt("2024-05-21 14:30:05"));
    platform::DbConnection db = OpenTrafficDb();
    InsertRunMarker(db);
    db.Close();
    // The connection is closed, so this insert can't succeed. The failure is swallowed, and the
    // single row found below is the one from the first call.
    EXPECT_NO_THROW(InsertRunMarker(db));
    const std::vector<fixtures::LogRow> rows = folder.LogRows();
    ASSERT_EQ(rows.size(), 1u);
    // Start and end are the same moment, and all three numbers are zero. That is the pattern by
    // which the delete of marker rows finds them.
    EXPECT_EQ(rows[0], (fixtures::LogRow{"2024-05-21 14:30:05", "2024-05-21 14:30:05", 0, 0, 0}));
}

// A stretch of failures begins with the first one noted and ends with NoteWriteSuccess. The
// message can be taken once per stretch: a further failure, even with another text, gives nothing
// until a write has succeeded.
TEST(TrafficDb, AWriteFailureIsSaidOnceAsASentence) {
    ProgramFolder folder;
    NoteWriteFailure("disk I/O error");
    EXPECT_EQ(TakeUnsaidWriteFailure(),
              "The traffic could not be written to the database: disk I/O error. It is kept and "
              "written as soon as the database takes it.");
    EXPECT_EQ(TakeUnsaidWriteFailure(), std::nullopt) << "said once";
    NoteWriteFailure("");
    EXPECT_EQ(TakeUnsaidWriteFailure(), std::nullopt) << "still the same stretch of failures";
    NoteWriteSuccess();
    // The reason becomes part of a sentence, so its outer spaces and its final full stop are
    // removed before the sentence's own is added.
    NoteWriteFailure(" database is locked.  ");
    EXPECT_EQ(TakeUnsaidWriteFailure(),
              "The traffic could not be written to the database: database is locked. It is kept "
              "and written as soon as the database takes it.");
    NoteWriteSuccess();
    NoteWriteFailure("");
    // An empty reason is replaced before it is stored, so the state never holds an empty failure
    // text after a failed write.
    EXPECT_EQ(State().WriteFailure, "unknown error");
}
