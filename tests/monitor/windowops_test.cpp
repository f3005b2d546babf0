/*
 * Drives the monitor window, its menus, the options dialog and the two platform wrappers that open
 * things and show messages, mostly by triggering real menu actions and reading back what changed.
 * The fixture puts recorders in place of the desktop and the message box, so an action ends in
 * opened_ or boxes_ instead of a started program or a blocking dialog; tests of the real wrappers
 * remove the recorder first. Forms and State() are reached through free functions and outlive a
 * single call, so TearDown unhooks the window, unloads the forms and delivers pending deletions
 * before it drops the temporary program folder.
 */
#include "live/WindowOps.h"

#include <gtest/gtest.h>

#include <QAbstractButton>
#include <QAction>
#include <QApplication>
#include <QCheckBox>
#include <QComboBox>
#include <QDesktopServices>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QMenu>
#include <QMessageBox>
#include <QTimer>
#include <QUrl>
#include <cmath>
#include <optional>

#include "live/Forms.h"
#include "live/FrmMain.h"
#include "live/Tray.h"
#include "options/FrmOptions.h"
#include "platform/gui/Controls.h"
#include "platform/gui/MessageBox.h"
#include "platform/gui/Shell.h"
#include "startup/MonitorState.h"
#include "support/Fixtures.h"

namespace {

class WindowOpsTest : public ::testing::Test {
  protected:
    void SetUp() override {
        folder_.emplace();
        // Both handlers capture this, so TearDown has to replace them before the fixture object is
        // destroyed.
        platform::SetShellHandler([this](const QString& target) {
            opened_ << target;
            return answer_;
        });
        platform::SetMessageHandler([this](platform::MsgIcon icon, const QString& title,
                                           const QString& text, platform::MsgButtons buttons) {
            boxes_.push_back({icon, title, text, buttons});
            // The answer is Ok whatever buttons were asked for; a test that needs Yes or No has to
            // go through the real box.
            return platform::MsgAnswer::Ok;
        });
    }
    void TearDown() override {
        platform::SetShellHandler({});
        platform::SetMessageHandler({});
        UnhookWindow();
        UnloadAllForms();
        // Objects given to deleteLater wait for an event loop, and none runs between tests, so
        // their deletion is forced here while the folder still exists.
        QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
        folder_.reset();
    }

    // The monitor window as start-up leaves it: hooked, system menu set up.
    static FrmMain& HookedForm() {
        FrmMain& form = MainForm();
        HookWindow(&form);
        SetUpSystemMenu(&form);
        return form;
    }
    // Finds a menu action by the number stored in its data, or gives nullptr, which the callers
    // dereference unchecked. An action without data reads as 0, so 0 is no usable command here.
    static QAction* SystemCommand(int command) {
        for (QAction* action : MainForm().SystemMenu()->actions())
            if (action->data().toInt() == command) return action;
        return nullptr;
    }
    // Steps the double-click choice forward as the dialog's click handling does.
    static void StepDblClickTo(int value) {
        // A value of 2 sets the box to 1 and then 2. A value of 0 makes no step at all, so the
        // caller must start with a dialog whose box is still at 0; the assertion reports it
        // otherwise, but ends just this helper, not the calling test.
        QCheckBox* box = OptionsForm().ChkDblClick;
        for (int v = 1; v <= value; ++v) SetCheckValue(box, v);
        ASSERT_EQ(CheckValue(box), value);
    }

