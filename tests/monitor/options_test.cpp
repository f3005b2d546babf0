/*
 * Drives the options dialog through its own widgets and checks what reaches the labels, the
 * settings table, the shared State() and the main form. Each test gets a new dialog on a temporary
 * program folder with a fixed clock, and message boxes and shell calls are recorded instead of
 * carried out. Typing is imitated by setting a field's text and sending it a focus-out event;
 * saving is a click on BttOK. Settings are read back from the database rather than from the
 * dialog, so a save counts only once it is stored. Tests that need other start values change
 * State() or the locale first and then build a new dialog or reload the fields.
 */
#include <fcntl.h>
#include <gtest/gtest.h>
#include <linux/fs.h>
#include <sys/ioctl.h>
#include <unistd.h>

#include <QApplication>
#include <QCheckBox>
#include <QComboBox>
#include <QFile>
#include <QFocusEvent>
#include <QGroupBox>
#include <QKeyEvent>
#include <QLabel>
#include <QLineEdit>
#include <QListWidget>
#include <QLocale>
#include <QMouseEvent>
#include <QPushButton>
#include <QTabBar>
#include <QToolButton>
#include <map>
#include <memory>
#include <utility>
#include <vector>

#include "live/Forms.h"
#include "live/FrmMain.h"
#include "live/WindowOps.h"
#include "options/FrmOptions.h"
#include "platform/gui/Controls.h"
#include "platform/gui/MessageBox.h"
#include "platform/gui/Shell.h"
#include "startup/MonitorState.h"
#include "support/Fixtures.h"

// Readable texts in failure messages.
void PrintTo(const QString& text, std::ostream* os) { *os << '"' << text.toStdString() << '"'; }

namespace {

using Rows = std::vector<std::pair<QString, QString>>;

// Makes a file read-only for as long as it lives. File modes do not bind root,
// so root marks the file immutable instead.
class ReadOnlyFile {
  public:
    // Whether the protection took hold is kept in done_ instead of being raised as an error, so a
    // caller must ask Done() before relying on it.
    explicit ReadOnlyFile(const QString& path) : path_(path) {
        if (geteuid() != 0) {
            // Removing the owner's write bit is enough here, because an unprivileged process is
            // bound by it even on its own file.
            done_ = QFile::setPermissions(path_, QFile::ReadOwner | QFile::ReadGroup);
        } else {
            done_ = SetImmutable(true);
        }
    }
    // Undoes only what the constructor managed to do. An immutable file cannot be deleted, not
    // even by root, so leaving the flag set would block the removal of the file afterwards.
    ~ReadOnlyFile() {
        if (!done_) return;
        if (geteuid() != 0)
            QFile::setPermissions(path_, QFile::ReadOwner | QFile::WriteOwner);
        else
            SetImmutable(false);
    }
    bool Done() const { return done_; }

  private:
    // Reads the inode flags, changes the one bit and writes them back, so the file's other flags
    // survive. Returns false if the file cannot be opened or either ioctl fails.
    bool SetImmutable(bool on) {
        // Opening for reading is enough for these ioctls, and it is needed for the way back: an
        // immutable file refuses to be opened for writing.
        const int fd = ::open(QFile::encodeName(path_).constData(), O_RDONLY);
        if (fd < 0) return false;
        int flags = 0;
        // File systems without such flags fail here; the write is then skipped and the caller sees
        // false.
        bool ok = ::ioctl(fd, FS_IOC_GETFLAGS, &flags) == 0;
        if (ok) {
            flags = on ? (flags | FS_IMMUTABLE_FL) : (flags & ~FS_IMMUTABLE_FL);
            ok = ::ioctl(fd, FS_IOC_SETFLAGS, &flags) == 0;
        }
        ::close(fd);
        return ok;
    }
    QString path_;
    bool done_ = false;
};

// A file that cannot be opened gives an empty array, just as an empty file does.
QByteArray FileBytes(const QString& path) {
    QFile file(path);
    return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray();
}

// One recorded message box. The offered buttons are not kept, since the handler answers Ok
// whatever they are.
struct Message {
    platform::MsgIcon Icon;
    QString Title;
    QString Text;
};

// The fixture owns the dialog and the records of what it asked of the outside world. State() and
// MainForm() are reached globally, so tests set them up directly.
class OptionsTest : public ::testing::Test {
  protected:
    // The order matters: locale, handlers and cleared settings are in place before the dialog is
    // built, so its constructor already works with all of them.
    void SetUp() override {
        // The expected texts, such as "5,119,999" and "20 Apr 2026", hold for this locale only.
        fixtures::UseLocale(QLocale(QLocale::English, QLocale::UnitedStates));
        platform::SetMessageHandler([this](platform::MsgIcon icon, const QString& title,
                                           const QString& text, platform::MsgButtons) {
            // The handler returns at once, so a message never waits for a person and the click
            // that caused it runs to its end.
            messages_.push_back({icon, title, text});
            // Has to be noted while the message is up. After the click returns, nothing tells
            // whether a busy cursor still covered the box.
            cursorDuringMessage_ = QApplication::overrideCursor() != nullptr;
            return platform::MsgAnswer::Ok;
        });
        platform::SetShellHandler([this](const QString& target) {
            // The target is only noted and success is reported, so no browser starts during a run.
            opened_.push_back(target);
            return true;
        });
        folder_.ClearSettings();
        dialog_ = std::make_unique<FrmOptions>();
    }
    // Takes things down against the order of SetUp. The handlers capture this fixture, so they
    // stay until the dialog and the other forms are gone and must be removed before the fixture
    // itself dies.
    void TearDown() override {
        dialog_.reset();
        UnloadAllForms();
        platform::SetMessageHandler({});
        platform::SetShellHandler({});
        fixtures::UseLocale(QLocale::c());
    }

    // The reference is good only until dialog_ is reset or replaced; a test that builds a new
    // dialog has to fetch it again.
    FrmOptions& Dialog() { return *dialog_; }

