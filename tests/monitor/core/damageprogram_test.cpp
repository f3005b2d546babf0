// The program itself, started as a process on a damaged database (a
// marker-row index that leads to real sessions): every mode refuses it with
// the reason and leaves the file as it was. (The damage checks themselves:
// damage_test.cpp.)
// core-test: portable

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "support/portable/DamagedFiles.h"
#include "support/portable/Process.h"
#include "support/portable/ProgramFolder.h"

using fixtures::LogRow;

namespace {

const std::vector<LogRow>& kSessions = fixtures::DamageTestSessions();

class DamagedProgramTest : public ::testing::Test {
  protected:
    void SetUp() override {
        folder_.ClearLog();
        for (const LogRow& row : kSessions) folder_.InsertLogRow(row);
    }

    fixtures::ProgramFolder folder_;
};

TEST_F(DamagedProgramTest, TheProgramRefusesADamagedFileWithTheReasonAndLeavesIt) {
    const std::string program = folder_.CopyProgram();
    ASSERT_FALSE(program.empty());
    fixtures::DamageTheMarkerIndex(folder_.DatabasePath());
    const std::string before = fixtures::ReadAll(folder_.DatabasePath());
    struct Case {
        std::vector<std::string> arguments;
        const char* said;
    };
    const Case cases[] = {
        {{"--headless"}, "Bytewell: Database Init Error! The database file"},
        {{"--report", "day"}, "Bytewell: cannot read the report: The database file"},
        {{"--export", "day", "-"}, "Bytewell: cannot export: The database file"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.arguments[0]);
        fixtures::Process process;
        ASSERT_TRUE(process.Start(program, c.arguments));
        ASSERT_TRUE(process.WaitForExit(15000));
        EXPECT_EQ(process.ExitCode(), 1);
        const std::string err = process.Errors();
        EXPECT_TRUE(err.starts_with(c.said)) << err;
        EXPECT_NE(err.find("is damaged: its index of run markers"), std::string::npos) << err;
        EXPECT_TRUE(process.Output().empty());
    }
    EXPECT_EQ(fixtures::ReadAll(folder_.DatabasePath()), before);
}

}  // namespace