    // One recorded message; the handler fills it by position, so the field order must match its
    // braces.
    struct Box {
        platform::MsgIcon icon;
        QString title, text;
        platform::MsgButtons buttons;
    };
    // Optional so that SetUp and TearDown decide when the folder appears and goes, rather than the
    // fixture's constructor and destructor.
    std::optional<fixtures::TempProgramFolder> folder_;
    QStringList opened_;
    bool answer_ = true;  // whether the stand-in desktop opens what it is given
    std::vector<Box> boxes_;
};

// The alpha is 255 times the share that stays opaque, rounded to nearest: 25 percent leaves
// 191.25, so 191, and 50 percent leaves 127.5, so 128. The return code is 0 when applied, 1 for a
// percentage outside 0 to 100 and 2 for a null window.
TEST_F(WindowOpsTest, TransparencyPercentagesGiveTheirAlphas) {
    QWidget window;
    struct Case {
        int percent, alpha;
    };
    for (const Case c : {Case{0, 255}, {25, 191}, {50, 128}, {75, 64}, {100, 0}}) {
        SCOPED_TRACE(c.percent);
        // A fresh window is already opaque, so without this the 0 percent case would pass even if
        // the call did nothing.
        window.setWindowOpacity(0.5);
        EXPECT_EQ(SetTransparency(&window, c.percent), 0);
        EXPECT_EQ(std::lround(window.windowOpacity() * 255), c.alpha);
    }
    window.setWindowOpacity(0.25);
    // Read back rather than assumed to be 0.25, because Qt may hold the opacity in coarser steps.
    const double before = window.windowOpacity();
    for (int refused : {101, -1, 200}) {
        SCOPED_TRACE(refused);
        EXPECT_EQ(SetTransparency(&window, refused), 1);
        EXPECT_DOUBLE_EQ(window.windowOpacity(), before);
    }
    EXPECT_EQ(SetTransparency(nullptr, 50), 2);

    EXPECT_EQ(ClearTransparency(&window), 0);
    EXPECT_DOUBLE_EQ(window.windowOpacity(), 1.0);
    EXPECT_EQ(ClearTransparency(nullptr), 2);
}

TEST_F(WindowOpsTest, OffscreenCannotMakeWindowsTranslucent) {
    // The expected answer belongs to this platform plugin, so the test stops here when run under
    // another one.
    ASSERT_EQ(QGuiApplication::platformName(), QStringLiteral("offscreen"));
    EXPECT_FALSE(IsWindows2000OrLater());
}

TEST_F(WindowOpsTest, ToggleMonitorShowsAndHidesAndRenamesTheMenuItem) {
    FrmMain& form = MainForm();
    OptionsForm().CboTransparent->setCurrentIndex(2);
    // The caption has no full stop until the first toggle rewrites it; the later captions do, and
    // the comparison is exact.
    EXPECT_EQ(form.MP_ShowLog->text(), QStringLiteral("Monitor &On"));

    ToggleMonitor();
    // Visibility and the flag are checked together because setWindowFlags hides a visible window:
    // the flag has to be set before showing, or the window shown again afterwards.
    EXPECT_TRUE(form.isVisible());
    EXPECT_TRUE(form.windowFlags().testFlag(Qt::WindowStaysOnTopHint));
    EXPECT_EQ(form.MP_ShowLog->text(), QStringLiteral("Monitor &Off."));
    // Without translucent windows the chosen transparency is not applied.
    EXPECT_DOUBLE_EQ(form.windowOpacity(), 1.0);

    ToggleMonitor();
    EXPECT_FALSE(form.isVisible());
    EXPECT_FALSE(form.windowFlags().testFlag(Qt::WindowStaysOnTopHint));
    EXPECT_EQ(form.MP_ShowLog->text(), QStringLiteral("Monitor &On."));

    ToggleMonitor();
    EXPECT_TRUE(form.isVisible());
    EXPECT_EQ(form.MP_ShowLog->text(), QStringLiteral("Monitor &Off."));
}

TEST_F(WindowOpsTest, SystemMenuWithoutTrayOffersTheTrayItemsToo) {
    // The menu contents depend on the tray, so the list below holds just for this state.
    ASSERT_FALSE(TrayIconShown());
    FrmMain& form = HookedForm();
    QStringList items;
    for (QAction* action : form.SystemMenu()->actions())
        items << (action->isSeparator() ? QStringLiteral("-") : action->text());
    EXPECT_EQ(items,
              (QStringList{"Move", "Hide", "Mini/Maxi Monitor.", "-", "&Volume Statistics...",
                           "&Reset Counters", "O&ptions...", "&Help", "-", "Exit"}));
    EXPECT_EQ(SystemCommand(FrmMain::kCmdMove)->text(), QStringLiteral("Move"));
    // The numbers are spelled out to pin the command values themselves. They do not follow the
    // menu order: Exit is 1001 but comes last.
    EXPECT_EQ(SystemCommand(1000)->text(), QStringLiteral("Hide"));
    EXPECT_EQ(SystemCommand(1002)->text(), QStringLiteral("Mini/Maxi Monitor."));
    EXPECT_EQ(SystemCommand(1001)->text(), QStringLiteral("Exit"));
}

TEST_F(WindowOpsTest, HideCommandTogglesOnlyWhileHooked) {
    FrmMain& form = HookedForm();
    // With no tray to bring it back the window offers no Hide.
    EXPECT_FALSE(SystemCommand(FrmMain::kCmdHide)->isEnabled());
    ToggleMonitor();
    // The signal is emitted directly because a disabled action ignores trigger().
    emit form.SystemCommand(FrmMain::kCmdHide);
    EXPECT_FALSE(form.isVisible());
    EXPECT_EQ(form.MP_ShowLog->text(), QStringLiteral("Monitor &On."));

    UnhookWindow();
    EXPECT_FALSE(WindowHooked());
    // Toggling still works unhooked and shows the window again, so the command that follows would
    // have something to hide if it were still handled.
    ToggleMonitor();
    emit form.SystemCommand(FrmMain::kCmdHide);
    EXPECT_TRUE(form.isVisible());
}

// The window has no Close of its own: a close request from the desktop
// (Alt+F4, a pager) cannot leave the program running with no way back in.
TEST_F(WindowOpsTest, CloseRequestWithoutTrayLeavesTheMonitorShown) {
    ASSERT_FALSE(TrayIconShown());
    FrmMain& form = HookedForm();
    ToggleMonitor();
    ASSERT_TRUE(form.isVisible());
    // QWidget::close returns false when the close event is ignored, which is how the refusal
    // shows.
    EXPECT_FALSE(form.close());
    EXPECT_TRUE(form.isVisible());
    EXPECT_EQ(form.MP_ShowLog->text(), QStringLiteral("Monitor &Off."));
}

// Command 1002 switches the layout and moves the double-click choice with it:
// towards 'Mini Monitor' on the way down (unless the chart is chosen), back to
// 'Monitor Window' on the way up, stepping through the dialog's cycle.
TEST_F(WindowOpsTest, LayoutSwitchMovesTheDoubleClickChoiceAlong) {
    // One starting state and the height and choice expected after a single command. The
    // double-click values are 0 for the monitor window, 1 for the chart and 2 for the mini
    // monitor.
    struct Case {
        int height;
        int dblClick;
        bool showsStats;
        bool whatsLeft;
        int expectedHeight;
        int expectedDblClick;
    };
    // Heights above 1000 shrink to 50, so 1001 goes down while 1000 goes up. Going up gives 1560,
    // or 1830 when whatsLeft is set. With showsStats set, choice 1 survives the way down, but on
    // the way up it still returns to 0.
    const Case cases[] = {
        {1560, 0, false, false, 50, 2}, {1830, 1, false, true, 50, 2},
        {1560, 2, false, false, 50, 2}, {1560, 1, true, false, 50, 1},
        {1001, 0, false, false, 50, 2}, {1000, 0, false, false, 1560, 0},
        {50, 2, false, false, 1560, 0}, {50, 2, false, true, 1830, 0},
        {50, 1, true, false, 1560, 0},  {50, 0, false, true, 1830, 0},
    };
    const QString captions[] = {QStringLiteral("DblClick on Systray Icon : 'Monitor Window'"),
                                QStringLiteral("DblClick on Systray Icon : 'Chart Window'"),
                                QStringLiteral("DblClick on Systray Icon : 'Mini Monitor'")};
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::Message() << c.height << " " << c.dblClick << " " << c.showsStats);
        FrmMain& form = HookedForm();
        StepDblClickTo(c.dblClick);
        SetCheckValue(OptionsForm().ChkWhatsleft, c.whatsLeft ? 1 : 0);
        // Set after the box has been stepped, so the case's own value is in force even if the
        // stepping touches it.
        State().DblClickShowsStats = c.showsStats;
        form.SetHeight(c.height);

