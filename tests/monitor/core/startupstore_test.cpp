// Start-up without windows: the store opened where the data location says,
// the settings read, the run marked.

#include <gtest/gtest.h>

#include <QDir>
#include <QFile>
#include <cstdint>

#include "startup/DataLocation.h"
#include "startup/MonitorState.h"
#include "startup/Settings.h"
#include "startup/StartUp.h"
#include "support/Fixtures.h"

TEST(StartUpWithoutWindows, OpensTheStoreReadsTheSettingsAndMarksTheRun) {
    struct Case {
        const char* startDay;  // stored; none for no row
        std::int16_t expected;
    };
    for (const Case& c : {Case{nullptr, 1}, Case{"40", 40}, Case{"0", 0}}) {
        SCOPED_TRACE(c.startDay ? c.startDay : "no row");
        fixtures::TempProgramFolder folder;
        fixtures::FixedClock clock(fixtures::At(QStringLiteral("2026-05-20 14:30:00")));
        folder.ClearSettings();
        if (c.startDay != nullptr)
            folder.SetSetting(QStringLiteral("logstartday"), QLatin1String(c.startDay));
        folder.SetSetting(QStringLiteral("kilobit"), QStringLiteral("1"));
        PrepareRun({}, folder.Folder().toStdString());
        OpenTrafficStore();
        EXPECT_EQ(State().ConnectionString, TrafficConnectionString(folder.Folder().toStdString()));
        EXPECT_EQ(State().StartDay, c.expected);
        EXPECT_EQ(Live().Kilobit, 1);
        EXPECT_EQ(folder.LogRows(), (std::vector<fixtures::LogRow>{
                                        {"2026-05-20 14:30:00", "2026-05-20 14:30:00", 0, 0, 0}}));
        Live() = LiveSettings{};
    }
}

TEST(StartUpWithoutWindows, AnInstalledProgramCountsIntoTheUsersDatabase) {
    fixtures::TempProgramFolder folder;
    // prefix/bin beside prefix/share/bytewell with the delivered copy.
    const QString prefix = folder.HomeFolder() + "/../prefix";
    const QString bin = QDir::cleanPath(prefix + "/bin");
    const QString share = QDir::cleanPath(prefix + "/share/bytewell");
    ASSERT_TRUE(QDir().mkpath(bin));
    ASSERT_TRUE(QDir().mkpath(share));
    ASSERT_TRUE(QFile::copy(folder.DatabasePath(), share + "/Bytewell.mdb"));
    const std::string userDatabase =
        (folder.HomeFolder() + "/.local/share/Bytewell/Bytewell.mdb").toStdString();

    PrepareRun({}, bin.toStdString());
    OpenTrafficStore();
    platform::DbConnection db;
    db.Open(State().ConnectionString);
    EXPECT_EQ(db.OpenRecordset("SELECT * FROM Log").RecordCount(), 1) << "the run's marker";
    EXPECT_NE(State().ConnectionString.find(userDatabase), std::string::npos);
}
