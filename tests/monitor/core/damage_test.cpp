// core-test: portable
// Damaged databases, made for real on a copy of the delivered file: a file
// cut short, a marker-row index that leads to real sessions (the index as a
// damaged file can leave it). Nothing reads or writes such a file, and the
// save's delete never erases a session through a damaged index. (The
// program's own refusal, as a process: damageprogram_test.cpp.)

#include <gtest/gtest.h>

#include <filesystem>
#include <string>
#include <vector>

#include "platform/Database.h"
#include "startup/MonitorState.h"
#include "startup/StartUp.h"
#include "store/TrafficDb.h"
#include "support/portable/DamagedFiles.h"
#include "support/portable/ProgramFolder.h"
#include "support/portable/Scratch.h"

using fixtures::DamageTheMarkerIndex;
using fixtures::LocalAt;
using fixtures::LogRow;
using fixtures::ProgramFolder;
using fixtures::ReadAll;

namespace {

const std::vector<LogRow>& kSessions = fixtures::DamageTestSessions();

class DamageTest : public ::testing::Test {
  protected:
    void SetUp() override {
        folder_.ClearLog();
        for (const LogRow& row : kSessions) folder_.InsertLogRow(row);
    }
    std::string CheckFailure() {
        platform::DbConnection db = OpenTrafficDb();
        try {
            CheckDatabase(db);
        } catch (const DbError& e) {
            return e.what();
        }
        return {};
    }

    ProgramFolder folder_;
    fixtures::StillClock clock_{LocalAt("2026-05-20 14:00:00")};
};

TEST_F(DamageTest, AWholeFileIsAccepted) { EXPECT_EQ(CheckFailure(), ""); }

TEST_F(DamageTest, AFileCutShortIsRefusedAndLeftAsItWas) {
    // A log big enough that the schema survives the cut, as after a full
    // disk or a copy that stopped.
    folder_.FillLog(20000, LocalAt("2025-01-01 00:00:00"), 600);
    const std::filesystem::path file = std::filesystem::u8path(folder_.DatabasePath());
    std::filesystem::resize_file(file, std::filesystem::file_size(file) - 3 * 4096);
    const std::string before = ReadAll(folder_.DatabasePath());
    // Refused when it is opened or when it is checked, whichever finds it.
    std::string failure;
    try {
        failure = CheckFailure();
    } catch (const DbError& e) {
        failure = e.what();
    }
    EXPECT_NE(failure.find("is damaged"), std::string::npos) << failure;
    EXPECT_NE(failure.find(folder_.DatabasePath()), std::string::npos) << failure;

    fixtures::ResetRunState();
    try {
        OpenTrafficStore();
        ADD_FAILURE() << "the start-up went on";
    } catch (const std::exception& e) {
        EXPECT_NE(std::string(e.what()).find("is damaged"), std::string::npos) << e.what();
    }
    EXPECT_EQ(ReadAll(folder_.DatabasePath()), before) << "no marker, no upgrade, no journal";
}

TEST_F(DamageTest, AMarkerIndexThatLeadsToSessionsIsRefused) {
    DamageTheMarkerIndex(folder_.DatabasePath());
    const std::string failure = CheckFailure();
    EXPECT_NE(failure.find("index of run markers leads to 2 rows that are none"), std::string::npos)
        << failure;
}

TEST_F(DamageTest, TheSavesDeleteNeverErasesASessionThroughADamagedIndex) {
    DamageTheMarkerIndex(folder_.DatabasePath());
    MonitorState& s = State();
    s.SessionStart = LocalAt("2026-05-20 13:00:00");
    s.RecvBase = 100;
    s.RecvTotal = 600;
    s.SentBase = 10;
    s.SentTotal = 30;
    ASSERT_TRUE(SaveSession());
    const std::vector<LogRow> rows = folder_.LogRows();
    ASSERT_GE(rows.size(), 3u);
    EXPECT_EQ(rows[0], kSessions[0]);
    EXPECT_EQ(rows[1], kSessions[1]);
    EXPECT_EQ(rows.back(), (LogRow{"2026-05-20 13:00:00", "2026-05-20 14:00:00", 20, 500, 0}));
}

}  // namespace
