// The session save on a real database: the rows it writes, the new session it
// starts, its trace, and what it keeps when the database cannot be written.
// core-test: portable

#include <gtest/gtest.h>
#include <sqlite3.h>

#include <cmath>
#include <limits>
#include <string>
#include <vector>

#include "platform/Database.h"
#include "platform/Files.h"
#include "platform/LocalTime.h"
#include "platform/Region.h"
#include "startup/MonitorState.h"
#include "store/TrafficDb.h"
#include "support/portable/ProgramFolder.h"

using fixtures::LocalAt;
using fixtures::LogRow;
using fixtures::ProgramFolder;
using StillClock = fixtures::StillClock;

namespace {

// Puts a running session into State(). The totals lie above large bases, so a row must hold the
// difference: 1500 sent means a total of 1,001,500. The previous readings, the cache of 512.5,
// MaxDown and SampleCount get values other than zero, so it shows which of them a save resets and
// which it leaves alone.
void StartSession(const char* start, double sent, double rcvd, double avg) {
    MonitorState& s = State();
    s.SessionStart = LocalAt(start);
    s.SentBase = 1'000'000;
    s.RecvBase = 3'000'000;
    s.SentTotal = s.SentBase + sent;
    s.RecvTotal = s.RecvBase + rcvd;
    s.SentPrev = s.SentTotal - 10;
    s.RecvPrev = s.RecvTotal - 20;
    s.AvgDown = avg;
    s.MaxDown = 99;
    s.SampleCount = 42;
    s.LoggedVolumeCache = 512.5;
}

// The fields a save may change, for comparing before and after.
struct Snapshot {
    double RecvTotal, SentTotal, RecvBase, SentBase, RecvPrev, SentPrev, LoggedVolumeCache,
        SampleCount;
    platform::LocalDateTime SessionStart;
    // Held as the raw integer, so the average is compared exactly.
    std::int64_t AvgDown;
    bool operator==(const Snapshot&) const = default;
};

Snapshot Take() {
    const MonitorState& s = State();
    // The values are matched by position, so their order must follow the fields of Snapshot. Two
    // swapped doubles would still compile.
    return {s.RecvTotal, s.SentTotal,         s.RecvBase,    s.SentBase,     s.RecvPrev,
            s.SentPrev,  s.LoggedVolumeCache, s.SampleCount, s.SessionStart, s.AvgDown.Raw()};
}

// A new session moves the bases up to the totals and leaves the totals running, so no traffic
// counted between two saves is lost. The emptied cache makes the next quota reading query the log,
// which now holds the saved row. 42 and 99 are the values StartSession put in and must survive.
void ExpectNewSession(const char* start) {
    const MonitorState& s = State();
    EXPECT_EQ(s.SessionStart, LocalAt(start));
    EXPECT_EQ(s.SentBase, s.SentTotal);
    EXPECT_EQ(s.RecvBase, s.RecvTotal);
    EXPECT_EQ(double(s.AvgDown), 0);
    EXPECT_EQ(s.SentPrev, 0);
    EXPECT_EQ(s.RecvPrev, 0);
    EXPECT_EQ(s.LoggedVolumeCache, 0);
    EXPECT_EQ(s.SampleCount, 42);
    EXPECT_EQ(double(s.MaxDown), 99);
}

}  // namespace

