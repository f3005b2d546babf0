// The session save on a real database: the rows it writes, the new session it
// starts, its trace, and what it keeps when the database cannot be written.

#include <gtest/gtest.h>
#include <sqlite3.h>

#include <QFile>
#include <QLocale>
#include <cmath>
#include <limits>

#include "platform/LocalTime.h"
#include "platform/Region.h"
#include "startup/MonitorState.h"
#include "store/TrafficDb.h"
#include "support/Fixtures.h"

using fixtures::At;
using fixtures::LocalAt;
using fixtures::FixedClock;
using fixtures::LogRow;
using fixtures::TempProgramFolder;

namespace {

void StartSession(const QString& start, double sent, double rcvd, double avg) {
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
    std::int64_t AvgDown;
    bool operator==(const Snapshot&) const = default;
};

Snapshot Take() {
    const MonitorState& s = State();
    return {s.RecvTotal, s.SentTotal,         s.RecvBase,    s.SentBase,     s.RecvPrev,
            s.SentPrev,  s.LoggedVolumeCache, s.SampleCount, s.SessionStart, s.AvgDown.Raw()};
}

void ExpectNewSession(const QString& start) {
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
        TempProgramFolder folder;
        FixedClock clock(At(c.now));
        StartSession(c.start, 1500, 9000, 12.5);
        ASSERT_TRUE(SaveSession());
        EXPECT_EQ(folder.LogRows(), c.rows);
        ExpectNewSession(c.nextStart);
    }
}

TEST(SaveSession, NextSaveDeletesTheRowsWithoutTraffic) {
    TempProgramFolder folder;
    FixedClock clock(At("2024-05-21 09:00:00"));
    DbConnection db = OpenTrafficDb();
    InsertRunMarker(db);
    db.Close();
    folder.InsertLogRow(At("2024-05-20 10:00:00"), At("2024-05-20 11:00:00"), 0, 0, 3.5);
    folder.InsertLogRow(At("2024-05-20 11:00:00"), At("2024-05-20 12:00:00"), 0, 7, 0);

    StartSession("2024-05-21 09:00:00", 0, 0, 0);
    clock.Set(At("2024-05-21 10:00:00"));
    ASSERT_TRUE(SaveSession());
    const std::vector<LogRow> afterFirst = folder.LogRows();
    ASSERT_EQ(afterFirst.size(), 3u);
    EXPECT_EQ(afterFirst[2], (LogRow{"2024-05-21 09:00:00", "2024-05-21 10:00:00", 0, 0, 0}));

    clock.Set(At("2024-05-21 11:00:00"));
    State().SentTotal += 100;
    ASSERT_TRUE(SaveSession());
    EXPECT_EQ(folder.LogRows(),
              (std::vector<LogRow>{{"2024-05-20 10:00:00", "2024-05-20 11:00:00", 0, 0, 3.5},
                                   {"2024-05-20 11:00:00", "2024-05-20 12:00:00", 0, 7, 0},
                                   {"2024-05-21 10:00:00", "2024-05-21 11:00:00", 100, 0, 0}}));
}

TEST(SaveSession, NewSessionStartsAtTheClockReadAfterTheRowsEnd) {
    TempProgramFolder folder;
    QDateTime now = At("2024-05-21 10:30:00");
    platform::SetLocalClock([&now] {
        const QDateTime reading = now;
        now = now.addSecs(1);
        return platform::LocalDateTime::FromMSecsSinceEpoch(reading.toMSecsSinceEpoch());
    });
    StartSession("2024-05-21 10:00:00", 1, 2, 0.0001);
    ASSERT_TRUE(SaveSession());
    platform::SetLocalClock({});
    EXPECT_EQ(folder.LogRows(),
              (std::vector<LogRow>{{"2024-05-21 10:00:00", "2024-05-21 10:30:00", 1, 2, 0.0001}}));
    EXPECT_EQ(State().SessionStart, LocalAt("2024-05-21 10:30:01"));
}

TEST(SaveSession, CountersThatAreNegativeOrNotANumberCountAsZero) {
    TempProgramFolder folder;
    FixedClock clock(At("2024-05-21 10:30:00"));
    StartSession("2024-05-21 10:00:00", 0, 0, 1.25);
    State().SentTotal = std::numeric_limits<double>::quiet_NaN();
    State().SentBase = -40;
    State().RecvTotal = 700;
    State().RecvBase = -5;
    ASSERT_TRUE(SaveSession());
    EXPECT_EQ(folder.LogRows(),
              (std::vector<LogRow>{{"2024-05-21 10:00:00", "2024-05-21 10:30:00", 0, 700, 1.25}}));
    EXPECT_EQ(State().SentTotal, 0);
    EXPECT_EQ(State().SentBase, 0);
    EXPECT_EQ(State().RecvBase, 700);
}

