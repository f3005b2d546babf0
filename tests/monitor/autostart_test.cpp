// Starting at login: the entry in the user's autostart folder, written and
// removed through the "General - Export" page's check box, which reads the
// file itself.

#include "platform/Autostart.h"

#include <gtest/gtest.h>

#include <QApplication>
#include <QCheckBox>
#include <QDir>
#include <QFile>
#include <QPushButton>
#include <QTemporaryDir>
#include <memory>
#include <vector>

#include "live/Forms.h"
#include "options/FrmOptions.h"
#include "platform/gui/MessageBox.h"
#include "support/Fixtures.h"

namespace {

// A file that cannot be opened and an empty one both give an empty array, so a comparison with
// expected text fails for either.
QByteArray FileBytes(const QString& path) {
    QFile file(path);
    return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray();
}

// Creates the parent folders first, since the autostart folder does not exist in a fresh config
// folder. A failed ASSERT_TRUE leaves only this helper, not the test that called it.
void WriteFile(const QString& path, const QByteArray& bytes) {
    QDir().mkpath(QFileInfo(path).path());
    QFile file(path);
    ASSERT_TRUE(file.open(QIODevice::WriteOnly | QIODevice::Truncate));
    file.write(bytes);
}

// Runs the options dialog against a temporary config folder and collects the message boxes it
// would show, so a test can check both the file and what the user was told.
class AutostartTest : public ::testing::Test {
  protected:
    void SetUp() override {
        // Set before the dialog exists, so that it reads and writes the entry in the temporary
        // folder and not in the real user's.
        qputenv("XDG_CONFIG_HOME", config_.path().toLocal8Bit());
        // Each box becomes one "title|text" string and is answered with Ok at once, so no test
        // waits for a click.
        platform::SetMessageHandler([this](platform::MsgIcon, const QString& title,
                                           const QString& text, platform::MsgButtons) {
            messages_.push_back(title + u'|' + text);
            return platform::MsgAnswer::Ok;
        });
        dialog_ = std::make_unique<FrmOptions>();
    }
    void TearDown() override {
        // The dialog goes while the handler and the environment are still in place. The handler
        // holds this fixture's address, so it must be removed before the fixture is destroyed.
        dialog_.reset();
        UnloadAllForms();
        platform::SetMessageHandler({});
        qunsetenv("XDG_CONFIG_HOME");
    }
    QString Entry() const { return config_.path() + "/autostart/bytewell.desktop"; }
    // Showing a visible dialog again does nothing, so it is hidden first to make the box read the
    // file anew.
    void ShowAgain() {
        dialog_->hide();
        dialog_->show();
    }

    fixtures::TempProgramFolder folder_;
    QTemporaryDir config_;
    std::unique_ptr<FrmOptions> dialog_;
    std::vector<QString> messages_;
};

}  // namespace

TEST(AutostartEntry, NamesTheProgramAsOneArgument) {
    struct Case {
        const char* path;
        const char* exec;
    };
    // A plain path stands bare and a space brings quotes. In the last case the quote and the
    // dollar sign each get a backslash, which is doubled again because the value is itself an
    // escaped string, and the percent sign is doubled because a single one starts a field code.
    const Case cases[] = {
        {"/usr/bin/bytewell", "Exec=/usr/bin/bytewell\n"},
        {"/home/ann/My Programs/Bytewell", "Exec=\"/home/ann/My Programs/Bytewell\"\n"},
        {"/opt/a\"b$c/100%/Bytewell", "Exec=\"/opt/a\\\\\"b\\\\$c/100%%/Bytewell\"\n"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.path);
        const QString entry = QString::fromStdString(platform::AutostartEntry(c.path));
        EXPECT_TRUE(entry.startsWith("[Desktop Entry]\nType=Application\nName=Bytewell\n"));
        // The expected text ends in a line break, so anything appended after the path would fail
        // as well.
        EXPECT_TRUE(entry.contains(QString::fromUtf8(c.exec))) << entry.toStdString();
        EXPECT_TRUE(entry.contains("\nIcon=bytewell\n"));
    }
}

