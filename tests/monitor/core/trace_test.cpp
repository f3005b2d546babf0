// core-test: portable
// The debug trace file in the user's home folder.

#include "startup/Trace.h"

#include <gtest/gtest.h>

#include <cstdio>
#include <cstdlib>
#include <string>

#ifndef _WIN32
#include <locale.h>
#endif

#include "platform/Files.h"
#include "platform/Places.h"
#include "platform/Region.h"
#include "startup/DataLocation.h"
#include "startup/MonitorState.h"
#include "support/portable/ProgramFolder.h"

namespace {

using fixtures::LocalAt;
using fixtures::StillClock;
using fixtures::ProgramFolder;

// A run's folder whose user has the default marks ("21 May 2024 14:03:07")
// on every system.
struct TraceFolder : ProgramFolder {
    // Being a member, it is set after the base folder is ready and undone before that folder goes,
    // so the region holds for the whole life of the fixture.
    fixtures::RegionScope marks{platform::Region{}};
};

// Moves on by one character after each hit, so overlapping matches count separately: "aa" is found
// twice in "aaa".
std::size_t Count(const std::string& text, const std::string& word) {
    std::size_t count = 0;
    for (std::size_t at = text.find(word); at != std::string::npos; at = text.find(word, at + 1))
        ++count;
    return count;
}

// A trace line is the current date and time followed directly by the text, which is why the texts
// start with a colon. The clock stands still, so the stamps can be compared exactly.
TEST(Trace, AppendsDatedLinesToTheFileInTheHomeFolderOnlyWhenDebugging) {
    TraceFolder folder;
    StillClock clock(LocalAt("2024-05-21 14:03:07"));
    EXPECT_EQ(TraceFilePath(), folder.TracePath());

    // With debugging off the call must not even create the file, which the check for a missing
    // path shows.
    WriteTrace(": Reading Settings");
    EXPECT_EQ(platform::KindOf(folder.TracePath()), platform::PathKind::Missing);

    State().DebugMode = true;
    WriteTrace(": Upgrading database: Step1.");
    // One second on, so the later lines say :08 where the first says :07.
    clock.Advance(1);
    platform::Region american;
    american.ShortDate = "M/d/yy";
    american.LongTime = "h:mm:ss tt";
    // The region is looked up at each write, so one file can hold lines in different date forms:
    // 14:03:08 appears as "2:03:08 PM" here and as "14:03:08" under the German marks.
    platform::SetUserRegion(american);
    WriteTrace(": Init Done");
    platform::Region german;
    german.ShortDate = "dd.MM.yy";
    german.LongTime = "HH:mm:ss";
    platform::SetUserRegion(german);
    WriteTrace(": \u00dcbersicht");
    // Lines end in CR LF on every system, and each write appends to those before it.
    EXPECT_EQ(folder.TraceText(),
              "21 May 2024 14:03:07: Upgrading database: Step1.\r\n"
              "5/21/24 2:03:08 PM: Init Done\r\n"
              "21.05.24 14:03:08: \u00dcbersicht\r\n");
}

#ifndef _WIN32
// Depends on the environment the tests are started in. These are the same marks that TraceFolder
// sets for the other tests, as "21 May 2024 14:03:07" shows.
TEST(Trace, TheCLocaleWritesTheDateAsItAlwaysHas) {
    // The tests run in C.UTF-8.
    const platform::Region system = platform::SystemRegion();
    EXPECT_EQ(system.ShortDate, "d MMM yyyy");
    EXPECT_EQ(system.LongTime, "HH:mm:ss");
}

TEST(Trace, AnotherLocaleWritesTheDateInItsOwnForms) {
    struct Case {
        const char* locale;
        const char* shortDate;
        const char* longTime;
        const char* text;  // 2024-05-21 14:03:07
    };
    const Case cases[] = {
        {"de_DE.UTF-8", "dd.MM.yyyy", "HH:mm:ss", "21.05.2024 14:03:07"},
        {"en_US.UTF-8", "MM/dd/yyyy", "hh:mm:ss tt", "05/21/2024 02:03:07 PM"},
    };
    const char* before = std::getenv("LC_ALL");
    // Copied at once, because changing the variable may invalidate the pointer from getenv. After
    // the loop the pointer is only tested for null, to tell an unset variable from an empty one.
    const std::string saved = before ? before : "";
    for (const Case& c : cases) {
        SCOPED_TRACE(c.locale);
        // Asks the C library whether the locale is installed; null means it is not. That case is
        // then passed over with a printed note and doesn't fail the test.
        locale_t probe = ::newlocale(LC_TIME_MASK, c.locale, nullptr);
        if (!probe) {
            std::printf("the locale %s is not there (scripts/install-deps makes it)\n", c.locale);
            continue;
        }
        ::freelocale(probe);
        // LC_ALL outranks LANG and the other LC_ variables, so the result doesn't depend on what
        // else the machine has set. It must be in place before SystemRegion is called.
        fixtures::SetEnvironment("LC_ALL", c.locale);
        const platform::Region region = platform::SystemRegion();
        EXPECT_EQ(region.ShortDate, c.shortDate);
        EXPECT_EQ(region.LongTime, c.longTime);
        EXPECT_EQ(platform::GeneralDateTimeText(
                      platform::LocalDateTime::FromText("2024-05-21 14:03:07"), region),
                  c.text);
    }
    // Runs after skipped cases too, so the tests that follow find the variable as it was, set or
    // unset.
    fixtures::SetEnvironment("LC_ALL", before ? std::optional<std::string>(saved) : std::nullopt);
}
#endif

TEST(Trace, ASessionWritesDatedAndBareLinesWhileDebugging) {
    TraceFolder folder;
    StillClock clock(LocalAt("2024-05-21 00:00:30"));
    State().DebugMode = true;
    {
        // The block ends the session before the file is read. WriteTrace is called while the
        // session is still open, and its line must land after the session's own two, so neither
        // way of writing may hold back or overwrite the other's text.
        TraceSession trace;
        trace.Write(": Step1");
        // Written as given, without a date, but still with a line end.
        trace.WriteBare("Step2a: 1500");
        WriteTrace(": from elsewhere");
    }
    EXPECT_EQ(folder.TraceText(),
              "21 May 2024 00:00:30: Step1\r\nStep2a: 1500\r\n"
              "21 May 2024 00:00:30: from elsewhere\r\n");

    State().DebugMode = false;
    // Debugging is already off when this session is made, so both kinds of write leave the file as
    // it was.
    TraceSession quiet;
    quiet.Write(": nothing");
    quiet.WriteBare("nothing");
    EXPECT_EQ(Count(folder.TraceText(), "nothing"), 0u);
}

TEST(Trace, AnInstalledProgramWritesItBesideTheDatabase) {
    TraceFolder folder;
    StillClock clock(LocalAt("2024-05-21 00:00:30"));
    // The one change that moves the trace: with Portable off it goes into the database's folder as
    // bytewell.log, and nothing appears at the home path.
    Location().Portable = false;
    State().DebugMode = true;
    WriteTrace(": Init Done");
    const std::string beside = folder.Folder() + platform::kPathSeparator + "bytewell.log";
    EXPECT_EQ(TraceFilePath(), beside);
    EXPECT_EQ(fixtures::ReadAll(beside), "21 May 2024 00:00:30: Init Done\r\n");
    EXPECT_EQ(platform::KindOf(folder.TracePath()), platform::PathKind::Missing);
}

TEST(Trace, AFileThatCannotBeWrittenIsSkippedSilently) {
    TraceFolder folder;
    State().DebugMode = true;
    // Puts a folder where the file should be, so opening it for writing fails. Both ways of
    // writing must swallow that, and the folder must still be there at the end.
    ASSERT_TRUE(platform::MakeFolders(folder.TracePath()));
    EXPECT_NO_THROW(WriteTrace(": Init Done"));
    TraceSession trace;
    EXPECT_NO_THROW(trace.Write(": Step1"));
    EXPECT_EQ(platform::KindOf(folder.TracePath()), platform::PathKind::Folder);
}

}  // namespace