TEST(SaveSession, TracesEachStepWhenDebugging) {
    struct Case {
        const char* locale;
        const char* start;
        const char* now;
        QStringList lines;
    };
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
    platform::Region german;
    german.Decimal = ",";
    german.Group = ".";
    german.DateSeparator = ".";
    german.ShortDate = "dd.MM.yy";
    german.LongTime = "HH:mm:ss";
    for (const Case& c : cases) {
        SCOPED_TRACE(c.locale);
        TempProgramFolder folder;
        QLocale::setDefault(QLocale(c.locale));
        platform::SetUserRegion(std::string(c.locale) == "C" ? platform::Region{} : german);
        QFile old(folder.TracePath());
        ASSERT_TRUE(old.open(QIODevice::WriteOnly));
        old.write("earlier line\r\n");
        old.close();

        FixedClock clock(At(c.now));
        StartSession(c.start, 1500, 9000, 12.5);
        State().DebugMode = true;
        ASSERT_TRUE(SaveSession());
        QLocale::setDefault(QLocale::system());
        platform::SetUserRegion(std::nullopt);

        EXPECT_EQ(folder.TraceText(), "earlier line\r\n" + c.lines.join("\r\n") + "\r\n");
    }
}

TEST(SaveSession, WritesNoTraceWithoutDebugMode) {
    TempProgramFolder folder;
    FixedClock clock(At("2024-05-21 10:30:00"));
    StartSession("2024-05-21 10:00:00", 1, 1, 1);
    ASSERT_TRUE(SaveSession());
    EXPECT_FALSE(QFile::exists(folder.TracePath()));
}

TEST(SaveSession, AReadOnlyDatabaseLosesNothingAndTheNextSaveWritesItOnce) {
    TempProgramFolder folder;
    FixedClock clock(At("2024-05-21 10:30:00"));
    folder.InsertLogRow(At("2024-05-21 08:00:00"), At("2024-05-21 08:00:00"), 0, 0, 0);
    StartSession("2024-05-21 10:00:00", 1500, 9000, 12.5);
    State().DebugMode = true;
    const Snapshot before = Take();
    {
        fixtures::ReadOnlyPath readOnly(folder.DatabasePath());
        if (!readOnly.ok()) GTEST_SKIP() << "the file system cannot make the file read-only";
        EXPECT_FALSE(SaveSession());
        EXPECT_EQ(Take(), before);
    }
    EXPECT_TRUE(folder.TraceText().contains(": Save failed, the session stays unsaved: "))
        << folder.TraceText().toStdString();
    EXPECT_EQ(folder.LogRows().size(), 1u);

    clock.Set(At("2024-05-21 11:00:00"));
    State().SentTotal += 500;
    ASSERT_TRUE(SaveSession());
    EXPECT_EQ(
        folder.LogRows(),
        (std::vector<LogRow>{{"2024-05-21 10:00:00", "2024-05-21 11:00:00", 2000, 9000, 12.5}}));
    ExpectNewSession("2024-05-21 11:00:00");
}

TEST(SaveSession, AFailureAfterTheDayClosingRowUndoesTheWholeSave) {
    TempProgramFolder folder;
    // The day marker is the save's last write; refusing it leaves the
    // day-closing row written in the same transaction.
    folder.Execute(
        "CREATE TRIGGER RefuseMarker BEFORE INSERT ON Log WHEN NEW.BytesSent = 0 AND "
        "NEW.BytesRcvd = 0 BEGIN SELECT RAISE(ABORT, 'disk is full'); END");
    FixedClock clock(At("2024-05-21 00:00:30"));
    StartSession("2024-05-20 18:00:00", 1500, 9000, 12.5);
    const Snapshot before = Take();
    EXPECT_FALSE(SaveSession());
    EXPECT_EQ(Take(), before);
    EXPECT_TRUE(folder.LogRows().empty());

    folder.Execute("DROP TRIGGER RefuseMarker");
    clock.Set(At("2024-05-21 00:00:40"));
    ASSERT_TRUE(SaveSession());
    EXPECT_EQ(folder.LogRows(),
              (std::vector<LogRow>{{"2024-05-20 18:00:00", "2024-05-20 23:59:59", 1500, 9000, 12.5},
                                   {"2024-05-21 00:00:00", "2024-05-21 00:00:00", 0, 0, 0}}));
    ExpectNewSession("2024-05-21 00:00:00");
}

TEST(SaveSession, ADatabaseAnotherCopyKeepsLockedFailsTheSaveWithoutLoss) {
    TempProgramFolder folder;
    fixtures::ShortBusyTimeout shortWait;
    FixedClock clock(At("2024-05-21 10:30:00"));
    StartSession("2024-05-21 10:00:00", 1500, 9000, 12.5);
    const Snapshot before = Take();

    sqlite3* other = nullptr;
    sqlite3_open_v2(folder.DatabasePath().toUtf8().constData(), &other, SQLITE_OPEN_READWRITE,
                    nullptr);
    ASSERT_EQ(
        sqlite3_exec(other, "BEGIN IMMEDIATE; DELETE FROM settings", nullptr, nullptr, nullptr),
        SQLITE_OK);
    EXPECT_FALSE(SaveSession());
    EXPECT_EQ(Take(), before);
    sqlite3_exec(other, "COMMIT", nullptr, nullptr, nullptr);
    sqlite3_close_v2(other);

    ASSERT_TRUE(SaveSession());
    EXPECT_EQ(
        folder.LogRows(),
        (std::vector<LogRow>{{"2024-05-21 10:00:00", "2024-05-21 10:30:00", 1500, 9000, 12.5}}));
}