        SystemCommand(FrmMain::kCmdMiniMaxi)->trigger();
        EXPECT_EQ(form.Height(), c.expectedHeight);
        EXPECT_EQ(CheckValue(OptionsForm().ChkDblClick), c.expectedDblClick);
        // The choice is held as check value, as DblClickState and as caption, and all three have
        // to move together.
        EXPECT_EQ(OptionsForm().DblClickState, c.expectedDblClick);
        EXPECT_EQ(OptionsForm().ChkDblClick->text(), captions[c.expectedDblClick]);
        EXPECT_EQ(State().DblClickShowsStats, c.showsStats);

        // Each case needs a new dialog. The fifth case starts from 0, but the fourth ends at 1,
        // and StepDblClickTo cannot step back.
        UnhookWindow();
        UnloadAllForms();
        QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
    }
}

TEST_F(WindowOpsTest, HelpAndWebItemsOpenTheirTargets) {
    FrmMain& form = MainForm();
    form.MP_Showhelp->trigger();
    form.MP_Support->trigger();
    form.MP_FAQ->trigger();
    // The list comparison also fixes the order and proves that each item opened exactly one
    // target.
    EXPECT_EQ(opened_, (QStringList{folder_->Folder() + "/Bytewell.html",
                                    "https://bytewell.example/BytewellFeedback.htm",
                                    "https://bytewell.example/BytewellFaq.htm"}));
    EXPECT_EQ(HelpFilePath(), folder_->Folder() + "/Bytewell.html");
    // The program folder the build makes carries the document.
    EXPECT_TRUE(QFile::exists(QStringLiteral(BYTEWELL_PROGRAM_DIR "/Bytewell.html")));
}