TEST(SaveSession, WritesTheSessionAsTheClockAndTheDayBoundaryDecide) {
    struct Case {
        const char* name;
        const char* start;
        const char* now;
        std::vector<LogRow> rows;
        const char* nextStart;
    };
    // The day is closed only when the clock is in the first minute after midnight and the session
    // began on an earlier day. The row then ends at 23:59:59 of the day before, a row of zeros
    // marks 00:00:00, and the new session starts at midnight although the clock says 00:00:30.
    // From 00:01:00 on, one row simply runs across midnight.
    const Case cases[] = {
        {"ordinary save",
         "2024-05-21 10:00:00",
         "2024-05-21 10:30:00",
         {{"2024-05-21 10:00:00", "2024-05-21 10:30:00", 1500, 9000, 12.5}},
         "2024-05-21 10:30:00"},
        {"first minute of a new day closes the day",
         "2024-05-20 18:00:00",
         "2024-05-21 00:00:30",
         {{"2024-05-20 18:00:00", "2024-05-20 23:59:59", 1500, 9000, 12.5},
          {"2024-05-21 00:00:00", "2024-05-21 00:00:00", 0, 0, 0}},
         "2024-05-21 00:00:00"},
        {"a session over several days closes the day before",
         "2024-05-18 18:00:00",
         "2024-05-21 00:00:00",
         {{"2024-05-18 18:00:00", "2024-05-20 23:59:59", 1500, 9000, 12.5},
          {"2024-05-21 00:00:00", "2024-05-21 00:00:00", 0, 0, 0}},
         "2024-05-21 00:00:00"},
        {"08:00 after a night asleep is one row",
         "2024-05-20 18:00:00",
         "2024-05-21 08:00:00",
         {{"2024-05-20 18:00:00", "2024-05-21 08:00:00", 1500, 9000, 12.5}},
         "2024-05-21 08:00:00"},
        {"00:01 is past the first minute",
         "2024-05-20 18:00:00",
         "2024-05-21 00:01:00",
         {{"2024-05-20 18:00:00", "2024-05-21 00:01:00", 1500, 9000, 12.5}},
         "2024-05-21 00:01:00"},
        {"00:00:30 of a session begun the same day is ordinary",
         "2024-05-21 00:00:10",
         "2024-05-21 00:00:30",
         {{"2024-05-21 00:00:10", "2024-05-21 00:00:30", 1500, 9000, 12.5}},
         "2024-05-21 00:00:30"},
        {"new year's midnight",
         "2024-12-31 20:00:00",
         "2025-01-01 00:00:01",
         {{"2024-12-31 20:00:00", "2024-12-31 23:59:59", 1500, 9000, 12.5},
          {"2025-01-01 00:00:00", "2025-01-01 00:00:00", 0, 0, 0}},
         "2025-01-01 00:00:00"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // A new folder for each case, so LogRows() holds the rows of this save alone.
        ProgramFolder folder;
        StillClock clock(LocalAt(c.now));
        StartSession(c.start, 1500, 9000, 12.5);
        ASSERT_TRUE(SaveSession());
        EXPECT_EQ(folder.LogRows(), c.rows);
        ExpectNewSession(c.nextStart);
    }
}

TEST(SaveSession, NextSaveDeletesTheRowsWithoutTraffic) {
    ProgramFolder folder;
    StillClock clock(LocalAt("2024-05-21 09:00:00"));
    platform::DbConnection db = OpenTrafficDb();
    InsertRunMarker(db);
    db.Close();
    // Neither row may be deleted: the first has no bytes but an average, the second has 7 bytes
    // received. Only a row with zeros in all three columns counts as being without traffic.
    folder.InsertLogRow({"2024-05-20 10:00:00", "2024-05-20 11:00:00", 0, 0, 3.5});
    folder.InsertLogRow({"2024-05-20 11:00:00", "2024-05-20 12:00:00", 0, 7, 0});

    StartSession("2024-05-21 09:00:00", 0, 0, 0);
    clock.Set(LocalAt("2024-05-21 10:00:00"));
    ASSERT_TRUE(SaveSession());
    const std::vector<LogRow> afterFirst = folder.LogRows();
    // The run marker has gone and the two rows above stay. The third is this save's own row of
    // zeros, which survives because the deletion covers only rows from before it.
    ASSERT_EQ(afterFirst.size(), 3u);
    EXPECT_EQ(afterFirst[2], (LogRow{"2024-05-21 09:00:00", "2024-05-21 10:00:00", 0, 0, 0}));

    clock.Set(LocalAt("2024-05-21 11:00:00"));
    // The first save set the base to the total, so these 100 bytes are the whole volume of the
    // second session.
    State().SentTotal += 100;
    ASSERT_TRUE(SaveSession());
    EXPECT_EQ(folder.LogRows(),
              (std::vector<LogRow>{{"2024-05-20 10:00:00", "2024-05-20 11:00:00", 0, 0, 3.5},
                                   {"2024-05-20 11:00:00", "2024-05-20 12:00:00", 0, 7, 0},
                                   {"2024-05-21 10:00:00", "2024-05-21 11:00:00", 100, 0, 0}}));
}

TEST(SaveSession, NewSessionStartsAtTheClockReadAfterTheRowsEnd) {
    ProgramFolder folder;
    platform::LocalDateTime now = LocalAt("2024-05-21 10:30:00");
    // Each reading moves the clock on by a second. The first gives the end of the row, 10:30:00,
    // and the next the start of the new session, 10:30:01, so the two can be told apart.
    platform::SetLocalClock([&now] {
        const platform::LocalDateTime reading = now;
        now = now.AddSecs(1);
        return reading;
    });
    StartSession("2024-05-21 10:00:00", 1, 2, 0.0001);
    ASSERT_TRUE(SaveSession());
    // The clock holds a reference to the local variable now and has to be dropped before that goes
    // out of scope.
    platform::SetLocalClock({});
    EXPECT_EQ(folder.LogRows(),
              (std::vector<LogRow>{{"2024-05-21 10:00:00", "2024-05-21 10:30:00", 1, 2, 0.0001}}));
    EXPECT_EQ(State().SessionStart, LocalAt("2024-05-21 10:30:01"));
}

TEST(SaveSession, CountersThatAreNegativeOrNotANumberCountAsZero) {
    ProgramFolder folder;
    StillClock clock(LocalAt("2024-05-21 10:30:00"));
    StartSession("2024-05-21 10:00:00", 0, 0, 1.25);
    // NaN and -40 both become 0, so nothing is sent. On the received side the base of -5 becomes 0
    // as well, and the row holds 700 and not 705.
    State().SentTotal = std::numeric_limits<double>::quiet_NaN();
    State().SentBase = -40;
    State().RecvTotal = 700;
    State().RecvBase = -5;
    ASSERT_TRUE(SaveSession());
    EXPECT_EQ(folder.LogRows(),
              (std::vector<LogRow>{{"2024-05-21 10:00:00", "2024-05-21 10:30:00", 0, 700, 1.25}}));
    EXPECT_EQ(State().SentTotal, 0);
    EXPECT_EQ(State().SentBase, 0);
    // The base takes the cleaned total, as after an ordinary save.
    EXPECT_EQ(State().RecvBase, 700);
}

TEST(SaveSession, TracesEachStepWhenDebugging) {
    struct Case {
        const char* locale;
        const char* start;
        const char* now;
        std::vector<std::string> lines;
    };
    // The first case is an ordinary save and is traced as Step2b, the second closes a day and is
    // traced as Step2a. Date separators and the decimal mark follow the user's region, so the same
    // average reads 12.5 in one and 12,5 in the other.
    const Case cases[] = {
        {"C",
         "2024-05-21 10:00:00",
         "2024-05-21 10:30:00",
         {"21 May 2024 10:30:00: Step1", "21 May 2024 10:30:00: Step2b",
          "Step2b: 2024/05/21 10:00:00", "Step2b: 2024/05/21 10:30:00", "Step2b: 1500",
          "Step2b: 9000", "Step2b: 12.5", "21 May 2024 10:30:00: Step2",
          "21 May 2024 10:30:00: Done"}},
        {"de_DE",
         "2024-05-20 10:00:00",
         "2024-05-21 00:00:30",
         {"21.05.24 00:00:30: Step1", "21.05.24 00:00:30: Step2a", "Step2a: 2024.05.20 10:00:00",
          "Step2a: 2024.05.20 23:59:59", "Step2a: 1500", "Step2a: 9000", "Step2a: 12,5",
          "21.05.24 00:00:30: Step2", "21.05.24 00:00:30: Done"}},
    };
    // The German region as the system gives it.
    platform::Region german = fixtures::GermanRegion();
    german.ShortDate = "dd.MM.yy";
    german.LongTime = "HH:mm:ss";
    for (const Case& c : cases) {
        SCOPED_TRACE(c.locale);
        ProgramFolder folder;
        fixtures::RegionScope region(std::string(c.locale) == "C" ? platform::Region{} : german);
        // A trace that is there already must be added to and not replaced.
        ASSERT_TRUE(fixtures::WriteAll(folder.TracePath(), "earlier line\r\n"));

        StillClock clock(LocalAt(c.now));
        StartSession(c.start, 1500, 9000, 12.5);
        State().DebugMode = true;
        ASSERT_TRUE(SaveSession());

        std::string expected = "earlier line\r\n";
        // Each line ends in CR LF, on all systems.
        for (const std::string& line : c.lines) expected += line + "\r\n";
        EXPECT_EQ(folder.TraceText(), expected);
    }
}

TEST(SaveSession, WritesNoTraceWithoutDebugMode) {
    ProgramFolder folder;
    StillClock clock(LocalAt("2024-05-21 10:30:00"));
    StartSession("2024-05-21 10:00:00", 1, 1, 1);
    ASSERT_TRUE(SaveSession());
    // The file is not even created, which is stricter than finding it empty.
    EXPECT_EQ(platform::KindOf(folder.TracePath()), platform::PathKind::Missing);
}

TEST(SaveSession, AReadOnlyDatabaseLosesNothingAndTheNextSaveWritesItOnce) {
    ProgramFolder folder;
    StillClock clock(LocalAt("2024-05-21 10:30:00"));
    // A row of zeros that a successful save would delete. It is still there after the failed one,
    // which shows that the deletion did not take effect either.
    folder.InsertLogRow({"2024-05-21 08:00:00", "2024-05-21 08:00:00", 0, 0, 0});
    StartSession("2024-05-21 10:00:00", 1500, 9000, 12.5);
    // With tracing on, the failure leaves a line that can be checked.
    State().DebugMode = true;
    const Snapshot before = Take();
    {
        // The file is read-only just until the end of this block, so the second save below can
        // write.
        fixtures::ReadOnlyFile readOnly(folder.DatabasePath());
        if (!readOnly.Ok()) GTEST_SKIP() << "the file system cannot make the file read-only";
        EXPECT_FALSE(SaveSession());
        EXPECT_EQ(Take(), before);
    }
    // Only the fixed part of the line is looked for; the reason after it depends on the system.
    EXPECT_NE(folder.TraceText().find(": Save failed, the session stays unsaved: "),
              std::string::npos)
        << folder.TraceText();
    EXPECT_EQ(folder.LogRows().size(), 1u);

    clock.Set(LocalAt("2024-05-21 11:00:00"));
    // The unsaved volume goes on growing: 1500 and 500 make 2000, written once in a single row
    // that still starts at 10:00:00.
    State().SentTotal += 500;
    ASSERT_TRUE(SaveSession());
    EXPECT_EQ(
        folder.LogRows(),
        (std::vector<LogRow>{{"2024-05-21 10:00:00", "2024-05-21 11:00:00", 2000, 9000, 12.5}}));
    ExpectNewSession("2024-05-21 11:00:00");
}

TEST(SaveSession, AFailureAfterTheDayClosingRowUndoesTheWholeSave) {
    ProgramFolder folder;
    // The day marker is the save's last write; refusing it leaves the
    // day-closing row written in the same transaction.
    folder.Execute(
        "CREATE TRIGGER RefuseMarker BEFORE INSERT ON Log WHEN NEW.BytesSent = 0 AND "
        "NEW.BytesRcvd = 0 BEGIN SELECT RAISE(ABORT, 'disk is full'); END");
    StillClock clock(LocalAt("2024-05-21 00:00:30"));
    StartSession("2024-05-20 18:00:00", 1500, 9000, 12.5);
    const Snapshot before = Take();
    EXPECT_FALSE(SaveSession());
    EXPECT_EQ(Take(), before);
    // The day-closing row, which the trigger let through, was rolled back with the rest. Had it
    // stayed, the retry would log the same volume twice.
    EXPECT_TRUE(folder.LogRows().empty());

    folder.Execute("DROP TRIGGER RefuseMarker");
    // Still inside the first minute, so the retry closes the day again and writes both rows.
    clock.Set(LocalAt("2024-05-21 00:00:40"));
    ASSERT_TRUE(SaveSession());
    EXPECT_EQ(folder.LogRows(),
              (std::vector<LogRow>{{"2024-05-20 18:00:00", "2024-05-20 23:59:59", 1500, 9000, 12.5},
                                   {"2024-05-21 00:00:00", "2024-05-21 00:00:00", 0, 0, 0}}));
    ExpectNewSession("2024-05-21 00:00:00");
}

TEST(SaveSession, ADatabaseAnotherCopyKeepsLockedFailsTheSaveWithoutLoss) {
    ProgramFolder folder;
    // Without this the save would wait out the usual busy time before it gives up.
    fixtures::ShortBusyTimeout shortWait;
    StillClock clock(LocalAt("2024-05-21 10:30:00"));
    StartSession("2024-05-21 10:00:00", 1500, 9000, 12.5);
    const Snapshot before = Take();

    sqlite3* other = nullptr;
    // A second connection plays the other copy. BEGIN IMMEDIATE takes the write lock at once, and
    // the open transaction holds it until the COMMIT.
    sqlite3_open_v2(folder.DatabasePath().c_str(), &other, SQLITE_OPEN_READWRITE, nullptr);
    ASSERT_EQ(
        sqlite3_exec(other, "BEGIN IMMEDIATE; DELETE FROM settings", nullptr, nullptr, nullptr),
        SQLITE_OK);
    EXPECT_FALSE(SaveSession());
    EXPECT_EQ(Take(), before);
    sqlite3_exec(other, "COMMIT", nullptr, nullptr, nullptr);
    sqlite3_close_v2(other);

    // The lock is free and the clock has not moved, so the same session goes in whole, as if the
    // first attempt had not been made.
    ASSERT_TRUE(SaveSession());
    EXPECT_EQ(
        folder.LogRows(),
        (std::vector<LogRow>{{"2024-05-21 10:00:00", "2024-05-21 10:30:00", 1500, 9000, 12.5}}));
}
