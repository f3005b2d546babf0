#include "live/Tray.h"

#include <gtest/gtest.h>

#include <QAction>
#include <QApplication>
#include <QComboBox>
#include <QElapsedTimer>
#include <QImage>
#include <QKeyEvent>
#include <QMenu>
#include <QPixmap>
#include <QProcess>
#include <QScreen>
#include <QStandardPaths>
#include <QSystemTrayIcon>
#include <QTimer>
#include <QToolTip>
#include <QWindow>
#include <cmath>
#include <functional>
#include <optional>

#include "live/Forms.h"
#include "live/FrmMain.h"
#include "live/WindowOps.h"
#include "options/FrmOptions.h"
#include "startup/MonitorState.h"
#include "support/Desktop.h"
#include "support/Fixtures.h"

namespace {

using fixtures::WaitFor;

const QString kSeventy =
    QStringLiteral("1,55 MB - Avg: 12,3 kBps. - 50 % left - 20 MB Left (until 31 May 2026)");

// True when the trace has these messages on its lines, in this order.
::testing::AssertionResult TracedInOrder(const QString& trace, const QStringList& messages) {
    const QStringList lines = trace.split(QStringLiteral("\r\n"), Qt::SkipEmptyParts);
    int at = 0;
    for (const QString& message : messages) {
        while (at < lines.size() && !lines[at].endsWith(message)) ++at;
        if (at == lines.size())
            return ::testing::AssertionFailure()
                   << "missing (in order) \"" << message.toStdString() << "\" in:\n"
                   << trace.toStdString();
        ++at;
    }
    return ::testing::AssertionSuccess();
}

// What the tray menu showed while it was open.
struct MenuSeen {
    QStringList items;
    QStringList helpItems;
    QAction* defaultAction = nullptr;
    bool shown = false;
    int width = 0;
    // What a menu laid out afresh with the same items needs.
    int widthNeeded = 0;
};

// Once the menu is up, notes what it shows and then chooses `choice` with the
// keyboard (nullptr: Escape closes it).
void ChooseWhenOpen(MenuSeen& seen, std::function<QAction*()> choice) {
    auto* poll = new QTimer;
    poll->setInterval(20);
    QObject::connect(poll, &QTimer::timeout, [poll, &seen, choice] {
        auto* menu = qobject_cast<QMenu*>(QApplication::activePopupWidget());
        if (!menu) return;
        poll->stop();
        poll->deleteLater();
        seen.shown = true;
        seen.defaultAction = menu->defaultAction();
        seen.width = menu->width();
        QMenu fresh;
        fresh.setFont(menu->font());
        fresh.addActions(menu->actions());
        fresh.setDefaultAction(menu->defaultAction());
        seen.widthNeeded = fresh.sizeHint().width();
        for (QAction* action : menu->actions()) {
            seen.items << (action->isSeparator() ? QStringLiteral("-") : action->text());
            if (action->menu())
                for (QAction* sub : action->menu()->actions()) seen.helpItems << sub->text();
        }
        QAction* chosen = choice();
        if (chosen) menu->setActiveAction(chosen);
        QKeyEvent key(QEvent::KeyPress, chosen ? Qt::Key_Return : Qt::Key_Escape, Qt::NoModifier);
        QApplication::sendEvent(menu, &key);
    });
    poll->start();
}

class TrayTest : public ::testing::Test {
  protected:
    void SetUp() override {
        folder_.emplace();
        State().DebugMode = true;
    }
    void TearDown() override {
        RemoveTrayIcon();
        UnhookWindow();
        UnloadAllForms();
        QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
        folder_.reset();
    }
    std::optional<fixtures::TempProgramFolder> folder_;
};

TEST_F(TrayTest, WithoutATrayTheIconIsNotAddedButItsTipIsKept) {
    if (QSystemTrayIcon::isSystemTrayAvailable()) GTEST_SKIP() << "this desktop has a tray";
    EXPECT_FALSE(AddTrayIcon());
    EXPECT_FALSE(TrayIconShown());
    EXPECT_EQ(TrayTip(), QStringLiteral("Bytewell1.3 (Build 04)"));
    ASSERT_EQ(kSeventy.size(), 70);
    EXPECT_FALSE(SetTrayTip(kSeventy));
    EXPECT_EQ(TrayTip(), kSeventy.left(63));
    EXPECT_FALSE(RemoveTrayIcon());
}

TEST_F(TrayTest, ContextMenuHasEveryItemInOrderWithTheDoubleClickActionInBold) {
    FrmMain& form = MainForm();
    HookWindow(&form);
    for (bool showsStats : {false, true}) {
        SCOPED_TRACE(showsStats);
        State().DblClickShowsStats = showsStats;
        MenuSeen seen;
        ChooseWhenOpen(seen, [] { return nullptr; });
        EXPECT_TRUE(TrayCallback(QSystemTrayIcon::Context));
        ASSERT_TRUE(WaitFor([&] { return seen.shown && !form.MP_IconPopup->isVisible(); }));
        EXPECT_EQ(seen.items,
                  (QStringList{"Monitor &On", "&Volume Statistics...", "&Reset Counters",
                               "O&ptions...", "&Help", "-", "E&xit"}));
        EXPECT_EQ(seen.helpItems,
                  (QStringList{"Help", "Support (Online)", "FAQ (Online)", "&About"}));
        EXPECT_EQ(seen.defaultAction, showsStats ? form.MP_ShoWAll : form.MP_ShowLog);
        // The bold item is wider than it is in the regular font: the menu
        // makes room for it, whichever item was bold before.
        EXPECT_GE(seen.width, seen.widthNeeded);
    }
    EXPECT_EQ(form.MP_IconPopup->title(), QStringLiteral("IconPopup"));
}

TEST_F(TrayTest, ChoosingAnItemRunsItThenThePassOnTraces) {
    FrmMain& form = MainForm();
    HookWindow(&form);
    MenuSeen seen;
    ChooseWhenOpen(seen, [&form] { return form.MP_ShowLog; });
    // The tray shows the menu and returns at once; the item runs once the
    // menu has gone, and the menu's end is traced after it.
    EXPECT_TRUE(TrayCallback(QSystemTrayIcon::Context));
    EXPECT_TRUE(WaitFor([&] {
        return folder_->TraceText().contains(QStringLiteral(": Impossible after shutdown."));
    }));
    EXPECT_TRUE(form.isVisible());
    EXPECT_EQ(form.MP_ShowLog->text(), QStringLiteral("Monitor &Off."));
    EXPECT_FALSE(State().ExitChosen);
    EXPECT_TRUE(TracedInOrder(folder_->TraceText(),
                              {": Before.", ": Back.", ": Impossible after shutdown."}));
    // A context click while the menu is up opens no second one.
    MenuSeen again;
    ChooseWhenOpen(again, [] {
        TrayCallback(QSystemTrayIcon::Context);
        return nullptr;
    });
    TrayCallback(QSystemTrayIcon::Context);
    EXPECT_TRUE(WaitFor([&] { return again.shown && !form.MP_IconPopup->isVisible(); }));
    EXPECT_EQ(folder_->TraceText().count(QStringLiteral(": Before.")), 2);
}

TEST_F(TrayTest, ExitFromTheMenuShutsDownAndReturnsWithoutTouchingTheWindow) {
    FrmMain& form = MainForm();
    OptionsForm();
    HookWindow(&form);
    MenuSeen seen;
    ChooseWhenOpen(seen, [&form] { return form.MP_Exit; });
    EXPECT_TRUE(TrayCallback(QSystemTrayIcon::Context));
    EXPECT_TRUE(WaitFor([] { return ShutDownDone(); }));
    EXPECT_TRUE(State().ExitChosen);
    EXPECT_TRUE(ShutDownDone());
    EXPECT_FALSE(MainFormLoaded());
    EXPECT_FALSE(OptionsFormLoaded());
    const QString trace = folder_->TraceText();
    EXPECT_TRUE(
        TracedInOrder(trace, {": Before.", ": Exit chosen from popup menu.",
                              "App Shutdown sequence", ": All forms unloaded.", ": Back."}));
    EXPECT_FALSE(trace.contains(QStringLiteral(": Impossible after shutdown.")));
    EXPECT_EQ(trace.count(QStringLiteral(": Back.")), 1);
    // The next tray message starts with the choice cleared.
    TrayCallback(QSystemTrayIcon::Trigger);
    EXPECT_FALSE(State().ExitChosen);
}

TEST_F(TrayTest, DoubleClickTogglesTheMonitorUnlessItMeansTheChart) {
    FrmMain& form = MainForm();
    HookWindow(&form);
    EXPECT_TRUE(TrayCallback(QSystemTrayIcon::DoubleClick));
    EXPECT_TRUE(form.isVisible());
    EXPECT_TRUE(TrayCallback(QSystemTrayIcon::DoubleClick));
    EXPECT_FALSE(form.isVisible());

    State().DblClickShowsStats = true;
    EXPECT_TRUE(TrayCallback(QSystemTrayIcon::DoubleClick));
    EXPECT_FALSE(form.isVisible());
}

// --- On a real desktop ------------------------------------------------------
// The launcher runs this program again under Xvfb with trayer providing the
// tray, where the TrayXcb tests run against the real icon.

TEST(TrayOnARealDesktop, RunsTheTrayTestsUnderXvfbWithTrayer) {
    if (QGuiApplication::platformName() != QLatin1String("offscreen"))
        GTEST_SKIP() << "already on a desktop";
    if (!fixtures::DesktopAvailable() ||
        QStandardPaths::findExecutable(QStringLiteral("trayer")).isEmpty())
        GTEST_SKIP() << "xvfb-run or trayer missing";
    fixtures::DesktopOptions withTray;
    withTray.prepare = fixtures::TrayerInBackground();
    EXPECT_TRUE(
        fixtures::RanAndPassed(fixtures::RunOnADesktop(QStringLiteral("TrayXcb.*"), withTray)));
}

// At twice the scale (QT_SCALE_FACTOR=2) trayer gives the icon a slot twice
// as wide as its panel is high: 44 x 22 device pixels for a 24-pixel panel.
TEST(TrayOnARealDesktop, RunsTheScaledTrayTestsUnderXvfbWithTrayer) {
    if (QGuiApplication::platformName() != QLatin1String("offscreen"))
        GTEST_SKIP() << "already on a desktop";
    const QString xvfbRun = QStandardPaths::findExecutable(QStringLiteral("xvfb-run"));
    const QString trayer = QStandardPaths::findExecutable(QStringLiteral("trayer"));
    if (xvfbRun.isEmpty() || trayer.isEmpty()) GTEST_SKIP() << "xvfb-run or trayer missing";

    const QString script = fixtures::TrayerInBackground(24) + QStringLiteral(
        " tray=$!; sleep 1; "
        "QT_QPA_PLATFORM=xcb QT_SCALE_FACTOR=2 \"$1\" --gtest_filter='TrayScaledXcb.*'; rc=$?; "
        "kill $tray; exit $rc");
    QProcess child;
    child.setProcessChannelMode(QProcess::MergedChannels);
    child.start(xvfbRun, {QStringLiteral("-a"), QStringLiteral("-s"),
                          QStringLiteral("-screen 0 1024x768x24"), QStringLiteral("sh"),
                          QStringLiteral("-c"), script, QStringLiteral("sh"),
                          QCoreApplication::applicationFilePath()});
    ASSERT_TRUE(child.waitForFinished(180000));
    const QString output = QString::fromLocal8Bit(child.readAll());
    EXPECT_EQ(child.exitCode(), 0) << output.toStdString();
    EXPECT_TRUE(output.contains(QStringLiteral("[  PASSED  ]"))) << output.toStdString();
    EXPECT_FALSE(output.contains(QStringLiteral("[  SKIPPED ]"))) << output.toStdString();
}

// At login the tray may come up after the program: the launcher runs the
// TrayLateXcb tests under Xvfb with no tray, and they start trayer themselves.
TEST(TrayOnARealDesktop, RunsTheLateTrayTestsUnderXvfbWithoutATray) {
    if (QGuiApplication::platformName() != QLatin1String("offscreen"))
        GTEST_SKIP() << "already on a desktop";
    if (!fixtures::DesktopAvailable() ||
        QStandardPaths::findExecutable(QStringLiteral("trayer")).isEmpty())
        GTEST_SKIP() << "xvfb-run or trayer missing";
    EXPECT_TRUE(fixtures::RanAndPassed(fixtures::RunOnADesktop(QStringLiteral("TrayLateXcb.*"))));
}

class TrayLateXcb : public TrayTest {
  protected:
    void SetUp() override {
        if (QGuiApplication::platformName() != QLatin1String("xcb"))
            GTEST_SKIP() << "needs the xcb platform";
        TrayTest::SetUp();
    }
};

TEST_F(TrayLateXcb, IconAddedBeforeTheTrayAppearsShowsOnceItDoes) {
    ASSERT_FALSE(QSystemTrayIcon::isSystemTrayAvailable());
    EXPECT_FALSE(AddTrayIcon());
    EXPECT_FALSE(TrayIconShown());
    EXPECT_FALSE(SetTrayTip(QStringLiteral("Bytewell1.3 (Build 04)")));
    FrmMain& form = MainForm();
    HookWindow(&form);
    SetUpSystemMenu(&form);
    QAction* hide = nullptr;
    for (QAction* action : form.SystemMenu()->actions())
        if (action->data().toInt() == FrmMain::kCmdHide) hide = action;
    ASSERT_NE(hide, nullptr);
    EXPECT_FALSE(hide->isEnabled());
    // Until then the window's own menu offers the tray menu's items.
    const auto systemItems = [&form] {
        QStringList items;
        for (QAction* action : form.SystemMenu()->actions())
            items << (action->isSeparator() ? QStringLiteral("-") : action->text());
        return items;
    };
    const QStringList withTrayItems = {"Move",
                                       "Hide",
                                       "Mini/Maxi Monitor.",
                                       "-",
                                       "&Volume Statistics...",
                                       "&Reset Counters",
                                       "O&ptions...",
                                       "&Help",
                                       "-",
                                       "Exit"};
    EXPECT_EQ(systemItems(), withTrayItems);

    QProcess trayer;
    trayer.start(QStringLiteral("trayer"),
                 {QStringLiteral("--edge"), QStringLiteral("top"), QStringLiteral("--align"),
                  QStringLiteral("right"), QStringLiteral("--widthtype"), QStringLiteral("request"),
                  QStringLiteral("--height"), QStringLiteral("24")});
    ASSERT_TRUE(trayer.waitForStarted());
    EXPECT_TRUE(WaitFor([] { return TrayIconShown(); }, 10000)) << "the tray never appeared";
    QSystemTrayIcon* icon = TrayIconObject();
    ASSERT_NE(icon, nullptr);
    EXPECT_TRUE(WaitFor([&] { return icon->geometry().topLeft() != QPoint(0, 0); }))
        << "icon never embedded";
    EXPECT_EQ(icon->toolTip(), QStringLiteral("Bytewell1.3 (Build 04)"));
    EXPECT_TRUE(SetTrayTip(kSeventy));
    EXPECT_EQ(icon->toolTip(), kSeventy.left(63));
    // Now the tray can bring the window back, so it may be hidden.
    emit form.SystemMenu()->aboutToShow();
    EXPECT_TRUE(hide->isEnabled());
    EXPECT_EQ(systemItems(), (QStringList{"Move", "Hide", "Mini/Maxi Monitor.", "-", "Exit"}));
    // And once the tray is gone again, the window offers them again.
    EXPECT_TRUE(RemoveTrayIcon());
    emit form.SystemMenu()->aboutToShow();
    EXPECT_FALSE(hide->isEnabled());
    EXPECT_EQ(systemItems(), withTrayItems);
    trayer.kill();
    trayer.waitForFinished();
}

class TrayXcb : public TrayTest {
  protected:
    void SetUp() override {
        if (QGuiApplication::platformName() != QLatin1String("xcb"))
            GTEST_SKIP() << "needs the xcb platform";
        ASSERT_TRUE(WaitFor([] { return QSystemTrayIcon::isSystemTrayAvailable(); }))
            << "no tray appeared";
        TrayTest::SetUp();
    }
    // Adds the icon for the hooked monitor window and returns its centre on
    // the screen once the tray has embedded it (until then it sits at the
    // screen's origin); a null point when it never was.
    static QPoint HookedIconCentre() {
        FrmMain& form = MainForm();
        if (!AddTrayIcon()) return {};
        HookWindow(&form);
        QSystemTrayIcon* icon = TrayIconObject();
        if (!WaitFor([&] { return icon->geometry().topLeft() != QPoint(0, 0); })) return {};
        return icon->geometry().center();
    }
};

TEST_F(TrayXcb, IconShowsItsTipsAndGoesAway) {
    ASSERT_TRUE(AddTrayIcon());
    ASSERT_TRUE(TrayIconShown());
    QPointer<QSystemTrayIcon> icon = TrayIconObject();
    ASSERT_TRUE(icon);
    EXPECT_TRUE(icon->isVisible());
    EXPECT_EQ(icon->toolTip(), QStringLiteral("Bytewell1.3 (Build 04)"));
    EXPECT_FALSE(icon->icon().isNull());
    EXPECT_TRUE(WaitFor([&] { return icon->geometry().width() > 0; })) << "icon never embedded";

    EXPECT_TRUE(SetTrayTip(kSeventy));
    EXPECT_EQ(icon->toolTip(), kSeventy.left(63));

    EXPECT_TRUE(RemoveTrayIcon());
    EXPECT_FALSE(TrayIconShown());
    QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
    EXPECT_TRUE(icon.isNull());
}

TEST_F(TrayXcb, WithATrayTheSystemMenuKeepsToItsOwnCommands) {
    ASSERT_TRUE(AddTrayIcon());
    FrmMain& form = MainForm();
    SetUpSystemMenu(&form);
    QStringList items;
    for (QAction* action : form.SystemMenu()->actions()) {
        items << (action->isSeparator() ? QStringLiteral("-") : action->text());
        EXPECT_TRUE(action->isEnabled());
    }
    EXPECT_EQ(items, (QStringList{"Move", "Hide", "Mini/Maxi Monitor.", "-", "Exit"}));
}

TEST_F(TrayXcb, ShownMonitorIsOnTopWithTheChosenTransparency) {
    EXPECT_TRUE(IsWindows2000OrLater());
    FrmMain& form = MainForm();
    OptionsForm().CboTransparent->setCurrentIndex(2);
    ToggleMonitor();
    ASSERT_TRUE(form.isVisible());
    ASSERT_NE(form.windowHandle(), nullptr);
    EXPECT_TRUE(form.windowHandle()->flags().testFlag(Qt::WindowStaysOnTopHint));
    EXPECT_EQ(std::lround(form.windowOpacity() * 255), 128);
    ToggleMonitor();
    EXPECT_FALSE(form.isVisible());
    EXPECT_FALSE(form.windowHandle()->flags().testFlag(Qt::WindowStaysOnTopHint));
    EXPECT_DOUBLE_EQ(form.windowOpacity(), 1.0);
}

// With the tray to bring it back, a close request from the desktop hides the
// monitor as Hide does, so the menu goes on naming what it would do next.
TEST_F(TrayXcb, CloseRequestHidesTheMonitorLikeHide) {
    ASSERT_TRUE(AddTrayIcon());
    FrmMain& form = MainForm();
    HookWindow(&form);
    SetUpSystemMenu(&form);
    ToggleMonitor();
    ASSERT_TRUE(form.isVisible());
    form.close();
    EXPECT_FALSE(form.isVisible());
    EXPECT_EQ(form.MP_ShowLog->text(), QStringLiteral("Monitor &On."));
    EXPECT_FALSE(form.windowHandle()->flags().testFlag(Qt::WindowStaysOnTopHint));
    ToggleMonitor();
    EXPECT_TRUE(form.isVisible());
    EXPECT_EQ(form.MP_ShowLog->text(), QStringLiteral("Monitor &Off."));
}

// An XEmbed tray reports each click: a single one does nothing, a double
// click does the double click's work.
TEST_F(TrayXcb, OnAnXEmbedTrayOnlyTheDoubleClickTogglesTheMonitor) {
    const QString xdotool = QStandardPaths::findExecutable(QStringLiteral("xdotool"));
    if (xdotool.isEmpty()) GTEST_SKIP() << "xdotool missing";
    FrmMain& form = MainForm();
    const QPoint centre = HookedIconCentre();
    ASSERT_FALSE(centre.isNull()) << "icon never embedded";
    EXPECT_FALSE(TrayClicksComeAsActivate());
    int clicks = 0;
    QObject::connect(TrayIconObject(), &QSystemTrayIcon::activated, &form,
                     [&clicks](QSystemTrayIcon::ActivationReason reason) {
                         if (reason == QSystemTrayIcon::Trigger) ++clicks;
                     });
    // The icon's place is read afresh for every click: the tray may still be
    // laying out its slots when the icon first reports a place.
    const auto click = [&](const QStringList& how) {
        const QPoint at = TrayIconObject()->geometry().center();
        QProcess::execute(xdotool,
                          QStringList{QStringLiteral("mousemove"), QString::number(at.x()),
                                      QString::number(at.y()), QStringLiteral("click")} +
                              how + QStringList{QStringLiteral("1")});
    };
    // A click that missed the icon gives nothing; it is sent again once no
    // double click can come of the two.
    bool arrived = false;
    for (int attempt = 0; attempt < 3 && !arrived; ++attempt) {
        if (attempt > 0) WaitFor([] { return false; }, QApplication::doubleClickInterval() + 200);
        click({});
        arrived = WaitFor([&] { return clicks >= 1; });
    }
    ASSERT_TRUE(arrived) << "the click never arrived";
    // Past the double-click time, nothing came of it.
    WaitFor([] { return false; }, QApplication::doubleClickInterval() + 200);
    EXPECT_FALSE(form.isVisible());
    click({QStringLiteral("--repeat"), QStringLiteral("2"), QStringLiteral("--delay"),
           QStringLiteral("60")});
    EXPECT_TRUE(WaitFor([&] { return form.isVisible(); })) << "the double click did nothing";
}

// A tip held for later is made when the XEmbed tray is about to show it,
// not before; while it shows, tips are made as they come.
TEST_F(TrayXcb, AHeldTipIsMadeWhenTheTrayIsAboutToShowIt) {
    const QString xdotool = QStandardPaths::findExecutable(QStringLiteral("xdotool"));
    if (xdotool.isEmpty()) GTEST_SKIP() << "xdotool missing";
    ASSERT_FALSE(HookedIconCentre().isNull()) << "icon never embedded";
    static int made = 0;
    made = 0;
    ASSERT_TRUE(TrayTipCanWait());
    HoldTrayTip([] {
        ++made;
        return kSeventy;
    });
    QSystemTrayIcon* icon = TrayIconObject();
    EXPECT_EQ(icon->toolTip(), QStringLiteral("Bytewell1.3 (Build 04)"));
    EXPECT_EQ(made, 0);
    // The pointer rests on the icon until its tip shows.
    int moves = 0;
    const bool shown = WaitFor([&] {
        const QPoint at = icon->geometry().center();
        QProcess::execute(xdotool, {QStringLiteral("mousemove"), QString::number(at.x()),
                                    QString::number(at.y() + (++moves % 2))});
        return WaitFor([] { return QToolTip::isVisible(); }, 1500);
    }, 8000);
    ASSERT_TRUE(shown) << "the tip never showed";
    EXPECT_EQ(QToolTip::text(), kSeventy.left(63));
    EXPECT_EQ(icon->toolTip(), kSeventy.left(63));
    EXPECT_EQ(made, 1);
    EXPECT_FALSE(TrayTipCanWait());
    QProcess::execute(xdotool, {QStringLiteral("mousemove"), QStringLiteral("0"),
                                QStringLiteral("0")});
    QToolTip::hideText();
}

// A right click on the real icon (through xdotool) opens the menu; its Exit
// ends the program in order.
TEST_F(TrayXcb, RightClickOnTheIconAndExit) {
    const QString xdotool = QStandardPaths::findExecutable(QStringLiteral("xdotool"));
    if (xdotool.isEmpty()) GTEST_SKIP() << "xdotool missing";
    const QPoint centre = HookedIconCentre();
    ASSERT_FALSE(centre.isNull()) << "icon never embedded";

    MenuSeen seen;
    ChooseWhenOpen(seen, [] { return MainFormLoaded() ? MainForm().MP_Exit : nullptr; });
    QProcess::execute(xdotool,
                      {QStringLiteral("mousemove"), QString::number(centre.x()),
                       QString::number(centre.y()), QStringLiteral("click"), QStringLiteral("3")});
    EXPECT_TRUE(WaitFor([] { return ShutDownDone(); }));
    EXPECT_TRUE(seen.shown);
    EXPECT_TRUE(State().ExitChosen);
    EXPECT_FALSE(TrayIconShown());
    EXPECT_FALSE(MainFormLoaded());
    EXPECT_TRUE(
        TracedInOrder(folder_->TraceText(), {": Before.", ": Exit chosen from popup menu.",
                                             "Removed icon.", ": All forms unloaded.", ": Back."}));
}

}  // namespace