TEST_F(WindowOpsTest, AboutBoxNamesTheVersion) {
    MainForm().MP_About->trigger();
    // Fatal, because the lines below index boxes_[0].
    ASSERT_EQ(boxes_.size(), 1u);
    EXPECT_EQ(boxes_[0].icon, platform::MsgIcon::Information);
    EXPECT_EQ(boxes_[0].buttons, platform::MsgButtons::Ok);
    EXPECT_EQ(boxes_[0].title, QStringLiteral("Bytewell 1.3"));
    const QStringList lines = boxes_[0].text.split(QLatin1Char('\n'));
    ASSERT_EQ(lines.size(), 6);
    EXPECT_EQ(lines[0], QStringLiteral("Bytewell 1.3 (Build 04)"));
    EXPECT_EQ(lines[1], QString());
    EXPECT_EQ(lines[2], QStringLiteral("Keeps an eye on your downloads !"));
    EXPECT_EQ(lines[3], "Traffic history: " + folder_->DatabasePath());
    EXPECT_EQ(lines[4], QString());
    // Just its presence is checked, so the wording of the last line may change freely.
    EXPECT_FALSE(lines[5].isEmpty());
}

TEST_F(WindowOpsTest, WhatTheDesktopCannotOpenIsNamedInABox) {
    // The recorder still notes the target but now reports failure, which is what brings up the
    // box.
    answer_ = false;
    FrmMain& form = MainForm();
    form.MP_Showhelp->trigger();
    form.MP_FAQ->trigger();
    ASSERT_EQ(boxes_.size(), 2u);
    for (const Box& box : boxes_) {
        EXPECT_EQ(box.icon, platform::MsgIcon::Critical);
        EXPECT_EQ(box.title, QStringLiteral("Bytewell"));
    }
    EXPECT_EQ(boxes_[0].text, "\"" + folder_->Folder() +
                                  "/Bytewell.html\" could not be opened: the desktop has no "
                                  "program for it.");
    EXPECT_TRUE(boxes_[1].text.startsWith("\"https://bytewell.example/BytewellFaq.htm\""));

    // With the real desktop services a missing document is named before any
    // program is asked to open it.
    platform::SetShellHandler({});
    // The message recorder stays installed, so the two boxes from above must go before counting
    // again. The temporary folder has no help document unless a test writes one.
    boxes_.clear();
    OpenWithShell(folder_->Folder() + "/Bytewell.html");
    ASSERT_EQ(boxes_.size(), 1u);
    EXPECT_EQ(boxes_[0].text,
              "The file \"" + folder_->Folder() + "/Bytewell.html\" was not found.");
}

