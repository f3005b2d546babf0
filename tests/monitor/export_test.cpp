// The options dialog's BttBrowse, BttExport and BttClear offscreen on a real
// database with known rows, with the user's answers and folder choices given
// by the test.

#include <gtest/gtest.h>

#include <QApplication>
#include <QComboBox>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QKeyEvent>
#include <QLineEdit>
#include <QLocale>
#include <QMessageBox>
#include <QPushButton>
#include <QTimer>
#include <QToolButton>
#include <functional>
#include <memory>
#include <vector>

#include "live/Forms.h"
#include "options/FrmOptions.h"
#include "platform/gui/FolderPicker.h"
#include "platform/gui/MessageBox.h"
#include "startup/MonitorState.h"
#include "stats/FrmStats.h"
#include "stats/chart/Chart.h"
#include "store/LogCsv.h"
#include "store/TrafficDb.h"
#include "support/ExportHistory.h"
#include "support/Fixtures.h"
#include "support/FullDisk.h"

using fixtures::At;
using fixtures::InsertExportHistory;
using fixtures::kExportHeader;
using fixtures::kExportHistory;
using fixtures::kExportHistoryCsv;
using fixtures::LogRow;
using fixtures::TempProgramFolder;

namespace {

// A file that can't be opened reads as empty, just like a file with nothing in it. A test that
// needs to know whether the file is there asks QFileInfo::exists instead.
QByteArray FileBytes(const QString& path) {
    QFile file(path);
    return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray();
}

// Replaces whatever the file held. The QFile closes as the function returns, so the bytes are
// written out before the test presses a button. A failed ASSERT here leaves only this helper; the
// calling test is marked failed but runs on.
void WriteFile(const QString& path, const QByteArray& bytes) {
    QFile file(path);
    ASSERT_TRUE(file.open(QIODevice::WriteOnly | QIODevice::Truncate));
    file.write(bytes);
}

// One message box as the program asked for it, kept in place of showing it.
struct Message {
    platform::MsgIcon Icon;
    QString Title;
    QString Text;
    platform::MsgButtons Buttons;
};

// Stands in for the user: boxes and the folder picker go to handlers that record the call and
// return what the test has put in answer_ and pickedFolder_. The tests press the dialog's real
// buttons, then compare the recorded messages, the files and the database rows.
class LogButtonsTest : public ::testing::Test {
  protected:
    void SetUp() override {
        // Fixed here so that the expected texts don't depend on the machine's own locale; one test
        // below changes it to German.
        fixtures::UseLocale(QLocale(QLocale::English, QLocale::UnitedStates));
        platform::SetMessageHandler([this](platform::MsgIcon icon, const QString& title,
                                           const QString& text, platform::MsgButtons buttons) {
            messages_.push_back({icon, title, text, buttons});
            // Each message overwrites this, so after a click it tells about the last box only.
            cursorDuringMessage_ = QApplication::overrideCursor() != nullptr;
            // Only a yes-or-no question gets the test's answer; a box that merely reports is
            // closed with Ok.
            return buttons == platform::MsgButtons::YesNo ? answer_ : platform::MsgAnswer::Ok;
        });
        platform::SetFolderPickerHandler([this](const QString& title) {
            pickerTitles_.push_back(title);
            return pickedFolder_;
        });
        // Emptied before the dialog is made, so SettingRows counts what the buttons store: none
        // after browsing, one after an export.
        folder_.ClearSettings();
        dialog_ = std::make_unique<FrmOptions>();
    }
    // The dialog and the other forms go while the handlers are still in place. The handlers hold a
    // pointer to this fixture, so they must be taken out before it is destroyed.
    void TearDown() override {
        dialog_.reset();
        UnloadAllForms();
        platform::SetMessageHandler({});
        platform::SetFolderPickerHandler({});
        fixtures::UseLocale(QLocale::c());
    }

    FrmOptions& Dialog() { return *dialog_; }
    QString Home(const QString& name) const { return folder_.HomeFolder() + u'/' + name; }

