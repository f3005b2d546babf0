// Start-up without windows: the store opened where the data location says,
// the settings read, the run marked.
// core-test: portable

#include <gtest/gtest.h>

#include <cstdint>
#include <filesystem>

#include "platform/Database.h"
#include "platform/Files.h"
#include "platform/Places.h"
#include "startup/DataLocation.h"
#include "startup/MonitorState.h"
#include "startup/Settings.h"
#include "startup/StartUp.h"
#include "support/portable/ProgramFolder.h"

namespace {

// A path made of parts, with the system's separator.
std::string Joined(std::initializer_list<std::string> parts) {
    std::string path;
    for (const std::string& part : parts) {
        // The separator goes between parts only, so a first part that is an absolute path keeps
        // its own root and gets nothing put in front.
        if (!path.empty()) path += platform::kPathSeparator;
        path += part;
    }
    return platform::CleanPath(path);
}

}  // namespace

TEST(StartUpWithoutWindows, OpensTheStoreReadsTheSettingsAndMarksTheRun) {
    struct Case {
        const char* startDay;  // stored; none for no row
        std::int16_t expected;
    };
    // Without a row the start day is 1. A stored 0 stays 0, so the default stands in for a missing
    // row and not for a zero.
    for (const Case& c : {Case{nullptr, 1}, Case{"40", 40}, Case{"0", 0}}) {
        SCOPED_TRACE(c.startDay ? c.startDay : "no row");
        fixtures::ProgramFolder folder;
        // A clock that stands still makes the times in the run's Log row predictable, so they can
        // be compared exactly.
        fixtures::StillClock clock(fixtures::LocalAt("2026-05-20 14:30:00"));
        folder.ClearSettings();
        if (c.startDay != nullptr) folder.SetSetting("logstartday", c.startDay);
        folder.SetSetting("kilobit", "1");
        // Has to come before OpenTrafficStore, which opens the database in the data location
        // settled here.
        PrepareRun({}, folder.Folder());
        OpenTrafficStore();
        EXPECT_EQ(State().ConnectionString, TrafficConnectionString(folder.Folder()));
        EXPECT_EQ(State().StartDay, c.expected);
        EXPECT_EQ(Live().Kilobit, 1);
        // Marking the run adds one row that starts and ends at the same moment and counts nothing
        // yet.
        EXPECT_EQ(folder.LogRows(), (std::vector<fixtures::LogRow>{
                                        {"2026-05-20 14:30:00", "2026-05-20 14:30:00", 0, 0, 0}}));
        // The live settings outlast the folder, so the next case must not find this one's Kilobit.
        Live() = LiveSettings{};
    }
}

TEST(StartUpWithoutWindows, AnInstalledProgramCountsIntoTheUsersDatabase) {
    fixtures::ProgramFolder folder;
    // prefix/bin beside prefix/share/bytewell with the delivered copy.
    const std::string prefix = Joined({folder.HomeFolder(), "..", "prefix"});
    const std::string bin = Joined({prefix, "bin"});
    const std::string share = Joined({prefix, "share", "bytewell"});
    // The folders must exist first, since copying a file does not create them.
    ASSERT_TRUE(platform::MakeFolders(bin));
    ASSERT_TRUE(platform::MakeFolders(share));
    const auto path = [](const std::string& utf8) {
        // Going through u8string marks the bytes as UTF-8; on Windows a path built from a plain
        // string would be read in the system's code page.
        return std::filesystem::path(std::u8string(utf8.begin(), utf8.end()));
    };
    std::error_code failed;
    // With an error code the copy reports failure instead of throwing, so the check below can
    // print the reason.
    std::filesystem::copy_file(path(folder.DatabasePath()), path(Joined({share, "Bytewell.mdb"})),
                               failed);
    ASSERT_FALSE(failed) << failed.message();
    // The user's data folder: ~/.local/share on Linux, %APPDATA% on Windows
    // (the folder's home either way).
#ifdef _WIN32
    const std::string userDatabase = Joined({folder.HomeFolder(), "Bytewell", "Bytewell.mdb"});
#else
    const std::string userDatabase =
        Joined({folder.HomeFolder(), ".local", "share", "Bytewell", "Bytewell.mdb"});
#endif

    // The bin folder itself holds no database; the delivered copy lies in the share folder beside
    // it, and the run is expected to count into the user's own file.
    PrepareRun({}, bin);
    OpenTrafficStore();
    platform::DbConnection db;
    db.Open(State().ConnectionString);
    // Counted over a second connection, so the marker must really be in the database that the
    // connection string names.
    EXPECT_EQ(db.OpenRecordset("SELECT * FROM Log").RecordCount(), 1) << "the run's marker";
    // The connection string may hold more than the path, so the test looks for the path within it.
    EXPECT_NE(State().ConnectionString.find(userDatabase), std::string::npos)
        << State().ConnectionString;
}