TEST_F(WindowOpsTest, OptionsItemShowsTheDialogWithoutBlocking) {
    // A dialog run modally would block in this call, since nothing here closes it.
    MainForm().MP_Options->trigger();
    EXPECT_TRUE(OptionsForm().isVisible());
    EXPECT_FALSE(OptionsForm().isModal());
}

TEST_F(WindowOpsTest, ResetCountersSavesTheSessionToTheDatabase) {
    // Starts from an empty log so that the single row below can only come from the reset.
    folder_->ClearLog();
    MonitorState& state = State();
    state.SessionStart = fixtures::LocalAt(QStringLiteral("2026-05-20 10:00:00"));
    // The saved amounts are total minus base: 51000 - 1000 = 50000 received and 2500 - 500 = 2000
    // sent.
    state.RecvBase = 1000;
    state.RecvTotal = 51000;
    state.SentBase = 500;
    state.SentTotal = 2500;
    state.RecvPrev = 51000;
    state.SentPrev = 2500;
    // Must be in place before the reset, which takes the row's end time from it.
    fixtures::FixedClock clock(fixtures::At(QStringLiteral("2026-05-20 10:30:00")));

    MainForm().MP_ResetCounters->trigger();
    const std::vector<fixtures::LogRow> rows = folder_->LogRows();
    ASSERT_EQ(rows.size(), 1u);
    EXPECT_EQ(rows[0].Start, "2026-05-20 10:00:00");
    EXPECT_EQ(rows[0].End, "2026-05-20 10:30:00");
    EXPECT_EQ(rows[0].Sent, 2000);
    EXPECT_EQ(rows[0].Rcvd, 50000);
    EXPECT_EQ(State().RecvPrev, 0);
}

// The real message box, answered by pressing its buttons.
TEST_F(WindowOpsTest, MessageBoxShowsIconTitleAndButtons) {
    platform::SetMessageHandler({});
    struct Seen {
        QMessageBox::Icon icon = QMessageBox::NoIcon;
        QString title, text;
        int buttons = 0;
    } seen;
    // Has to be called before ShowMessage, which blocks until the box is answered. The zero timer
    // fires inside the box's own event loop, when the box is the active modal widget.
    auto answerWith = [&](QMessageBox::StandardButton button) {
        // The button is captured by value because answerWith has returned by the time the timer
        // fires.
        QTimer::singleShot(0, [&, button] {
            auto* box = qobject_cast<QMessageBox*>(QApplication::activeModalWidget());
            ASSERT_NE(box, nullptr);
            // Copied before the click, since the box closes with it.
            seen = {box->icon(), box->windowTitle(), box->text(),
                    static_cast<int>(box->buttons().size())};
            box->button(button)->click();
        });
    };
    answerWith(QMessageBox::No);
    EXPECT_EQ(platform::ShowMessage(nullptr, platform::MsgIcon::Question, "Clear", "Clear the log?",
                                    platform::MsgButtons::YesNo),
              platform::MsgAnswer::No);
    EXPECT_EQ(seen.icon, QMessageBox::Question);
    EXPECT_EQ(seen.title, QStringLiteral("Clear"));
    EXPECT_EQ(seen.text, QStringLiteral("Clear the log?"));
    EXPECT_EQ(seen.buttons, 2);

    answerWith(QMessageBox::Yes);
    EXPECT_EQ(platform::ShowMessage(nullptr, platform::MsgIcon::Question, "Clear", "Sure?",
                                    platform::MsgButtons::YesNo),
              platform::MsgAnswer::Yes);

    answerWith(QMessageBox::Ok);
    // Without a buttons argument the box offers a single Ok.
    EXPECT_EQ(platform::ShowMessage(nullptr, platform::MsgIcon::Critical, "Bytewell", "Failed"),
              platform::MsgAnswer::Ok);
    EXPECT_EQ(seen.icon, QMessageBox::Critical);
    EXPECT_EQ(seen.buttons, 1);
}

