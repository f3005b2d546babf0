// The debug trace file in the user's home folder.

#include "startup/Trace.h"

#include <gtest/gtest.h>

#include <QDir>
#include <QFile>
#include <QFileInfo>

#include "platform/Region.h"
#include "startup/MonitorState.h"
#include "support/Fixtures.h"

using fixtures::At;
using fixtures::TempProgramFolder;

TEST(Trace, AppendsDatedLinesToTheFileInTheHomeFolderOnlyWhenDebugging) {
    TempProgramFolder folder;
    fixtures::FixedClock clock(At("2024-05-21 14:03:07"));
    EXPECT_EQ(TraceFilePath(), (folder.HomeFolder() + "/bytewell.log").toStdString());

    WriteTrace(": Reading Settings");
    EXPECT_FALSE(QFile::exists(folder.TracePath()));

    State().DebugMode = true;
    WriteTrace(": Upgrading database: Step1.");
    clock.Advance(1);
    platform::Region american;
    american.ShortDate = "M/d/yy";
    american.LongTime = "h:mm:ss tt";
    platform::SetUserRegion(american);
    WriteTrace(": Init Done");
    platform::Region german;
    german.ShortDate = "dd.MM.yy";
    german.LongTime = "HH:mm:ss";
    platform::SetUserRegion(german);
    WriteTrace(": \u00dcbersicht");
    platform::SetUserRegion(std::nullopt);
    EXPECT_EQ(folder.TraceText(),
              "21 May 2024 14:03:07: Upgrading database: Step1.\r\n"
              "5/21/24 2:03:08 PM: Init Done\r\n"
              "21.05.24 14:03:08: \u00dcbersicht\r\n");
}

TEST(Trace, ASessionWritesDatedAndBareLinesWhileDebugging) {
    TempProgramFolder folder;
    fixtures::FixedClock clock(At("2024-05-21 00:00:30"));
    State().DebugMode = true;
    {
        TraceSession trace;
        trace.Write(": Step1");
        trace.WriteBare("Step2a: 1500");
        WriteTrace(": from elsewhere");
    }
    EXPECT_EQ(folder.TraceText(),
              "21 May 2024 00:00:30: Step1\r\nStep2a: 1500\r\n"
              "21 May 2024 00:00:30: from elsewhere\r\n");

    State().DebugMode = false;
    TraceSession quiet;
    quiet.Write(": nothing");
    quiet.WriteBare("nothing");
    EXPECT_EQ(folder.TraceText().count("nothing"), 0);
}

TEST(Trace, AFileThatCannotBeWrittenIsSkippedSilently) {
    TempProgramFolder folder;
    State().DebugMode = true;
    ASSERT_TRUE(QDir(folder.HomeFolder()).mkdir("bytewell.log"));
    EXPECT_NO_THROW(WriteTrace(": Init Done"));
    TraceSession trace;
    EXPECT_NO_THROW(trace.Write(": Step1"));
    EXPECT_TRUE(QFileInfo(folder.TracePath()).isDir());
}
