#include "live/CountApart.h"

#include <gtest/gtest.h>

#include <QCheckBox>
#include <QCoreApplication>
#include <QGuiApplication>
#include <QImage>
#include <QLabel>
#include <QProcess>
#include <QStandardPaths>
#include <QSystemTrayIcon>
#include <QTimer>
#include <QToolTip>
#include <csignal>
#include <cstdint>
#include <mutex>
#include <optional>
#include <unistd.h>
#include <vector>

#include "count/Count.h"
#include "graph/Throughput.h"
#include "live/Forms.h"
#include "live/FrmMain.h"
#include "live/Tray.h"
#include "live/WindowOps.h"
#include "options/FrmOptions.h"
#include "platform/IfTable.h"
#include "platform/gui/MessageBox.h"
#include "platform/gui/Sound.h"
#include "startup/MonitorState.h"
#include "startup/gui/MainMdl.h"
#include "store/Quota.h"
#include "support/Desktop.h"
#include "support/Fixtures.h"

namespace {

using fixtures::WaitFor;
using fixtures::WaitUntil;

// The bytes the interface receives between two reads of the table.
constexpr std::uint64_t kStep = 10240;

// One interface whose received counter moves by kStep at every read. The
// table is read by whichever thread counts, so it is kept under a lock.
class MovingTable {
  public:
    MovingTable() {
        platform::SetIfTableSource([this](std::vector<platform::IfRow>& rows) {
            std::lock_guard lock(mutex_);
            ++reads_;
            in_ += kStep + jump_;
            jump_ = 0;
            rows = {{2, "eth0", in_, 0}};
            return true;
        });
    }
    ~MovingTable() { platform::SetIfTableSource({}); }
    MovingTable(const MovingTable&) = delete;
    MovingTable& operator=(const MovingTable&) = delete;

    int Reads() const {
        std::lock_guard lock(mutex_);
        return reads_;
    }
    // The next read brings this many bytes more.
    void Jump(std::uint64_t bytes) {
        std::lock_guard lock(mutex_);
        jump_ = bytes;
    }

  private:
    mutable std::mutex mutex_;
    int reads_ = 0;
    std::uint64_t in_ = 0;
    std::uint64_t jump_ = 0;
};

// The columns of a graph's picture that hold a bar.
int BarColumns(const Throughput& graph, QRgb bar) {
    const QImage& picture = graph.Picture();
    int columns = 0;
    for (int x = 0; x < picture.width(); ++x) {
        for (int y = 0; y < picture.height(); ++y) {
            if ((picture.pixel(x, y) & 0xFFFFFF) == (bar & 0xFFFFFF)) {
                ++columns;
                break;
            }
        }
    }
    return columns;
}

// The monitor as it starts, hidden in a real XEmbed tray (trayer), counting
// an interface table that moves at every tick.
class CountApartXcb : public ::testing::Test {
  protected:
    void SetUp() override {
        if (QGuiApplication::platformName() != QLatin1String("xcb"))
            GTEST_SKIP() << "needs the xcb platform";
        ASSERT_TRUE(WaitFor([] { return QSystemTrayIcon::isSystemTrayAvailable(); }))
            << "no tray appeared";
        folder_.emplace();
        platform::SetMessageHandler(
            [](platform::MsgIcon, const QString&, const QString&, platform::MsgButtons) {
                return platform::MsgAnswer::Ok;
            });
        table_.emplace();
        ASSERT_TRUE(Main({}, folder_->Folder()));
        // No tick until the graphs have their pictures (below).
        FrmMain& form = MainForm();
        form.TmrCheckit->stop();
        ASSERT_TRUE(TrayIconShown());
        ASSERT_FALSE(form.isVisible());
        QSystemTrayIcon* icon = TrayIconObject();
        ASSERT_TRUE(WaitFor([icon] { return !icon->geometry().isEmpty(); }))
            << "icon never embedded";
        // Shown once, as the graphs get their pictures (a graph never shown
        // has none to keep bars in), and hidden again before the first tick.
        ASSERT_EQ(table_->Reads(), 0);
        form.show();
        form.hide();
        form.TmrCheckit->start();
        CountApartWhenHidden();
    }
    void TearDown() override {
        TakeBackTheCount();
        if (MainFormLoaded()) MainForm().TmrCheckit->stop();
        RemoveTrayIcon();
        UnhookWindow();
        UnloadAllForms();
        QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
        platform::SetSoundBackend({});
        platform::SetMessageHandler({});
        table_.reset();
        folder_.reset();
    }

    // Waits, running the event loop, until the count goes apart; then waits
    // for more ticks without running it at all.
    void CountApartFor(int ticks) {
        ASSERT_TRUE(WaitFor([] { return CountingApart(); })) << "the count never went apart";
        EXPECT_FALSE(MainForm().TmrCheckit->isActive());
        const int reads = table_->Reads();
        ASSERT_TRUE(WaitUntil([&] { return table_->Reads() >= reads + ticks; }, 10000))
            << "no ticks while the window's thread ran no event loop";
        EXPECT_TRUE(CountingApart());
    }