    // Types a text into a field and moves the focus on, as a user does.
    void Enter(QLineEdit* field, const QString& text) {
        field->setText(text);
        // The event goes straight to the field, so neither real focus nor a visible dialog is
        // needed. The reason counts: Tab ends the typing, while a change of the active window does
        // not.
        QFocusEvent leave(QEvent::FocusOut, Qt::TabFocusReason);
        QApplication::sendEvent(field, &leave);
    }
    // Finds the tab by its caption, so tests do not depend on the order of the tabs. An unknown
    // caption leaves the current page alone and fails the check at the end.
    void SelectPage(const QString& caption) {
        for (int i = 0; i < Dialog().TbPages->count(); ++i)
            if (Dialog().TbPages->tabText(i) == caption) Dialog().TbPages->setCurrentIndex(i);
        // A failed ASSERT leaves this helper only; the calling test goes on and may report further
        // failures.
        ASSERT_EQ(Dialog().TbPages->tabText(Dialog().TbPages->currentIndex()), caption);
    }
    // Tells whether the control would show if the dialog did, so pages can be checked without
    // calling show().
    bool Shown(const QWidget* control) { return control->isVisibleTo(&Dialog()); }

    // Rows come in rowid order, so comparing two results also compares the order in which the rows
    // were written, not just their contents.
    Rows SettingRows() const {
        platform::DbConnection db = folder_.Connect();
        platform::DbRecordset rs = db.OpenRecordset(
            std::string("select settingname, Settingvalue from settings order by rowid"));
        Rows rows;
        for (; !rs.IsEOF(); rs.MoveNext())
            rows.emplace_back(ToVariant(rs.Field("settingname")).toString(),
                              ToVariant(rs.Field("Settingvalue")).toString());
        return rows;
    }

