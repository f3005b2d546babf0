// core-test: portable
// core-test: netns
// The real program's headless monitor, started as a process in a network
// namespace that holds loopback alone, counting it: its journal names the
// boot this test runs in, and the system's request to end (SIGTERM on Linux,
// the ending event on Windows) ends it in order: exit code 0 and no journal
// left.
#include <gtest/gtest.h>

#include <optional>
#include <string>
#include <vector>

#include "platform/IfTable.h"
#include "store/Journal.h"
#include "support/portable/Loopback.h"
#include "support/portable/Process.h"
#include "support/portable/ProgramFolder.h"

namespace {

class HeadlessEndTest : public ::testing::Test {
  protected:
    // The journal's boot identity; none while there is no journal.
    std::optional<std::string> JournalBoot() const {
        try {
            platform::DbConnection db = folder_.Connect();
            platform::DbRecordset rs = db.OpenRecordset("SELECT BootId FROM SessionJournal");
            if (rs.IsEOF()) return std::nullopt;
            return rs.Field("BootId").ToText();
        } catch (const DbError&) {
            return std::nullopt;  // busy for a moment
        }
    }

    fixtures::ProgramFolder folder_;
};

TEST_F(HeadlessEndTest, ItsJournalNamesThisBootAndAnEndingRequestEndsItInOrder) {
    std::vector<platform::IfRow> rows;
    ASSERT_TRUE(platform::ReadKernelIfTable(rows));
    ASSERT_EQ(rows.size(), 1u) << "loopback alone";
    folder_.ClearLog();
    folder_.SetSetting("Adapter1", rows[0].Descr);
    // A counter still at 0 reads as "no sample yet".
    fixtures::LoopbackUdp udp;
    ASSERT_TRUE(udp.Ready());
    ASSERT_TRUE(udp.Exchange(5, 200));
    const std::string program = folder_.CopyProgram();
    ASSERT_FALSE(program.empty());

    fixtures::Process monitor;
    ASSERT_TRUE(monitor.Start(program, {"--headless", "/debug"}));
    std::optional<std::string> boot;
    ASSERT_TRUE(fixtures::WaitUntil(
        [&] {
            boot = JournalBoot();
            return boot.has_value() || !monitor.Running();
        },
        20000));
    ASSERT_TRUE(boot) << "no journal; the program ended with " << monitor.Errors();
    EXPECT_EQ(*boot, BootId()) << "one boot for every program";
    EXPECT_FALSE(boot->empty());

    ASSERT_TRUE(monitor.AskToEnd());
    ASSERT_TRUE(monitor.WaitForExit(15000));
    EXPECT_TRUE(monitor.ExitedNormally());
    EXPECT_EQ(monitor.ExitCode(), 0) << monitor.Errors();
    EXPECT_FALSE(JournalBoot()) << "an orderly end leaves no journal";
    EXPECT_NE(folder_.TraceText().find(": Headless monitor ending"), std::string::npos)
        << folder_.TraceText();
}

}  // namespace
