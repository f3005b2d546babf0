// The session journal on a real database: when it is written, that it changes
// together with the save's rows, and what a journal left behind becomes at
// the next start. The clock and the interface table are the test's.
// core-test: portable

#include "store/Journal.h"

#include <gtest/gtest.h>

#include <optional>
#include <string>
#include <vector>

#include "platform/Database.h"
#include "platform/Files.h"
#include "platform/IfTable.h"
#include "startup/MonitorState.h"
#include "store/TrafficDb.h"
#include "support/portable/ProgramFolder.h"

using fixtures::LocalAt;
using fixtures::LogRow;
using platform::IfRow;

namespace {

class JournalTest : public ::testing::Test {
  protected:
    void SetUp() override {
        folder_.emplace();
        folder_->ClearLog();
        clock_.emplace(LocalAt("2026-05-20 14:00:00"));
        platform::SetIfTableSource([this](std::vector<IfRow>& rows) {
            rows = table_;
            return tableReadable_;
        });
    }
    void TearDown() override {
        platform::SetIfTableSource({});
        clock_.reset();
        folder_.reset();
    }

    // A running session since 13:00 on eth0 (ifindex 2): 5,000 bytes in and
    // 700 out so far, as the tick leaves the state.
    void RunningSession() {
        MonitorState& s = State();
        s.SessionStart = LocalAt("2026-05-20 13:00:00");
        s.RecvBase = 100000;
        s.SentBase = 20000;
        s.RecvTotal = s.RecvPrev = 105000;
        s.SentTotal = s.SentPrev = 20700;
        s.AvgDown = 12.5;
        s.Counted = {{2, "eth0", 105000, 20700}};
        table_ = {{1, "lo", 0, 0}, {2, "eth0", 105000, 20700}};
        folder_->SetSetting("Adapter1", "eth0");
    }

    std::optional<JournalEntry> StoredJournal() const {
        platform::DbConnection db = folder_->Connect();
        platform::DbRecordset rs = db.OpenRecordset("select * from SessionJournal");
        if (rs.IsEOF()) return std::nullopt;
        JournalEntry e;
        e.SessionStart = DbDateFromText(rs.Field("SessionStart").ToText());
        e.WrittenAt = DbDateFromText(rs.Field("WrittenAt").ToText());
        e.BootId = rs.Field("BootId").ToText();
        e.RecvTotal = rs.Field("RecvTotal").ToDouble();
        e.SentTotal = rs.Field("SentTotal").ToDouble();
        e.RecvBase = rs.Field("RecvBase").ToDouble();
        e.SentBase = rs.Field("SentBase").ToDouble();
        e.AvgDown = rs.Field("AvgDown").ToDouble();
        e.Ended = rs.Field("Ended").ToInt64() != 0;
        rs.MoveNext();
        EXPECT_TRUE(rs.IsEOF()) << "the journal is one row";
        return e;
    }

    // The journal as a run killed now leaves it behind.
    void LeaveJournalBehind() {
        platform::DbConnection db = folder_->Connect();
        WriteJournal(db, JournalOfState());
        State() = Fresh();
    }
    // A new run's state on the same folder.
    static MonitorState Fresh() {
        MonitorState fresh;
        fresh.ConnectionString = State().ConnectionString;
        fresh.AppFolder = State().AppFolder;
        return fresh;
    }
    void Recover() {
        platform::DbConnection db = folder_->Connect();
        RecoverJournal(db);
    }

