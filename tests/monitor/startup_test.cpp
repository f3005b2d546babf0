/*
 * Runs the program's start-up through Main against a temporary program folder, then inspects what
 * it left behind: the shared state, the controls of the forms, the rows in the database, the trace
 * file and any message boxes. A test prepares settings or damages the database first, calls Start,
 * checks, and calls StopProgram before starting again. Message boxes are recorded instead of
 * shown, and the clock is fixed, so that texts and stored times can be compared exactly. The last
 * part runs the window placement check again on a virtual desktop whose work area is smaller than
 * its screen.
 */
#include <gtest/gtest.h>
#include <unistd.h>

#include <QCheckBox>
#include <QComboBox>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QGuiApplication>
#include <QLineEdit>
#include <QLocale>
#include <QProcess>
#include <QScreen>
#include <QStandardPaths>
#include <QTimer>
#include <functional>
#include <optional>
#include <vector>

#include "graph/Throughput.h"
#include "live/Forms.h"
#include "live/FrmMain.h"
#include "live/Tray.h"
#include "live/WindowOps.h"
#include "options/FrmOptions.h"
#include "platform/gui/Controls.h"
#include "platform/gui/MessageBox.h"
#include "startup/DataLocation.h"
#include "startup/MonitorState.h"
#include "startup/gui/MainMdl.h"
#include "store/TrafficDb.h"
#include "support/Desktop.h"
#include "support/Fixtures.h"

namespace {

using fixtures::LogRow;

struct Message {
    platform::MsgIcon icon;
    QString title;
    QString text;
};

// Holds the surroundings of one simulated run. The folder and the clock are optionals so that
// SetUp and TearDown decide when they come and go, and so that a test can replace the folder
// halfway through.
class StartupTest : public ::testing::Test {
  protected:
    void SetUp() override {
        folder_.emplace();
        folder_->ClearSettings();
        clock_.emplace(fixtures::At(QStringLiteral("2026-05-20 14:30:00")));
        // Answering Ok at once keeps a start that fails from waiting for a user. The text is kept
        // for the test to check.
        platform::SetMessageHandler([this](platform::MsgIcon icon, const QString& title,
                                           const QString& text, platform::MsgButtons) {
            messages_.push_back({icon, title, text});
            return platform::MsgAnswer::Ok;
        });
    }
    // The program is stopped first, while its folder, clock and message handler are still in
    // place. The locale goes back as well, because some tests change it for the whole process.
    void TearDown() override {
        StopProgram();
        fixtures::UseLocale(QLocale::system());
        platform::SetMessageHandler({});
        clock_.reset();
        folder_.reset();
    }

    bool Start(const QStringList& arguments = {}) { return Main(arguments, folder_->Folder()); }
    // What ShutDown takes down, without saving a session.
    static void StopProgram() {
        RemoveTrayIcon();
        UnhookWindow();
        UnloadAllForms();
    }

    static int Height() { return MainForm().Height(); }
    static int DblClick() { return CheckValue(OptionsForm().ChkDblClick); }
    // A run marker is a log row that begins and ends at the same moment and carries no traffic.
    static LogRow RunMarker(const std::string& when) { return {when, when, 0, 0, 0}; }
    // The date is written after the view is stored, so the date the test chose is the one that
    // remains, whatever storing the view puts there.
    void SetDownloadPerDay(const QString& query, const QString& modified) const {
        platform::DbConnection db = folder_->Connect();
        db.Catalog().StoreView("DownloadPerDay", query.toStdString());
        db.Execute("UPDATE ViewCatalog SET DateModified=? WHERE ViewName=?",
                   {modified.toStdString(), "DownloadPerDay"});
    }
    platform::DbView DownloadPerDay() const {
        platform::DbConnection db = folder_->Connect();
        return db.Catalog().View(std::string("DownloadPerDay"));
    }