TEST(AutostartEntry, LivesInTheConfigFolder) {
    fixtures::TempProgramFolder folder;
    // Without the variable the place falls back to .config in the home folder; once it is set, its
    // folder is used directly, with no .config added.
    qunsetenv("XDG_CONFIG_HOME");
    EXPECT_EQ(QString::fromStdString(platform::AutostartPlace()),
              folder.HomeFolder() + "/.config/autostart/bytewell.desktop");
    qputenv("XDG_CONFIG_HOME", QByteArray(folder.HomeFolder().toLocal8Bit() + "/elsewhere"));
    EXPECT_EQ(QString::fromStdString(platform::AutostartPlace()),
              folder.HomeFolder() + "/elsewhere/autostart/bytewell.desktop");
    qunsetenv("XDG_CONFIG_HOME");
}

TEST_F(AutostartTest, TickingAndOkWriteTheEntryUntickingRemovesIt) {
    dialog_->show();
    EXPECT_TRUE(dialog_->ChkAutostart->isVisible()) << "on the General - Export page";
    EXPECT_EQ(dialog_->ChkAutostart->text(), "Start Bytewell when I log in");
    EXPECT_FALSE(dialog_->ChkAutostart->isChecked());

    dialog_->ChkAutostart->setChecked(true);
    EXPECT_FALSE(QFile::exists(Entry())) << "nothing before OK";
    dialog_->BttOK->click();
    EXPECT_FALSE(dialog_->isVisible());
    // The entry names the running executable, which here is the test program itself, so the
    // expected text is built from its path.
    EXPECT_EQ(FileBytes(Entry()), QByteArray::fromStdString(platform::AutostartEntry(
                                     QCoreApplication::applicationFilePath().toStdString())));
    {
        // The block closes this connection before the dialog is used again. The pattern leaves out
        // the first letter, so it finds "Auto" and "auto" alike.
        platform::DbConnection db = folder_.Connect();
        EXPECT_EQ(
            db.OpenRecordset("SELECT * FROM settings WHERE settingname LIKE '%uto%'").RecordCount(),
            0)
            << "the file is the setting";
    }

    // OK only hid the dialog, so the same object is shown again and must find its own entry.
    dialog_->show();
    EXPECT_TRUE(dialog_->ChkAutostart->isChecked());
    dialog_->ChkAutostart->setChecked(false);
    dialog_->BttOK->click();
    EXPECT_FALSE(QFile::exists(Entry()));
    EXPECT_TRUE(messages_.empty());
}

TEST_F(AutostartTest, TheBoxFollowsTheFileWheneverTheDialogIsShown) {
    dialog_->show();
    EXPECT_FALSE(dialog_->ChkAutostart->isChecked());
    // The name and the extra argument differ from what the program would write, so a needless
    // rewrite on OK would change the bytes compared below.
    const QByteArray own =
        "[Desktop Entry]\nType=Application\nName=Mine\nExec=/usr/bin/bytewell /debug\n";
    WriteFile(Entry(), own);
    ShowAgain();
    EXPECT_TRUE(dialog_->ChkAutostart->isChecked());
    // OK without a change leaves the user's own entry as it is.
    dialog_->BttOK->click();
    EXPECT_EQ(FileBytes(Entry()), own);

    // The file still exists here, so the box has to go by its content and not merely by its
    // presence.
    WriteFile(Entry(), own + "Hidden=true\n");
    ShowAgain();
    EXPECT_FALSE(dialog_->ChkAutostart->isChecked()) << "a disabled entry";

    QFile::remove(Entry());
    // Ticked without OK, so that showing the dialog again has a stale tick to clear; with the file
    // gone the box must come back empty.
    dialog_->ChkAutostart->setChecked(true);
    ShowAgain();
    EXPECT_FALSE(dialog_->ChkAutostart->isChecked());
}

TEST_F(AutostartTest, AnEntryThatCannotBeWrittenIsNamedAndTheDialogStays) {
    // A plain file under the folder's name makes creating the folder fail without relying on
    // permissions, which would not stop a test run as root.
    WriteFile(config_.path() + "/autostart", "a file where the folder belongs");
    dialog_->show();
    dialog_->ChkAutostart->setChecked(true);
    dialog_->BttOK->click();
    // Stops the test here when the count is wrong, since the lines below index the first message.
    ASSERT_EQ(messages_.size(), 1u);
    EXPECT_TRUE(messages_[0].startsWith("Options|The start at login could not be changed.\n"))
        << messages_[0].toStdString();
    EXPECT_TRUE(messages_[0].contains(config_.path() + "/autostart"));
    EXPECT_TRUE(dialog_->isVisible());
    // A cursor override left in place on the failing path would show up here.
    EXPECT_EQ(QApplication::overrideCursor(), nullptr);
}
