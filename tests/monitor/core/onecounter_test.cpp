// core-test: portable
// One monitor counts into a database at a time: the first claim holds the
// lock beside it, and a second one is told which process counts.

#include "startup/OneCounter.h"

#include <gtest/gtest.h>

#include <string>

#include "platform/ProcessLock.h"
#include "startup/DataLocation.h"
#include "support/portable/ProgramFolder.h"

TEST(OneCounter, TheFirstClaimCountsAndASecondIsToldWhoDoes) {
    fixtures::ProgramFolder run;
    const std::string pid = std::to_string(platform::CurrentProcessId());
    const CounterClaim first = ClaimCounting(run.Folder(), CounterKind::Headless);
    ASSERT_TRUE(first.Held) << first.Problem << first.StoreProblem;
    EXPECT_EQ(first.Database, run.DatabasePath());
    EXPECT_EQ(fixtures::ReadAll(CounterLockPath(run.Folder())), pid + " headless\n");

    // The lock is the open file's, so a second claim of the same process is
    // refused like that of another.
    const CounterClaim second = ClaimCounting(run.Folder(), CounterKind::Windowed);
    EXPECT_FALSE(second.Held);
    EXPECT_FALSE(second.Failed());
    EXPECT_EQ(std::to_string(second.OtherPid), pid);
    EXPECT_EQ(second.OtherKind, CounterKind::Headless);
    EXPECT_EQ(second.Refusal(), "Bytewell: another monitor (process " + pid +
                                    ", headless) already counts into " + run.DatabasePath() +
                                    "; this one does not start.");
}

TEST(OneCounter, ARefusalSaysWhyWhenNobodyCounts) {
    CounterClaim claim;
    claim.Database = "/data/Bytewell.mdb";
    EXPECT_EQ(claim.Refusal(),
              "Bytewell: another monitor already counts into /data/Bytewell.mdb; this one does "
              "not start.");
    claim.Problem = "Permission denied";
    EXPECT_TRUE(claim.Failed());
    EXPECT_EQ(claim.Refusal(),
              "Bytewell: cannot check for another monitor on /data/Bytewell.mdb: Permission "
              "denied");
    claim.StoreProblem = "The folder \"/data\" for the database could not be made: No space.";
    EXPECT_EQ(claim.Refusal(),
              "Bytewell: Database Init Error! The folder \"/data\" for the database could not be "
              "made: No space.");
}