class TrayScaledXcb : public TrayXcb {};

// The icon as the tray shows it, on the screen: in a square slot as high as
// the tray's 22 pixels (Qt's own 22 points made it 44 x 22 at this scale),
// filling it, drawn at the screen's own resolution.
TEST_F(TrayScaledXcb, TheIconFillsASquareSlot) {
    ASSERT_EQ(QGuiApplication::primaryScreen()->devicePixelRatio(), 2.0);
    ASSERT_TRUE(AddTrayIcon());
    QSystemTrayIcon* icon = TrayIconObject();
    // The tray embeds the icon at Qt's own size first (44 x 44 device
    // pixels, or already its 22 pixels high but still 44 wide) and gives it
    // its slot once the icon's least size is fitted; so the slot is read
    // once it is square and the tray's 22 device pixels high (11 points at
    // this scale). An icon left in a wide slot never gets there.
    const bool square = WaitFor([&] {
        const QRect g = icon->geometry();
        return g.topLeft() != QPoint(0, 0) && g.height() == 11 && g.width() == 11;
    });
    const QRect slot = icon->geometry();
    ASSERT_TRUE(square) << "the slot stayed " << slot.width() << " x " << slot.height()
                        << " at " << slot.x() << ", " << slot.y();
    QImage shown;
    QRect drawn;
    // The tray paints the slot, then the icon draws itself into it.
    const bool painted = WaitFor([&] {
        shown = QGuiApplication::primaryScreen()
                    ->grabWindow(0, slot.x(), slot.y(), slot.width(), slot.height())
                    .toImage()
                    .convertToFormat(QImage::Format_RGB32);
        const QRgb background = shown.pixel(0, 0);
        drawn = QRect();
        for (int y = 0; y < shown.height(); ++y)
            for (int x = 0; x < shown.width(); ++x)
                if (shown.pixel(x, y) != background) drawn |= QRect(x, y, 1, 1);
        return drawn.width() > 4;
    });
    ASSERT_TRUE(painted) << "nothing drawn in the slot";
    ASSERT_EQ(shown.size(), QSize(22, 22)) << "the slot in device pixels";
    const int left = drawn.left();
    const int right = shown.width() - 1 - drawn.right();
    const int top = drawn.top();
    const int bottom = shown.height() - 1 - drawn.bottom();
    EXPECT_LE(std::abs(left - right), 1) << left << " left, " << right << " right";
    EXPECT_LE(std::abs(top - bottom), 1) << top << " above, " << bottom << " below";
    EXPECT_GE(drawn.height(), shown.height() - 2) << "as high as the slot";
    EXPECT_GE(drawn.width(), shown.width() - 2) << "as wide as the slot";
    EXPECT_TRUE(RemoveTrayIcon());
}