    QString Setting(const QString& name) const {
        platform::DbConnection db = folder_.Connect();
        platform::DbRecordset rs = db.OpenRecordset(
            std::string("select Settingvalue from settings where settingname = ?"),
            {name.toStdString()});
        return rs.IsEOF() ? QStringLiteral("<none>") : ToVariant(rs.Field("Settingvalue")).toString();
    }
    int SettingRows() const {
        platform::DbConnection db = folder_.Connect();
        return db.OpenRecordset(std::string("select * from settings")).RecordCount();
    }

    // Exports the chosen view to the typed path with the button, as a user does.
    void Export(const QString& typed, int view) {
        Dialog().TxtCsvFile->setText(typed);
        Dialog().CboChartType->setCurrentIndex(view);
        Dialog().BttExport->click();
    }
    // Checks that the last action gave exactly one box, with only an Ok button. The ASSERT on the
    // count returns before messages_[0] is read from an empty list. A test that acts more than
    // once must clear messages_ in between.
    void ExpectOnly(platform::MsgIcon icon, const char* title, const char* text) {
        ASSERT_EQ(messages_.size(), 1u);
        EXPECT_EQ(messages_[0].Icon, icon);
        EXPECT_EQ(messages_[0].Title, QLatin1String(title));
        EXPECT_EQ(messages_[0].Text, QLatin1String(text));
        EXPECT_EQ(messages_[0].Buttons, platform::MsgButtons::Ok);
    }