    // Declared first and therefore destroyed last: the folder with the database outlives the clock
    // and the dialog.
    fixtures::TempProgramFolder folder_;
    // "Today" for all date arithmetic. Thirty days before 20 May 2026 is 20 April, the start date
    // the preview tests expect.
    fixtures::FixedClock clock_{fixtures::At(QStringLiteral("2026-05-20 14:30:00"))};
    std::unique_ptr<FrmOptions> dialog_;
    std::vector<Message> messages_;
    std::vector<QString> opened_;
    // Holds the state at the latest message only.
    bool cursorDuringMessage_ = false;
};

// All cases run on one dialog, so each text replaces the result of the case before. A refused
// entry must fall back to the field's own default and not to the previous value.
TEST_F(OptionsTest, FieldsAreCorrectedWhenTheFocusLeaves) {
    struct Case {
        const char* field;
        const char* typed;
        const char* shown;
    };
    // The default for a refused entry is 0 for the volume and the period, but 1 for the start day.
    // The limits are tested from both sides: 5,119,999 passes and 5,120,000 does not, 365 passes
    // and 366 does not. Only the start day keeps its fraction in the text; the period turns 30.5
    // into 30.
    const Case cases[] = {
        {"TxtMaxMB", "abc", "0"},
        {"TxtMaxMB", "0", "0"},
        {"TxtMaxMB", "5120000", "0"},
        {"TxtMaxMB", "12345678901", "0"},
        {"TxtMaxMB", "-3", "0"},
        {"TxtMaxMB", "5119999", "5,119,999"},
        {"TxtMaxMB", "1500.4", "1,500"},
        {"TxtMaxMB", "2,500", "2,500"},
        {"TxtMaxMB", "0.5", "0"},  // halves go to the even neighbour
        {"TxtMaxMB", "1.5", "2"},
        {"Txtperiod", "366", "0"},
        {"Txtperiod", "365", "365"},
        {"Txtperiod", "30.5", "30"},
        {"Txtperiod", "", "0"},
        {"TxtStartnthDay", "0", "1"},
        {"TxtStartnthDay", "32", "1"},
        {"TxtStartnthDay", "x", "1"},
        {"TxtStartnthDay", "15.5", "15.5"},
        {"TxtStartnthDay", "31", "31"},
    };
    // Another window taking the focus does not end the typing.
    Dialog().TxtMaxMB->setText(QStringLiteral("abc"));
    // "abc" is invalid, so it would turn into "0" at once if this event counted as leaving the
    // field.
    QFocusEvent away(QEvent::FocusOut, Qt::ActiveWindowFocusReason);
    QApplication::sendEvent(Dialog().TxtMaxMB, &away);
    EXPECT_EQ(Dialog().TxtMaxMB->text(), QStringLiteral("abc"));

    for (const Case& c : cases) {
        // Found by object name, which has to match the text in the table. The ASSERT below stops
        // the test before Enter would use a null pointer.
        auto* field = Dialog().findChild<QLineEdit*>(QLatin1String(c.field));
        ASSERT_NE(field, nullptr) << c.field;
        Enter(field, QLatin1String(c.typed));
        EXPECT_EQ(field->text(), QLatin1String(c.shown)) << c.field << " " << c.typed;
    }
}

// Follows one log row through several periods. The row carries two volumes of 50 MB at 1,048,576
// bytes each, together 100 MB, and counts only when the period reaches back to 10 May.
TEST_F(OptionsTest, ThePreviewFollowsTheFields) {
    // 100 MB logged ten days ago.
    folder_.InsertLogRow(fixtures::At(QStringLiteral("2026-05-10 10:00:00")),
                         fixtures::At(QStringLiteral("2026-05-10 11:00:00")), 50 * 1048576LL,
                         50 * 1048576LL, 0);
    SelectPage(QStringLiteral("Volume Left"));
    Enter(Dialog().Txtperiod, QStringLiteral("30"));
    Enter(Dialog().TxtMaxMB, QStringLiteral("1000"));
    // The period from 20 April takes in the row: 1000 - 100 = 900 MB, and 900 / 1000 = 90.0 %.
    EXPECT_EQ(Dialog().lblpreview->text(), QStringLiteral("900 MB (90.0 %) Left."));
    EXPECT_EQ(Dialog().LblStartdate->text(), QStringLiteral("Starting from 20 Apr 2026"));
    EXPECT_EQ(Dialog().PreviewStartDate.date(), QDate(2026, 4, 20));

    // 366 days is refused; the preview is worked out again for 0 days.
    Enter(Dialog().Txtperiod, QStringLiteral("366"));
    EXPECT_EQ(Dialog().Txtperiod->text(), QStringLiteral("0"));
    // With 0 days the period starts today, 20 May, after the logged row. Nothing is used up, so
    // the full 1000 MB are left.
    EXPECT_EQ(Dialog().lblpreview->text(), QStringLiteral("1000 MB (100.0 %) Left."));
    EXPECT_EQ(Dialog().LblStartdate->text(), QStringLiteral("Starting from 20 May 2026"));

    // An invalid maximum shows "0" and leaves the preview as it was.
    Enter(Dialog().TxtMaxMB, QStringLiteral("lots"));
    EXPECT_EQ(Dialog().TxtMaxMB->text(), QStringLiteral("0"));
    // The text from the last valid maximum has to stay: with a maximum of 0 there is no share to
    // work out.
    EXPECT_EQ(Dialog().lblpreview->text(), QStringLiteral("1000 MB (100.0 %) Left."));
    EXPECT_EQ(Dialog().PreviewVolumeCache, 0);

    // Months from the 15th of the month.
    Enter(Dialog().TxtMaxMB, QStringLiteral("1000"));
    Enter(Dialog().Txtperiod, QStringLiteral("1"));
    // Index 2 counts in months. One month back from May, on day 15, gives 15 April, and the row of
    // 10 May is inside the period again.
    Dialog().cboPeriodType->setCurrentIndex(2);
    Enter(Dialog().TxtStartnthDay, QStringLiteral("15"));
    EXPECT_EQ(Dialog().LblStartdate->text(), QStringLiteral("Starting from 15 Apr 2026"));
    EXPECT_EQ(Dialog().lblpreview->text(), QStringLiteral("900 MB (90.0 %) Left."));
}

// The dialog stays loaded for the whole run: shown again on its volume page a
// day later, it shows the volume left now, not the one of its last showing.
TEST_F(OptionsTest, ShownAgainOnTheVolumePageThePreviewIsWorkedOutAfresh) {
    SelectPage(QStringLiteral("Volume Left"));
    Enter(Dialog().Txtperiod, QStringLiteral("30"));
    Enter(Dialog().TxtMaxMB, QStringLiteral("1000"));
    Dialog().show();
    EXPECT_EQ(Dialog().lblpreview->text(), QStringLiteral("1000 MB (100.0 %) Left."));
    Dialog().hide();

    // Logged today before the fixed time of 14:30, so the row lies within the 30 days and takes
    // 100 MB.
    folder_.InsertLogRow(fixtures::At(QStringLiteral("2026-05-20 10:00:00")),
                         fixtures::At(QStringLiteral("2026-05-20 11:00:00")), 50 * 1048576LL,
                         50 * 1048576LL, 0);
    // No field is touched between hiding and showing, so only the showing itself can bring the new
    // figure.
    Dialog().show();
    EXPECT_EQ(Dialog().lblpreview->text(), QStringLiteral("900 MB (90.0 %) Left."));
}

// The preview needs the database but the fields do not. Without the file the typed value is still
// corrected and formatted, while both preview labels keep their old text.
TEST_F(OptionsTest, AFailingPreviewKeepsTheLastOneAndTheDialogUsable) {
    SelectPage(QStringLiteral("Volume Left"));
    Enter(Dialog().Txtperiod, QStringLiteral("30"));
    Enter(Dialog().TxtMaxMB, QStringLiteral("1000"));
    const QString preview = Dialog().lblpreview->text();
    const QString start = Dialog().LblStartdate->text();
    // Two empty texts would compare equal below and prove nothing.
    ASSERT_FALSE(preview.isEmpty());

    ASSERT_TRUE(QFile::remove(folder_.DatabasePath()));
    Enter(Dialog().TxtMaxMB, QStringLiteral("2000"));
    // Changing the period type is a second way to start the preview, and it has to cope with the
    // missing file as well.
    Dialog().cboPeriodType->setCurrentIndex(1);
    EXPECT_EQ(Dialog().TxtMaxMB->text(), QStringLiteral("2,000"));
    EXPECT_EQ(Dialog().lblpreview->text(), preview);
    EXPECT_EQ(Dialog().LblStartdate->text(), start);
    // A failing preview stays silent, whereas a failing save shows a message; otherwise each
    // change of a field would bring up a box.
    EXPECT_TRUE(messages_.empty());
}

// The check box serves as a switch with three positions, 0 to 1 to 2 and back to 0. Its value, its
// caption and DblClickState have to agree after each click.
TEST_F(OptionsTest, ThreeClicksOnTheDoubleClickChoiceComeBackToTheStart) {
    QCheckBox* box = Dialog().ChkDblClick;
    // The steps depend on one another and must stay in this order, since each click starts from
    // the position the last one left.
    const std::pair<int, const char*> steps[] = {
        {1, "DblClick on Systray Icon : 'Chart Window'"},
        {2, "DblClick on Systray Icon : 'Mini Monitor'"},
        {0, "DblClick on Systray Icon : 'Monitor Window'"},
    };
    EXPECT_EQ(CheckValue(box), 0);
    EXPECT_EQ(box->text(), QStringLiteral("DblClick on Systray Icon : 'Monitor Window'"));
    for (const auto& [value, caption] : steps) {
        box->click();
        EXPECT_EQ(CheckValue(box), value);
        EXPECT_EQ(Dialog().DblClickState, value);
        EXPECT_EQ(box->text(), QLatin1String(caption));
        // The flag has to be down again once a click is dealt with, or it would still be set when
        // the next one arrives.
        EXPECT_FALSE(Dialog().DblClickGuard);
    }

    // Start-up's way of restoring "2": first 1, then 2, each one step of the cycle.
    SetCheckValue(box, 1);
    // The value can be set in code as well as by clicks, and DblClickState and the caption must
    // follow either way.
    SetCheckValue(box, 2);
    EXPECT_EQ(CheckValue(box), 2);
    EXPECT_EQ(Dialog().DblClickState, 2);
    EXPECT_EQ(box->text(), QStringLiteral("DblClick on Systray Icon : 'Mini Monitor'"));
}

// Checks each listed control on every page visited, both those that must show and those that must
// not.
TEST_F(OptionsTest, EachPageShowsItsControls) {
    FrmOptions& d = Dialog();
    // A control added to the dialog has to be added here too, or its staying visible on a wrong
    // page goes unnoticed.
    const std::vector<QWidget*> all = {
        d.brGeneral,    d.ChkDblClick,  d.Chkkbits,     d.CboTransparent, d.LblTransparent,
        d.LblExport2,   d.CboChartType, d.TxtCsvFile,   d.BttBrowse,      d.BttExport,
        d.txtAdapters,  d.LstAdapters,  d.lblAttention, d.BttClear,       d.lblvolume1,
        d.lblvolume2,   d.TxtMaxMB,     d.Txtperiod,    d.cboPeriodType,  d.lblpreview,
        d.LblStartdate, d.ChkWhatsleft, d.ChkPlayMusic, d.TxtStartnthDay, d.lblStartDay,
        d.ChkNotify};
    struct Page {
        QString caption;
        QString frame;
        std::vector<QWidget*> shown;
    };
    // The transparency list shows only where windows can be made translucent
    // (not on the offscreen platform).
    std::vector<QWidget*> general = {d.brGeneral,    d.ChkDblClick, d.Chkkbits,  d.LblExport2,
                                     d.CboChartType, d.TxtCsvFile,  d.BttBrowse, d.BttExport};
    if (IsWindows2000OrLater()) general.insert(general.end(), {d.CboTransparent, d.LblTransparent});
    // TxtStartnthDay and lblStartDay are in no page's list, because they need the months period
    // type, which is not chosen here. An empty frame text means the title is not checked:
    // brGeneral is hidden on that page.
    const Page pages[] = {
        {"General - Export", "General Options - Export Logs.", general},
        {"Adapters", QString(), {d.txtAdapters, d.LstAdapters}},
        {"Reset", "!!! CAUTION !!!", {d.brGeneral, d.lblAttention, d.BttClear}},
        {"Volume Left",
         "Volume Left",
         {d.brGeneral, d.lblvolume1, d.lblvolume2, d.TxtMaxMB, d.Txtperiod, d.cboPeriodType,
          d.lblpreview, d.LblStartdate, d.ChkWhatsleft, d.ChkPlayMusic, d.ChkNotify}},
    };
    // A new dialog starts on the first page, and so does this loop.
    for (const QString caption : {"Adapters", "General - Export", "Volume Left", "Reset",
                                  "General - Export", "Volume Left"}) {
        // If the wanted page is already current no tab change takes place, so the controls are
        // checked as construction left them. Pages visited twice are reached from different
        // neighbours, which brings out controls left over from the page before.
        if (caption != d.TbPages->tabText(d.TbPages->currentIndex())) SelectPage(caption);
        for (const Page& page : pages) {
            if (page.caption != caption) continue;
            for (QWidget* control : all) {
                const bool expected =
                    std::find(page.shown.begin(), page.shown.end(), control) != page.shown.end();
                EXPECT_EQ(Shown(control), expected)
                    << caption.toStdString() << ": " << control->objectName().toStdString();
            }
            // The pages share one group box, so its title has to change with the page.
            if (!page.frame.isEmpty()) EXPECT_EQ(d.brGeneral->title(), page.frame);
        }
    }
    SelectPage(QStringLiteral("Reset"));
    EXPECT_EQ(d.lblAttention->text(),
              QStringLiteral("\r\nCaution !\r\n\r\nWhen you reset the database,\r\nall data is "
                             "cleared.\r\nThe data can not be recovered."));
}

// OK only hides the dialog. The same object is shown again, which is why the page chosen earlier
// is still current.
TEST_F(OptionsTest, ANewDialogStartsOnTheFirstPageAndKeepsThePageWhenShownAgain) {
    EXPECT_EQ(Dialog().windowTitle(), QStringLiteral("Options."));
    EXPECT_EQ(Dialog().TbPages->currentIndex(), 0);
    EXPECT_FALSE(Dialog().isVisible());
    Dialog().show();
    SelectPage(QStringLiteral("Adapters"));
    Dialog().BttOK->click();
    EXPECT_FALSE(Dialog().isVisible());
    Dialog().show();
    EXPECT_EQ(Dialog().TbPages->tabText(Dialog().TbPages->currentIndex()),
              QStringLiteral("Adapters"));
    EXPECT_TRUE(Shown(Dialog().LstAdapters));
}

// Two events decide about the start day, the page change and the choice of the period type. Either
// may come first, so the test tries both orders.
TEST_F(OptionsTest, TheStartDayShowsOnlyForMonthsOnTheVolumePage) {
    FrmOptions& d = Dialog();
    d.cboPeriodType->setCurrentIndex(2);  // chosen on another page
    // Choosing months must not bring the field onto a page it does not belong to.
    EXPECT_FALSE(Shown(d.TxtStartnthDay));
    SelectPage(QStringLiteral("Volume Left"));
    EXPECT_TRUE(Shown(d.TxtStartnthDay));
    EXPECT_TRUE(Shown(d.lblStartDay));
    d.cboPeriodType->setCurrentIndex(0);
    EXPECT_FALSE(Shown(d.TxtStartnthDay));
    d.cboPeriodType->setCurrentIndex(2);
    EXPECT_TRUE(Shown(d.lblStartDay));
    d.cboPeriodType->setCurrentIndex(1);
    EXPECT_FALSE(Shown(d.lblStartDay));
}

// Several positions derive from the width of the second label, which depends on the font, so they
// are checked relative to it and the rest as fixed numbers. Months are chosen first so that the
// start day row is laid out and visible.
TEST_F(OptionsTest, TheVolumePageLinesTheFieldsUpBesideTheirLabels) {
    Dialog().cboPeriodType->setCurrentIndex(2);
    SelectPage(QStringLiteral("Volume Left"));
    const FrmOptions& d = Dialog();
    const auto twips = [&d](const QWidget* control) { return d.TwipsGeometry(control); };
    const QRect label2 = twips(d.lblvolume2);
    ASSERT_EQ(label2.topLeft(), QPoint(120, 610));
    // The label may grow but has a least width. At 1900 the period field starts at 120 + 1900 + 20
    // = 2040 and the period type at 2040 + 495 + 5 = 2540.
    ASSERT_GE(label2.width(), 1900);

    const QRect period = twips(d.Txtperiod);
    EXPECT_EQ(period, QRect(label2.left() + label2.width() + 20, 600, 495, 315));
    const QRect type = twips(d.cboPeriodType);
    EXPECT_EQ(type.topLeft(), QPoint(period.left() + period.width() + 5, 600));
    EXPECT_GE(type.width(), 1500);
    const QRect maximum = twips(d.TxtMaxMB);
    EXPECT_EQ(maximum.top(), 225);
    EXPECT_EQ(maximum.width(), 1000);
    // The maximum lines up on the right with the period type. If that ends at 4039, a field 1000
    // wide starts at 3040, as QRect counts the last column as part of the width.
    EXPECT_EQ(maximum.right(), type.right());
    EXPECT_EQ(twips(d.TxtStartnthDay), QRect(period.left(), 1005, 495, 285));
    EXPECT_EQ(twips(d.lblStartDay).topLeft(), QPoint(120, 1005));
    EXPECT_EQ(twips(d.ChkWhatsleft).topLeft(), QPoint(120, 2370));
    EXPECT_EQ(twips(d.ChkPlayMusic).topLeft(), QPoint(120, 1930));
    EXPECT_EQ(twips(d.ChkNotify).topLeft(), QPoint(120, 2180));

    // Nothing is cut off: every text fits its control, and the controls fit the frame.
    for (const QWidget* control : std::initializer_list<const QWidget*>{
             d.lblvolume1, d.lblvolume2, d.lblStartDay, d.ChkWhatsleft, d.ChkPlayMusic, d.ChkNotify,
             d.cboPeriodType})
        EXPECT_GE(control->width(), control->sizeHint().width())
            << control->objectName().toStdString();
    // Only direct children have a geometry measured from the frame's own corner; deeper ones would
    // be compared in the wrong coordinates.
    for (const QWidget* control : d.brGeneral->findChildren<QWidget*>(Qt::FindDirectChildrenOnly))
        EXPECT_LE(control->geometry().right(), d.brGeneral->width())
            << control->objectName().toStdString();
    // The fields lie over the wide labels and must take the clicks.
    EXPECT_EQ(d.brGeneral->childAt(d.TxtMaxMB->geometry().center()), d.TxtMaxMB);
    // childAt gives the topmost child at a point and passes over hidden ones, so a label stacked
    // above the field would be returned in its place.
    EXPECT_EQ(d.brGeneral->childAt(d.TxtStartnthDay->geometry().center()), d.TxtStartnthDay);
}

// The constructor reads State(), so the values are set while no dialog exists. A start day of 40
// is beyond 31 and becomes 1, in State() as well as in the field.
TEST_F(OptionsTest, CreationTakesThePeriodTypeAndMendsTheStartDay) {
    dialog_.reset();
    State().PeriodType = 2;
    State().StartDay = 40;
    dialog_ = std::make_unique<FrmOptions>();
    EXPECT_EQ(Dialog().cboPeriodType->currentIndex(), 2);
    EXPECT_EQ(Dialog().cboPeriodType->currentText(), QStringLiteral("Month(s)-d/mm"));
    EXPECT_EQ(State().StartDay, 1);
    EXPECT_EQ(Dialog().TxtStartnthDay->text(), QStringLiteral("1"));
    EXPECT_EQ(Dialog().CboChartType->currentText(), QStringLiteral("Per Day (MB)"));
    EXPECT_EQ(Dialog().CboChartType->count(), 4);
    EXPECT_EQ(Dialog().CboTransparent->currentText(), QStringLiteral("0"));
    EXPECT_EQ(Dialog().CboTransparent->count(), 4);
    // SetUp cleared the settings, so this is the export path without a stored choice.
    EXPECT_EQ(Dialog().TxtCsvFile->text(), folder_.HomeFolder() + QStringLiteral("/Downlog.csv"));
    EXPECT_EQ(Dialog().BttBrowse->toolTip(), QStringLiteral("Browse"));
    EXPECT_EQ(Dialog().BttExport->toolTip(), QStringLiteral("Export !"));
    EXPECT_FALSE(Dialog().BttBrowse->icon().isNull());
    EXPECT_FALSE(Dialog().BttExport->icon().isNull());
    EXPECT_TRUE(Dialog().BttOK->isDefault());
}

// Runs one save with nearly every control changed, then compares the whole table, the shared state
// and the main form.
TEST_F(OptionsTest, OkStoresEveryKeyInOrderAndAppliesTheValues) {
    folder_.SetSetting(QStringLiteral("ExportFolder"), QStringLiteral("/tmp/out.csv"));
    // An adapter that is not in the list below. Its row must survive the save although the user
    // cannot see or select it.
    folder_.SetSetting(QStringLiteral("Adapter1"), QStringLiteral("old"));
    folder_.SetSetting(QStringLiteral("maxmbsize"), QStringLiteral("10"));
    FrmOptions& d = Dialog();
    d.LstAdapters->addItems(
        {QStringLiteral("lo"), QStringLiteral("eth0"), QStringLiteral("wlan0")});
    // The key carries the position in the list, so selecting entries 0 and 2 gives Adapter0 and
    // Adapter2 with a gap between them.
    d.LstAdapters->item(0)->setSelected(true);
    d.LstAdapters->item(2)->setSelected(true);
    d.ChkDblClick->click();  // 'Chart Window'
    SetCheckValue(d.Chkkbits, 1);
    SetCheckValue(d.ChkWhatsleft, 1);
    SetCheckValue(d.ChkPlayMusic, 1);
    EXPECT_TRUE(d.ChkNotify->isChecked()) << "notifications are on by design";
    SetCheckValue(d.ChkNotify, 0);
    d.CboTransparent->setCurrentIndex(2);
    d.cboPeriodType->setCurrentIndex(2);
    // Typed and confirmed with Enter: OK corrects the fields itself.
    d.TxtMaxMB->setText(QStringLiteral("5119999"));
    d.Txtperiod->setText(QStringLiteral("3"));
    d.TxtStartnthDay->setText(QStringLiteral("15.5"));
    // Any value but 0 will do; it makes the clearing by OK visible.
    State().LoggedVolumeCache = 42;
    d.show();
    d.BttOK->click();

    // ExportFolder is not part of the save and keeps its place, while the old maxmbsize row moves
    // to its place among the newly written ones. The unlisted adapter goes from number 1 to 3, the
    // first number after a list of three, so it cannot collide with a listed one.
    EXPECT_EQ(SettingRows(), (Rows{{"ExportFolder", "/tmp/out.csv"},
                                   {"Adapter0", "lo"},
                                   {"Adapter2", "wlan0"},
                                   // not listed now: kept for its return
                                   {"Adapter3", "old"},
                                   {"DblClick", "1"},
                                   {"kilobit", "1"},
                                   {"whatsleft", "1"},
                                   {"logperiod", "3"},
                                   {"logperiodtype", "2"},
                                   {"maxmbsize", "5119999"},
                                   {"MonitorTrans", "2"},
                                   {"logstartday", "15.5"},
                                   {"Playwav", "1"},
                                   {"Notify", "0"}}));
    const MonitorState& state = State();
    // The table keeps "15.5" as typed, but State() holds a whole day: 15.5 lies halfway and goes
    // to the even 16.
    EXPECT_EQ(state.StartDay, 16);
    EXPECT_EQ(state.MaxMB, 5119999);
    EXPECT_EQ(state.PeriodType, 2);
    EXPECT_EQ(state.PeriodLength, 3);
    EXPECT_EQ(state.LoggedVolumeCache, 0);
    EXPECT_TRUE(state.DblClickShowsStats);
    // The volume line is ticked, so the form has the taller of its two normal heights: 1560 + 270.
    EXPECT_EQ(MainForm().Height(), 1830);
    EXPECT_FALSE(d.isVisible());
    EXPECT_EQ(QApplication::overrideCursor(), nullptr);
    EXPECT_TRUE(messages_.empty());
}

// Fields speak the user's locale, the table always the same plain form. If the grouped "1.500" of
// a German user were stored as shown, an English reading would make it 1.5.
TEST_F(OptionsTest, OkStoresNumbersInOneFormWhateverTheUsersLocale) {
    struct Case {
        const char* locale;
        const char* maximum;  // typed
        const char* period;
        const char* startDay;
        const char* shownMaximum;  // after the field is left
        const char* storedMaximum;
        const char* storedStartDay;
    };
    // French groups digits with a narrow no-break space and Swiss German with a typographic
    // apostrophe, hence the escapes. The start day shows the decimal comma on the way in and the
    // point on the way out.
    const Case cases[] = {
        {"de_DE", "1500", "30", "15,5", "1.500", "1500", "15.5"},
        {"en_US", "1500", "30", "15.5", "1,500", "1500", "15.5"},
        {"fr_FR", "1500", "30", "15,5", "1\u202f500", "1500", "15.5"},
        {"de_CH", "5119999", "365", "7", "5\u2019119\u2019999", "5119999", "7"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.locale);
        // Set before the dialog is built, so construction and input both use the locale of the
        // case.
        fixtures::UseLocale(QLocale(QLatin1String(c.locale)));
        dialog_ = std::make_unique<FrmOptions>();
        FrmOptions& d = Dialog();
        Enter(d.TxtMaxMB, QLatin1String(c.maximum));
        Enter(d.Txtperiod, QLatin1String(c.period));
        Enter(d.TxtStartnthDay, QLatin1String(c.startDay));
        EXPECT_EQ(d.TxtMaxMB->text(), QString::fromUtf8(c.shownMaximum));
        d.BttOK->click();
        // Here the order of the rows does not matter. A missing key yields an empty string, which
        // fails the comparison.
        std::map<QString, QString> stored;
        for (const auto& [key, value] : SettingRows()) stored[key] = value;
        EXPECT_EQ(stored[QStringLiteral("maxmbsize")], QLatin1String(c.storedMaximum));
        EXPECT_EQ(stored[QStringLiteral("logperiod")], QLatin1String(c.period));
        EXPECT_EQ(stored[QStringLiteral("logstartday")], QLatin1String(c.storedStartDay));
        EXPECT_EQ(State().MaxMB, QString::fromLatin1(c.storedMaximum).toDouble());
    }
}

// Range checks apply to what the user has edited. A value from outside the ranges must pass
// through loading, leaving the field and OK without being changed to a default.
TEST_F(OptionsTest, OkStoresUntouchedFieldsAsTheyWereLoadedAndValidatesOnlyEditedOnes) {
    // Values set by hand in the database, outside what the fields accept.
    State().PeriodLength = 400;
    State().MaxMB = 9000000;
    State().StartDay = 40;
    FrmOptions& d = Dialog();
    // Puts the values from State() into the fields and leaves them counted as untouched.
    d.ShowStoredSettings();
    ASSERT_EQ(d.Txtperiod->text(), QStringLiteral("400"));
    // Passing through the fields changes nothing.
    for (QLineEdit* field : {d.Txtperiod, d.TxtMaxMB, d.TxtStartnthDay}) {
        // Sent without setting a text first, unlike Enter, because setting one could count as an
        // edit.
        QFocusEvent leave(QEvent::FocusOut, Qt::TabFocusReason);
        QApplication::sendEvent(field, &leave);
    }
    EXPECT_EQ(d.Txtperiod->text(), QStringLiteral("400"));
    d.BttOK->click();
    std::map<QString, QString> stored;
    for (const auto& [key, value] : SettingRows()) stored[key] = value;
    EXPECT_EQ(stored[QStringLiteral("logperiod")], QStringLiteral("400"));
    EXPECT_EQ(stored[QStringLiteral("maxmbsize")], QStringLiteral("9000000"));
    EXPECT_EQ(stored[QStringLiteral("logstartday")], QStringLiteral("40"));
    EXPECT_EQ(State().PeriodLength, 400);
    EXPECT_EQ(State().MaxMB, 9000000);
    // The constructor turns 40 into 1, but here the value came in after construction and was never
    // edited, so it stays.
    EXPECT_EQ(State().StartDay, 40);

    // An edited field is validated, on leaving it as on OK.
    d.show();
    Enter(d.Txtperiod, QStringLiteral("366"));
    EXPECT_EQ(d.Txtperiod->text(), QStringLiteral("0"));
    // Not followed by a focus change, so the correction to 1 has to come from OK itself.
    d.TxtStartnthDay->setText(QStringLiteral("32"));
    d.BttOK->click();
    // Without this, a key missing from the second save would still be found with its old value.
    stored.clear();
    for (const auto& [key, value] : SettingRows()) stored[key] = value;
    EXPECT_EQ(stored[QStringLiteral("logperiod")], QStringLiteral("0"));
    EXPECT_EQ(stored[QStringLiteral("logstartday")], QStringLiteral("1"));
    // Editing two fields must not bring the third one under validation: edits are tracked for each
    // field separately.
    EXPECT_EQ(stored[QStringLiteral("maxmbsize")], QStringLiteral("9000000"));
    EXPECT_EQ(State().PeriodLength, 0);
    EXPECT_EQ(State().StartDay, 1);
    EXPECT_EQ(State().MaxMB, 9000000);
}

// Here the stored adapter is in the list but not selected, which means the user does not want it,
// so its row goes. Only adapters missing from the list are kept.
TEST_F(OptionsTest, OkWithoutSelectedAdaptersStoresNoAdapterRows) {
    folder_.SetSetting(QStringLiteral("Adapter0"), QStringLiteral("eth0"));
    FrmOptions& d = Dialog();
    d.LstAdapters->addItems({QStringLiteral("lo"), QStringLiteral("eth0")});
    d.BttOK->click();
    Rows adapters;
    for (const auto& row : SettingRows())
        if (row.first.startsWith(QLatin1String("Adapter"))) adapters.push_back(row);
    EXPECT_TRUE(adapters.empty());
    // The ten keys that are written whatever the adapters are, from DblClick to Notify.
    EXPECT_EQ(SettingRows().size(), 10u);
    EXPECT_FALSE(State().DblClickShowsStats);
    EXPECT_EQ(MainForm().Height(), 1560);
}

// The mini monitor wins over the volume line: two clicks give 50 although the line is ticked.
// Otherwise the line alone decides between 1560 and 1830, and the chart choice does not alter the
// height.
TEST_F(OptionsTest, TheMonitorHeightFollowsTheDoubleClickChoiceAndTheVolumeLine) {
    struct Case {
        int clicks;  // on ChkDblClick: 2 is 'Mini Monitor'
        int whatsLeft;
        int height;
    };
    // A stored "2" greys the volume check box; the line still shows, so it
    // needs the room as much as a tick does (as at start-up).
    const Case cases[] = {{0, 0, 1560}, {0, 1, 1830}, {0, 2, 1830}, {1, 1, 1830}, {2, 1, 50}};
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::Message() << c.clicks << " clicks, whatsleft " << c.whatsLeft);
        // Each case needs a new dialog so that its clicks are counted from the first position.
        dialog_ = std::make_unique<FrmOptions>();
        FrmOptions& d = Dialog();
        for (int i = 0; i < c.clicks; ++i) d.ChkDblClick->click();
        SetCheckValue(d.ChkWhatsleft, c.whatsLeft);
        d.BttOK->click();
        EXPECT_EQ(MainForm().Height(), c.height);
        EXPECT_EQ(State().DblClickShowsStats, c.clicks == 1);
    }
}