// A message carries names the user chose (a file, an adapter); whatever they
// hold, the box shows them as they are written.
TEST_F(WindowOpsTest, MessageBoxShowsItsTextAsPlainText) {
    platform::SetMessageHandler({});
    // The tags would be taken for rich text under Qt's default AutoText, which is also the
    // starting value of format, so a box left at the default fails the check.
    const QString text = QStringLiteral("<b>Export</b> failed:\n/tmp/<i>a</i>.csv");
    Qt::TextFormat format = Qt::AutoText;
    QString shown;
    QTimer::singleShot(0, [&] {
        auto* box = qobject_cast<QMessageBox*>(QApplication::activeModalWidget());
        ASSERT_NE(box, nullptr);
        format = box->textFormat();
        shown = box->text();
        box->button(QMessageBox::Ok)->click();
    });
    platform::ShowMessage(nullptr, platform::MsgIcon::Critical, "Bytewell", text);
    EXPECT_EQ(format, Qt::PlainText);
    EXPECT_EQ(shown, text);
}

// Receives what the desktop would be asked to open.
class UrlCatcher : public QObject {
    Q_OBJECT
  public:
    QList<QUrl> urls;
  public slots:
    // Must remain a slot with this name: setUrlHandler finds it by the string "Open" through the
    // meta-object, which needs Q_OBJECT and the moc include at the end.
    void Open(const QUrl& url) { urls << url; }
};

TEST_F(WindowOpsTest, ShellOpensPathsAsFilesAndAddressesAsTheyAre) {
    platform::SetShellHandler({});
    // In a URL a '#' starts the fragment, so a path parsed as an address would lose "#hash.html";
    // the space tests the encoding.
    const QString odd = folder_->Folder() + "/with space/#hash.html";
    for (const QString& path : {folder_->Folder() + "/Bytewell.html", odd}) {
        // The files must really exist, because a missing one is answered with a box and never
        // reaches the URL handler.
        QDir().mkpath(QFileInfo(path).path());
        QFile file(path);
        ASSERT_TRUE(file.open(QIODevice::WriteOnly));
    }
    UrlCatcher catcher;
    for (const char* scheme : {"file", "https"})
        QDesktopServices::setUrlHandler(QLatin1String(scheme), &catcher, "Open");
    OpenWithShell(folder_->Folder() + "/Bytewell.html");
    OpenWithShell(QStringLiteral("https://bytewell.example/BytewellFaq.htm"));
    OpenWithShell(odd);
    // The handlers are process-wide, so they are removed before the ASSERT below can end the test
    // early.
    for (const char* scheme : {"file", "https"})
        QDesktopServices::unsetUrlHandler(QLatin1String(scheme));

    ASSERT_EQ(catcher.urls.size(), 3);
    EXPECT_EQ(catcher.urls[0], QUrl::fromLocalFile(folder_->Folder() + "/Bytewell.html"));
    EXPECT_EQ(catcher.urls[1], QUrl(QStringLiteral("https://bytewell.example/BytewellFaq.htm")));
    EXPECT_EQ(catcher.urls[2].toLocalFile(), odd);
    EXPECT_TRUE(boxes_.empty());
}

}  // namespace

#include "windowops_test.moc"