    std::optional<fixtures::TempProgramFolder> folder_;
    std::optional<fixtures::FixedClock> clock_;
    std::vector<Message> messages_;
};

TEST_F(StartupTest, EmptySettingsStartTheHiddenMonitorWithDesignValues) {
    ASSERT_TRUE(Start());
    const MonitorState& state = State();
    EXPECT_EQ(state.MaxMB, 0);
    EXPECT_EQ(state.PeriodType, 0);
    EXPECT_EQ(state.PeriodLength, 0);
    EXPECT_EQ(state.StartDay, 1);
    EXPECT_FALSE(state.DblClickShowsStats);
    EXPECT_FALSE(state.DebugMode);
    EXPECT_EQ(state.AppFolder, folder_->Folder().toStdString());
    EXPECT_EQ(state.ConnectionString, TrafficConnectionString(folder_->Folder().toStdString()));

    FrmMain& form = MainForm();
    EXPECT_EQ(form.Caption(), QStringLiteral("Bytewell 1 (Build 04)"));
    EXPECT_EQ(Height(), 1560);
    // Top right, 200 twips from the edges of the work area (here the whole
    // screen; the desktop test below gives it panels).
    const QRect area = QGuiApplication::primaryScreen()->availableGeometry();
    // A twip is 1/1440 inch, so 200 of them are about 13.3 pixels at 96 dpi. Whole pixels cannot
    // meet that exactly, hence the tolerance.
    EXPECT_NEAR(form.y(), area.top() + TwipsToPixelsY(200), 1);
    EXPECT_NEAR(form.x() + form.width(), area.x() + area.width() - TwipsToPixelsX(200), 2);
    EXPECT_TRUE(form.TmrCheckit->isActive());
    EXPECT_EQ(form.DownGraph->Max(), 5);
    EXPECT_EQ(form.UpGraph->Max(), 5);
    EXPECT_TRUE(WindowHooked());
    // Without a tray the window itself is the way in, so it is shown.
    EXPECT_EQ(form.isVisible(), !TrayIconShown());

    FrmOptions& options = OptionsForm();
    EXPECT_FALSE(options.isVisible());
    EXPECT_EQ(DblClick(), 0);
    EXPECT_EQ(CheckValue(options.Chkkbits), 0);
    EXPECT_EQ(CheckValue(options.ChkWhatsleft), 0);
    EXPECT_EQ(CheckValue(options.ChkPlayMusic), 0);
    EXPECT_EQ(CheckValue(options.ChkNotify), 1);
    EXPECT_TRUE(messages_.empty());

    // The fixed clock makes the marker's time predictable; the same moment is stored as
    // FirstStart.
    EXPECT_EQ(folder_->LogRows(), std::vector<LogRow>{RunMarker("2026-05-20 14:30:00")});
    EXPECT_EQ(folder_->Setting(QStringLiteral("FirstStart")), QStringLiteral("2026-05-20 14:30:00"))
        << "the first start is remembered";
}

TEST_F(StartupTest, StoredSettingsReachTheirVariablesAndControls) {
    // The defaults are the outcome of a start without settings, so a case names only what its rows
    // change.
    struct Expect {
        std::vector<std::pair<const char*, const char*>> rows;
        int dblClick = 0;
        bool showsStats = false;
        int height = 1560;
    };
    // Read together, the cases show that DblClick is brought into 0 to 2 ("5" gives 2, "-1" gives
    // 0) and that only 1 shows the statistics. A value of 2 shrinks the window to 50 even with
    // whatsleft set, which otherwise raises it from 1560 to 1830. In the last case "dblclick" and
    // "Whatsleft" differ in case from the real keys and change nothing.
    const Expect cases[] = {
        {{{"DblClick", "5"}}, 2, false, 50},
        {{{"DblClick", "-1"}}, 0, false, 1560},
        {{{"DblClick", "1"}}, 1, true, 1560},
        {{{"DblClick", "2"}, {"whatsleft", "1"}}, 2, false, 50},
        {{{"DblClick", "0.5"}, {"whatsleft", "1"}}, 0, false, 1830},  // halves round to even
        {{{"DblClick", "1.5"}}, 2, false, 50},
        {{{"whatsleft", "1"}, {"dblclick", "2"}, {"Whatsleft", "0"}}, 0, false, 1830},
    };
    for (const Expect& c : cases) {
        SCOPED_TRACE(c.rows.front().first + std::string("=") + c.rows.front().second);
        // Besides the rows of the case before, this removes the FirstStart row that its start
        // added.
        folder_->ClearSettings();
        for (const auto& [name, value] : c.rows)
            folder_->SetSetting(QLatin1String(name), QLatin1String(value));
        ASSERT_TRUE(Start());
        EXPECT_EQ(DblClick(), c.dblClick);
        EXPECT_EQ(State().DblClickShowsStats, c.showsStats);
        EXPECT_EQ(Height(), c.height);
        StopProgram();
    }
}

TEST_F(StartupTest, EveryKeyIsLoadedAndUnknownOrMiscasedKeysAreIgnored) {
    // MAXMBSIZE holds "abc", a value that makes the start fail under the key's real spelling. That
    // the start succeeds, with 5119999 from "5,119,999", shows that the miscased key was never
    // read.
    const std::pair<const char*, const char*> rows[] = {
        {"kilobit", "1"},
        {"Playwav", "1"},
        {"whatsleft", "0"},
        {"maxmbsize", "5,119,999"},
        {"logperiodtype", "2"},
        {"logperiod", "2.5"},
        {"logstartday", "40"},
        {"MonitorTrans", "2"},
        {"ExportFolder", "/data/traffic.csv"},
        {"Adapter0", "eth0"},
        {"MAXMBSIZE", "abc"},
        {"colour", "blue"},
        {"Notify", "0"},
    };
    for (const auto& [name, value] : rows)
        folder_->SetSetting(QLatin1String(name), QLatin1String(value));
    ASSERT_TRUE(Start());
    const MonitorState& state = State();
    FrmOptions& options = OptionsForm();
    EXPECT_EQ(CheckValue(options.Chkkbits), 1);
    EXPECT_EQ(CheckValue(options.ChkPlayMusic), 1);
    EXPECT_EQ(CheckValue(options.ChkWhatsleft), 0);
    EXPECT_EQ(CheckValue(options.ChkNotify), 0);
    EXPECT_EQ(state.MaxMB, 5119999);
    EXPECT_EQ(options.TxtMaxMB->text(), QStringLiteral("5119999"));
    EXPECT_EQ(state.PeriodType, 2);
    EXPECT_EQ(options.cboPeriodType->currentIndex(), 2);
    EXPECT_EQ(state.PeriodLength, 2) << "2.5 rounds to the even neighbour";
    EXPECT_EQ(options.Txtperiod->text(), QStringLiteral("2"));
    EXPECT_EQ(state.StartDay, 40) << "a stored start day is taken without the dialog's check";
    EXPECT_EQ(options.TxtStartnthDay->text(), QStringLiteral("40"));
    EXPECT_EQ(options.CboTransparent->currentIndex(), 2);
    // Entry 2 of the list stands for an opacity of 128/255, about half. Where IsWindows2000OrLater
    // says no, the window stays opaque.
    EXPECT_DOUBLE_EQ(MainForm().windowOpacity(), IsWindows2000OrLater() ? 128.0 / 255 : 1.0);
    EXPECT_EQ(options.TxtCsvFile->text(), QStringLiteral("/data/traffic.csv"));
    EXPECT_TRUE(messages_.empty());
}

TEST_F(StartupTest, WhatOptionsStoresTheNextStartReadsBackInTheUsersLocale) {
    struct Case {
        const char* locale;
        const char* maximum;   // typed
        const char* startDay;  // typed
        const char* shownMaximum;
    };
    // A typed fraction is rounded before it is stored: 15.5 becomes 16 and 1234567,4 becomes
    // 1234567. The German case types a decimal comma and must come to the same kind of result.
    const Case cases[] = {
        {"en_US", "5119999", "15.5", "5119999"},
        {"de_DE", "1234567,4", "15,5", "1234567"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.locale);
        fixtures::UseLocale(QLocale(QLatin1String(c.locale)));
        folder_->ClearSettings();
        ASSERT_TRUE(Start());
        FrmOptions& options = OptionsForm();
        options.cboPeriodType->setCurrentIndex(2);
        options.TxtMaxMB->setText(QLatin1String(c.maximum));
        options.Txtperiod->setText(QStringLiteral("3"));
        options.TxtStartnthDay->setText(QLatin1String(c.startDay));
        SetCheckValue(options.ChkWhatsleft, 1);
        options.BttOK_Click();
        // This is a copy, because the second start fills the state again and the two are compared
        // afterwards.
        const MonitorState saved = State();
        StopProgram();

        ASSERT_TRUE(Start());
        EXPECT_TRUE(messages_.empty());
        EXPECT_EQ(State().MaxMB, saved.MaxMB);
        EXPECT_EQ(State().PeriodType, 2);
        EXPECT_EQ(State().PeriodLength, 3);
        EXPECT_EQ(State().StartDay, 16);
        EXPECT_EQ(OptionsForm().TxtMaxMB->text(), QLatin1String(c.shownMaximum));
        EXPECT_EQ(OptionsForm().TxtStartnthDay->text(), QStringLiteral("16"));
        // The height of 1830 shows that the ticked whatsleft box was stored too and took effect on
        // the window.
        EXPECT_EQ(Height(), 1830);
        StopProgram();
    }
}

TEST_F(StartupTest, OkWithoutEditsStoresTheLoadedValuesAndTheNextStartReadsThemBack) {
    // A German user's database of old: the maximum with its digit grouping,
    // and a period set by hand beyond what the field takes.
    fixtures::UseLocale(QLocale(QLocale::German, QLocale::Germany));
    // With German grouping "1.500" is 1500, while an American reading would make it 1.5. The
    // second start runs under the American locale, so it finds 1500 only if OK stored the number
    // in a form that both locales read alike.
    folder_->SetSetting(QStringLiteral("maxmbsize"), QStringLiteral("1.500"));
    folder_->SetSetting(QStringLiteral("logperiod"), QStringLiteral("400"));
    folder_->SetSetting(QStringLiteral("logstartday"), QStringLiteral("15,5"));
    ASSERT_TRUE(Start());
    OptionsForm().BttOK_Click();
    StopProgram();

    fixtures::UseLocale(QLocale(QLocale::English, QLocale::UnitedStates));
    ASSERT_TRUE(Start());
    EXPECT_TRUE(messages_.empty());
    EXPECT_EQ(State().MaxMB, 1500);
    // The dialog was confirmed without edits, so the out-of-range 400 has to pass through it
    // unchanged instead of being refused or cut down.
    EXPECT_EQ(State().PeriodLength, 400);
    EXPECT_EQ(State().StartDay, 16);
    EXPECT_EQ(OptionsForm().TxtMaxMB->text(), QStringLiteral("1500"));
    EXPECT_EQ(OptionsForm().Txtperiod->text(), QStringLiteral("400"));
}

TEST_F(StartupTest, AFailureShowsTheInitErrorAndTakesEverythingDown) {
    // Each case damages a fresh folder in one way through prepare and names the beginning of the
    // reason that the user must then see.
    struct Case {
        const char* what;
        std::function<void(fixtures::TempProgramFolder&)> prepare;
        // The reason shown after the first line; %1 stands for the database
        // file's path.
        const char* reason;
    };
    // Makes a prepare step that stores a single setting. The pointers it captures refer to string
    // literals, so they stay valid for as long as the step is kept.
    const auto setting = [](const char* name, const char* value) {
        return [name, value](fixtures::TempProgramFolder& f) {
            f.SetSetting(QLatin1String(name), QLatin1String(value));
        };
    };
    const Case cases[] = {
        {"maxmbsize abc", setting("maxmbsize", "abc"),
         "The setting maxmbsize holds \"abc\", which is not a number."},
        {"logperiod empty", setting("logperiod", ""),
         "The setting logperiod holds \"\", which is not a number."},
        {"kilobit 3", setting("kilobit", "3"),
         "The setting kilobit holds \"3\", which a check box cannot take."},
        {"DblClick 40000", setting("DblClick", "40000"),
         "The setting DblClick holds \"40000\", which is out of range."},
        {"logperiod 3e9", setting("logperiod", "3000000000"),
         "The setting logperiod holds \"3000000000\", which is out of range."},
        {"logperiodtype 7", setting("logperiodtype", "7"),
         "The setting logperiodtype holds \"7\", which is not an entry of its list."},
        {"MonitorTrans 4", setting("MonitorTrans", "4"),
         "The setting MonitorTrans holds \"4\", which is not an entry of its list."},
        {"missing view",
         [](fixtures::TempProgramFolder& f) {
             // Both the view and its entry in ViewCatalog go, so that neither is left to be found.
             f.Execute(QStringLiteral("DROP VIEW DownloadPerDay"));
             f.Execute(QStringLiteral("DELETE FROM ViewCatalog WHERE ViewName='DownloadPerDay'"));
         },
         "The database has no view \"DownloadPerDay\"."},
        {"bad setting with a per-day view from 2001",
         [](fixtures::TempProgramFolder& f) {
             // A view from 2001 is one that a start upgrades, and the bad setting makes the same
             // start fail. The comparison of the file's bytes below then demands that no trace of
             // the upgrade stays in the database.
             platform::DbConnection db = f.Connect();
             db.Execute(
                 std::string("UPDATE ViewCatalog SET DateModified='2001-07-01 10:00:00' "
                                "WHERE ViewName='DownloadPerDay'"));
             db.Execute(std::string("INSERT INTO settings VALUES ('logstartday', 'x')"));
         },
         "The setting logstartday holds \"x\", which is not a number."},
        {"missing file", [](fixtures::TempProgramFolder& f) { QFile::remove(f.DatabasePath()); },
         "The database file \"%2\" was not found, and there is no delivered copy \"%1\" to "
         "make it from."},
        {"not a database",
         [](fixtures::TempProgramFolder& f) {
             QFile file(f.DatabasePath());
             file.open(QIODevice::WriteOnly | QIODevice::Truncate);
             // The file needs some content, since SQLite takes an empty file for a new, empty
             // database.
             file.write(QByteArray(4096, 'x'));
         },
         "The file \"%1\" is not a Bytewell database ("},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        // The step before may have removed or ruined the database, so every case gets a new
        // folder.
        folder_.emplace();
        folder_->ClearSettings();
        c.prepare(*folder_);
        // Taken after prepare, so the comparison covers only what the start itself does. A missing
        // file gives an empty array here, and the later check is passed over if there is still no
        // file.
        const QByteArray before = [&] {
            QFile file(folder_->DatabasePath());
            return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray();
        }();
        messages_.clear();

        // The debug switch is on so that the trace would hold "Init Done" if the start got that
        // far; without it, the last check of the loop would prove nothing.
        EXPECT_FALSE(Start({QStringLiteral("/debug")}));

        ASSERT_EQ(messages_.size(), 1u);
        EXPECT_EQ(messages_[0].icon, platform::MsgIcon::Critical);
        EXPECT_EQ(messages_[0].title, QStringLiteral("Bytewell"));
        EXPECT_TRUE(messages_[0].text.startsWith(QStringLiteral("Database Init Error!\n")))
            << messages_[0].text.toStdString();
        // %1 becomes the database in the program folder and %2 the one in the user's data folder.
        // Only the beginning of the text is compared, as the "not a database" reason goes on with
        // details after its bracket.
        const QString reason =
            QString::fromUtf8(c.reason)
                .replace(QStringLiteral("%1"), folder_->DatabasePath())
                .replace(
                    QStringLiteral("%2"),
                    folder_->HomeFolder() + QStringLiteral("/.local/share/Bytewell/Bytewell.mdb"));
        EXPECT_TRUE(messages_[0].text.startsWith(QStringLiteral("Database Init Error!\n") + reason))
            << messages_[0].text.toStdString();
        // StopProgram has not been called here, so the failed start must itself have removed the
        // icon, the hook and both forms.
        EXPECT_FALSE(TrayIconShown());
        EXPECT_FALSE(WindowHooked());
        EXPECT_FALSE(MainFormLoaded());
        EXPECT_FALSE(OptionsFormLoaded());
        QFile after(folder_->DatabasePath());
        if (after.open(QIODevice::ReadOnly))
            EXPECT_EQ(after.readAll(), before) << "nothing written";
        EXPECT_FALSE(folder_->TraceText().contains(QStringLiteral(": Init Done")));
    }
}

TEST_F(StartupTest, ARefusedRunMarkerDoesNotStopTheStart) {
    // The trigger refuses inserts into Log alone and leaves the rest of the database writable.
    // That is the difference from the read-only and locked databases below, which do fail the
    // start.
    folder_->Execute(QStringLiteral(
        "CREATE TRIGGER RefuseMarker BEFORE INSERT ON Log BEGIN SELECT RAISE(ABORT, 'disk is "
        "full'); END"));
    ASSERT_TRUE(Start({QStringLiteral("/debug")}));
    EXPECT_TRUE(messages_.empty());
    EXPECT_TRUE(MainForm().TmrCheckit->isActive());
    EXPECT_TRUE(folder_->LogRows().empty());
    EXPECT_TRUE(folder_->TraceText().contains(QStringLiteral(": Init Done")));
}

TEST_F(StartupTest, AReadOnlyDatabaseFailsTheStart) {
    // The program folder holds no database, so the user's own is used: a
    // read-only one cannot take the run.
    QFile::remove(folder_->DatabasePath());
    const QString userFolder = folder_->HomeFolder() + QStringLiteral("/.local/share/Bytewell");
    const QString path = userFolder + QStringLiteral("/Bytewell.mdb");
    ASSERT_TRUE(QDir().mkpath(userFolder));
    ASSERT_TRUE(QFile::copy(QStringLiteral(BYTEWELL_PRISTINE_DB), path));
    // Declared outside the block so that the result outlives the read-only guard, which is needed
    // only during the start.
    bool started = false;
    {
        fixtures::ReadOnlyPath readOnly(path);
        if (!readOnly.ok()) GTEST_SKIP() << "the file system cannot make the file read-only";
        started = Start();
    }
    EXPECT_FALSE(started);
    ASSERT_EQ(messages_.size(), 1u);
    EXPECT_TRUE(messages_[0].text.startsWith(QStringLiteral("Database Init Error!\n")));
    EXPECT_TRUE(messages_[0].text.contains(QStringLiteral("read-only")))
        << messages_[0].text.toStdString();
    EXPECT_FALSE(MainFormLoaded());
}

TEST_F(StartupTest, AProgramFolderWhoseDatabaseIsReadOnlyCountsIntoACopyInTheUsersDataFolder) {
    // One row of earlier traffic makes the history recognisable: a newly made database would hold
    // just the marker, while the copy must hold two rows.
    folder_->InsertLogRow(fixtures::At(QStringLiteral("2026-03-01 10:00:00")),
                          fixtures::At(QStringLiteral("2026-03-01 11:00:00")), 7, 9, 1.5);
    const QString userDatabase =
        folder_->HomeFolder() + QStringLiteral("/.local/share/Bytewell/Bytewell.mdb");
    QByteArray before;
    {
        fixtures::ReadOnlyPath readOnly(folder_->DatabasePath());
        if (!readOnly.ok()) GTEST_SKIP() << "the file system cannot make the file read-only";
        QFile original(folder_->DatabasePath());
        ASSERT_TRUE(original.open(QIODevice::ReadOnly));
        before = original.readAll();
        ASSERT_TRUE(Start());
        EXPECT_TRUE(messages_.empty());
        EXPECT_FALSE(Location().Portable);
        EXPECT_EQ(Location().DatabasePath(), userDatabase.toStdString());
        QFile after(folder_->DatabasePath());
        ASSERT_TRUE(after.open(QIODevice::ReadOnly));
        EXPECT_EQ(after.readAll(), before) << "the program folder's file is left alone";
    }
    // The copy carries the history on, with this run's marker behind it.
    platform::DbConnection db;
    // The connection string is made from a folder, not from the file, so the file name is taken
    // off first.
    db.Open(TrafficConnectionString(QFileInfo(userDatabase).path().toStdString()));
    platform::DbRecordset rows = db.OpenRecordset(std::string("SELECT BytesSent FROM Log"));
    EXPECT_EQ(rows.RecordCount(), 2);
}

TEST_F(StartupTest, ADatabaseLockedByAnotherProgramFailsTheStart) {
    fixtures::ShortBusyTimeout shortWait;
    platform::DbConnection other = folder_->Connect();
    // An exclusive transaction keeps the lock until the ROLLBACK at the end, so the start meets it
    // throughout. The shortened wait spares the test the usual delay before the program gives up.
    other.Execute(std::string("BEGIN EXCLUSIVE"));
    EXPECT_FALSE(Start());
    ASSERT_EQ(messages_.size(), 1u);
    EXPECT_TRUE(messages_[0].text.startsWith(QStringLiteral("Database Init Error!\n")));
    EXPECT_TRUE(messages_[0].text.contains(QStringLiteral("is locked by another program")))
        << messages_[0].text.toStdString();
    EXPECT_FALSE(MainFormLoaded());
    other.Execute(std::string("ROLLBACK"));
}

TEST_F(StartupTest, DebugSwitchAppendsTheStartUpTraceExactlyWhenGivenAsIs) {
    {
        // A line that is already there shows two things: the near misses below leave the file
        // untouched, and the real switch appends to it instead of starting it anew.
        QFile trace(folder_->TracePath());
        ASSERT_TRUE(trace.open(QIODevice::WriteOnly));
        trace.write("earlier line\r\n");
    }
    // Each list misses the switch in one way: by its case, by a second argument, and by the absent
    // slash.
    for (const QStringList& arguments : {QStringList{QStringLiteral("/DEBUG")},
                                         QStringList{QStringLiteral("/debug"), QStringLiteral("x")},
                                         QStringList{QStringLiteral("debug")}}) {
        ASSERT_TRUE(Start(arguments));
        EXPECT_FALSE(State().DebugMode);
        StopProgram();
    }
    EXPECT_EQ(folder_->TraceText(), QStringLiteral("earlier line\r\n"));

    ASSERT_TRUE(Start({QStringLiteral("/debug")}));
    EXPECT_TRUE(State().DebugMode);
    const QStringList lines = folder_->TraceText().split(QStringLiteral("\r\n"));
    ASSERT_GE(lines.size(), 2);
    EXPECT_EQ(lines.front(), QStringLiteral("earlier line"));
    // The third upgrade message ends with the year of the view's modification date, so it is read
    // from the database and not written into the test.
    const QString year = QString::number(DownloadPerDay().DateModified.GetDate().Year());
    const QStringList expected = {QStringLiteral(": Upgrading database: Step1."),
                                  QStringLiteral(": Upgrading database: Step2."),
                                  QStringLiteral(": Upgrading database: ") + year,
                                  QStringLiteral(": Upgrading database: Done"),
                                  QStringLiteral(": Reading Settings"),
                                  QStringLiteral(": Settings Read"),
                                  QStringLiteral(": Init Done")};
    // Keeps the known messages in the order in which the trace has them. A line counts only if
    // something stands before the message, and the break makes it count once. Lines with other
    // text are passed over, while a repeated, missing or misplaced message makes the comparison
    // fail.
    QStringList startUpLines;
    for (const QString& line : lines) {
        for (const QString& message : expected) {
            if (line.endsWith(message) && line.size() > message.size()) {
                startUpLines.push_back(message);
                break;
            }
        }
    }
    EXPECT_EQ(startUpLines, expected);
}

TEST_F(StartupTest, APerDayViewFrom2001IsUpgradedOnceAndALaterOneIsKept) {
    // The constant query differs from the current one but has the columns of a per-day view, so
    // its text tells whether a start kept or replaced it.
    const QString oldQuery =
        QStringLiteral("SELECT 0 AS DDate, 0 AS KBDown, 0 AS KBUp, 0 AS AVGDown, 0 AS Gdate");

    SetDownloadPerDay(oldQuery, QStringLiteral("2003-02-01 10:00:00"));
    ASSERT_TRUE(Start());
    EXPECT_EQ(DownloadPerDay().CommandText, oldQuery.toStdString());
    EXPECT_EQ(DownloadPerDay().DateModified.GetDate().Year(), 2003);
    StopProgram();

    SetDownloadPerDay(oldQuery, QStringLiteral("2001-07-01 10:00:00"));
    ASSERT_TRUE(Start());
    const platform::DbView upgraded = DownloadPerDay();
    EXPECT_EQ(upgraded.CommandText, CurrentDownloadPerDayQuery());
    // The date has to move away from 2001 along with the query, as a view of that year counts as
    // due for the upgrade.
    EXPECT_NE(upgraded.DateModified.GetDate().Year(), 2001);
    StopProgram();

    ASSERT_TRUE(Start());
    EXPECT_EQ(DownloadPerDay().DateModified, upgraded.DateModified) << "upgraded once only";
}

TEST_F(StartupTest, EachGoodStartAddsOneRunMarkerAndLeavesTheSettingsAlone) {
    // Only the first start adds a setting: when it was.
    folder_->SetSetting(QStringLiteral("maxmbsize"), QStringLiteral("1000"));
    ASSERT_TRUE(Start());
    StopProgram();
    // A later time tells the second marker from the first and would show if the second start
    // overwrote FirstStart.
    clock_->Set(fixtures::At(QStringLiteral("2026-05-21 08:00:05")));
    ASSERT_TRUE(Start());
    EXPECT_EQ(folder_->LogRows(), (std::vector<LogRow>{RunMarker("2026-05-20 14:30:00"),
                                                       RunMarker("2026-05-21 08:00:05")}));
    platform::DbConnection db = folder_->Connect();
    platform::DbRecordset settings = db.OpenRecordset(std::string("select * from settings"));
    // The two rows are maxmbsize from the test and FirstStart from the first start; the second
    // start adds none.
    EXPECT_EQ(settings.RecordCount(), 2);
    EXPECT_EQ(folder_->Setting(QStringLiteral("maxmbsize")), QStringLiteral("1000"));
    EXPECT_EQ(folder_->Setting(QStringLiteral("FirstStart")),
              QStringLiteral("2026-05-20 14:30:00"));
}

// --- On a desktop with panels ------------------------------------------------
// The launcher runs this program again under Xvfb, whose root window is given
// the work area that a window manager with a top panel (48 pixels) and a
// right-hand one (40 pixels) would publish. (Without -noreset the server
// would forget it when xprop, its only client, disconnects.)

TEST(StartupOnADesktop, RunsTheWorkAreaTestsUnderXvfbWithPanels) {
    // Only the offscreen run launches the desktop one, so the program does not start itself over
    // and over.
    if (QGuiApplication::platformName() != QLatin1String("offscreen"))
        GTEST_SKIP() << "already on a desktop";
    if (!fixtures::DesktopAvailable() ||
        QStandardPaths::findExecutable(QStringLiteral("xprop")).isEmpty())
        GTEST_SKIP() << "xvfb-run or xprop missing";
    fixtures::DesktopOptions withPanels;
    withPanels.server = QStringLiteral("-noreset -screen 0 1280x800x24");
    // The four numbers are left, top, width and height: 1280 less the 40 of the right panel is
    // 1240, and 800 less the 48 of the top one is 752. If xprop fails, the exit code ends the run
    // as a failure, not as a test on a bare screen.
    withPanels.prepare = QStringLiteral(
        "xprop -root -f _NET_WORKAREA 32c -set _NET_WORKAREA '0, 48, 1240, 752' || exit 3");
    EXPECT_TRUE(fixtures::RanAndPassed(
        fixtures::RunOnADesktop(QStringLiteral("StartupWorkAreaXcb.*"), withPanels)));
}

class StartupWorkAreaXcb : public StartupTest {
  protected:
    // After a skip the inherited TearDown still runs. It copes with that, since resetting an empty
    // optional does nothing.
    void SetUp() override {
        if (QGuiApplication::platformName() != QLatin1String("xcb"))
            GTEST_SKIP() << "needs the xcb platform";
        StartupTest::SetUp();
    }
};

TEST_F(StartupWorkAreaXcb, TheMonitorSitsBelowTheTopPanelAndBesideTheRightOne) {
    const QScreen* screen = QGuiApplication::primaryScreen();
    // Confirms that the screen and the published work area arrived as set. Otherwise the positions
    // below would be measured against the wrong edges.
    ASSERT_EQ(screen->geometry(), QRect(0, 0, 1280, 800));
    ASSERT_EQ(screen->availableGeometry(), QRect(0, 48, 1240, 752));
    ASSERT_TRUE(Start());
    FrmMain& form = MainForm();
    EXPECT_NEAR(form.y(), 48 + TwipsToPixelsY(200), 1);
    EXPECT_NEAR(form.x() + form.width(), 1240 - TwipsToPixelsX(200), 2);
    // Shown, it stays where it was placed.
    if (!form.isVisible()) ToggleMonitor();
    ASSERT_TRUE(form.isVisible());
    // Unlike y(), geometry() leaves out a window frame, so this checks the place of the contents
    // themselves once the window is on the screen.
    EXPECT_NEAR(form.geometry().top(), 48 + TwipsToPixelsY(200), 1);
}

}  // namespace