    std::optional<fixtures::TempProgramFolder> folder_;
    std::optional<MovingTable> table_;
};

// Every tick leaves its bar and the labels show the newest count, whether
// the window's timer counted it or the thread apart: nothing is lost or
// counted twice as the count goes apart and comes back.
TEST_F(CountApartXcb, TheWindowShowsEveryTickCountedApartWhenItOpens) {
    CountApartFor(4);
    // A second start asks for the window: the signal reaches the window's
    // thread, which takes the count back before it shows the window.
    ASSERT_EQ(::kill(::getpid(), SIGUSR1), 0);
    FrmMain& form = MainForm();
    ASSERT_TRUE(WaitFor([&] { return form.isVisible(); })) << "the window never showed";
    EXPECT_FALSE(CountingApart());
    ASSERT_TRUE(WaitFor([&] { return form.TmrCheckit->isActive(); }))
        << "the window's timer did not take up the ticks";
    const int reads = table_->Reads();
    ASSERT_TRUE(WaitFor([&] { return table_->Reads() > reads; }));
    form.TmrCheckit->stop();

    const int ticks = table_->Reads();
    // The first tick takes the baselines; each one after it draws a bar two
    // pixels wide, all within the graph's width here.
    const int bars = ticks - 1;
    ASSERT_LT(2 * bars, form.DownGraph->Picture().width());
    EXPECT_EQ(BarColumns(*form.DownGraph, qRgb(0, 255, 0)), 2 * bars);
    EXPECT_EQ(State().RecvTotal - State().RecvBase, double(kStep) * bars);
    EXPECT_EQ(form.lblDownload->text(),
              QString::fromStdString(FormatVolume(double(kStep) * bars)));
}

// The pointer on the icon takes the count back before the tray asks for the
// tip, so the tip that shows is the newest count's, with the ticks counted
// apart in it.
TEST_F(CountApartXcb, TheTipThatShowsHasTheTicksCountedApart) {
    const QString xdotool = QStandardPaths::findExecutable(QStringLiteral("xdotool"));
    if (xdotool.isEmpty()) GTEST_SKIP() << "xdotool missing";
    CountApartFor(4);
    const int ticksBefore = table_->Reads();
    QSystemTrayIcon* icon = TrayIconObject();
    QString shown;
    int moves = 0;
    const bool tipped = WaitFor([&] {
        const QPoint at = icon->geometry().center();
        QProcess::execute(xdotool, {QStringLiteral("mousemove"), QString::number(at.x()),
                                    QString::number(at.y() + (++moves % 2))});
        return WaitFor([&] {
            if (!QToolTip::isVisible()) return false;
            shown = QToolTip::text();
            return true;
        }, 1500);
    }, 8000);
    const int ticksAfter = table_->Reads();
    QProcess::execute(xdotool,
                      {QStringLiteral("mousemove"), QStringLiteral("0"), QStringLiteral("0")});
    QToolTip::hideText();
    ASSERT_TRUE(tipped) << "the tip never showed";
    EXPECT_FALSE(CountingApart());
    // "<volume> KB - Avg: <rate> kBps.", ten KB a tick after the first.
    const QStringList parts = shown.split(QLatin1Char(' '));
    ASSERT_GE(parts.size(), 2) << shown.toStdString();
    ASSERT_EQ(parts[1], QStringLiteral("KB")) << shown.toStdString();
    const double kb = parts[0].toDouble();
    EXPECT_GE(kb, 10.0 * (ticksBefore - 1)) << shown.toStdString();
    EXPECT_LE(kb, 10.0 * (ticksAfter - 1)) << shown.toStdString();
}

// A tick apart whose volume left drops to a warning level hands the count
// back by itself: the window's thread sounds the warning and colours the
// label at once.
TEST_F(CountApartXcb, AWarningCountedApartIsSoundedAtOnce) {
    std::vector<QString> played;
    platform::SetSoundBackend(
        {[] { return 1; }, [&played](const QString& path) { played.push_back(path); }});
    OptionsForm().ChkWhatsleft->setChecked(true);
    OptionsForm().ChkPlayMusic->setChecked(true);
    State().MaxMB = 100;
    State().PeriodLength = 30;
    State().LoggedVolumeCache = 50;
    ASSERT_TRUE(WaitFor([] { return MainForm().WhatsLeftColour() == kQuotaGreen; }));

    CountApartFor(2);
    EXPECT_TRUE(played.empty());
    // 25 MB more: 75 of 100 used, less than 30 % left.
    const int reads = table_->Reads();
    table_->Jump(25 * 1048576);
    ASSERT_TRUE(WaitUntil([&] { return table_->Reads() > reads; }, 5000));
    ASSERT_TRUE(WaitFor([&] { return !played.empty(); }, 3000)) << "no warning sounded";
    EXPECT_EQ(played, std::vector<QString>{folder_->Folder() + QStringLiteral("/30Percent.wav")});
    EXPECT_EQ(MainForm().WhatsLeftColour(), kQuotaOrange);
    EXPECT_FALSE(CountingApart());
    EXPECT_TRUE(WaitFor([] { return MainForm().TmrCheckit->isActive(); }));
}

// The shutdown saves the session with the ticks counted apart in it.
TEST_F(CountApartXcb, TheShutdownSavesTheTicksCountedApart) {
    CountApartFor(4);
    ShutDown();
    EXPECT_FALSE(CountingApart());
    const int ticks = table_->Reads();
    qlonglong logged = 0;
    for (const fixtures::LogRow& row : folder_->LogRows()) logged += row.Rcvd;
    EXPECT_EQ(logged, qlonglong(kStep) * (ticks - 1));
}

// The launcher runs this program again under Xvfb with trayer as the tray.
TEST(CountApartOnARealDesktop, RunsUnderXvfbWithTrayer) {
    if (QGuiApplication::platformName() != QLatin1String("offscreen"))
        GTEST_SKIP() << "already on a desktop";
    if (!fixtures::DesktopAvailable() ||
        QStandardPaths::findExecutable(QStringLiteral("trayer")).isEmpty())
        GTEST_SKIP() << "xvfb-run or trayer missing";
    fixtures::DesktopOptions withTray;
    withTray.prepare = fixtures::TrayerInBackground();
    EXPECT_TRUE(fixtures::RanAndPassed(
        fixtures::RunOnADesktop(QStringLiteral("CountApartXcb.*"), withTray)));
}

}  // namespace