// Where windows cannot be translucent, OK has to leave the opacity alone rather than set it to 1.
TEST_F(OptionsTest, OkAppliesTheTransparencyOnlyWhereWindowsCanBeTranslucent) {
    const bool translucent = IsWindows2000OrLater();
    struct Case {
        int index;
        double opacity;  // where windows can be translucent
    };
    for (const Case& c : {Case{2, 0.5}, Case{3, 0.25}, Case{0, 1.0}}) {
        SCOPED_TRACE(c.index);
        // None of the cases leads to 0.7, so an opacity that was not touched can be told from one
        // that was applied.
        MainForm().setWindowOpacity(0.7);
        Dialog().CboTransparent->setCurrentIndex(c.index);
        // click() works on a hidden button as long as it is enabled, so the dialog need not be
        // shown again after the first round has closed it.
        Dialog().BttOK->click();
        EXPECT_NEAR(MainForm().windowOpacity(), translucent ? c.opacity : 0.7, 0.01);
    }
}

// A save is all or nothing. If one row fails, the table, State() and the open dialog must be as
// they were before the click.
TEST_F(OptionsTest, AFailedSaveLeavesTheSettingsAndTellsTheUser) {
    folder_.SetSetting(QStringLiteral("Adapter0"), QStringLiteral("eth0"));
    folder_.SetSetting(QStringLiteral("maxmbsize"), QStringLiteral("10"));
    folder_.SetSetting(QStringLiteral("logperiod"), QStringLiteral("7"));
    // The disk refuses the last row of the save, after everything else was written.
    folder_.Execute(QStringLiteral(
        "CREATE TRIGGER refuse BEFORE INSERT ON settings WHEN NEW.settingname = 'Playwav' "
        "BEGIN SELECT RAISE(ABORT, 'disk I/O error'); END;"));
    // RAISE(ABORT) takes back only the failing statement and leaves earlier ones in place. The
    // rows can match this snapshot only if the save runs in a transaction and rolls it back.
    const Rows before = SettingRows();
    // Differs from the 500 typed below, so applying the values before they are stored would show
    // up.
    State().MaxMB = 10;
    State().LoggedVolumeCache = 42;

    FrmOptions& d = Dialog();
    d.LstAdapters->addItem(QStringLiteral("lo"));
    d.LstAdapters->item(0)->setSelected(true);
    Enter(d.TxtMaxMB, QStringLiteral("500"));
    d.show();
    d.BttOK->click();

    EXPECT_EQ(SettingRows(), before);
    ASSERT_EQ(messages_.size(), 1u);
    EXPECT_EQ(messages_[0].Icon, platform::MsgIcon::Critical);
    EXPECT_EQ(messages_[0].Title, QStringLiteral("Options"));
    EXPECT_TRUE(messages_[0].Text.contains(QLatin1String("disk I/O error")))
        << messages_[0].Text.toStdString();
    // The busy cursor must be gone before the box opens, as the user has to answer it; being gone
    // afterwards is not enough.
    EXPECT_FALSE(cursorDuringMessage_);
    EXPECT_EQ(QApplication::overrideCursor(), nullptr);
    // The dialog stays open with the typed values in it, so the user can try again without
    // entering them anew.
    EXPECT_TRUE(d.isVisible());
    EXPECT_TRUE(d.BttOK->isEnabled());
    EXPECT_EQ(State().MaxMB, 10);
    EXPECT_EQ(State().LoggedVolumeCache, 42);

    // Once the disk takes it again, OK saves and closes.
    folder_.Execute(QStringLiteral("DROP TRIGGER refuse"));
    d.BttOK->click();
    EXPECT_FALSE(d.isVisible());
    // The 500 was typed before the failed attempt and has not been entered again.
    EXPECT_EQ(State().MaxMB, 500);
}