    std::optional<fixtures::ProgramFolder> folder_;
    std::optional<fixtures::StillClock> clock_;
    std::vector<IfRow> table_;
    bool tableReadable_ = true;
};

TEST_F(JournalTest, TheTickWritesItWhenTheSessionBeginsAndAtLeastEvery30Seconds) {
    RunningSession();
    State().JournalDue = true;
    JournalTick();
    std::optional<JournalEntry> j = StoredJournal();
    ASSERT_TRUE(j);
    EXPECT_EQ(j->SessionStart, LocalAt("2026-05-20 13:00:00"));
    EXPECT_EQ(j->WrittenAt, LocalAt("2026-05-20 14:00:00"));
    EXPECT_EQ(j->BootId, BootId());
    EXPECT_FALSE(j->BootId.empty());
    EXPECT_EQ(j->RecvTotal, 105000);
    EXPECT_EQ(j->RecvBase, 100000);
    EXPECT_EQ(j->SentTotal, 20700);
    EXPECT_EQ(j->SentBase, 20000);
    EXPECT_EQ(j->AvgDown, 12.5);
    EXPECT_FALSE(j->Ended);

    // Ticks in between leave it; the write comes before 30 seconds are up.
    for (int halfSeconds = 1; halfSeconds <= 60; ++halfSeconds) {
        clock_->Set(LocalAt("2026-05-20 14:00:00").AddMSecs(500 * halfSeconds));
        State().RecvTotal += 1000;
        JournalTick();
        if (StoredJournal()->WrittenAt != LocalAt("2026-05-20 14:00:00")) break;
    }
    j = StoredJournal();
    const std::int64_t lag = LocalAt("2026-05-20 14:00:00").MSecsTo(j->WrittenAt);
    EXPECT_GT(lag, 20000);
    EXPECT_LE(lag, 30000);
    EXPECT_EQ(j->RecvTotal, State().RecvTotal);
}

TEST_F(JournalTest, ASessionThatCountedNothingNewIsNotWrittenAgain) {
    RunningSession();
    State().JournalDue = true;
    JournalTick();
    const platform::LocalDateTime first = StoredJournal()->WrittenAt;
    clock_->Advance(31);
    JournalTick();
    EXPECT_EQ(StoredJournal()->WrittenAt, first) << "nothing new to keep";
    clock_->Advance(31);
    State().SentTotal += 1;
    JournalTick();
    EXPECT_EQ(StoredJournal()->WrittenAt, clock_->Now());
    EXPECT_EQ(StoredJournal()->SentTotal, 20701);
}

TEST_F(JournalTest, NothingIsWrittenBeforeTheFirstSample) {
    State().JournalDue = true;
    JournalTick();
    EXPECT_FALSE(StoredJournal());
}

TEST_F(JournalTest, TheSaveWritesTheNextSessionsJournalAndTheExitDeletesIt) {
    RunningSession();
    clock_->Set(LocalAt("2026-05-20 14:10:00"));
    ASSERT_TRUE(SaveSession());
    std::optional<JournalEntry> j = StoredJournal();
    ASSERT_TRUE(j);
    EXPECT_EQ(j->SessionStart, LocalAt("2026-05-20 14:10:00"));
    EXPECT_EQ(j->RecvBase, 105000);
    EXPECT_EQ(j->RecvTotal, 105000);
    EXPECT_EQ(j->SentBase, 20700);
    EXPECT_EQ(j->AvgDown, 0);

    ASSERT_TRUE(SaveSession(AfterSave::EndOfRun));
    EXPECT_FALSE(StoredJournal());
    EXPECT_EQ(folder_->LogRows().size(), 2u);
}

TEST_F(JournalTest, TheSavedRowAndTheNextJournalChangeTogetherOrNotAtAll) {
    RunningSession();
    JournalTick();
    const JournalEntry before = *StoredJournal();
    folder_->Execute(
        "CREATE TRIGGER RefuseJournal BEFORE INSERT ON SessionJournal "
        "BEGIN SELECT RAISE(ABORT, 'the journal cannot be written'); END");
    clock_->Set(LocalAt("2026-05-20 14:10:00"));
    EXPECT_FALSE(SaveSession());
    EXPECT_TRUE(folder_->LogRows().empty());
    EXPECT_EQ(State().RecvBase, 100000) << "the session stays unsaved";
    EXPECT_EQ(StoredJournal()->WrittenAt, before.WrittenAt);
}

TEST_F(JournalTest, ASaveThatFailsLeavesTheSessionInTheJournal) {
    RunningSession();
    folder_->Execute(
        "CREATE TRIGGER RefuseLog BEFORE INSERT ON Log "
        "BEGIN SELECT RAISE(ABORT, 'the disk is full'); END");
    clock_->Set(LocalAt("2026-05-20 14:10:00"));
    State().RecvTotal = 109000;
    EXPECT_FALSE(SaveSession(AfterSave::EndOfRun));
    const std::optional<JournalEntry> j = StoredJournal();
    ASSERT_TRUE(j);
    EXPECT_EQ(j->WrittenAt, LocalAt("2026-05-20 14:10:00"));
    EXPECT_EQ(j->RecvTotal, 109000);
    EXPECT_EQ(j->RecvBase, 100000);
    EXPECT_TRUE(j->Ended) << "the time after an exit is no part of the session";
}

// A disk that stays full makes every tick try again; the monitor says so
// once, and again only after a write got through in between.
TEST_F(JournalTest, AFailingWriteIsSaidOnceUntilAWriteSucceeds) {
    RunningSession();
    const std::string refuse =
        "CREATE TRIGGER RefuseLog BEFORE INSERT ON Log "
        "BEGIN SELECT RAISE(ABORT, 'database or disk is full'); END";
    folder_->Execute(refuse);
    EXPECT_FALSE(TakeUnsaidWriteFailure());
    EXPECT_FALSE(SaveSession());
    const std::optional<std::string> said = TakeUnsaidWriteFailure();
    ASSERT_TRUE(said);
    EXPECT_NE(said->find("database or disk is full"), std::string::npos) << *said;
    EXPECT_FALSE(SaveSession());
    EXPECT_FALSE(SaveSession());
    EXPECT_FALSE(TakeUnsaidWriteFailure()) << "said once";

    folder_->Execute("DROP TRIGGER RefuseLog");
    EXPECT_TRUE(SaveSession());
    EXPECT_FALSE(TakeUnsaidWriteFailure());
    EXPECT_TRUE(State().WriteFailure.empty());

    // The journal's own write fails the same way.
    folder_->Execute(
        "CREATE TRIGGER RefuseJournal BEFORE INSERT ON SessionJournal "
        "BEGIN SELECT RAISE(ABORT, 'disk I/O error'); END");
    State().JournalDue = true;
    JournalTick();
    const std::optional<std::string> again = TakeUnsaidWriteFailure();
    ASSERT_TRUE(again) << "a new failure after a success is said again";
    EXPECT_NE(again->find("disk I/O error"), std::string::npos) << *again;
    JournalTick();
    EXPECT_FALSE(TakeUnsaidWriteFailure());
}

// The tick's writes of a session that keeps changing, with the database
// file replaced or moved away between them: each write goes to the file the
// path names at that moment, and a path that names none is a failure that
// is said, never a write into the file that went.
TEST_F(JournalTest, EachWriteGoesToTheFileThePathNamesAtThatMoment) {
    const std::string path = folder_->DatabasePath();
    const auto traffic = [this] {
        clock_->Advance(31);
        State().RecvTotal += 1000;
        JournalTick();
    };
    RunningSession();
    State().JournalDue = true;
    JournalTick();
    ASSERT_TRUE(platform::CopyToNewFile(path, path + ".backup"));
    traffic();
    ASSERT_EQ(StoredJournal()->WrittenAt, LocalAt("2026-05-20 14:00:31"));

    // A backup put in the file's place: the next write goes into it.
    ASSERT_TRUE(platform::RemoveFile(path));
    ASSERT_TRUE(platform::RenameWithoutReplacing(path + ".backup", path));
    ASSERT_EQ(StoredJournal()->WrittenAt, LocalAt("2026-05-20 14:00:00"));
    traffic();
    EXPECT_EQ(StoredJournal()->WrittenAt, LocalAt("2026-05-20 14:01:02"));
    EXPECT_EQ(StoredJournal()->RecvTotal, State().RecvTotal);
    EXPECT_FALSE(TakeUnsaidWriteFailure());

    // Moved away: the write fails and is said; the file that went keeps
    // what it held, and once it is back the next write goes in.
    ASSERT_TRUE(platform::RenameWithoutReplacing(path, path + ".away"));
    traffic();
    const std::optional<std::string> said = TakeUnsaidWriteFailure();
    ASSERT_TRUE(said);
    EXPECT_NE(said->find("not found"), std::string::npos) << *said;
    ASSERT_TRUE(platform::RenameWithoutReplacing(path + ".away", path));
    EXPECT_EQ(StoredJournal()->WrittenAt, LocalAt("2026-05-20 14:01:02"));
    traffic();
    EXPECT_EQ(StoredJournal()->WrittenAt, LocalAt("2026-05-20 14:02:04"));
    EXPECT_EQ(StoredJournal()->RecvTotal, State().RecvTotal);
}

// What the next start makes of a journal left behind at 14:00:00 with
// 5,000 bytes in and 700 out on eth0, the counters then being 105,000 and
// 20,700; the new run starts at 14:05:00 unless a case says otherwise.
struct RecoveryCase {
    const char* name;
    std::vector<IfRow> tableNow;
    bool foreignBoot = false;
    bool ended = false;
    const char* restart = "2026-05-20 14:05:00";
    std::vector<LogRow> rows;
    bool goesOn = false;
};

const RecoveryCase kRecoveryCases[] = {
    {"SameBootAddsTheDownTime",
     {{1, "lo", 90, 90}, {2, "eth0", 185000, 23700}},
     false,
     false,
     "2026-05-20 14:05:00",
     {{"2026-05-20 13:00:00", "2026-05-20 14:05:00", 700 + 3000, 5000 + 80000, 12.5}},
     true},
    {"AnotherBootLosesWhatFollowedTheLastWrite",
     {{1, "lo", 0, 0}, {2, "eth0", 185000, 23700}},
     true,
     false,
     "2026-05-20 14:05:00",
     {{"2026-05-20 13:00:00", "2026-05-20 14:00:00", 700, 5000, 12.5}}},
    {"ACounterThatRanBackwardsAddsNothing",
     {{1, "lo", 0, 0}, {2, "eth0", 4000, 30000}},
     false,
     false,
     "2026-05-20 14:05:00",
     {{"2026-05-20 13:00:00", "2026-05-20 14:00:00", 700, 5000, 12.5}}},
    {"ASentCounterThatRanBackwardsAddsNothing",
     {{1, "lo", 0, 0}, {2, "eth0", 185000, 20000}},
     false,
     false,
     "2026-05-20 14:05:00",
     {{"2026-05-20 13:00:00", "2026-05-20 14:00:00", 700, 5000, 12.5}}},
    {"AClockSetBackAddsNothing",
     {{1, "lo", 0, 0}, {2, "eth0", 185000, 23700}},
     false,
     false,
     "2026-05-20 13:55:00",
     {{"2026-05-20 13:00:00", "2026-05-20 14:00:00", 700, 5000, 12.5}}},
    {"AnInterfaceMadeAgainAddsNothing",
     {{1, "lo", 0, 0}, {7, "eth0", 185000, 23700}},
     false,
     false,
     "2026-05-20 14:05:00",
     {{"2026-05-20 13:00:00", "2026-05-20 14:00:00", 700, 5000, 12.5}}},
    {"ARenamedInterfaceAddsNothing",
     {{1, "lo", 0, 0}, {2, "wan0", 185000, 23700}},
     false,
     false,
     "2026-05-20 14:05:00",
     {{"2026-05-20 13:00:00", "2026-05-20 14:00:00", 700, 5000, 12.5}}},
    // The selection follows eth0 by name to its new place in the table.
    {"TheInterfaceElsewhereInTheTableAddsTheDownTime",
     {{2, "eth0", 185000, 23700}, {3, "wlan0", 10, 10}},
     false,
     false,
     "2026-05-20 14:05:00",
     {{"2026-05-20 13:00:00", "2026-05-20 14:05:00", 700 + 3000, 5000 + 80000, 12.5}},
     true},
    {"TheInterfaceGoneAddsNothing",
     {{1, "lo", 0, 0}, {3, "wlan0", 185000, 23700}},
     false,
     false,
     "2026-05-20 14:05:00",
     {{"2026-05-20 13:00:00", "2026-05-20 14:00:00", 700, 5000, 12.5}}},
    {"AnEndedSessionAddsNothing",
     {{1, "lo", 0, 0}, {2, "eth0", 185000, 23700}},
     false,
     true,
     "2026-05-20 14:05:00",
     {{"2026-05-20 13:00:00", "2026-05-20 14:00:00", 700, 5000, 12.5}}},
    {"ADownTimeOverMidnightClosesTheDay",
     {{1, "lo", 0, 0}, {2, "eth0", 185000, 23700}},
     false,
     false,
     "2026-05-21 08:00:00",
     {{"2026-05-20 13:00:00", "2026-05-20 23:59:59", 3700, 85000, 12.5},
      {"2026-05-21 00:00:00", "2026-05-21 00:00:00", 0, 0, 0}},
     true},
};

class RecoveryTest : public JournalTest, public ::testing::WithParamInterface<RecoveryCase> {};

TEST_P(RecoveryTest, TheJournalBecomesItsRows) {
    const RecoveryCase& c = GetParam();
    RunningSession();
    State().Counted = {{2, "eth0", 105000, 20700}};
    LeaveJournalBehind();
    if (c.foreignBoot)
        folder_->Execute("update SessionJournal set BootId='another boot'");
    if (c.ended) folder_->Execute("update SessionJournal set Ended=1");
    table_ = c.tableNow;
    clock_->Set(LocalAt(c.restart));

    Recover();
    EXPECT_EQ(folder_->LogRows(), c.rows);
    const MonitorState& s = State();
    const std::optional<JournalEntry> j = StoredJournal();
    if (c.goesOn) {
        // The run goes on from the counters read at the start.
        EXPECT_EQ(s.SessionStart, LocalAt(c.restart));
        EXPECT_EQ(s.RecvBase, 185000);
        EXPECT_EQ(s.RecvPrev, 185000);
        EXPECT_EQ(s.SentBase, 23700);
        EXPECT_EQ(s.SentPrev, 23700);
        ASSERT_TRUE(j);
        EXPECT_EQ(j->SessionStart, s.SessionStart);
        EXPECT_EQ(j->RecvBase, 185000);
        EXPECT_EQ(j->RecvTotal, 185000);
    } else {
        EXPECT_FALSE(s.SessionStart.IsValid());
        EXPECT_EQ(s.RecvPrev, 0);
        EXPECT_FALSE(j);
    }

    // Recovered once: a second start finds nothing more to log.
    State() = Fresh();
    folder_->Execute("delete from SessionJournal");
    Recover();
    EXPECT_EQ(folder_->LogRows(), c.rows);
}

INSTANTIATE_TEST_SUITE_P(Journal, RecoveryTest, ::testing::ValuesIn(kRecoveryCases),
                         [](const auto& info) { return std::string(info.param.name); });

// A journal whose numbers no counter can hold (written by hand, or damaged)
// gives no row of absurd or negative bytes: such a number counts as 0, as a
// NaN or a negative one does.
struct AbsurdCase {
    const char* name;
    const char* update;
    LogRow row;
};

class AbsurdJournalTest : public JournalTest, public ::testing::WithParamInterface<AbsurdCase> {};

TEST_P(AbsurdJournalTest, ItsNumberCountsAsNothing) {
    const AbsurdCase& c = GetParam();
    RunningSession();
    LeaveJournalBehind();
    folder_->Execute(std::string("update SessionJournal set ") + c.update);
    table_ = {{1, "lo", 0, 0}, {2, "eth0", 185000, 23700}};
    clock_->Set(LocalAt("2026-05-20 14:05:00"));
    Recover();
    const std::vector<LogRow> rows = folder_->LogRows();
    ASSERT_EQ(rows.size(), 1u);
    EXPECT_EQ(rows[0], c.row);
}

INSTANTIATE_TEST_SUITE_P(Journal, AbsurdJournalTest,
                         ::testing::ValuesIn(std::vector<AbsurdCase>{
                             {"HugeTotal",
                              "RecvTotal=1e300",
                              {"2026-05-20 13:00:00", "2026-05-20 14:05:00", 3700, 80000, 12.5}},
                             {"TotalBeyondSixtyThreeBits",
                              "SentTotal=9.3e18",
                              {"2026-05-20 13:00:00", "2026-05-20 14:05:00", 3000, 85000, 12.5}},
                             {"InfiniteBase",
                              "SentBase=1e999",
                              {"2026-05-20 13:00:00", "2026-05-20 14:05:00", 20700 + 3000, 85000,
                               12.5}},
                             {"HugeSpeed",
                              "AvgDown=1e300",
                              {"2026-05-20 13:00:00", "2026-05-20 14:05:00", 3700, 85000, 0}},
                             {"NegativeTotal",
                              "RecvTotal=-5",
                              {"2026-05-20 13:00:00", "2026-05-20 14:05:00", 3700, 80000, 12.5}},
                         }),
                         [](const auto& info) { return std::string(info.param.name); });

// An interface's description may hold any byte (Windows names them "Intel(R)
// ... #2"): the journal keeps it percent-encoded on its line and reads it
// back whole, so the same interface is found again.
TEST_F(JournalTest, AnInterfaceNameWithAnyBytesIsKeptWhole) {
    const std::string name = "Intel(R) Gigabit \xE2\x80\x93 100% x~_.-";
    RunningSession();
    State().Counted = {{2, name, 105000, 20700}};
    table_ = {{2, name, 105000, 20700}};
    folder_->SetSetting("Adapter0", "");  // the first row of the table, whatever its name
    LeaveJournalBehind();
    {
        platform::DbConnection db = folder_->Connect();
        EXPECT_EQ(db.OpenRecordset("select Counters from SessionJournal").Field("Counters").ToText(),
                  "2\tIntel%28R%29%20Gigabit%20%E2%80%93%20100%25%20x~_.-\t105000\t20700");
    }
    table_ = {{2, name, 185000, 23700}};
    clock_->Set(LocalAt("2026-05-20 14:05:00"));
    Recover();
    EXPECT_EQ(folder_->LogRows(),
              (std::vector<LogRow>{
                  {"2026-05-20 13:00:00", "2026-05-20 14:05:00", 3700, 85000, 12.5}}));
    EXPECT_EQ(State().Counted, (std::vector<CountedInterface>{{2, name, 185000, 23700}}));
}

TEST_F(JournalTest, UnreadableCountersAddNoDownTime) {
    RunningSession();
    LeaveJournalBehind();
    folder_->Execute("update SessionJournal set Counters = '2\teth0\t105000'");
    table_ = {{1, "lo", 0, 0}, {2, "eth0", 185000, 23700}};
    clock_->Set(LocalAt("2026-05-20 14:05:00"));
    Recover();
    EXPECT_EQ(
        folder_->LogRows(),
        (std::vector<LogRow>{{"2026-05-20 13:00:00", "2026-05-20 14:00:00", 700, 5000, 12.5}}));
}

TEST_F(JournalTest, AnUnreadableTableAddsNoDownTime) {
    RunningSession();
    LeaveJournalBehind();
    tableReadable_ = false;
    clock_->Set(LocalAt("2026-05-20 14:05:00"));
    Recover();
    EXPECT_EQ(
        folder_->LogRows(),
        (std::vector<LogRow>{{"2026-05-20 13:00:00", "2026-05-20 14:00:00", 700, 5000, 12.5}}));
}

TEST_F(JournalTest, ADatabaseFromBeforeTheJournalGetsItsTable) {
    folder_->Execute("drop table SessionJournal");
    Recover();
    EXPECT_FALSE(StoredJournal());
    RunningSession();
    ASSERT_TRUE(SaveSession());
    EXPECT_TRUE(StoredJournal());
}

TEST_F(JournalTest, ARecoveryThatCannotBeStoredChangesNothing) {
    RunningSession();
    LeaveJournalBehind();
    folder_->Execute(
        "CREATE TRIGGER RefuseLog BEFORE INSERT ON Log "
        "BEGIN SELECT RAISE(ABORT, 'the disk is full'); END");
    table_ = {{1, "lo", 0, 0}, {2, "eth0", 185000, 23700}};
    EXPECT_THROW(Recover(), DbError);
    EXPECT_TRUE(StoredJournal()) << "the journal waits for the next start";
    EXPECT_EQ(State().RecvPrev, 0);
}

}  // namespace