    TempProgramFolder folder_;
    // The time stands still from before the dialog is made, so the marker row written by a
    // clearing can be compared to the second.
    fixtures::FixedClock clock_{At(QStringLiteral("2026-05-20 14:30:00"))};
    std::unique_ptr<FrmOptions> dialog_;
    std::vector<Message> messages_;
    // Gets one entry for each time the picker opens, so its size is also the number of openings.
    std::vector<QString> pickerTitles_;
    // A null string is what the picker gives when the user cancels.
    QString pickedFolder_;
    platform::MsgAnswer answer_ = platform::MsgAnswer::Yes;
    bool cursorDuringMessage_ = false;
};

TEST_F(LogButtonsTest, BrowsePutsBytewellCsvIntoTheChosenFolderOrTheHomeFolder) {
    struct Case {
        QString picked;
        QString expected;
    };
    // The root folder already ends in a slash: joining it like "/srv/exports" would give
    // "//Bytewell.csv". A cancelled picker still fills in a path, the one in the home folder.
    const std::vector<Case> cases = {
        {QStringLiteral("/srv/exports"), QStringLiteral("/srv/exports/Bytewell.csv")},
        {QStringLiteral("/"), QStringLiteral("/Bytewell.csv")},
        {QString(), Home(QStringLiteral("Bytewell.csv"))},  // cancelled
    };
    for (const Case& c : cases) {
        pickedFolder_ = c.picked;
        Dialog().BttBrowse->click();
        EXPECT_EQ(Dialog().TxtCsvFile->text(), c.expected) << c.picked.toStdString();
    }
    ASSERT_EQ(pickerTitles_.size(), cases.size());
    EXPECT_EQ(pickerTitles_[0],
              QStringLiteral("Select the Directory where the CSV Files have to be saved."));
    EXPECT_TRUE(messages_.empty());
    EXPECT_EQ(SettingRows(), 0) << "browsing stores nothing";
}

// Runs through every view in one database, so each export after the first also has to replace the
// path remembered by the one before.
TEST_F(LogButtonsTest, ExportWritesTheChosenViewAndRemembersTheTrimmedPath) {
    InsertExportHistory(folder_);
    for (int view = 0; view < kExportViewCount; ++view) {
        SCOPED_TRACE(view);
        messages_.clear();
        // For view 0 the name is it's "0".csv. The apostrophe, the quotes and the space must reach
        // both the file system and the settings table unchanged, which a path pasted into SQL text
        // would not survive.
        const QString path = Home(QStringLiteral("it's \"%1\".csv").arg(view));
        // Two spaces before and one after are to be dropped, while the space inside the name
        // stays.
        Export(QStringLiteral("  ") + path + QStringLiteral(" "), view);
        EXPECT_EQ(FileBytes(path), kExportHistoryCsv[view]);
        EXPECT_EQ(Setting(QStringLiteral("ExportFolder")), path);
        // Still one row after the later views: the setting is updated, not added again.
        EXPECT_EQ(SettingRows(), 1);
        ExpectOnly(platform::MsgIcon::Information, "Success!", "Export Succeeded !");
    }
}

TEST_F(LogButtonsTest, AnExistingFileIsReplacedOnlyWhenTheUserSaysYes) {
    InsertExportHistory(folder_);
    const QString path = Home(QStringLiteral("Downlog.csv"));
    // The exact comparison after Yes also shows that none of these bytes are left behind the new
    // contents.
    const QByteArray old = QByteArray(5000, 'o');
    WriteFile(path, old);
    // An earlier path is stored so that the No case can show it was kept, which an empty table
    // could not.
    folder_.SetSetting(QStringLiteral("ExportFolder"), QStringLiteral("/old/place.csv"));

    answer_ = platform::MsgAnswer::No;
    Export(path, 3);
    ASSERT_EQ(messages_.size(), 1u);
    EXPECT_EQ(messages_[0].Icon, platform::MsgIcon::Question);
    EXPECT_EQ(messages_[0].Title, QStringLiteral("Continue ?"));
    EXPECT_EQ(messages_[0].Text, path + QStringLiteral(" already exists !\nOverwrite ?"));
    EXPECT_EQ(messages_[0].Buttons, platform::MsgButtons::YesNo);
    EXPECT_EQ(FileBytes(path), old);
    EXPECT_EQ(Setting(QStringLiteral("ExportFolder")), QStringLiteral("/old/place.csv"));

    messages_.clear();
    answer_ = platform::MsgAnswer::Yes;
    Export(path, 3);
    // First the question, then the result.
    ASSERT_EQ(messages_.size(), 2u);
    EXPECT_EQ(messages_[0].Title, QStringLiteral("Continue ?"));
    EXPECT_EQ(messages_[1].Text, QStringLiteral("Export Succeeded !"));
    EXPECT_EQ(FileBytes(path), kExportHistoryCsv[3]);
    EXPECT_EQ(Setting(QStringLiteral("ExportFolder")), path);
}

// When the chosen folder refuses the file, the export goes to Bytewell.csv in the home folder
// instead. The text field and the stored setting follow it there, so both name the file that
// exists.
TEST_F(LogButtonsTest, AFolderThatCannotBeWrittenGivesTheFileInTheHomeFolder) {
    InsertExportHistory(folder_);
    const QString locked = Home(QStringLiteral("locked"));
    ASSERT_TRUE(QDir().mkpath(locked));
    fixtures::ReadOnlyPath readOnly(locked);
    ASSERT_TRUE(readOnly.ok());

    Export(locked + QStringLiteral("/log.csv"), 2);
    const QString fallback = Home(QStringLiteral("Bytewell.csv"));
    EXPECT_EQ(Dialog().TxtCsvFile->text(), fallback);
    EXPECT_EQ(FileBytes(fallback), kExportHistoryCsv[2]);
    EXPECT_FALSE(QFileInfo::exists(locked + QStringLiteral("/log.csv")));
    EXPECT_EQ(Setting(QStringLiteral("ExportFolder")), fallback);
    // The box names the file actually written, on a line of its own.
    ExpectOnly(platform::MsgIcon::Information, "Success!",
               qPrintable(QStringLiteral("Export Succeeded !\n") + fallback));
}

// No history is inserted, so there are no periods to write. The file lands in the home folder,
// while the setting keeps the "~" as the user typed it.
TEST_F(LogButtonsTest, AHomePathAndAnEmptyLogGiveTheHeaderAlone) {
    Export(QStringLiteral("~/empty.csv"), 0);
    EXPECT_EQ(FileBytes(Home(QStringLiteral("empty.csv"))), kExportHeader);
    EXPECT_EQ(Setting(QStringLiteral("ExportFolder")), QStringLiteral("~/empty.csv"));
    ExpectOnly(platform::MsgIcon::Information, "Success!", "Export Succeeded !");
}

// Linux's /dev/full can be opened but refuses every write with "no space left". It exists already,
// so the overwrite question comes first and is answered Yes.
TEST_F(LogButtonsTest, AFullDiskFailsTheExportAndLeavesTheDeviceAlone) {
    if (!QFileInfo(QStringLiteral("/dev/full")).exists()) GTEST_SKIP() << "no /dev/full";
    InsertExportHistory(folder_);
    Export(QStringLiteral("/dev/full"), 0);
    ASSERT_EQ(messages_.size(), 2u);
    EXPECT_EQ(messages_[0].Title, QStringLiteral("Continue ?"));
    EXPECT_EQ(messages_[1].Icon, platform::MsgIcon::Critical);
    EXPECT_EQ(messages_[1].Title, QStringLiteral("Failed :-("));
    EXPECT_EQ(messages_[1].Text, QStringLiteral("Export Failed"));
    EXPECT_TRUE(QFileInfo(QStringLiteral("/dev/full")).exists());
    // Still there but not a regular file: the failed export neither deleted the device nor put a
    // file of its own in its place.
    EXPECT_FALSE(QFileInfo(QStringLiteral("/dev/full")).isFile()) << "still the device";
}

TEST_F(LogButtonsTest, ADatabaseThatCannotBeOpenedFailsTheExportAndLeavesNoFile) {
    InsertExportHistory(folder_);
    fixtures::ReadOnlyPath readOnly(folder_.DatabasePath());
    ASSERT_TRUE(readOnly.ok());
    const QString path = Home(QStringLiteral("log.csv"));
    Export(path, 0);
    // The path is new, so no overwrite question comes before the failure.
    ExpectOnly(platform::MsgIcon::Critical, "Failed :-(", "Export Failed");
    EXPECT_FALSE(QFileInfo::exists(path));
}

// The user agreed to replace the old file with a new export, not to lose it to
// one that failed.
TEST_F(LogButtonsTest, AnExportThatFailsKeepsTheFileItWasToReplace) {
    InsertExportHistory(folder_);
    const QString path = Home(QStringLiteral("Downlog.csv"));
    const QByteArray old = QByteArray("Period,KBDown,KBUp,AvgSpeed\r\n20260101,1.00,2.00,3.00\r\n");
    WriteFile(path, old);
    fixtures::ReadOnlyPath readOnly(folder_.DatabasePath());
    ASSERT_TRUE(readOnly.ok());

    Export(path, 0);
    ASSERT_EQ(messages_.size(), 2u);
    EXPECT_EQ(messages_[0].Title, QStringLiteral("Continue ?"));
    EXPECT_EQ(messages_[1].Text, QStringLiteral("Export Failed"));
    EXPECT_EQ(FileBytes(path), old);
    // Hidden files are listed too, so a temporary file with a leading dot would be found.
    EXPECT_EQ(QDir(folder_.HomeFolder()).entryList(QDir::Files | QDir::Hidden),
              QStringList{QStringLiteral("Downlog.csv")})
        << "no half-written file is left beside it";
}

// Whatever the user answers, the export never replaces the database it reads,
// its journal or its lock.
TEST_F(LogButtonsTest, TheDatabaseItsJournalAndItsLockAreNeverTheExportFile) {
    InsertExportHistory(folder_);
    // A second name for the database, in another folder and under another file name.
    ASSERT_TRUE(QFile::link(folder_.DatabasePath(), Home(QStringLiteral("history.mdb"))));
    const QByteArray before = FileBytes(folder_.DatabasePath());
    // The database by its own path, by the link, then its journal by a path that goes up and back
    // down, and its lock. The journal and the lock don't exist at this point, so they must be
    // recognised without a file to look at.
    const QString targets[] = {
        folder_.DatabasePath(),
        Home(QStringLiteral("history.mdb")),
        folder_.Folder() + QStringLiteral("/../program/Bytewell.mdb-journal"),
        folder_.DatabasePath() + QStringLiteral(".lock"),
    };
    for (const QString& target : targets) {
        SCOPED_TRACE(target.toStdString());
        messages_.clear();
        Export(target, 0);
        // answer_ is Yes here, so a question would have let the export go on. The one box has to
        // be the refusal itself.
        ASSERT_EQ(messages_.size(), 1u) << "no question whether to overwrite it";
        EXPECT_EQ(messages_[0].Icon, platform::MsgIcon::Critical);
        EXPECT_EQ(messages_[0].Title, QStringLiteral("Failed :-("));
        // The text names the path as typed; what follows "is the" differs with the target, so only
        // the start is compared.
        EXPECT_TRUE(messages_[0].Text.startsWith(QStringLiteral("Export Failed\n") + target +
                                                 QStringLiteral(" is the ")))
            << messages_[0].Text.toStdString();
        EXPECT_EQ(FileBytes(folder_.DatabasePath()), before);
        EXPECT_EQ(Dialog().TxtCsvFile->text(), target) << "no file elsewhere instead";
    }
    EXPECT_FALSE(QFile::exists(folder_.DatabasePath() + QStringLiteral("-journal")));
    EXPECT_FALSE(QFile::exists(folder_.DatabasePath() + QStringLiteral(".lock")));
    EXPECT_TRUE(QFileInfo(Home(QStringLiteral("history.mdb"))).isSymLink());
    // A refused path is not remembered for the next time.
    EXPECT_EQ(Setting(QStringLiteral("ExportFolder")), QStringLiteral("<none>"));
    EXPECT_EQ(folder_.LogRows(), kExportHistory);
}

TEST_F(LogButtonsTest, AFullDiskKeepsTheFileItWasToReplace) {
    fixtures::SmallFileSystem disk(64);
    if (!disk.ok()) GTEST_SKIP() << "no small file system could be mounted (needs root)";
    InsertExportHistory(folder_);
    const QByteArray old = "Period,KBDown,KBUp,AvgSpeed\r\n20231231,1.00,2.00,3.00\r\n";
    ASSERT_TRUE(disk.Put(QStringLiteral("Downlog.csv"), old));
    // The old file has to be in place before the space is used up, or there would be nothing to
    // replace.
    disk.Fill();
    const QString path = disk.Folder() + QStringLiteral("/Downlog.csv");

    Export(path, 0);
    ASSERT_EQ(messages_.size(), 2u);
    EXPECT_EQ(messages_[0].Title, QStringLiteral("Continue ?"));
    EXPECT_EQ(messages_[1].Icon, platform::MsgIcon::Critical);
    EXPECT_EQ(messages_[1].Text, QStringLiteral("Export Failed"));
    EXPECT_EQ(FileBytes(path), old);
    // "filling" is the file that takes up the space. A third name would be a leftover of the
    // failed export.
    EXPECT_EQ(QDir(disk.Folder()).entryList(QDir::Files | QDir::Hidden),
              QStringList({"Downlog.csv", "filling"}));
}

TEST_F(LogButtonsTest, ClearingAfterNoChangesNothing) {
    InsertExportHistory(folder_);
    folder_.SetSetting(QStringLiteral("maxmbsize"), QStringLiteral("1000"));
    answer_ = platform::MsgAnswer::No;
    Dialog().BttClear->click();
    // After No there is only the question, with no box reporting a result.
    ASSERT_EQ(messages_.size(), 1u);
    EXPECT_EQ(messages_[0].Icon, platform::MsgIcon::Question);
    EXPECT_EQ(messages_[0].Title, QStringLiteral("Are you sure ?"));
    EXPECT_EQ(messages_[0].Text, QStringLiteral("All DATA will be erased !!!!\nAre you sure ?"));
    EXPECT_EQ(messages_[0].Buttons, platform::MsgButtons::YesNo);
    EXPECT_EQ(folder_.LogRows(), kExportHistory);
}

// The real boxes, answered with Enter as a stray key press would: No is their
// default, so the history and the old export stay.
TEST_F(LogButtonsTest, EnterInTheClearAndOverwriteQuestionsKeepsTheData) {
    InsertExportHistory(folder_);
    const QString path = Home(QStringLiteral("Downlog.csv"));
    const QByteArray old = QByteArray(300, 'o');
    WriteFile(path, old);
    // Takes out the recording handler, so real message boxes come up and messages_ and answer_
    // play no part in this test.
    platform::SetMessageHandler({});

    struct Case {
        const char* name;
        std::function<void()> press;
        QString title;
    };
    const std::vector<Case> cases = {
        {"Clear Database", [this] { Dialog().BttClear->click(); },
         QStringLiteral("Are you sure ?")},
        {"Overwrite", [&] { Export(path, 0); }, QStringLiteral("Continue ?")},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // Each box that comes up is answered with Enter; the first is the
        // question.
        QStringList seenTitles;
        QString defaultText;
        // A modal box runs its own event loop inside the click, so press() doesn't return until
        // the box is closed. The timer has to be running beforehand to fire within that loop and
        // answer it.
        QTimer poll;
        poll.setInterval(20);
        QObject::connect(&poll, &QTimer::timeout, [&] {
            auto* box = qobject_cast<QMessageBox*>(QApplication::activeModalWidget());
            if (!box || !box->isVisible()) return;
            // Only the first box's default is kept; a result box coming after it must not
            // overwrite the text.
            if (seenTitles.isEmpty() && box->defaultButton())
                defaultText = box->defaultButton()->text();
            seenTitles << box->windowTitle();
            QKeyEvent enter(QEvent::KeyPress, Qt::Key_Return, Qt::NoModifier);
            QApplication::sendEvent(box, &enter);
        });
        poll.start();
        c.press();
        poll.stop();
        // Had Enter meant Yes, a result box would have followed and added a second title.
        EXPECT_EQ(seenTitles, QStringList{c.title}) << "one question, and nothing done after it";
        // The button's text may carry an "&" marking its shortcut key, as in "&No".
        EXPECT_EQ(defaultText.remove(QLatin1Char('&')), QStringLiteral("No"));
        EXPECT_EQ(folder_.LogRows(), kExportHistory);
        EXPECT_EQ(FileBytes(path), old);
    }
}

// A statistics window left open while the log is cleared shows the emptied
// log at once, not the erased figures until its choice changes.
TEST_F(LogButtonsTest, ClearingRefreshesAnOpenStatisticsWindow) {
    folder_.InsertLogRow(At(QStringLiteral("2026-05-19 09:00:00")),
                         At(QStringLiteral("2026-05-19 10:00:00")), 3 << 20, 5 << 20, 40);
    FrmStats& stats = ShowStatsForm();
    // Adds up every cell of the chart, whose rows and columns count from 1.
    const auto total = [&stats] {
        double sum = 0;
        for (int r = 1; r <= stats.LogChart->RowCount(); ++r)
            for (int c = 1; c <= stats.LogChart->ColumnCount(); ++c)
                sum += stats.LogChart->Data(r, c);
        return sum;
    };
    // Without figures to begin with, the zero at the end would prove nothing.
    ASSERT_GT(total(), 0);
    Dialog().BttClear->click();
    ASSERT_EQ(messages_.size(), 2u);
    EXPECT_EQ(messages_[1].Text, QStringLiteral("Cleared Database !"));
    // It must be the same window, refreshed in place; one closed and opened again would show the
    // emptied log anyway.
    ASSERT_EQ(StatsForm(), &stats);
    EXPECT_EQ(total(), 0);
}

TEST_F(LogButtonsTest, ClearingLeavesOneRunMarkerInTheDatabasesOwnDateForm) {
    // A German user: dates shown as 20.05.2026 must not reach the database.
    fixtures::UseLocale(QLocale(QLocale::German, QLocale::Germany));
    InsertExportHistory(folder_);
    folder_.SetSetting(QStringLiteral("maxmbsize"), QStringLiteral("1000"));
    // The volume kept in memory must go back to zero along with the rows, so it starts from a
    // value that can't be mistaken for a reset one.
    State().LoggedVolumeCache = 321.5;

    Dialog().BttClear->click();
    ASSERT_EQ(messages_.size(), 2u);
    EXPECT_EQ(messages_[1].Icon, platform::MsgIcon::Information);
    EXPECT_EQ(messages_[1].Title, QStringLiteral("Success !"));
    EXPECT_EQ(messages_[1].Text, QStringLiteral("Cleared Database !"));
    EXPECT_FALSE(cursorDuringMessage_) << "the busy cursor is gone before the box";
    // The marker starts and ends at the fixed clock's time and carries no traffic.
    const std::vector<LogRow> marker = {{"2026-05-20 14:30:00", "2026-05-20 14:30:00", 0, 0, 0}};
    EXPECT_EQ(folder_.LogRows(), marker);
    EXPECT_EQ(Setting(QStringLiteral("maxmbsize")), QStringLiteral("1000"));
    EXPECT_EQ(State().LoggedVolumeCache, 0);

    platform::DbConnection db = folder_.Connect();
    // In view 0 the marker alone gives one line, for its day, with decimal points in spite of the
    // German locale.
    EXPECT_EQ(QByteArray::fromStdString(LogCsv(db, 0)), kExportHeader + "20260520,0.00,0.00,0.00\r\n");
}

// The statistics window shows the session the monitor is counting in the
// newest period; the dialog's export writes it there too.
TEST_F(LogButtonsTest, TheRunningSessionCountsInTheNewestPeriod) {
    InsertExportHistory(folder_);
    MonitorState& s = State();
    // The session is the total less its base: 14336 - 4096 = 10240 bytes. The bases are not zero,
    // so an export that took the totals themselves would be off by 4 KB received and 0.5 KB sent.
    s.RecvBase = 4096;
    s.RecvTotal = 4096 + 10240;  // 10 KB received
    s.SentBase = 512;
    s.SentTotal = 512 + 1024;  // 1 KB sent
    const QString path = Home(QStringLiteral("running.csv"));
    Export(path, 2);
    // The session's 10.00 KB are in the 10.07 of 202602, the newest month in the log, although the
    // clock stands in May. The older months don't take any of it.
    EXPECT_EQ(FileBytes(path), QByteArray("Period,KBDown,KBUp,AvgSpeed\r\n"
                                          "202602,10.07,1.00,12.05\r\n"
                                          "202601,3.00,0.50,3.99\r\n"
                                          "202512,1244.56,79.90,3.41\r\n"));
}

TEST_F(LogButtonsTest, AClearingThatFailsSaysSoAndKeepsTheLog) {
    InsertExportHistory(folder_);
    {
        fixtures::ReadOnlyPath readOnly(folder_.DatabasePath());
        ASSERT_TRUE(readOnly.ok());
        Dialog().BttClear->click();
    }
    ASSERT_EQ(messages_.size(), 2u);
    EXPECT_EQ(messages_[1].Icon, platform::MsgIcon::Critical);
    EXPECT_EQ(messages_[1].Title, QStringLiteral("Error."));
    EXPECT_EQ(messages_[1].Text, QStringLiteral("Cleanup failed !"));
    EXPECT_EQ(folder_.LogRows(), kExportHistory);
}

TEST_F(LogButtonsTest, AClearingThatFailsHalfWayErasesNothing) {
    InsertExportHistory(folder_);
    // Lets the deletion through but refuses the marker row that a clearing inserts. In SQLite,
    // ABORT undoes only the failing statement, so the rows come back only if the clearing rolls
    // back its deletion as well. The trigger must be made after the history is inserted, or it
    // would refuse those rows too.
    folder_.Execute(QStringLiteral(
        "CREATE TRIGGER RefuseMarker BEFORE INSERT ON Log BEGIN SELECT RAISE(ABORT, 'disk is "
        "full'); END"));
    Dialog().BttClear->click();
    ASSERT_EQ(messages_.size(), 2u);
    EXPECT_EQ(messages_[1].Text, QStringLiteral("Cleanup failed !"));
    EXPECT_EQ(folder_.LogRows(), kExportHistory);
}

}  // namespace