TEST_F(OptionsTest, OkOnAReadOnlyDatabaseLeavesTheFileAsItWas) {
    folder_.SetSetting(QStringLiteral("maxmbsize"), QStringLiteral("10"));
    // Taken after the last write of the test's own and before the file is locked.
    const QByteArray before = FileBytes(folder_.DatabasePath());
    // Unlocks the file at the end of the test body, which is before TearDown and before the folder
    // is removed.
    ReadOnlyFile readOnly(folder_.DatabasePath());
    // On a file system without the immutable flag root could still write, and the save would
    // succeed; the test then has nothing to check.
    if (!readOnly.Done()) GTEST_SKIP() << "cannot make the database read-only here";

    Enter(Dialog().TxtMaxMB, QStringLiteral("500"));
    Dialog().show();
    Dialog().BttOK->click();
    ASSERT_EQ(messages_.size(), 1u);
    EXPECT_EQ(messages_[0].Icon, platform::MsgIcon::Critical);
    EXPECT_EQ(messages_[0].Title, QStringLiteral("Options"));
    // Takes either spelling, as the wording comes from the database layer.
    EXPECT_TRUE(messages_[0].Text.contains(QLatin1String("readonly")) ||
                messages_[0].Text.contains(QLatin1String("read-only")))
        << messages_[0].Text.toStdString();
    EXPECT_EQ(QApplication::overrideCursor(), nullptr);
    EXPECT_TRUE(Dialog().isVisible());
    // The refused 500 must not get into State() without being stored.
    EXPECT_EQ(State().MaxMB, 0);
    // Comparing bytes is stricter than comparing rows: it would also notice a write that leaves
    // the settings alike.
    EXPECT_EQ(FileBytes(folder_.DatabasePath()), before);
}

// The same missing file that the preview passes over in silence has to be reported here, since the
// user would otherwise believe the settings stored.
TEST_F(OptionsTest, AMissingDatabaseOnOkIsReported) {
    ASSERT_TRUE(QFile::remove(folder_.DatabasePath()));
    Dialog().show();
    Dialog().BttOK->click();
    ASSERT_EQ(messages_.size(), 1u);
    EXPECT_EQ(messages_[0].Icon, platform::MsgIcon::Critical);
    EXPECT_EQ(messages_[0].Title, QStringLiteral("Options"));
    EXPECT_EQ(QApplication::overrideCursor(), nullptr);
    EXPECT_TRUE(Dialog().isVisible());
}

TEST_F(OptionsTest, OnlyOkClosesTheDialog) {
    FrmOptions& d = Dialog();
    // Called before show(), because Qt hides a visible window when its flags change.
    d.TrimSystemMenu();
    d.show();
    EXPECT_FALSE(d.windowFlags() & Qt::WindowCloseButtonHint);
    // Qt adds its usual title bar buttons unless this flag is set; with it, only the hints given
    // explicitly apply.
    EXPECT_TRUE(d.windowFlags() & Qt::CustomizeWindowHint);
    EXPECT_TRUE(d.windowFlags() & Qt::WindowTitleHint);

    // close() returns false when the close event is refused.
    EXPECT_FALSE(d.close());
    // QDialog turns Escape into reject(), which hides the dialog without going through close(), so
    // this way out needs its own check.
    QKeyEvent escape(QEvent::KeyPress, Qt::Key_Escape, Qt::NoModifier);
    QApplication::sendEvent(&d, &escape);
    EXPECT_TRUE(d.isVisible());

    d.BttOK->click();
    EXPECT_FALSE(d.isVisible());
}

// A click takes a press and a release, both inside the link. On the release the list of held
// buttons is empty, as it is with a real mouse.
TEST_F(OptionsTest, TheLinkOpensTheProductsWebAddress) {
    FrmOptions& d = Dialog();
    EXPECT_EQ(d.LinkToWeb->text(), QStringLiteral("https://bytewell.example/"));
    const QPointF at(5, 5);
    QMouseEvent press(QEvent::MouseButtonPress, at, d.LinkToWeb->mapToGlobal(at), Qt::LeftButton,
                      Qt::LeftButton, Qt::NoModifier);
    QMouseEvent release(QEvent::MouseButtonRelease, at, d.LinkToWeb->mapToGlobal(at),
                        Qt::LeftButton, Qt::NoButton, Qt::NoModifier);
    QApplication::sendEvent(d.LinkToWeb, &press);
    QApplication::sendEvent(d.LinkToWeb, &release);
    // Comparing the whole list also makes sure that one click opens the page just once.
    EXPECT_EQ(opened_, std::vector<QString>{QStringLiteral("https://bytewell.example/")});
}

}  // namespace
